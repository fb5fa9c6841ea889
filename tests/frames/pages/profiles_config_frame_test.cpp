// The profile configuration page against a simulated RV7702-AM over Modbus:
// the configuration written with its read-back check and kept in the
// settings, read back, the write's failures told apart, recording switched
// on and off, the password changed, and the page offered only to devices
// that keep a profile journal.

#include "common/settings_keys.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devsim/parameter_registers.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/pages/configuration_pages.h"
#include "frames/pages/profiles_config_frame.h"
#include "support/window_snapshot.h"
#include "frames/configuration_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QListWidget>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <string>
#include <vector>

namespace {

constexpr std::uint16_t kConfigRegister = 0x1102;
constexpr std::uint16_t kRecordingRegister = 0x1108;
constexpr std::int64_t kPassword = devsim::kDefaultPassword;

class ProfilesConfigTest : public ConfigurationFrameTest
{
protected:
    ProfilesConfigTest()
        : ConfigurationFrameTest({{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                                  {.Address = 2, .DeviceCode = 6, .Firmware = 12, .Baud = 115200}})
    {
        frame.resize(760, 480);
    }

    void Tick(QListWidget *list, std::uint32_t mask)
    {
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState((mask >> i & 1u) != 0 ? Qt::Checked : Qt::Unchecked);
    }
    // The page edited to a configuration (interval type -1 chooses none).
    void Edit(std::uint32_t mask, std::uint32_t stops, double interval, int type, double afterStop)
    {
        Tick(frame.ProfilesMaskCheckList, mask);
        Tick(frame.SettingSttopMaskCheckBox, stops);
        frame.IntervalEdit->setValue(interval);
        frame.ProfilesIntervalTypeComboBox->setCurrentIndex(type);
        frame.RecordsAfterStop->setValue(afterStop);
    }
    std::uint32_t Shown(QListWidget *list) const
    {
        std::uint32_t mask = 0;
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->checkState() == Qt::Checked)
                mask |= 1u << i;
        return mask;
    }
    std::vector<std::uint16_t> DeviceBlock() { return Registers(kConfigRegister, 6); }
    std::size_t Requests() { return com1.Device().ReceivedPdus().size(); }

    TTfmProfilesConfigFrame frame;
};

} // namespace

TEST_F(ProfilesConfigTest, ConfigurationIsWrittenVerifiedAndKept)
{
    Find(1);
    frame.Activate();
    EXPECT_TRUE(frame.SetPasswordToolButton->isEnabled()) << "a Modbus meter guards its configuration";
    ASSERT_EQ(frame.ProfilesMaskCheckList->count(), 21);
    EXPECT_EQ(frame.ProfilesMaskCheckList->item(13)->text(), QStringLiteral("Линейное напряжение BС"));
    EXPECT_EQ(frame.SettingSttopMaskCheckBox->item(15)->text(), QStringLiteral("Уставка16"));

    // Channels Ia, Ua, frequency, active sum and states; a typed 12.9 is 12.
    const std::uint32_t mask = 1u << 0 | 1u << 1 | 1u << 17 | 1u << 18 | 1u << 20;
    Edit(mask, 0x8001, 12.9, 1, 300);
    dialogs.AnswerPassword(kPassword);
    frame.WriteToolButtonClick();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(DeviceBlock(), (std::vector<std::uint16_t>{0x0003, 0x0016, 1, 12, 0x8001, 300}));
    EXPECT_EQ(static_cast<std::uint32_t>(Settings::ProfilesTypeMask.Read()), mask);
    EXPECT_EQ(Settings::ProfilesRecordInterval.Read(), 12);
    EXPECT_EQ(Settings::ProfilesIntervalType.Read(), 1);
    SaveWindowPng(frame, "profiles_config_frame");

    // Another page shows the stored configuration, whatever the device holds.
    com1.Device().SetRegisters(kConfigRegister, {0x0001, 0x0000, 0, 7, 0, 0});
    TTfmProfilesConfigFrame other;
    other.Activate();
    EXPECT_EQ(Shown(other.ProfilesMaskCheckList), mask);
    EXPECT_EQ(Shown(other.SettingSttopMaskCheckBox), 0x8001u);
    EXPECT_EQ(other.IntervalEdit->value(), 12);
    EXPECT_EQ(other.ProfilesIntervalTypeComboBox->currentIndex(), 1);
    EXPECT_EQ(other.RecordsAfterStop->value(), 300);

    // A read shows the device's configuration and stores nothing. Mask bits
    // above the 21 channels and an unknown interval type are not shown.
    com1.Device().SetRegisters(kConfigRegister, {0x0004, 0x0030, 7, 65535, 0x0002, 9});
    other.ReadToolButtonClick();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(Shown(other.ProfilesMaskCheckList), 0x00100004u);
    EXPECT_EQ(other.ProfilesIntervalTypeComboBox->currentIndex(), -1);
    EXPECT_EQ(other.IntervalEdit->value(), 65535);
    EXPECT_EQ(Shown(other.SettingSttopMaskCheckBox), 0x0002u);
    EXPECT_EQ(static_cast<std::uint32_t>(Settings::ProfilesTypeMask.Read()), mask);
    // Written back, the unknown bits are dropped and no interval type is no write.
    dialogs.AnswerPassword(kPassword);
    other.WriteToolButtonClick();
    EXPECT_TRUE(Told("Ошибка: Ошибка записи"));
    EXPECT_EQ(static_cast<std::uint32_t>(Settings::ProfilesTypeMask.Read()), 0x00100004u);
    EXPECT_EQ(Settings::ProfilesIntervalType.Read(), -1);
    EXPECT_EQ(DeviceBlock(), (std::vector<std::uint16_t>{0x0004, 0x0030, 7, 65535, 0x0002, 9}));
}

TEST_F(ProfilesConfigTest, FailedWritesAreToldApart)
{
    struct Case
    {
        const char *name;
        std::function<void(devsim::SimulatedDevice &)> arrange;
        std::optional<std::int64_t> password;
        std::string message; // empty: none
        bool sent;
        bool stored;
    };
    const auto nothing = [](devsim::SimulatedDevice &) {};
    const std::string kPasswordRefused = "Ошибка: Ошибка записи пароля: Ошибка  критическая ошибка устройства(Код 4)";
    const Case cases[] = {
        {"cancelled password: nothing stored or sent", nothing, std::nullopt, "", false, false},
        {"password refused", nothing, kPassword + 1, kPasswordRefused, true, true},
        {"no 32-bit password: not sent", nothing, std::int64_t{0x1'0000'0000},
         "Ошибка: Ошибка записи пароля. Введите пароль от 0 до 4294967295 или -1 (без пароля)", false, false},
        // No password goes out as all bits set, which a device holds when
        // none was given, and which this one's password is not.
        {"no password, the device has one", nothing, std::int64_t{-1}, kPasswordRefused, true, true},
        {"no password, the device has none",
         [](devsim::SimulatedDevice &d) { d.SetPasswords(devsim::kDefaultPassword, 0xFFFFFFFFu); },
         std::int64_t{-1}, "", true, true},
        {"read-back differs",
         [](devsim::SimulatedDevice &d) { d.PinRegister(kConfigRegister + 3, 99); }, kPassword,
         "Ошибка: Несовпадение записаного и прочитаного", true, true},
        {"silent device", [](devsim::SimulatedDevice &d) { d.InjectFault({devsim::FaultKind::Silence}); },
         kPassword, "Ошибка: Ошибка записи: Ошибка чтение пакета", true, true},
    };
    Find(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Settings::ProfilesRecordInterval.Write(5);
        com1.Device().ClearFaults();
        com1.Device().SetPasswords(devsim::kDefaultPassword, devsim::kDefaultPassword);
        c.arrange(com1.Device());
        frame.Activate();
        ui.ClearCalls();
        com1.Device().ClearReceived();
        Edit(1u << 4, 0, 40, 0, 0);
        if (c.password)
            dialogs.AnswerPassword(*c.password);
        else
            dialogs.AnswerPassword(std::nullopt);
        frame.WriteToolButtonClick();
        EXPECT_EQ(dialogs.Requests().back(), "InputPassword");
        if (c.message.empty())
            EXPECT_TRUE(Messages().empty());
        else
            EXPECT_EQ(Messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(Requests() != 0, c.sent);
        EXPECT_EQ(Settings::ProfilesRecordInterval.Read(), c.stored ? 40 : 5);
    }
}

TEST_F(ProfilesConfigTest, RecordingIsSwitchedAndShown)
{
    Find(1);
    frame.Activate();
    EXPECT_EQ(frame.RecordingPicture(), TTfmProfilesConfigFrame::kStoppedPicture);

    frame.StartToolButtonClick();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(com1.Device().Register(kRecordingRegister), 1);
    EXPECT_EQ(frame.RecordingPicture(), TTfmProfilesConfigFrame::kRecordingPicture);
    EXPECT_EQ(frame.ProfileActive->toolTip(), QStringLiteral("Старт"));

    // A state other than 1 counts as stopped.
    com1.Device().SetRegister(kRecordingRegister, 2);
    frame.PrifileStateButtonClick();
    EXPECT_EQ(frame.RecordingPicture(), TTfmProfilesConfigFrame::kStoppedPicture);
    EXPECT_EQ(frame.ProfileActive->toolTip(), QStringLiteral("Стоп"));

    frame.StartToolButtonClick();
    // A silent device: the stop is reported and the lamp keeps its state.
    com1.Device().InjectFault({devsim::FaultKind::Silence});
    frame.StopToolButtonClick();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка: Ошибка стопа: Ошибка чтение пакета"});
    EXPECT_EQ(frame.RecordingPicture(), TTfmProfilesConfigFrame::kRecordingPicture);
    com1.Device().ClearFaults();
    frame.StopToolButtonClick();
    EXPECT_EQ(com1.Device().Register(kRecordingRegister), 0);
    EXPECT_EQ(frame.RecordingPicture(), TTfmProfilesConfigFrame::kStoppedPicture);
}

TEST_F(ProfilesConfigTest, PasswordChangeReachesTheDevice)
{
    Find(1);
    frame.Activate();
    // Refused before anything is sent: a cancel, and a number beyond 32 bits.
    com1.Device().ClearReceived();
    dialogs.AnswerPasswordChange(std::nullopt);
    frame.SetPasswordToolButtonClick();
    dialogs.AnswerPasswordChange(std::pair<std::int64_t, std::int64_t>{kPassword, 0x1'0000'0001});
    frame.SetPasswordToolButtonClick();
    EXPECT_EQ(Requests(), 0u);
    EXPECT_EQ(Messages(),
              std::vector<std::string>{"Ошибка: Не могу сменить пароль. Введите пароль от 0 до 4294967295"});

    ui.ClearCalls();
    dialogs.AnswerPasswordChange(std::pair<std::int64_t, std::int64_t>{kPassword, 777});
    frame.SetPasswordToolButtonClick();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(ui.ArgumentsOf("ShowMainReadyStatus"), (std::vector<std::string>{"0 Процесс...", "1 <none>"}));

    // The old password no longer opens the configuration; the new one does.
    Edit(1u << 1, 0, 60, 1, 0);
    dialogs.AnswerPassword(kPassword);
    frame.WriteToolButtonClick();
    EXPECT_TRUE(Told("Ошибка: Ошибка записи пароля: Ошибка  критическая ошибка устройства(Код 4)"));
    ui.ClearCalls();
    dialogs.AnswerPassword(777);
    frame.WriteToolButtonClick();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(DeviceBlock()[3], 60);
}

// The interval and the records after a stop are whole numbers of 0 to
// 65535: shown without decimals, typed as digits only (any other keystroke
// is refused with the range said at the box), and the number typed is the
// one the device gets.
TEST_F(ProfilesConfigTest, CountsAreWholeNumbersOfTheirRange)
{
    Settings::ProfilesRecordInterval.Write(12);
    Settings::RecordAfterStop.Write(70000);
    frame.show();
    Find(1);
    frame.Activate();
    auto *interval = frame.findChild<QAbstractSpinBox *>(QStringLiteral("IntervalEdit"));
    auto *afterStop = frame.findChild<QAbstractSpinBox *>(QStringLiteral("RecordsAfterStop"));
    ASSERT_NE(interval, nullptr);
    ASSERT_NE(afterStop, nullptr);
    EXPECT_EQ(interval->text(), QStringLiteral("12"));
    EXPECT_EQ(afterStop->text(), QStringLiteral("65535")) << "a stored count past the range";

    struct Case
    {
        QAbstractSpinBox *box;
        const char *typed;
        const char *shown; // the refused keystrokes left out
    };
    const Case cases[] = {
        {interval, "30.5", "305"},  {interval, "7,5", "75"},    {interval, "-8", "8"},
        {interval, "1e3", "13"},    {afterStop, "70000", "7000"}, {afterStop, "4 2", "42"},
    };
    const QString range = QStringLiteral("Введите целое число от 0 до 65535");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        // A tip of another text stands until a refusal replaces it.
        QToolTip::showText(frame.mapToGlobal(QPoint(0, 0)), QStringLiteral("-"), &frame);
        c.box->setFocus();
        c.box->selectAll();
        QTest::keyClicks(c.box, QString::fromLatin1(c.typed));
        EXPECT_EQ(c.box->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(QToolTip::text(), range);
    }

    // The last numbers typed reach the device and the settings.
    frame.ProfilesIntervalTypeComboBox->setCurrentIndex(1);
    dialogs.AnswerPassword(kPassword);
    frame.WriteToolButtonClick();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    const std::vector<std::uint16_t> block = DeviceBlock();
    EXPECT_EQ(block[3], 13);
    EXPECT_EQ(block[5], 42);
    EXPECT_EQ(Settings::ProfilesRecordInterval.Read(), 13);
    EXPECT_EQ(Settings::RecordAfterStop.Read(), 42);
}

TEST_F(ProfilesConfigTest, ClearNeedsNoDevice)
{
    Settings::ProfilesTypeMask.Write(0x3);
    Settings::RecordAfterStop.Write(8);
    frame.Activate();
    EXPECT_EQ(Shown(frame.ProfilesMaskCheckList), 0x3u);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка: Не могу получить доступ к порту"})
        << "the state cannot be read without a device";
    ui.ClearCalls();
    frame.ClearToolButtonClick();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Shown(frame.ProfilesMaskCheckList), 0u);
    EXPECT_EQ(frame.RecordsAfterStop->value(), 0);
    EXPECT_EQ(Settings::ProfilesTypeMask.Read(), 0);
    EXPECT_EQ(Settings::RecordAfterStop.Read(), 0);

    // A password change that cannot reach a port leaves no busy status behind.
    dialogs.AnswerPasswordChange(std::pair<std::int64_t, std::int64_t>{1, 2});
    frame.SetPasswordToolButtonClick();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка: Не могу получить доступ к порту"});
    EXPECT_EQ(ui.ArgumentsOf("ShowMainReadyStatus"), (std::vector<std::string>{"0 Процесс...", "1 <none>"}));
}

TEST_F(ProfilesConfigTest, PageJoinsOnlyForDevicesWithAProfileJournal)
{
    TCommon7702DeviceFrame common;
    AddConfigurationPages(common);
    auto *page = common.findChild<TTfmProfilesConfigFrame *>(QStringLiteral("TfmProfilesConfigFrame1"));
    ASSERT_NE(page, nullptr);
    auto shown = [&] { return common.OptionTabControl->isTabVisible(common.OptionTabControl->indexOf(page)); };
    common.SelectDevice(Find(1));
    EXPECT_TRUE(shown()) << "RV7702-AM";
    common.SelectDevice(Find(2));
    EXPECT_FALSE(shown()) << "a model without a profile journal";
}
