#include "common/reg_array.h"

#include <utility>

namespace {

constexpr std::string_view CountKey = "Count";

} // namespace

TRegArray::TRegArray(platform::SettingsFile *registry, std::string section)
    : Registry(registry), Section(std::move(section))
{
}

void TRegArray::EraseSection()
{
    if (Registry)
        Registry->EraseSection(Section);
}

void TRegArray::Clear()
{
    if (!Registry)
        return;
    Registry->EraseSection(Section);
    // The unnamed value brings the section back, so an empty list still counts as
    // stored and is not replaced by the default list at the next start.
    Registry->WriteInteger(Section, "", 0);
    Registry->WriteInteger(Section, CountKey, 0);
}

std::int32_t TRegArray::Count() const
{
    return Registry ? Registry->ReadInteger(Section, CountKey, 0) : 0;
}

void TRegArray::Add(std::int32_t value)
{
    if (!Registry)
        return;
    const std::int32_t n = Count();
    Registry->WriteInteger(Section, std::to_string(n), value);
    // Wraps like the 32-bit counter it is instead of overflowing on a doctored file.
    Registry->WriteInteger(Section, CountKey, static_cast<std::int32_t>(static_cast<std::uint32_t>(n) + 1u));
}

std::int32_t TRegArray::Item(std::uint32_t index) const
{
    if (!Registry)
        return -1;
    const std::int32_t count = Count();
    if (index >= static_cast<std::uint32_t>(count))
        return -1;
    return Registry->ReadInteger(Section, std::to_string(index), -1);
}
