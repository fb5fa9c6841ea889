#pragma once

// The configuration of a device's profile journal: which channels are recorded,
// how the interval is counted and how long it is, which setpoints stop the
// recording and how many records follow a stop. Every application layer holds
// one as the device's current configuration; the profile frames keep copies
// and store them in the settings.

#include <cstdint>

class TProfilesConfig
{
public:
    TProfilesConfig();
    virtual ~TProfilesConfig();
    TProfilesConfig(const TProfilesConfig &) = default;
    TProfilesConfig &operator=(const TProfilesConfig &) = default;

    // True when all five settings are equal.
    virtual bool IsEqual(const TProfilesConfig &other) const;
    // Writes the five settings into the settings store.
    virtual void Save() const;
    // Reads the five settings from the settings store, 0 for a missing key.
    virtual void Load();
    virtual void Clear();

    std::uint32_t TypeMask = 0;        // bit mask of the recorded channels
    std::uint32_t IntervalType = 0;    // how the interval is counted (0 or 1)
    std::uint32_t RecordInterval = 0;  // in units of the interval type
    std::uint32_t StopSetting = 0;     // bit mask of the setpoints that stop the recording
    std::uint32_t RecordAfterStop = 0; // records written after a stop
};
