// The setpoint page against a simulated line: records edited, written with
// the password and read back, the conversions of the fixed-type kind, and
// devices whose kind has no setpoint block.

#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "frames/pages/setting_frame.h"
#include "frames/widgets/string_grid.h"
#include "frames/configuration_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QTabBar>
#include <QTimeEdit>
#include <QToolButton>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Start of the setpoint block. The test checks only that its first 16 words are no longer all zero
// after a write.
constexpr std::uint16_t kSettingsBlockRegister = 0x1000;

// Four devices of different kinds. The tests assert that code 5 gives kind 2, code 4 kind 1, code
// 4109 kind 3 and code 4105 kind 0.
class SettingFrameTest : public ConfigurationFrameTest
{
protected:
    SettingFrameTest()
        : ConfigurationFrameTest({{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                                  {.Address = 2, .DeviceCode = 4, .Firmware = 30, .Baud = 115200},
                                  {.Address = 3, .DeviceCode = 4109, .Firmware = 3, .Baud = 115200},
                                  {.Address = 4, .DeviceCode = 4105, .Firmware = 1, .Baud = 115200}})
    {
    }

    // Ticks one row. The frame turns each list's ticks into a bit mask where row n is bit n, so
    // row 3 gives 8.
    static void Check(QListWidget *list, int row) { list->item(row)->setCheckState(Qt::Checked); }

    // Asks the current device's application layer for a type's name, which is the text the grid
    // should show.
    std::string TypeName(int type)
    {
        std::string name;
        GlobalDeviceManager.GetDevice(CurrentDevice)->GetApplicationLayer()->GetSettingTypeName(type, name);
        return name;
    }

    TSettingFrame frame;
};

} // namespace

TEST_F(SettingFrameTest, RecordsAreWrittenWithThePasswordAndReadBack)
{
    Find(1);
    frame.Init();
    // Kind 2 has sixteen setpoints and 23 setpoint types.
    ASSERT_EQ(frame.Kind(), 2);
    ASSERT_EQ(frame.SettingTabControl->count(), 16);
    EXPECT_EQ(frame.SettingTabControl->tabText(15), QStringLiteral("Уст16"));
    ASSERT_GT(frame.TUTabControl->count(), 0);
    EXPECT_EQ(frame.SettingTypeComboBox->count(), 23);
    EXPECT_FALSE(frame.SetPasswordToolButton->isHidden());
    EXPECT_TRUE(frame.ReadToolButton->isEnabled() && frame.WriteToolButton->isEnabled());
    EXPECT_FALSE(frame.NoExchangeLabel->isVisibleTo(&frame));

    frame.SettingTabControl->setCurrentIndex(1);
    frame.SettingTypeComboBox->setCurrentIndex(1);
    frame.SettingValueCalcEdit->setValue(5.0);
    frame.ActivateSettingCalcEdit->setValue(1.3);
    frame.TUStateOn->setChecked(true);
    // 1.3 × 256 = 332.8, stored as 332.
    EXPECT_EQ(frame.Settings[1].Delay, 332) << "1.3 s in 256ths, truncated";
    EXPECT_EQ(frame.Settings[1].TUState, 1);
    frame.SettingTabControl->setCurrentIndex(3);
    frame.SettingTypeComboBox->setCurrentIndex(17);
    EXPECT_FALSE(frame.SettingValueCalcEdit->isEnabled()) << "a TS type has no value";
    EXPECT_EQ(frame.SettingGrid->Cell(1, 3), TypeName(17)) << "the grid shows the new type at once";

    Check(frame.NotCheckList, 0);
    Check(frame.AndCheckList, 1);
    Check(frame.OrCheckList, 3);
    frame.HoldTimeCalcEdit->setValue(2.5);
    // Rows 0, 1 and 3 of the three lists give masks 1, 2 and 8. The hold time 2.5 s is 2.5 × 256 =
    // 640.
    EXPECT_EQ(frame.TUs[0].NotMask, 1);
    EXPECT_EQ(frame.TUs[0].AndMask, 2);
    EXPECT_EQ(frame.TUs[0].OrMask, 8);
    EXPECT_EQ(frame.TUs[0].HoldTime, 640);
    // Copies taken before the write, to compare with what the read brings back.
    const std::vector<TSetting> settings = frame.Settings;
    const std::vector<TTU> tus = frame.TUs;

    // The password prompt is answered with the simulated device's default password.
    dialogs.AnswerPassword(devsim::kDefaultPassword);
    com1.Device().ClearReceived();
    ASSERT_TRUE(frame.WriteToDevice());
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(dialogs.Requests(), (std::vector<std::string>{"InputPassword"}));
    // Any nonzero word in the block shows the write reached the device.
    EXPECT_NE(Registers(kSettingsBlockRegister, 16), std::vector<std::uint16_t>(16, 0));

    // Clearing the records first means the equality after the read proves the read restored them.
    frame.ClearSettingToolButtonClick();
    EXPECT_EQ(frame.Settings[1].Delay, 0);
    ASSERT_TRUE(frame.ReadFromDevice());
    EXPECT_EQ(frame.Settings, settings);
    EXPECT_EQ(frame.TUs, tus);
    frame.SettingTabControl->setCurrentIndex(1);
    EXPECT_DOUBLE_EQ(frame.ActivateSettingCalcEdit->value(), 1.297) << "332 / 256 shown with three decimals";
    EXPECT_EQ(frame.SettingTypeComboBox->currentIndex(), 1);
    EXPECT_EQ(frame.OrCheckList->item(3)->checkState(), Qt::Checked);
    // The main window is disabled and enabled again around each exchange: once for the write, once
    // for the read.
    EXPECT_EQ(ui.ArgumentsOf("DisableMainWindow"), (std::vector<std::string>{"1", "0", "1", "0"}));

    // A wrong password changes nothing and is told with what the device
    // answered; a cancelled one sends nothing.
    frame.ActivateSettingCalcEdit->setValue(2.0);
    // Password 1 is not the device's, and the device answers with exception code 4.
    dialogs.AnswerPassword(1);
    EXPECT_FALSE(frame.WriteToDevice());
    EXPECT_TRUE(Told("Ошибка: Уставки не записаны: Ошибка  критическая ошибка устройства(Код 4)")) << Messages().front();
    com1.Device().ClearReceived();
    // The second write is the cancelled prompt: no request goes out and no second message is
    // added.
    EXPECT_FALSE(frame.WriteToDevice());
    EXPECT_EQ(com1.Device().RequestCount(), 0u);
    EXPECT_EQ(Messages().size(), 1u);

    // The old and new passwords are given to the change dialog; the device then keeps 4321.
    dialogs.AnswerPasswordChange(std::pair<std::int64_t, std::int64_t>{devsim::kDefaultPassword, 4321});
    frame.SetPasswordToolButtonClick();
    EXPECT_EQ(com1.Device().SettingsPassword(), 4321u);
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(SettingFrameTest, APasswordTheDeviceCannotHoldIsRefusedUnsent)
{
    // The device keeps 32 bits: an entry above them would otherwise be sent
    // as no password at all, and a device that asks for none at that moment
    // would take the setpoints although the typed password was not its own.
    Find(1);
    frame.Init();
    ASSERT_EQ(frame.Kind(), 2);
    // Both entries are above 4294967295. The second one's low 32 bits equal the default password,
    // so cutting it to 32 bits would send the device's own password.
    for (const std::int64_t entry : {std::int64_t{1} << 32, (std::int64_t{1} << 32) + devsim::kDefaultPassword}) {
        dialogs.AnswerPassword(entry);
        com1.Device().ClearReceived();
        const std::size_t told = Messages().size();
        EXPECT_FALSE(frame.WriteToDevice()) << entry;
        // The refusal happens before any request reaches the device.
        EXPECT_EQ(com1.Device().RequestCount(), 0u) << entry;
        ASSERT_EQ(Messages().size(), told + 1) << entry;
        EXPECT_TRUE(Told("Ошибка: Уставки не записаны. Введите пароль от 0 до 4294967295 или -1 (без пароля)"))
            << entry;
    }
}

TEST_F(SettingFrameTest, FixedTypesKeepTheirValuesInTheRegistersRange)
{
    Find(2);
    frame.Init();
    // Kind 1 fixes each setpoint's type, so the type box and the mask lists are disabled.
    ASSERT_EQ(frame.Kind(), 1);
    EXPECT_FALSE(frame.SettingTypeComboBox->isEnabled());
    EXPECT_FALSE(frame.AndCheckList->isEnabled());
    EXPECT_FALSE(frame.NotCheckList->isEnabled());
    EXPECT_FALSE(frame.OpenChemaToolButton->isEnabled());
    frame.SettingTabControl->setCurrentIndex(5);
    EXPECT_FALSE(frame.SettingValueCalcEdit->isEnabled()) << "setpoints 5 and above watch TS inputs";

    struct Case
    {
        const char *name;
        int setting;
        bool delay;
        double typed;
        double shown;
        std::uint16_t raw;
    };
    // A delay is stored in eighths: 1.3 × 8 = 10.4 gives 10, shown back as 10/8 = 1.25. Type 0
    // clamps to 0..65535 thousandths, so 70 shows 65.535. Type 1 stores 12.34 as 123 tenths while
    // the editor keeps 12.34. Types 3 and 4 clamp to ±32767 tenths.
    const std::vector<Case> cases = {
        {"delay in eighths", 0, true, 1.3, 1.25, 10},
        {"type 0 above the range", 0, false, 70, 65.535, 65535},
        {"type 0 below zero", 0, false, -1, 0, 0},
        {"type 1 in tenths", 1, false, 12.34, 12.34, 123},
        {"type 3 below the range", 3, false, -5000, -3276.7, static_cast<std::uint16_t>(-32767)},
        {"type 4 above the range", 4, false, 5000, 3276.7, 32767},
    };
    for (const Case &c : cases) {
        frame.SettingTabControl->setCurrentIndex(c.setting);
        QDoubleSpinBox *editor = c.delay ? frame.ActivateSettingCalcEdit : frame.SettingValueCalcEdit;
        editor->setValue(c.typed);
        const TSetting &record = frame.Settings[static_cast<std::size_t>(c.setting)];
        // The shown value is compared within 1e-9, since the editor holds a double.
        EXPECT_NEAR(editor->value(), c.shown, 1e-9) << c.name;
        EXPECT_EQ(c.delay ? record.Delay : record.Value, c.raw) << c.name;
    }
}

TEST_F(SettingFrameTest, KindsWithoutASettingBlockExchangeNothingAndSaySo)
{
    struct Case
    {
        std::uint8_t address;
        int kind;
        int settings;
    };
    // Address 3 is kind 3 with sixteen setpoints; address 4 is kind 0 with none.
    for (const Case &c : {Case{3, 3, 16}, Case{4, 0, 0}}) {
        Find(c.address);
        ui.ClearCalls();
        frame.Init();
        ASSERT_EQ(frame.Kind(), c.kind);
        EXPECT_EQ(frame.SettingTabControl->count(), c.settings);
        EXPECT_EQ(frame.SettingTypes.size(), static_cast<std::size_t>(c.settings)) << "one type per setpoint";
        // The date and time group is shown only for kind 3.
        EXPECT_EQ(frame.TimeGroup->isVisibleTo(&frame), c.kind == 3);
        EXPECT_FALSE(frame.ReadToolButton->isEnabled() || frame.WriteToolButton->isEnabled()) << "kind " << c.kind;
        // Greyed buttons show no hint: the reason is written beside them.
        EXPECT_TRUE(frame.NoExchangeLabel->isVisibleTo(&frame)) << "kind " << c.kind;
        EXPECT_EQ(frame.NoExchangeLabel->text(),
                  QStringLiteral("Устройство не поддерживает чтение и запись уставок через программу"));
        if (c.kind == 3) {
            // The date and time of the KX4109's setpoints read as Russian texts do.
            auto *date = frame.TimeGroup->findChild<QDateEdit *>(QStringLiteral("SettingDateEdit"));
            auto *time = frame.TimeGroup->findChild<QTimeEdit *>(QStringLiteral("SettingTimeEdit"));
            ASSERT_NE(date, nullptr);
            ASSERT_NE(time, nullptr);
            EXPECT_EQ(date->text(), QStringLiteral("01.01.2000"));
            EXPECT_EQ(time->text(), QStringLiteral("00:00:00"));
            // Captions over the pickers, no empty frames around nothing.
            std::vector<std::string> captions;
            for (const QLabel *label : frame.TimeGroup->findChildren<QLabel *>())
                captions.push_back(label->text().toStdString());
            EXPECT_EQ(captions, (std::vector<std::string>{"Дата", "Время", "Милисекунды"}));
            EXPECT_TRUE(frame.TimeGroup->findChildren<QGroupBox *>().isEmpty());
        }
        // Every handler stays inside the records, whatever the kind.
        for (int i = 0; i < std::max(c.settings, 1); ++i) {
            frame.SettingTabControl->setCurrentIndex(i);
            frame.SettingTypeComboBox->setCurrentIndex(frame.SettingTypeComboBox->count() - 1);
            frame.SettingTypeComboBoxChange();
            frame.ActivateSettingCalcEditChange();
            frame.SettingValueCalcEditChange();
            frame.TUStateRadioGroupChange();
        }
        frame.SettingGridClick();
        frame.ClearSettingToolButtonClick();
        // The simulated devices are listed by address, so device index is address minus one.
        com1.Device(c.address - 1).ClearReceived();
        EXPECT_FALSE(frame.ReadFromDevice());
        EXPECT_FALSE(frame.WriteToDevice());
        EXPECT_EQ(com1.Device(c.address - 1).RequestCount(), 0u) << "kind " << c.kind;
        // Both refusals are told, one for the read and one for the write.
        EXPECT_EQ(Messages(), (std::vector<std::string>{"Ошибка: Уставки не прочитаны", "Ошибка: Уставки не записаны"}))
            << "kind " << c.kind;
        EXPECT_TRUE(dialogs.Requests().empty()) << "no password asked for a write that cannot happen";
        ui.ClearCalls();
        frame.SetPasswordToolButtonClick();
        // Asking for a password change on these kinds only warns.
        EXPECT_TRUE(Told("Внимание: В данном устройстве пароль не поддерживается"));
    }
}
