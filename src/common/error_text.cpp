/*
 * Turns error ids into text, building the telecontrol-output texts from their number and taking
 * the others from the shared table.
 */
#include "common/error_text.h"

#include "common/error_ids.h"
#include "common/error_text_table.h"
#include "platform/system_error.h"

bool ErrorText(uint64_t id, std::string &text)
{
    if (id >= ErrorTuFirst && id <= ErrorTuLast) {
        // The output number is id minus 1499, so id 1503 names output 4.
        text = kTuErrorTextPrefix + std::to_string(id - (ErrorTuFirst - 1));
        return true;
    }
    // A linear search. An id with a nonzero high half never equals a 32-bit table id, so it falls
    // through to the unknown text.
    for (const ErrorTextEntry &entry : ErrorTextTable()) {
        if (entry.Id == id) {
            text = entry.Text;
            return true;
        }
    }
    text = kUnknownErrorText;
    return false;
}

void SystemErrorText(uint32_t code, std::string &text)
{
    // The code is passed to the platform as an int.
    text = platform::SystemErrorMessage(static_cast<int>(code));
}
