#pragma once

#include <string>

// Why an address of "this network" is no device's, for an address given to
// a device and for one to search alike.
inline constexpr const char *kThisNetworkAddressText =
    "Адреса 0.x.x.x означают «эта сеть» и не бывают адресом устройства";

// Why a text typed as an address to search is not taken; empty when it is,
// and the text then holds the trimmed parts. A search at 0.x.x.x would find
// this computer and list it as a device.
std::string SearchAddressRefusal(std::string &text);
