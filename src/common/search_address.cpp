/*
 * Checks a typed search address in two steps, its format first and then the 0.x.x.x network;
 * compares a range's two bounds by numeric value; and builds the text naming the allowed span.
 */
#include "common/search_address.h"

#include "common/ipv4.h"
#include "common/ui_services.h"

std::string SearchAddressRefusal(std::string &text)
{
    std::string trimmed = text;
    if (!IsValidIPv4Text(trimmed))
        return kSearchAddressRefusedText;
    IPv4Address address{};
    std::string parsed = trimmed;
    TextToIPv4(address, parsed);
    // Only a well-formed address gets here, so the refusal names the network reason, not the
    // format one.
    if (IsThisNetworkIPv4(address))
        return std::string("Адрес для поиска не принят. ") + kThisNetworkAddressText;
    text = std::move(trimmed);
    return {};
}

bool SearchRangeReversed(const std::string &min, const std::string &max)
{
    IPv4Address first{};
    IPv4Address last{};
    std::string minText = min;
    std::string maxText = max;
    return TextToIPv4(first, minText) && TextToIPv4(last, maxText) && IPv4ToNumber(first) > IPv4ToNumber(last);
}

std::string SearchRangeBoundText(const std::string &lowest, const std::string &highest)
{
    return "Введите адрес от " + lowest + " до " + highest;
}
