#include "platform/system_error.h"

#include <cerrno>
#include <cstring>

namespace platform {

int LastSystemError()
{
    return errno;
}

std::string SystemErrorMessage(int errorCode)
{
    char buffer[256] = {};
    // GNU strerror_r: returns the message, which may or may not be in buffer.
    const char *message = strerror_r(errorCode, buffer, sizeof buffer);
    if (message == nullptr)
        return {};
    std::string text = message;
    if (text.rfind("Unknown error", 0) == 0)
        return {};
    return text;
}

} // namespace platform
