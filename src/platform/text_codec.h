#pragma once

#include <string>
#include <string_view>

namespace platform {

// cp1251 bytes (journal and table names as devices send them) to UTF-8; a byte
// that cp1251 leaves undefined becomes '?'.
std::string Cp1251ToUtf8(std::string_view cp1251);
// UTF-8 to cp1251; a character cp1251 cannot hold, or a malformed UTF-8 sequence,
// becomes '?', so the result always has one byte per character.
std::string Utf8ToCp1251(std::string_view utf8);

} // namespace platform
