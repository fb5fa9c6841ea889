/*
 * Compares, zeroes, saves and loads the five profile journal settings, each under its own key in
 * the settings store. Save and Load cast between the unsigned fields and the store's signed
 * integers, so a saved value loads back with the same bits.
 */
#include "devices/profiles_config.h"

#include "common/settings_keys.h"

TProfilesConfig::TProfilesConfig()
{
    // A virtual call in a constructor runs this class's own Clear, never one overridden further
    // down.
    Clear();
}

TProfilesConfig::~TProfilesConfig() = default;

bool TProfilesConfig::IsEqual(const TProfilesConfig &other) const
{
    // Each field is compared by value alone, and no type or range check comes first.
    return TypeMask == other.TypeMask && IntervalType == other.IntervalType &&
           RecordInterval == other.RecordInterval && StopSetting == other.StopSetting &&
           RecordAfterStop == other.RecordAfterStop;
}

// The store keeps signed 32-bit integers; the bit patterns travel unchanged.
void TProfilesConfig::Save() const
{
    Settings::ProfilesRecordInterval.Write(static_cast<std::int32_t>(RecordInterval));
    Settings::ProfilesTypeMask.Write(static_cast<std::int32_t>(TypeMask));
    Settings::ProfilesIntervalType.Write(static_cast<std::int32_t>(IntervalType));
    Settings::ProfilesStopSetting.Write(static_cast<std::int32_t>(StopSetting));
    Settings::RecordAfterStop.Write(static_cast<std::int32_t>(RecordAfterStop));
}

void TProfilesConfig::Load()
{
    RecordInterval = static_cast<std::uint32_t>(Settings::ProfilesRecordInterval.Read());
    TypeMask = static_cast<std::uint32_t>(Settings::ProfilesTypeMask.Read());
    IntervalType = static_cast<std::uint32_t>(Settings::ProfilesIntervalType.Read());
    StopSetting = static_cast<std::uint32_t>(Settings::ProfilesStopSetting.Read());
    RecordAfterStop = static_cast<std::uint32_t>(Settings::RecordAfterStop.Read());
}

void TProfilesConfig::Clear()
{
    TypeMask = 0;
    IntervalType = 0;
    RecordInterval = 0;
    StopSetting = 0;
    RecordAfterStop = 0;
}
