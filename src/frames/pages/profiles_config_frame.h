#pragma once

// The page "Конфиг профилей" of the RV7702 frame: which channels the device's
// profile journal records, which setpoints stop the recording, the interval
// and its kind and the records after a stop; read, written with a read-back
// check, recording started, stopped and asked for, the configuration cleared
// and the password that guards it changed. The logic is the director's.

#include "frames/pages/profiles_config_director.h"
#include "shell/number_edit.h"

#include <QWidget>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QToolBar;
class QToolButton;

class TTfmProfilesConfigFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TTfmProfilesConfigFrame(QWidget *parent = nullptr);
    ~TTfmProfilesConfigFrame() override;

    // Called whenever the page is shown: the password command offered when
    // the device's configuration writes need one, the stored configuration
    // shown, and the recording state read.
    void Activate();

    void ReadToolButtonClick();
    void WriteToolButtonClick();
    void StartToolButtonClick();
    void StopToolButtonClick();
    void ClearToolButtonClick();
    void SetPasswordToolButtonClick();
    void PrifileStateButtonClick();

    // Shows the recording state: true recording (picture 1, "Старт"),
    // false stopped (picture 2, "Стоп").
    void ShowRecording(bool recording);
    // The picture ProfileActive shows: 1 recording, 2 stopped.
    int RecordingPicture() const { return recordingPicture_; }

    TProfilesConfigVisualDirector &Director() { return director_; }

    QToolBar *sToolBar1;
    QToolButton *ReadToolButton;
    QToolButton *WriteToolButton;
    QToolButton *StartToolButton;
    QToolButton *StopToolButton;
    QToolButton *ClearToolButton;
    QToolButton *SetPasswordToolButton;
    QListWidget *ProfilesMaskCheckList;
    QListWidget *SettingSttopMaskCheckBox;
    IntegerSpinBox *IntervalEdit;
    QComboBox *ProfilesIntervalTypeComboBox;
    IntegerSpinBox *RecordsAfterStop;
    QLabel *ProfileActive;
    QPushButton *PrifileStateButton;

    static constexpr int kRecordingPicture = 1;
    static constexpr int kStoppedPicture = 2;

private:
    TProfilesConfigVisualDirector director_;
    int recordingPicture_ = kStoppedPicture;
};
