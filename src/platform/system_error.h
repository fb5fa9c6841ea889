#pragma once

#include <string>

namespace platform {

// The calling thread's last system error code (errno).
int LastSystemError();
// The system's message for an error code in the user's language; empty when the
// system has no message for it.
std::string SystemErrorMessage(int errorCode);

} // namespace platform
