#pragma once

#include <string>

namespace platform {

// The calling thread's last system error code (errno).
int LastSystemError();
// The system's message for an error code, in Russian whatever the locale the
// program runs under; empty when the system has no message for it.
std::string SystemErrorMessage(int errorCode);
// The message, or "ошибка" and the number when the system has none: the
// reason a failed operation gives the user.
std::string SystemErrorReason(int errorCode);

} // namespace platform
