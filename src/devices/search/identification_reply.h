#pragma once

// Reading a Modbus Read Device Identification reply (function 43, MEI type 14)
// and the two identification texts the program relies on: the product code,
// which is the device code, and the revision, which is the firmware version.
// The texts come from the device, so anything that is not a plain number is
// refused rather than trusted.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

inline constexpr std::size_t kIdentificationObjectCount = 7; // objects 0 to 6
inline constexpr int kIdentificationProductCodeObject = 1;
inline constexpr int kIdentificationRevisionObject = 2;

// The request PDU: function 43, MEI type 14, read code (1 basic, else 2
// regular), first object 0.
std::array<std::uint8_t, 4> DeviceIdentificationRequest(std::uint32_t readCode);

// Stores the value of each object 0 to 6 of the reply data (the reply PDU after
// its function code) in texts, cp1251 taken to UTF-8; other object ids are
// skipped. Only whole objects count: where the data end early, the texts of the
// missing objects stay as they were.
void ParseDeviceIdentificationReply(std::span<const std::uint8_t> replyData,
                                    std::array<std::string, kIdentificationObjectCount> &texts);

// The device code of a product-code text: a decimal 32-bit integer (blanks
// around it allowed), widened to 64 bits with its sign; none for any other text.
std::optional<std::int64_t> ParseDeviceCodeText(std::string_view text);

// The firmware version of a revision text: a decimal number with "." as its
// separator whatever the locale, cut to its integer part (3.9 gives 3); none
// for a text that is not such a number or whose integer part does not fit in
// 32 bits.
std::optional<std::int32_t> ParseFirmwareVersionText(std::string_view text);
