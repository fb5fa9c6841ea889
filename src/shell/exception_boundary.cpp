#include "shell/exception_boundary.h"

#include "common/ui_services.h"

namespace {

// Shown for a thrown object that carries no message of its own.
constexpr const char *kUnknownExceptionText = "Неизвестная ошибка";

} // namespace

std::string ExceptionText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return e.what();
    } catch (const std::string &message) {
        return message;
    } catch (const char *message) {
        return message ? message : kUnknownExceptionText;
    } catch (...) {
        return kUnknownExceptionText;
    }
}

bool RunHandler(const std::function<void()> &handler)
{
    std::exception_ptr error;
    try {
        handler();
        return true;
    } catch (...) {
        error = std::current_exception();
    }
    // Shown outside the catch block: the box runs an event loop, and other
    // handlers may throw and catch while it is open.
    const std::string text = ExceptionText(error);
    try {
        ShowMessageBox(text, kCaptionError, MessageBoxButtons::Ok, MessageBoxIcon::Error);
    } catch (...) {
        // The box itself failed: nothing more can be shown.
    }
    return false;
}
