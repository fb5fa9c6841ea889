#pragma once

#include <cstdint>
#include <string>

#include "platform/settings_file.h"

// A list of integers kept in one section of the settings store: "Count" holds the
// number of items and the items stand under "0", "1", ... "Count" is written after
// each item, so an interrupted Add never counts an item that was not stored.
class TRegArray
{
public:
    // registry may be null: then every operation does nothing or gives 0 / -1.
    TRegArray(platform::SettingsFile *registry, std::string section);
    virtual ~TRegArray() = default;

    // Erases the section.
    void EraseSection();
    // Erases the section, then writes 0 to the unnamed value and 0 to "Count".
    void Clear();
    // "Count", default 0.
    std::int32_t Count() const;
    // Stores value under the decimal name of Count, then Count + 1 into "Count".
    void Add(std::int32_t value);
    // The item at index (taken as unsigned); -1 past Count or when absent.
    std::int32_t Item(std::uint32_t index) const;

    platform::SettingsFile *Registry;
    std::string Section;
};
