#pragma once

#include <array>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A 16-byte identifier given to every device, connection, session and file request
// when it is created; compared byte by byte.
struct Identifier
{
    std::array<std::uint8_t, 16> Bytes{};

    // A new random identifier (version-4 layout), never the null one.
    static Identifier New();
    // The all-zero identifier.
    static constexpr Identifier Null() { return Identifier{}; }
    // Parses the text form written by ToText (braces optional, any letter case).
    static std::optional<Identifier> FromText(std::string_view text);

    // True for the all-zero identifier.
    bool IsNull() const;
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", the bytes in order, upper-case hex.
    std::string ToText() const;

    friend bool operator==(const Identifier &, const Identifier &) = default;
    friend std::strong_ordering operator<=>(const Identifier &, const Identifier &) = default;
};

} // namespace platform
