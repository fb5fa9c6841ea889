#pragma once

// The logic of the profile configuration page: the configuration shown on
// the page is the director's own copy, loaded from the settings store when
// the page is shown, replaced by a read from the device, and stored back by
// every write attempt and by a clear. Device exchanges act on the current
// device of the global device manager inside its port lock, on the
// user-interface thread: each is a handful of short Modbus or IEC exchanges.

#include "devices/journals/profiles_config.h"

#include <cstdint>

class QListWidget;
class TTfmProfilesConfigFrame;
class zvkTApplicationLayer;

// Ticks item i of a check list exactly when bit i of the mask is set.
void CheckListFromMask(QListWidget &list, std::uint32_t mask);
// The mask of the ticked items.
std::uint32_t CheckListToMask(const QListWidget &list);

class TProfilesConfigVisualDirector
{
public:
    TProfilesConfigVisualDirector() = default;
    virtual ~TProfilesConfigVisualDirector() = default;
    TProfilesConfigVisualDirector(const TProfilesConfigVisualDirector &) = delete;
    TProfilesConfigVisualDirector &operator=(const TProfilesConfigVisualDirector &) = delete;

    virtual void SetFrame(TTfmProfilesConfigFrame *frame);
    // The channel labels, the setpoints and the interval types into the lists.
    virtual void FillChannelList();
    virtual void FillStopSettingList();
    virtual void FillIntervalTypeList();
    // Configuration to controls and back; StoreConfig also saves it in the
    // settings store.
    virtual void ShowConfig();
    virtual void StoreConfig();

    virtual void ReadConfig();
    virtual void WriteConfig();
    virtual void StartRecording();
    virtual void StopRecording();
    // The five settings become 0 on the page and in the settings store; the
    // device is not touched.
    virtual void ClearConfig();
    virtual void LoadConfig();
    virtual void ChangePassword();
    // The recording state: 1 recording, another value stopped, -1 when it
    // could not be read (or the port could not be taken).
    virtual int ReadRecordingState();

    const TProfilesConfig &Config() const { return config_; }

    static constexpr std::uint32_t kLockAttempts = 50;
    // The largest interval and count of records after a stop.
    static constexpr int kMaximumWord = 65535;

private:
    zvkTApplicationLayer *Layer() const;
    // Starts or stops the recording; a refusal is told with failedText.
    void SetRecording(bool on, const char *failedText);

    TProfilesConfig config_;
    TTfmProfilesConfigFrame *frame_ = nullptr;
};
