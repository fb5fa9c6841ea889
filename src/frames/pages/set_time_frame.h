#pragma once

// The page "Время": reads the device's clock beside the computer's and shows
// the difference, sets the device's clock to the computer's local time so
// that the device receives it at a second boundary, and writes the
// daylight-saving rules of the computer's time zone (or switches the
// device's transitions off). A clock the layer cannot read from the device
// (set only, or over IEC 60870-5-101) offers no read; after a setting, the
// time it gives back is compared with the time sent. A device time that is
// no date shows no difference.
//
// The page works on a snapshot of the device list taken when it is shown;
// every exchange runs inside the port lock of the snapshot's device at
// CurrentDevice.

#include "devices/core/device_manager.h"
#include "devices/values/time_season.h"
#include "platform/local_time.h"

#include <QWidget>

#include <initializer_list>

class QCheckBox;
class QLineEdit;
class QToolButton;
class TimeFrameClock;
class zvkTApplicationLayer;

class TfrmTSetTimeFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmTSetTimeFrame(QWidget *parent = nullptr);
    ~TfrmTSetTimeFrame() override;

    // Called whenever the page is shown: a new snapshot, empty edits, the
    // controls the device allows. Nothing is read.
    void Activate();

    void ReadTimeToolButtonClick();
    void SetTimeToolButtonClick();

    virtual bool WriteTime();
    virtual bool ReadTime();
    virtual bool ReadSeasons();
    virtual bool WriteSeasons();
    virtual void ShowSeasons();

    // The clock the exchanges align to (the computer's by default).
    void SetClock(TimeFrameClock &clock) { clock_ = &clock; }
    // The time last sent to the device; all zero before the first write.
    const SYSTEMTIME &LastSentTime() const { return lastSent_; }

    QLineEdit *DeviceTimeEdit;
    QLineEdit *SystemTimeEdit;
    QLineEdit *DeviceTimeShift;
    QLineEdit *DeviceSummerDayLight;
    QLineEdit *DeviceWinterDayLight;
    QLineEdit *SystemSummerDayLight;
    QLineEdit *SystemWinterDayLight;
    QCheckBox *DayLighteEnableCheckBox;
    QToolButton *ReadTimeToolButton;
    QToolButton *SetTimeToolButton;

private:
    // The snapshot's device at CurrentDevice; null when there is none.
    zvkTApplicationLayer *Layer() const;
    // Waits so that a request sent now meets the next-but-one second
    // boundary the line's delay early; that second, milliseconds 0.
    SYSTEMTIME AlignToSendDelay(zvkTApplicationLayer &layer);
    void ShowTimes(const SYSTEMTIME &computer, const SYSTEMTIME &device);
    // The commands the device's layer can carry out.
    void EnableCommands();
    void RestoreCommands();
    // One exchange of a tool button and the message of its failure.
    struct Step
    {
        bool (TfrmTSetTimeFrame::*Run)();
        const char *FailedText;
    };
    // Runs the steps of a tool button in turn with both commands disabled
    // and the status busy, up to the first that fails; then shows that
    // step's message with what the device answered to it, if anything.
    void RunCommand(const char *statusText, std::initializer_list<Step> steps);

    zvkTDeviceManager snapshot_;
    zvkTTimeSeason season_;
    SYSTEMTIME lastSent_{};
    TimeFrameClock *clock_;
};
