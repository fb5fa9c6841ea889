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

// The lowest and the highest address a search range takes.
inline constexpr const char *kLowestSearchAddress = "1.0.0.0";
inline constexpr const char *kHighestSearchAddress = "255.255.255.255";

// Whether a range's first address lies above its last: the search would
// then walk upward from it through addresses outside both bounds. False
// where either text is no address.
bool SearchRangeReversed(const std::string &min, const std::string &max);

// What a range's bound may be, said where one was typed beyond the other:
// the addresses from lowest to highest.
std::string SearchRangeBoundText(const std::string &lowest, const std::string &highest);
