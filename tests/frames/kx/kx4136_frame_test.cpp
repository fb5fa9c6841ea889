// The KX4136 frame against a simulated module: the sensor grid filled by
// the frame's own poller and the poller's stop while replies are late, the
// limit edits and the limits written and read back, the TU output, the
// sensor search, the settings password, and the refusal of a module whose
// old firmware carries the plain Modbus layer.

#include "common/settings_keys.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/layer_kind.h"
#include "devsim/model_registers.h"
#include "devsim/parameter_registers.h"
#include "frames/pages/device_info_frame.h"
#include "frames/kx/kx4136_frame.h"
#include "frames/widgets/string_grid.h"
#include "shell/number_edit.h"
#include "support/event_waits.h"
#include "support/window_snapshot.h"
#include "transport/modbus_protocol.h"
#include "frames/configuration_fixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kLimitRegister = 4096;
constexpr std::int64_t kPassword = devsim::kDefaultPassword;
constexpr const char *kRefused = "Ошибка: Версия прошивки устройства не поддерживает команды датчиков температуры";

devsim::KX4136Sensor Sensor(std::uint16_t temperature, std::uint8_t last)
{
    return {temperature, {last, 0x00, 0x0f, 0x1e, 0x64, 0xff, 0x28}, true};
}

std::vector<std::string> Row(const TStringGrid &grid, int row)
{
    std::vector<std::string> cells;
    for (int column = 0; column < grid.ColCount(); ++column)
        cells.push_back(grid.Cell(column, row));
    return cells;
}

// Runs a step once, inside the first change of the widget's tool tip after
// it is made.
class OnToolTipChange : public QObject
{
public:
    OnToolTipChange(QWidget *widget, std::function<void()> step) : step_(std::move(step))
    {
        widget->installEventFilter(this);
    }
    bool Ran() const { return ran_; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTipChange && !ran_) {
            ran_ = true;
            step_();
        }
        return false;
    }

private:
    std::function<void()> step_;
    bool ran_ = false;
};

class Kx4136FrameTest : public ConfigurationFrameTest
{
protected:
    Kx4136FrameTest()
        : ConfigurationFrameTest({{.Address = 1, .DeviceCode = 4136, .Firmware = 2, .Baud = 115200},
                                  {.Address = 2, .DeviceCode = 4136, .Firmware = 1, .Baud = 115200}})
    {
        devsim::PresetModuleRegisters(com1.Device(0), 4136);
        frame.resize(820, 560);
        frame.show();
    }

    // Lists the module at the address and shows it in the frame.
    void Select(std::uint8_t address)
    {
        frame.SelectDevice(Find(address));
    }

    std::vector<std::uint16_t> Limits() { return Registers(kLimitRegister, 3); }

    // Starts the poller on the module while another exchange, other, holds
    // the port.
    void StartPollingWhileThePortIsHeld(zvkTModbusProtocol &other)
    {
        Select(1);
        frame.DevicePageControl->setCurrentWidget(frame.DataTabSheet);
        other.SetConnection(&connection);
        ASSERT_TRUE(other.OpenAndKeep(1));
        frame.ReadDataToolButton->click();
        ASSERT_TRUE(frame.IsPolling());
    }

    Tkx4136Frame frame;
};

// One row per sensor, the TU state beside the controlling sensor only.
TEST_F(Kx4136FrameTest, SensorGridRows)
{
    const std::vector<TKX4136TemperatureUnitData> three = {
        {"25.0000", "28.ff.64.1e.0f.00.01", "Ok"},
        {"-7.0000", "28.ff.64.1e.0f.00.02", "Error"},
        {"0.0625", "28.ff.64.1e.0f.00.03", "Ok"},
    };
    struct Case
    {
        const char *name;
        std::vector<TKX4136TemperatureUnitData> sensors;
        std::int32_t state;
        std::int32_t control;
        std::vector<std::vector<std::string>> rows; // from row 1
    };
    const std::vector<Case> cases = {
        {"control sensor 1 of three",
         three,
         1,
         1,
         {{"1", "25.0000", "28.ff.64.1e.0f.00.01", "Ok", ""},
          {"2", "-7.0000", "28.ff.64.1e.0f.00.02", "Error", "1"},
          {"3", "0.0625", "28.ff.64.1e.0f.00.03", "Ok", ""}}},
        {"state bit 0 only", three, 2, 0, {{"1", "25.0000", "28.ff.64.1e.0f.00.01", "Ok", "0"}, {}, {}}},
        {"control sensor past the table",
         three,
         1,
         5,
         {{"1", "25.0000", "28.ff.64.1e.0f.00.01", "Ok", ""},
          {"2", "-7.0000", "28.ff.64.1e.0f.00.02", "Error", ""},
          {"3", "0.0625", "28.ff.64.1e.0f.00.03", "Ok", ""}}},
        {"no sensors", {}, 1, 0, {{"", "", "", "", ""}}},
    };
    for (const Case &c : cases) {
        frame.FillSensorGrid(three, 0, 0);
        frame.FillSensorGrid(c.sensors, c.state, c.control);
        ASSERT_EQ(frame.DataGrid->RowCount(), static_cast<int>(c.rows.size()) + 1) << c.name;
        EXPECT_EQ(Row(*frame.DataGrid, 0), (std::vector<std::string>{"N", "Температура(С)", "Адрес", "CRC", "TU"}))
            << c.name;
        for (std::size_t r = 0; r < c.rows.size(); ++r)
            if (!c.rows[r].empty()) {
                EXPECT_EQ(Row(*frame.DataGrid, static_cast<int>(r) + 1), c.rows[r]) << c.name << ", row " << r + 1;
            }
    }
}

// The poller fills the grid pass after pass; a stop while the module
// answers late aborts the exchange in progress instead of waiting it out.
TEST_F(Kx4136FrameTest, PollingFillsTheGridAndStopsPromptlyWhileRepliesAreLate)
{
    const devsim::KX4136Sensor sensors[] = {Sensor(0x0190, 1), Sensor(0xFF90, 2), Sensor(0x0001, 3)};
    devsim::SetKX4136Sensors(com1.Device(0), sensors);
    com1.Device(0).SetRegister(kLimitRegister + 2, 1);
    com1.Device(0).SetCoil(0, true);
    Select(1);
    frame.DevicePageControl->setCurrentWidget(frame.DataTabSheet);

    frame.ReadDataToolButton->click();
    ASSERT_TRUE(frame.IsPolling());
    ASSERT_TRUE(PumpEventsUntil([&] { return frame.DataGrid->RowCount() == 4; }));
    EXPECT_EQ(Row(*frame.DataGrid, 1), (std::vector<std::string>{"1", "25.0000", "28.ff.64.1e.0f.00.01", "Ok", ""}));
    EXPECT_EQ(Row(*frame.DataGrid, 2), (std::vector<std::string>{"2", "-7.0000", "28.ff.64.1e.0f.00.02", "Ok", "1"}));
    EXPECT_EQ(Row(*frame.DataGrid, 3), (std::vector<std::string>{"3", "0.0625", "28.ff.64.1e.0f.00.03", "Ok", ""}));
    EXPECT_EQ(frame.ReadDataToolButton->toolTip().toStdString(), "Остановить чтение");
    SaveWindowPng(frame, "kx4136_frame_data");

    // The next passes follow the module.
    com1.Device(0).SetCoil(0, false);
    ASSERT_TRUE(PumpEventsUntil([&] { return frame.DataGrid->Cell(4, 2) == "0"; }));

    // Every reply now comes a second late: the poller's exchanges time out
    // or meet the late replies of earlier requests, and its passes fail.
    com1.Device(0).InjectFault(devsim::Fault(devsim::FaultKind::Delay, 1000));
    ASSERT_TRUE(PumpEventsUntil([&] { return !ui.ArgumentsOf("ShowMainErrorStatus").empty(); }));
    EXPECT_EQ(ui.ArgumentsOf("ShowMainErrorStatus").front(), "Ошибка чтения данных");
    PumpEventsFor(150ms);
    const auto start = std::chrono::steady_clock::now();
    frame.ReadDataToolButton->click();
    const bool left = PumpEventsUntil([&] { return !frame.IsPollerAlive(); }, 20s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    com1.Device(0).ClearFaults();
    ASSERT_TRUE(left);
    std::printf("KX4136 poller left %lld ms after the stop\n", static_cast<long long>(took.count()));
    EXPECT_LT(took, 8s);
    EXPECT_FALSE(frame.IsPolling());
    EXPECT_EQ(frame.ReadDataToolButton->toolTip().toStdString(), "Читать данные в цикле");
}

// Another exchange holds the port: the poller's wait for it (50 attempts,
// 2.5 s) ends on the stop instead of being sat out.
TEST_F(Kx4136FrameTest, StopEndsTheWaitForAPortHeldElsewhere)
{
    zvkTModbusProtocol other;
    ASSERT_NO_FATAL_FAILURE(StartPollingWhileThePortIsHeld(other));
    PumpEventsFor(200ms);
    const auto start = std::chrono::steady_clock::now();
    frame.ReadDataToolButton->click();
    const bool left = PumpEventsUntil([&] { return !frame.IsPollerAlive(); }, 20s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    other.CloseKept();
    ASSERT_TRUE(left);
    std::printf("KX4136 poller left %lld ms after the stop while the port was held\n",
                static_cast<long long>(took.count()));
    EXPECT_LT(took, 2000ms);
    EXPECT_EQ(frame.DataGrid->RowCount(), 2) << "nothing was read";
}

// The stop reaches the device copy first and the poller's own flag after
// it, and the poller may run on between the two, from the exchange the stop
// ended into its next. Here it is made to: the button's tool tip changes
// between the two steps of the stop, and the stop is held there until the
// poller has gone on. Till then another exchange holds the port, so the
// exchange the stop meets is the wait for it; then the port is let go, and
// an exchange that had lost the stop would reach the module.
TEST_F(Kx4136FrameTest, StopHoldsWhileThePollerRunsOnBeforeItsFlagIsSet)
{
    zvkTModbusProtocol other;
    ASSERT_NO_FATAL_FAILURE(StartPollingWhileThePortIsHeld(other));
    const std::size_t requests = com1.Device(0).RequestCount();
    bool pollerAliveInTheStop = false;
    OnToolTipChange holdTheStop(frame.ReadDataToolButton, [&] {
        pollerAliveInTheStop = frame.IsPollerAlive();
        other.CloseKept();
        // The poller's next step: a request that reaches the module, or the
        // end of its pass, told as a failed read.
        const std::size_t failures = ui.CountOf("ShowMainErrorStatus");
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (com1.Device(0).RequestCount() == requests && ui.CountOf("ShowMainErrorStatus") == failures &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(5ms);
    });
    frame.ReadDataToolButton->click();
    ASSERT_TRUE(holdTheStop.Ran());
    EXPECT_TRUE(pollerAliveInTheStop);
    EXPECT_TRUE(PumpEventsUntil([&] { return !frame.IsPollerAlive(); }, 20s));
    EXPECT_EQ(com1.Device(0).RequestCount(), requests) << "an exchange after the stop reached the module";
    EXPECT_FALSE(frame.IsPolling());
}

// A page change stops the polling first.
TEST_F(Kx4136FrameTest, ShowingTheOptionsStopsThePolling)
{
    Select(1);
    frame.DevicePageControl->setCurrentWidget(frame.DataTabSheet);
    frame.ReadDataToolButton->click();
    ASSERT_TRUE(PumpEventsUntil([&] { return frame.DataGrid->Cell(1, 2) == "-7.0000"; }));
    frame.DevicePageControl->setCurrentWidget(frame.OptionPage);
    EXPECT_FALSE(frame.IsPolling());
    EXPECT_TRUE(PumpEventsUntil([&] { return !frame.IsPollerAlive(); }, 20s));
    EXPECT_EQ(frame.DeviceAddressCalcEdit->Value(), 1) << "the options page was loaded";
}

// A frame closed while it polls waits for its worker before the copy of the
// device list it reads goes away.
TEST_F(Kx4136FrameTest, FrameClosedWhilePolling)
{
    auto polling = std::make_unique<Tkx4136Frame>();
    polling->show();
    polling->SelectDevice(Find(1));
    polling->DevicePageControl->setCurrentWidget(polling->DataTabSheet);
    polling->ReadDataToolButton->click();
    ASSERT_TRUE(PumpEventsUntil([&] { return polling->DataGrid->Cell(1, 1) == "25.0000"; }));
    polling.reset();
    // The module still answers: no exchange was left holding the line.
    frame.SelectDevice(CurrentDevice);
    frame.ReadSettingButton->click();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(frame.HighTemperatureLimit->value(), 85.5);
}

// What the limit edits make of typed values: sixteenths toward zero, and
// the nearest limit the module can hold for anything out of its range; the
// sensor number is a count and shows no decimals.
TEST_F(Kx4136FrameTest, LimitEditsKeepValuesTheModuleCanHold)
{
    struct Case
    {
        const char *name;
        QDoubleSpinBox *edit;
        double typed;
        double shown;
        const char *text;
    };
    const std::vector<Case> cases = {
        {"high above the range", frame.HighTemperatureLimit, 3000, 2047.9375, "2047.9375"},
        {"high below the range", frame.HighTemperatureLimit, -3000, 2047.9375, "2047.9375"},
        {"low above the range", frame.LowTemperatureLimit, 3000, -2047.9375, "-2047.9375"},
        {"low below the range", frame.LowTemperatureLimit, -3000, -2047.9375, "-2047.9375"},
        {"20.03 toward zero", frame.HighTemperatureLimit, 20.03, 20.0, "20.0"},
        {"-10.07 toward zero", frame.LowTemperatureLimit, -10.07, -10.0625, "-10.0625"},
        {"a sensor number is whole", frame.TUControlDeviceCalcEdit, 2, 2.0, "2"},
        {"the last sensor", frame.TUControlDeviceCalcEdit, 300, 247.0, "247"},
    };
    for (const Case &c : cases) {
        c.edit->setValue(0.5);
        c.edit->setValue(c.typed);
        EXPECT_EQ(c.edit->value(), c.shown) << c.name;
        EXPECT_EQ(c.edit->text().toStdString(), c.text) << c.name;
    }
    EXPECT_EQ(Tkx4136Frame::QuantiseReferenceTemperature(3000), 2047.9375);
    EXPECT_EQ(Tkx4136Frame::QuantiseReferenceTemperature(-3000), -2047.9375);
}

TEST_F(Kx4136FrameTest, LimitsAreWrittenAndReadBack)
{
    Select(1);
    frame.HighTemperatureLimit->setValue(30.5);
    frame.LowTemperatureLimit->setValue(-5.25);
    frame.TUControlDeviceCalcEdit->setValue(2);
    dialogs.AnswerPassword(kPassword);
    frame.SetSetingButton->click();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(Limits(), (std::vector<std::uint16_t>{30 * 16 + 8, static_cast<std::uint16_t>(-84), 1}))
        << "sixteenths, and the sensor counted from 0";

    frame.HighTemperatureLimit->setValue(0);
    frame.LowTemperatureLimit->setValue(0);
    frame.TUControlDeviceCalcEdit->setValue(1);
    frame.ReadSettingButton->click();
    EXPECT_EQ(frame.HighTemperatureLimit->value(), 30.5);
    EXPECT_EQ(frame.LowTemperatureLimit->value(), -5.25);
    EXPECT_EQ(frame.TUControlDeviceCalcEdit->value(), 2.0);

    // A wrong password is refused by the module; the limits stay.
    dialogs.AnswerPassword(kPassword + 1);
    frame.HighTemperatureLimit->setValue(40);
    frame.SetSetingButton->click();
    EXPECT_TRUE(Told("Ошибка: Ошибка записи уставок: Ошибка  критическая ошибка устройства(Код 4)"))
        << ::testing::PrintToString(Messages());
    EXPECT_EQ(Limits()[0], 30 * 16 + 8);
}

TEST_F(Kx4136FrameTest, LimitsNotSentWhenRefusedBeforeTheExchange)
{
    Select(1);
    const std::vector<std::uint16_t> before = Limits();

    // The high limit below the low one: both take the low one, nothing asked or sent.
    frame.HighTemperatureLimit->setValue(10);
    frame.LowTemperatureLimit->setValue(20);
    frame.SetSetingButton->click();
    EXPECT_EQ(frame.HighTemperatureLimit->value(), 20.0);
    EXPECT_EQ(frame.LowTemperatureLimit->value(), 20.0);
    EXPECT_TRUE(Told("Ошибка: Верхний предел температуры должен быть выше или равен нижнего"));
    EXPECT_TRUE(dialogs.Requests().empty());

    // Cancel in the password dialog sends nothing.
    frame.HighTemperatureLimit->setValue(50);
    frame.SetSetingButton->click();
    EXPECT_EQ(dialogs.Requests(), (std::vector<std::string>{"InputPassword"}));
    EXPECT_EQ(Limits(), before);
}

TEST_F(Kx4136FrameTest, TUOutputIsSwitchedAndRead)
{
    Select(1);
    frame.TUState->setChecked(true);
    frame.SetTUButton->click();
    EXPECT_TRUE(com1.Device(0).Coil(0));
    frame.TUState->setChecked(false);
    frame.ReadTUButton->click();
    EXPECT_TRUE(frame.TUState->isChecked());

    // A failed read leaves the box unchecked.
    com1.Device(0).InjectFault(devsim::Fault(devsim::FaultKind::Exception, 2));
    frame.ReadTUButton->click();
    com1.Device(0).ClearFaults();
    EXPECT_FALSE(frame.TUState->isChecked());
    EXPECT_TRUE(Told("Ошибка: Ошибка чтения TU: Ошибка  адрес данных в запросе не доступен(Код 2 )"))
        << ::testing::PrintToString(Messages());
}

TEST_F(Kx4136FrameTest, OnlyASearchAnewAsksForThePassword)
{
    Select(1);
    frame.FindModeCheckBox->setChecked(false);
    frame.FindDeviceButton->click();
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_EQ(com1.Device(0).Register(4352), 1);

    frame.FindModeCheckBox->setChecked(true);
    dialogs.AnswerPassword(kPassword);
    frame.FindDeviceButton->click();
    EXPECT_EQ(dialogs.Requests(), (std::vector<std::string>{"InputPassword"}));
    EXPECT_EQ(com1.Device(0).Register(4352), 0);
    EXPECT_TRUE(Messages().empty()) << Messages().front();
}

TEST_F(Kx4136FrameTest, SettingsPasswordChange)
{
    Select(1);
    // Another exchange keeps the port for the whole 50 attempts.
    zvkTModbusProtocol other;
    other.SetConnection(&connection);
    ASSERT_TRUE(other.OpenAndKeep(1));
    dialogs.AnswerPasswordChange(std::pair<std::int64_t, std::int64_t>{kPassword, 777});
    frame.RzButton2->click();
    other.CloseKept();
    EXPECT_TRUE(Told("Ошибка: Не могу получить доступ к порту"));
    EXPECT_EQ(com1.Device(0).SettingsPassword(), devsim::kDefaultPassword);

    // A new password beyond 32 bits would become another one: refused unsent.
    dialogs.AnswerPasswordChange(std::pair<std::int64_t, std::int64_t>{kPassword, 0x100000000LL + 777});
    frame.RzButton2->click();
    EXPECT_TRUE(Told("Ошибка: Ошибка не могу изменить пароль. Введите пароль от 0 до 4294967295"));
    EXPECT_EQ(com1.Device(0).SettingsPassword(), devsim::kDefaultPassword);

    dialogs.AnswerPasswordChange(std::pair<std::int64_t, std::int64_t>{kPassword, 4294967295LL});
    frame.RzButton2->click();
    EXPECT_EQ(com1.Device(0).SettingsPassword(), 4294967295u);
}

// The line commands go through the data director; a refused parity puts
// the device's own mode back into the list.
TEST_F(Kx4136FrameTest, ParityChangeTakenOrRolledBack)
{
    Select(1);
    // The module takes the new mode but stays silent through the first
    // checks: the program goes back to the old mode, where it answers.
    com1.Device(0).InjectFault(devsim::Fault(devsim::FaultKind::Silence, 0, {}, 2));
    frame.ParityComboBox->setCurrentIndex(2);
    frame.SetParityButton->click();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Ошибка: Паритет не установлен"}));
    EXPECT_EQ(frame.ParityComboBox->currentIndex(), 0) << "the device's mode is shown again";
    EXPECT_FALSE(ui.IsMainWindowDisabled());

    frame.ParityComboBox->setCurrentIndex(3);
    frame.SetParityButton->click();
    EXPECT_EQ(com1.Device(0).Parity(), 3);
    EXPECT_EQ(GlobalDeviceManager.GetDevice(CurrentDevice)->GetParityMode(), 3u);
    EXPECT_EQ(frame.ParityComboBox->currentIndex(), 3);
}

// Firmware 1 and older: the plain Modbus layer has none of the module's
// registers, so the poller and the module's commands refuse it.
TEST_F(Kx4136FrameTest, PlainModbusLayerIsRefused)
{
    Select(2);
    const zvkTApplicationLayer *layer = GlobalDeviceManager.GetDevice(CurrentDevice)->GetApplicationLayer();
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->GetKind(), ApplicationLayerKind::Modbus);

    frame.DevicePageControl->setCurrentWidget(frame.DataTabSheet);
    frame.ReadDataToolButton->click();
    EXPECT_FALSE(frame.IsPolling());
    EXPECT_FALSE(frame.IsPollerAlive());
    frame.DevicePageControl->setCurrentWidget(frame.OptionPage);
    frame.HighTemperatureLimit->setValue(30);
    for (QPushButton *button : {frame.SetSetingButton, frame.ReadSettingButton, frame.SetTUButton, frame.ReadTUButton,
                                frame.FindDeviceButton})
        button->click();
    EXPECT_EQ(Messages(), std::vector<std::string>(6, kRefused));
    EXPECT_TRUE(dialogs.Requests().empty()) << "no password asked for a command that is refused";
    EXPECT_EQ(Registers(kLimitRegister, 3, 1), (std::vector<std::uint16_t>{0, 0, 0}));
}

TEST_F(Kx4136FrameTest, OptionsShowTheDeviceAndTheRoundingChoice)
{
    Settings::DegreeTemperature4136.Write(1);
    Select(1);
    EXPECT_EQ(frame.DeviceAddressCalcEdit->Value(), 1);
    EXPECT_EQ(frame.SpeedComboBox->currentText().toStdString(), "115200");
    EXPECT_EQ(frame.ProtocolComboBox->currentText().toStdString(), "FT.3");
    EXPECT_TRUE(frame.DegreeTemperatureCheckBox->isChecked());
    frame.DegreeTemperatureCheckBox->setChecked(false);
    frame.DegreeTemperatureButton->click();
    EXPECT_EQ(Settings::DegreeTemperature4136.Read(), 0);
    EXPECT_FALSE(frame.IdealTemperatureGroup->isVisible());
    SaveWindowPng(frame, "kx4136_frame_options");
}

// The information sub-page reads the module's rows when it comes forward.
TEST_F(Kx4136FrameTest, InformationSubPageReadsTheModule)
{
    Select(1);
    ASSERT_NE(frame.DeviceInfoFrame, nullptr);
    EXPECT_EQ(frame.DeviceInfoFrame->objectName(), "fmmDeviceInfoFrame1");
    frame.SubOptionPageControl->setCurrentWidget(frame.DeviceInfoFrame);
    const zvkTApplicationLayer *layer = GlobalDeviceManager.GetDevice(CurrentDevice)->GetApplicationLayer();
    ASSERT_GT(layer->GetDeviceInfoCount(), 0);
    EXPECT_EQ(frame.DeviceInfoFrame->DeviceTypeStringGrid->RowCount(), layer->GetDeviceInfoCount() + 1);
    std::string caption;
    ASSERT_TRUE(layer->GetDeviceInfoCaption(0, caption));
    EXPECT_EQ(frame.DeviceInfoFrame->DeviceTypeStringGrid->Cell(0, 1), caption);
    EXPECT_FALSE(frame.DeviceInfoFrame->DeviceTypeStringGrid->Cell(1, 1).empty());
}

} // namespace
