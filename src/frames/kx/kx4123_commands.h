#pragma once

// The KX4123 module's commands outside its table: the ADC range, the
// software filter register and the calibration password (groups of the
// frame's options page), and the calibration start (a group of its data
// page). The ADC range and the calibration act on the listed device; the
// filter and the password change on a private copy of it. Every failure is
// told in a message box; passwords live only for the one command that
// needs them.

#include "frames/kx/kx4123_device.h"

#include <QGroupBox>
#include <QWidget>

class NumberEdit;
class QPushButton;
class TKX4123RadioGroup;

// The ten ADC ranges as the radio groups list them.
TKX4123RadioGroup *NewADCModeRadioGroup(const QString &caption, QWidget *parent);

// The groups "Режим АЦП", "Пароль калибровки" and "Регистр фильтра SW",
// built as children of the parent widget for the frame to lay out where
// its option groups go, and their commands.
class TKX4123OptionGroups : public QObject
{
    Q_OBJECT

public:
    explicit TKX4123OptionGroups(QWidget *parent);

    // The range the device works in, as the options page shows it when it
    // comes forward; no item when the read fails. No port lock.
    void LoadADCMode();

    void SetADCModeClick();
    void RzButton8Click();
    void FilterSWValueSetClick();
    void FilterSWValueGetClick();

    QGroupBox *ADCModeGroup;
    QGroupBox *PasswordGroup;
    QGroupBox *FilterGroup;
    TKX4123RadioGroup *ADCTypeRadioGroup;
    QPushButton *SetADCMode;
    QPushButton *RzButton8;
    NumberEdit *FilterLFValue;
    QPushButton *FilterSWValueSet;
    QPushButton *FilterSWValueGet;

private:
    KX4123DeviceCopy device_;
};

// The group "Калибровка": the calibration type and "Старт".
class TKX4123CalibrationGroup : public QGroupBox
{
    Q_OBJECT

public:
    explicit TKX4123CalibrationGroup(QWidget *parent = nullptr);

    void StartCalibrationClick();

    TKX4123RadioGroup *CalibrationTypeRadioGroup;
    QPushButton *StartCalibration;
};
