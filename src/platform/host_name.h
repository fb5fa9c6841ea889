#pragma once

#include <cstddef>
#include <string>

namespace platform {

// Longest computer name that peers exchange (the fixed 16-byte buffer of the
// pipe protocol holds 15 characters and a terminator).
inline constexpr std::size_t MaxHostNameLength = 15;

// This computer's short name (the host name up to its first dot), at most
// MaxHostNameLength characters; empty when the system cannot tell it.
std::string HostName();

} // namespace platform
