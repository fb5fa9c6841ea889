// The KX4123 frame against a simulated module: its pages, the "Данные"
// page read in a loop (the value, the range and the state word shown, the
// last good values kept through failed reads, the loop stopped), and a
// device of another layer refused.

#include "devices/core/device.h"
#include "devsim/personalities.h"
#include "frames/kx/kx4123_commands.h"
#include "frames/kx/kx4123_data_page.h"
#include "frames/kx/kx4123_form_director.h"
#include "frames/kx/kx4123_frame.h"
#include "frames/kx/kx4123_radio_group.h"
#include "frames/kx/kx4123_table_page.h"
#include "frames/widgets/lamp.h"
#include "frames/widgets/string_grid.h"
#include "shell/number_edit.h"
#include "support/event_waits.h"
#include "support/frame_views.h"
#include "support/window_snapshot.h"
#include "frames/configuration_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Addresses of the two simulated devices the fixture lists: the KX4123 module (device code 4123)
// at 1 and the device with code 5 at 2, which the last test expects the frame to refuse.
constexpr std::uint8_t kModuleAddress = 1;
constexpr std::uint8_t kMeterAddress = 2;
// First register of the block the loop test writes: range code, then the value's low and high
// words, then the state word.
constexpr std::uint16_t kMeasurement = 512;

// Returns the 1-based numbers of the lit state lamps, so state word 0x8001 (bits 0 and 15) gives
// {1, 16}.
std::vector<int> LitLamps(const TKX4123DataPage &page)
{
    std::vector<int> lit;
    for (int bit = 0; bit < TKX4123DataPage::kStateBits; ++bit)
        if (page.State[bit]->IsOn())
            lit.push_back(bit + 1);
    return lit;
}

class KX4123FrameTest : public ConfigurationFrameTest
{
protected:
    KX4123FrameTest()
        : ConfigurationFrameTest({{.Address = kModuleAddress, .DeviceCode = 4123, .Firmware = 2, .Baud = 115200},
                                  {.Address = kMeterAddress, .DeviceCode = 5, .Firmware = 30, .Baud = 115200}})
    {
        // Module() and the refusal test use Device(0) as the module and Device(1) as the other
        // device, in the order they are listed above.
        EXPECT_TRUE(devsim::ApplyPersonality(com1.Device(0)));
        EXPECT_TRUE(devsim::ApplyPersonality(com1.Device(1)));
    }
    // Destroys the frame in the fixture's own destructor, before the base fixture is torn down.
    ~KX4123FrameTest() override { frame.reset(); }

    // Each call builds a fresh frame and replaces the one from any earlier call. It selects the
    // device at the address and brings the "Данные" page forward. The returned reference is valid
    // until the next Show.
    TKX4123Frame &Show(std::uint8_t address)
    {
        const int index = Find(address);
        frame = std::make_unique<TKX4123Frame>();
        frame->resize(1000, 640);
        frame->show();
        frame->SelectDevice(index);
        frame->ShowPageByTag(KXModelPageTag::Model, false);
        return *frame;
    }

    devsim::SimulatedDevice &Module() { return com1.Device(0); }

    std::unique_ptr<TKX4123Frame> frame;
};

} // namespace

TEST_F(KX4123FrameTest, PagesOfTheModule)
{
    TKX4123Frame &kx = Show(kModuleAddress);
    EXPECT_EQ(kx.objectName(), "KX4123Frame1");
    EXPECT_EQ(VisibleTabs(*kx.DevicePageControl), (std::vector<std::string>{"Данные", "Опции", "Таблица термопары"}))
        << "no data grid, journals, setpoints";
    EXPECT_EQ(kx.DevicePageControl->currentWidget(), kx.InputTabSheet);
    EXPECT_EQ(kx.GetDataFormToolButton, nullptr);
    EXPECT_EQ(VisibleTabs(*kx.OptionTabControl), (std::vector<std::string>{"Опции", "Информация о устройстве"}))
        << "no clock";

    // The options page reads the range the module works in.
    auto *range = kx.findChild<TKX4123RadioGroup *>(QStringLiteral("ADCTypeRadioGroup"));
    ASSERT_NE(range, nullptr);
    // Clearing the group first means the 9 seen after showing the options can only come from the
    // read.
    range->SetItemIndex(0);
    kx.ShowPageByTag(KXModelPageTag::Options, false);
    EXPECT_EQ(range->ItemIndex(), 9) << "the preset thermocouple mode";
    EXPECT_EQ(kx.DeviceAddressCalcEdit->Value(), kModuleAddress);
    ASSERT_EQ(kx.ProtocolComboBox->count(), 1);
    for (const char *name : {"SetADCMode", "RzButton8", "FilterLFValue", "FilterSWValueSet", "FilterSWValueGet",
                             "StartCalibration", "CalibrationTypeRadioGroup", "ADCModeRadioGroup", "State16"})
        EXPECT_NE(kx.findChild<QWidget *>(QString::fromLatin1(name)), nullptr) << name;

    // The table page starts empty every time it comes forward.
    TKX4123TablePage &table = *kx.TermoparaTableTabSheet;
    // Values are typed in before the page is shown, so the checks below prove the page clears
    // itself when it comes forward.
    table.TermaParaTableGrid->SetCellText(1, 4, QStringLiteral("77"));
    table.TableNameEdit->setText(QStringLiteral("K"));
    kx.ShowPageByTag(KX4123PageTag::ThermocoupleTable, false);
    EXPECT_EQ(kx.DevicePageControl->currentWidget(), &table);
    // A header row plus 256 numbered rows; the last one is labelled "256" in column 0.
    EXPECT_EQ(table.TermaParaTableGrid->RowCount(), 257);
    EXPECT_EQ(table.TermaParaTableGrid->Cell(1, 4), "");
    EXPECT_EQ(table.TermaParaTableGrid->Cell(0, 256), "256");
    EXPECT_TRUE(table.TableNameEdit->text().isEmpty());
    EXPECT_EQ(table.BeginTemperatureEdit->text(), QStringLiteral("0"));

    // The range on the "Данные" page shows what is read; a click picks nothing.
    kx.ShowPageByTag(KXModelPageTag::Model, false);
    TKX4123RadioGroup *shown = kx.DataPage->ADCModeRadioGroup;
    // Item 3 is set directly and item 5 is clicked; the unchanged index shows the group only
    // displays what is read.
    shown->SetItemIndex(3);
    QTest::mouseClick(shown->Item(5), Qt::LeftButton);
    EXPECT_EQ(shown->ItemIndex(), 3);
}

TEST_F(KX4123FrameTest, LoopShowsTheMeasuredValueAndStops)
{
    TKX4123Frame &kx = Show(kModuleAddress);
    TKX4123DataPage &page = *kx.DataPage;
    EXPECT_EQ(kx.ReadDataFormLoopButton->toolTip(), "Читать данные в цикле");
    kx.ReadDataFormLoopButton->click();
    ASSERT_TRUE(kx.FormDirector.IsReading());
    EXPECT_EQ(kx.ReadDataFormLoopButton->toolTip(), "Остановить чтение");
    // The preset: thermocouple mode, 250 tenths of a degree.
    ASSERT_TRUE(PumpEventsUntil([&] { return page.ValueEdit->text() == QStringLiteral("25"); }))
        << page.ValueEdit->text().toStdString();
    EXPECT_EQ(page.DataMode->text(), QStringLiteral("Температура,С"));
    EXPECT_EQ(page.ADCModeRadioGroup->ItemIndex(), 9);
    EXPECT_TRUE(LitLamps(page).empty());

    // 20 mA range, 1.5 A in millionths (low word first), state word 0x8001.
    Module().SetRegisters(kMeasurement, {16, 0xE360, 0x0016, 0x8001});
    ASSERT_TRUE(PumpEventsUntil([&] { return page.ValueEdit->text() == QStringLiteral("1.5"); }))
        << page.ValueEdit->text().toStdString();
    EXPECT_EQ(page.DataMode->text(), QStringLiteral("Ток,А"));
    EXPECT_EQ(page.ADCModeRadioGroup->ItemIndex(), 8);
    EXPECT_EQ(LitLamps(page), (std::vector<int>{1, 16})) << "processor reset and gain calibrated";
    SaveWindowPng(kx, "kx4123_frame");

    // A module that stops answering: the error is shown, the values stay.
    ui.ClearCalls();
    Module().InjectFault(devsim::Fault(devsim::FaultKind::Silence));
    ASSERT_TRUE(ui.WaitForCalls("ShowMainErrorStatus", 1, 60s));
    EXPECT_EQ(ui.ArgumentsOf("ShowMainErrorStatus").front(), "Ошибка чтения данных");
    // Events are pumped after the error so that a blanking of the shown values would appear before
    // the checks.
    PumpEventsFor(100ms);
    EXPECT_EQ(page.ValueEdit->text(), QStringLiteral("1.5"));
    EXPECT_EQ(LitLamps(page), (std::vector<int>{1, 16}));

    // A slow module, stopped in the middle of an exchange.
    Module().ClearFaults();
    Module().InjectFault(devsim::Fault(devsim::FaultKind::Delay, 300));
    // Waiting 150 ms with each reply delayed by 300 places the click inside an exchange that has
    // not finished yet.
    PumpEventsFor(150ms);
    kx.ReadDataFormLoopButton->click();
    EXPECT_FALSE(kx.FormDirector.IsReading());
    EXPECT_FALSE(kx.FormDirector.IsWorkerAlive());
    EXPECT_EQ(kx.ReadDataFormLoopButton->toolTip(), "Читать данные в цикле");
    Module().ClearFaults();
    // The request count is taken after the faults are cleared; any rise during the pause would
    // mean the loop kept reading.
    const std::size_t requests = Module().RequestCount();
    PumpEventsFor(300ms);
    EXPECT_EQ(Module().RequestCount(), requests) << "nothing is read after the stop";

    // Another page stops a running loop too.
    kx.ReadDataFormLoopButton->click();
    ASSERT_TRUE(kx.FormDirector.IsReading());
    // The checks follow with no event pumping, so switching the page must stop the loop and its
    // worker before ShowPageByTag returns.
    kx.ShowPageByTag(KX4123PageTag::ThermocoupleTable, false);
    EXPECT_FALSE(kx.FormDirector.IsReading());
    EXPECT_FALSE(kx.FormDirector.IsWorkerAlive());
}

TEST_F(KX4123FrameTest, ADeviceOfAnotherLayerIsRefused)
{
    TKX4123Frame &kx = Show(kMeterAddress);
    // Clearing what the device has received lets the empty check below prove that the refused
    // click sent nothing.
    com1.Device(1).ClearReceived();
    kx.ReadDataFormLoopButton->click();
    EXPECT_FALSE(kx.FormDirector.IsReading());
    // The message is "Ошибка: " followed by kWrongLayerText and the name of the device's layer
    // class.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Ошибка: " + std::string(kWrongLayerText) +
                                                    "zvkTModbusApplicationLayerDevice5"}));
    PumpEventsFor(100ms);
    EXPECT_TRUE(com1.Device(1).ReceivedPdus().empty());
    EXPECT_TRUE(kx.DataPage->ValueEdit->text().isEmpty());
}
