#pragma once

#include <string_view>

namespace platform {

// The Russian text of a system error code, as the user reads every other
// message of the program; empty for a code the table does not hold.
std::string_view RussianSystemErrorText(int errorCode);

} // namespace platform
