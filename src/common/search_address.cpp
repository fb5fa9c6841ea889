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
    if (IsThisNetworkIPv4(address))
        return std::string("Адрес для поиска не принят. ") + kThisNetworkAddressText;
    text = std::move(trimmed);
    return {};
}
