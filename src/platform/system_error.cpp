#include "platform/system_error.h"

#include "platform/system_error_texts.h"

#include <cerrno>
#include <cstring>

namespace platform {

int LastSystemError()
{
    return errno;
}

std::string SystemErrorMessage(int errorCode)
{
    // Only codes with a symbolic name are known to the system; any other has
    // no message, in any language.
    const char *name = strerrorname_np(errorCode);
    if (name == nullptr)
        return {};
    const std::string_view text = RussianSystemErrorText(errorCode);
    // A code newer than the table still says which it is.
    return text.empty() ? "системная ошибка " + std::to_string(errorCode) + " (" + name + ")" : std::string(text);
}

std::string SystemErrorReason(int errorCode)
{
    std::string text = SystemErrorMessage(errorCode);
    return text.empty() ? "ошибка " + std::to_string(errorCode) : text;
}

} // namespace platform
