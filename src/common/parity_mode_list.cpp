#include "common/parity_mode_list.h"

#include "common/parity_modes.h"

#include <algorithm>
#include <charconv>
#include <string>
#include <utility>

namespace {

bool IsValidMode(std::int32_t mode)
{
    return mode >= 0 && mode < ParityModeCount;
}

void SetEnabled(int mode, bool enabled)
{
    ParityModeEnabled[static_cast<std::size_t>(mode)] = enabled ? 1 : 0;
}

// The items 0 to Count - 1 as Item gives them, read from one look at the section.
// Only keys that exist are visited (an absent item reads -1 and enables nothing),
// so a doctored "Count" cannot make the start-up walk billions of indexes.
std::vector<std::int32_t> StoredItems(const TRegArray &list)
{
    std::vector<std::pair<std::uint32_t, std::int32_t>> items;
    const auto count = static_cast<std::uint32_t>(list.Count());
    for (const auto &[key, value] : list.Registry->ReadSectionValues(list.Section)) {
        std::uint32_t index = 0;
        const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), index);
        if (error != std::errc() || end != key.data() + key.size() || std::to_string(index) != key ||
            index >= count)
            continue;
        items.emplace_back(index, list.Item(index));
    }
    std::sort(items.begin(), items.end());
    std::vector<std::int32_t> values;
    for (const auto &item : items)
        values.push_back(item.second);
    return values;
}

} // namespace

std::vector<int> LoadParityModeList(TRegArray &list)
{
    std::vector<int> modes;
    for (int mode = 0; mode < ParityModeCount; ++mode)
        SetEnabled(mode, false);
    if (!list.Registry)
        return modes;
    if (!list.Registry->SectionExists(list.Section)) {
        list.Clear();
        list.Add(ParityModeEven1);
    }
    for (std::int32_t mode : StoredItems(list)) {
        // A stored value outside 0 to 3 would index past the four flags.
        if (!IsValidMode(mode))
            continue;
        SetEnabled(mode, true);
        modes.push_back(mode);
    }
    return modes;
}

void SaveParityModeList(TRegArray &list, std::array<bool, 4> &checked)
{
    if (std::none_of(checked.begin(), checked.end(), [](bool c) { return c; }))
        checked[ParityModeEven1] = true;
    list.Clear();
    for (int mode = 0; mode < ParityModeCount; ++mode) {
        SetEnabled(mode, false);
        if (checked[static_cast<std::size_t>(mode)]) {
            list.Add(mode);
            SetEnabled(mode, true);
        }
    }
}

void ResetParityModeList(TRegArray &list)
{
    list.Clear();
    list.Add(ParityModeEven1);
    // The search must try what the list now shows, not the modes checked before.
    for (int mode = 0; mode < ParityModeCount; ++mode)
        SetEnabled(mode, mode == ParityModeEven1);
}
