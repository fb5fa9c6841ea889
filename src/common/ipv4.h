#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

// An IPv4 address as its four octets, the first octet first as written.
using IPv4Address = std::array<uint8_t, 4>;

// Three dots, each of the four parts (blanks trimmed) a decimal number 0 to
// 255: the text becomes the trimmed parts joined by "." (digits as typed,
// leading zeros kept) and the result is true; otherwise false, text unchanged.
bool IsValidIPv4Text(std::string &text);
// The same answer for a copy; the text stays as it is.
bool IsIPv4Text(const std::string &text);
// When the text is valid (it is trimmed then), the address takes its numbers;
// otherwise the address is left as it was. Returns whether it was valid.
bool TextToIPv4(IPv4Address &address, std::string &text);
bool IPv4ToText(std::string &text, const IPv4Address &address);
std::string IPv4ToText(const IPv4Address &address);
// Same number of octets and all equal.
bool IsEqualIPv4(std::span<const uint8_t> a, std::span<const uint8_t> b);
// Adds 1 to the last octet with carry; 255.255.255.255 becomes 0.0.0.1.
void IncrementIPv4(IPv4Address &address);
// The address as one number, its first octet the highest.
uint32_t IPv4ToNumber(const IPv4Address &address);

// A subnet mask: one bits from the top, then only zeros (255.255.255.0);
// 0.0.0.0 masks nothing and is no mask.
bool IsNetMask(const IPv4Address &mask);
// An address one host can hold on its own: neither 0.0.0.0 nor a multicast,
// reserved or broadcast address (224.0.0.0 and above).
bool IsUnicastIPv4(const IPv4Address &address);
// An address of "this network" (0.x.x.x): it names no host, and a
// connection to it reaches this computer, never a device.
bool IsThisNetworkIPv4(const IPv4Address &address);
// Neither the network address (host part all zeros) nor the broadcast
// address (host part all ones) of the network the mask cuts out.
bool IsHostOfNetwork(const IPv4Address &address, const IPv4Address &mask);
