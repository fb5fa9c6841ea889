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
    // Only codes with a symbolic name are known to the system; the message of any
    // other is a translated "unknown error" text that no prefix test can catch.
    if (strerrorname_np(errorCode) == nullptr)
        return {};
    char buffer[256] = {};
    // GNU strerror_r: returns the message, which may or may not be in buffer.
    const char *message = strerror_r(errorCode, buffer, sizeof buffer);
    return message ? std::string(message) : std::string();
}

} // namespace platform
