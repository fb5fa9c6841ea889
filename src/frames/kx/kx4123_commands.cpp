/*
 * Builds the KX4123 module's option groups (ADC mode, calibration password, SW filter register)
 * and its calibration group, and sends their commands. Each handler first gets the current KX4123
 * application layer and returns when there is none. It then watches the exchange with a
 * LinkFailureWatch, whose Told gives the message shown on failure. The password change and the
 * calibration start run through UnderPortLock, which waits for the layer's port and treats an
 * exception as a failed exchange; the ADC mode and the filter register are sent without it. A
 * radio group's item index is the value sent.
 */
#include "frames/kx/kx4123_commands.h"

#include "common/ui_services.h"
#include "devices/kx/kx4123_application_layer.h"
#include "devices/core/port_lock.h"
#include "frames/kx/kx4123_radio_group.h"
#include "frames/widgets/named_widgets.h"
#include "frames/pages/link_failure.h"
#include "frames/pages/password_change.h"
#include "shell/exception_boundary.h"
#include "shell/number_edit.h"
#include "shell/shell_dialogs.h"

#include <QGridLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdint>
#include <optional>
#include <string>

namespace {

constexpr const char *kPortText = "Не могу получить доступ к порту";
constexpr const char *kADCModeFailedText = "Ошибка записи режима АЦП";
constexpr const char *kPasswordFailedText = "Ошибка не могу изменить пароль";
constexpr const char *kCalibrationFailedText = "Калибровка не стартовала";
constexpr const char *kFilterMismatchText = "Несовпадение записаного и прочитаного";
constexpr const char *kFilterWriteFailedText = "Ошибка записи регистра фильтра SW";
constexpr const char *kFilterReadFailedText = "Ошибка чтения регистра фильтра SW";
constexpr const char *kFilterRangeText = "Значение регистра фильтра SW должно быть от 13 до 255";
// The calibration and the password change wait this many times 50 ms for the port.
constexpr std::uint32_t kLockAttempts = 50;
// The SW filter register's range; FilterLFValue refuses entries outside it.
constexpr std::int64_t kFilterMin = 13;
constexpr std::int64_t kFilterMax = 255;

// Runs an exchange of several requests inside the layer's port lock; an
// exception counts as a failed exchange. False, told, when the port is
// held elsewhere.
template <class Exchange>
bool UnderPortLock(zvkTApplicationLayer &layer, bool &done, Exchange exchange)
{
    // At 50 attempts of 50 ms each, the port is waited for up to 2.5 s; the lock object lives
    // until the function returns.
    PortLock lock(layer, kLockAttempts);
    if (!lock.Locked()) {
        ShowMessageBox(kPortText, kCaptionError);
        return false;
    }
    try {
        // done carries the exchange's own result, while the return value says only that the lock
        // was got; callers show their failure text when the return is true and done is false.
        done = exchange();
    } catch (...) {
        done = false;
    }
    // True also after an exception, because the lock was got and done already reports the failure.
    return true;
}

} // namespace

TKX4123RadioGroup *NewADCModeRadioGroup(const QString &caption, QWidget *parent)
{
    // Ten items, so the mode sent is the index in this list: 0 for 10V up to 9 for Термо.
    return new TKX4123RadioGroup(caption, {"10V", "5V", "2.56V", "1.28", "640mV", "320mV", "80mV", "20mV", "20mA", "Термо"},
                                 2, parent);
}

TKX4123OptionGroups::TKX4123OptionGroups(QWidget *parent) : QObject(parent)
{
    ADCModeGroup = new QGroupBox(QStringLiteral("Режим АЦП"), parent);
    auto *adcLayout = new QVBoxLayout(ADCModeGroup);
    ADCTypeRadioGroup = NewADCModeRadioGroup(QString(), ADCModeGroup);
    ADCTypeRadioGroup->setObjectName(QStringLiteral("ADCTypeRadioGroup"));
    ADCTypeRadioGroup->SetItemIndex(0);
    SetADCMode = NamedButton(ADCModeGroup, "SetADCMode", "Установить");
    adcLayout->addWidget(ADCTypeRadioGroup);
    adcLayout->addWidget(SetADCMode);

    PasswordGroup = new QGroupBox(QStringLiteral("Пароль калибровки"), parent);
    auto *passwordLayout = new QVBoxLayout(PasswordGroup);
    RzButton8 = NamedButton(PasswordGroup, "RzButton8", "Пароль");
    passwordLayout->addWidget(RzButton8);

    FilterGroup = new QGroupBox(QStringLiteral("Регистр фильтра SW"), parent);
    FilterGroup->setToolTip(QStringLiteral("Регулеровка частоты среза фильтра"));
    auto *filterLayout = new QGridLayout(FilterGroup);
    FilterLFValue = new NumberEdit(FilterGroup);
    FilterLFValue->setObjectName(QStringLiteral("FilterLFValue"));
    FilterLFValue->SetRange(kFilterMin, kFilterMax);
    FilterLFValue->SetValue(kFilterMin);
    FilterSWValueSet = NamedButton(FilterGroup, "FilterSWValueSet", "Установить");
    FilterSWValueGet = NamedButton(FilterGroup, "FilterSWValueGet", "Читать");
    filterLayout->addWidget(FilterLFValue, 0, 0, 1, 2);
    filterLayout->addWidget(FilterSWValueSet, 1, 0);
    filterLayout->addWidget(FilterSWValueGet, 1, 1);

    ConnectHandler(SetADCMode, &QPushButton::clicked, this, [this] { SetADCModeClick(); });
    ConnectHandler(RzButton8, &QPushButton::clicked, this, [this] { RzButton8Click(); });
    ConnectHandler(FilterSWValueSet, &QPushButton::clicked, this, [this] { FilterSWValueSetClick(); });
    ConnectHandler(FilterSWValueGet, &QPushButton::clicked, this, [this] { FilterSWValueGetClick(); });
}

void TKX4123OptionGroups::LoadADCMode()
{
    // -1 stands for no choice; it stays when there is no KX4123 layer or the read fails.
    int index = -1;
    zvkTModbusApplicationLayerDevice4123 *layer = CurrentKX4123Layer();
    if (!layer || !layer->ReadADCMode(index))
        index = -1;
    ADCTypeRadioGroup->SetItemIndex(index);
}

void TKX4123OptionGroups::SetADCModeClick()
{
    zvkTModbusApplicationLayerDevice4123 *layer = CurrentKX4123LayerOrTell();
    if (!layer)
        return;
    const LinkFailureWatch watch(*layer);
    // Without a chosen range (after a failed read) nothing is sent.
    if (!layer->WriteADCMode(ADCTypeRadioGroup->ItemIndex()))
        ShowMessageBox(watch.Told(kADCModeFailedText), kCaptionMessage);
}

void TKX4123OptionGroups::RzButton8Click()
{
    std::uint32_t oldPassword = 0;
    std::uint32_t newPassword = 0;
    // The device keeps 32 bits: a larger entry would set another password
    // than the one typed, so it is refused unsent.
    if (!AskPasswordChangeOrTell(oldPassword, newPassword, kPasswordFailedText))
        return;
    zvkTModbusApplicationLayerDevice4123 *layer = device_.Refresh();
    bool changed = false;
    const LinkFailureWatch watch(layer);
    // The failure text appears only when the lock was got and the change failed; with no layer
    // nothing is shown, and a held port gets only the port message.
    if (layer && UnderPortLock(*layer, changed,
                               [&] { return layer->ChangeDevicePassword(oldPassword, newPassword); }) &&
        !changed)
        ShowMessageBox(watch.Told(kPasswordFailedText), kCaptionError);
    // Both entered passwords are overwritten once the exchange is over, whether it succeeded or
    // not.
    oldPassword = newPassword = 0;
}

void TKX4123OptionGroups::FilterSWValueSetClick()
{
    const std::optional<std::int64_t> value = FilterLFValue->Value();
    // An entry outside 13 to 255 shows the range text, and nothing is sent.
    if (!value) {
        ShowMessageBox(kFilterRangeText, kCaptionMessage);
        return;
    }
    zvkTModbusApplicationLayerDevice4123 *layer = device_.Refresh();
    if (!layer)
        return;
    const LinkFailureWatch watch(*layer);
    // The value already lies in 13 to 255, so the mask leaves it unchanged; 200 goes as 200.
    switch (layer->WriteFilterRegister(static_cast<std::uint8_t>(*value & 0xFF))) {
    case KX4123FilterWriteResult::Written:
        break;
    // The read-back mismatch is shown as it is, without the link watch's text.
    case KX4123FilterWriteResult::ReadBackDiffers:
        ShowMessageBox(kFilterMismatchText, kCaptionMessage);
        break;
    case KX4123FilterWriteResult::ExchangeFailed:
        ShowMessageBox(watch.Told(kFilterWriteFailedText), kCaptionMessage);
        break;
    }
}

void TKX4123OptionGroups::FilterSWValueGetClick()
{
    zvkTModbusApplicationLayerDevice4123 *layer = device_.Refresh();
    if (!layer)
        return;
    std::uint8_t value = 0;
    const LinkFailureWatch watch(*layer);
    // Only a successful read changes the edit.
    if (layer->ReadFilterRegister(value))
        FilterLFValue->SetValue(value);
    else
        ShowMessageBox(watch.Told(kFilterReadFailedText), kCaptionMessage);
}

TKX4123CalibrationGroup::TKX4123CalibrationGroup(QWidget *parent) : QGroupBox(QStringLiteral("Калибровка"), parent)
{
    auto *layout = new QVBoxLayout(this);
    // The calibration type sent is the item index: 0 for Внешняя смещение нуля through 3 for
    // Отмена внешней.
    CalibrationTypeRadioGroup = new TKX4123RadioGroup(
        QStringLiteral("Режим "), {"Внешняя смещение нуля", "Внешняя усиления", "Внутрянняя", "Отмена внешней"}, 1,
        this);
    CalibrationTypeRadioGroup->setObjectName(QStringLiteral("CalibrationTypeRadioGroup"));
    CalibrationTypeRadioGroup->SetItemIndex(0);
    StartCalibration = NamedButton(this, "StartCalibration", "Старт");
    layout->addWidget(CalibrationTypeRadioGroup);
    layout->addWidget(StartCalibration);
    ConnectHandler(StartCalibration, &QPushButton::clicked, this, [this] { StartCalibrationClick(); });
}

void TKX4123CalibrationGroup::StartCalibrationClick()
{
    // The type is taken before the password dialog, so the choice made at the click is the one
    // sent.
    const int type = CalibrationTypeRadioGroup->ItemIndex();
    // No password is asked for a device that cannot take the command.
    zvkTModbusApplicationLayerDevice4123 *layer = CurrentKX4123LayerOrTell();
    if (!layer)
        return;
    // Cancel, or an entry that is no 32-bit password, sends nothing.
    DevicePassword password;
    if (!AskDevicePassword(password))
        return;
    bool started = false;
    const LinkFailureWatch watch(*layer);
    // The password goes with this one command and is never stored on the
    // listed device, where any later command could send it again.
    if (UnderPortLock(*layer, started, [&] { return layer->StartCalibration(type, password); }) &&
        !started)
        ShowMessageBox(watch.Told(kCalibrationFailedText), kCaptionError);
    // The password is dropped as soon as the exchange is over, also after a failure.
    password.reset();
}
