// The KX4105 frame against a simulated line: its page scheme, the TU
// command with a mask operation, the hold times written and read back, the
// refusal of hold times the device cannot keep, and the page read in a loop.

#include "frames/kx/kx4105_frame.h"
#include "frames/widgets/lamp.h"
#include "frames/kx/visual_form_director_kx4105.h"
#include "shell/number_edit.h"
#include "support/event_waits.h"
#include "support/frame_views.h"
#include "support/modbus_requests.h"
#include "support/window_snapshot.h"
#include "frames/configuration_fixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Modbus address of the only simulated device on the line; the constructor selects the device by
// this address.
constexpr std::uint8_t kAddress = 5;

class KX4105FrameTest : public ConfigurationFrameTest
{
protected:
    // Shows the frame at a fixed size, selects the device and opens the model page before any test
    // step runs.
    KX4105FrameTest()
        : ConfigurationFrameTest({{.Address = kAddress, .DeviceCode = 4105, .Firmware = 1, .Baud = 115200}})
    {
        frame.resize(1000, 600);
        frame.show();
        frame.SelectDevice(Find(kAddress));
        frame.ShowPageByTag(KXModelPageTag::Model, false);
        // Cleared after selecting and showing the page, so requests made by the setup never appear
        // in a test's ReceivedPdus checks.
        com1.Device().ClearReceived();
    }
    // Stops a loop that a test left running, so no read continues into the frame's destruction.
    ~KX4105FrameTest() override { frame.StopReading(); }

    TKX4105Frame frame;
};

} // namespace

TEST_F(KX4105FrameTest, PagesOfTheOutputModule)
{
    EXPECT_EQ(frame.objectName(), "kx4105Frame1");
    EXPECT_EQ(VisibleTabs(*frame.DevicePageControl), (std::vector<std::string>{"Данные", "Опции"}))
        << "the model page only: no data page, journals or setpoints";
    EXPECT_EQ(frame.DevicePageControl->currentWidget(), frame.InputTabSheet);
    EXPECT_EQ(VisibleTabs(*frame.OptionTabControl), (std::vector<std::string>{"Опции", "Информация о устройстве"}));
    EXPECT_EQ(frame.GetDataFormToolButton, nullptr) << "only the loop button";
    EXPECT_EQ(frame.ReadDataFormLoopButton->objectName(), "DataFormToolButton");
    EXPECT_EQ(frame.TUMaskBox->currentText(), "Нет");
    EXPECT_EQ(frame.TimeRateComboBox->currentText(), "Милисекунда");

    // The journal page is there but never shows on this model; the
    // device-information sub-page does.
    EXPECT_NE(frame.findChild<QWidget *>(QStringLiteral("frmTCommonJornalFrame1")), nullptr);
    EXPECT_NE(frame.findChild<QWidget *>(QStringLiteral("fmmDeviceInfoFrame1")), nullptr);

    // Every lamp of the state word says what it shows.
    for (int i = 1; i <= 8; ++i) {
        const auto *caption = frame.findChild<QLabel *>(QStringLiteral("StateCaption%1").arg(i));
        ASSERT_NE(caption, nullptr) << i;
        EXPECT_FALSE(caption->text().trimmed().isEmpty()) << "the lamp of bit " << i - 1;
        EXPECT_EQ(caption->buddy(), frame.State[static_cast<std::size_t>(i - 1)]);
    }

    // Showing the page switches the TU lamps off.
    frame.OutputDirector().ShowTUStates(0xFF);
    frame.ShowPageByTag(KXModelPageTag::Model, false);
    EXPECT_EQ(Lit(frame.D), std::vector<bool>(8, false));
}

TEST_F(KX4105FrameTest, XorOnBoxesOneAndEightThenTheLoopShowsTheOutputs)
{
    // Output word 0x0003 (outputs 1 and 2 on) and state word 0x0083 (bits 0, 1 and 7).
    com1.Device().SetRegisters(0x0200, {0x0003, 0x0083});
    frame.TUCheckBoxes[0]->setChecked(true);
    frame.TUCheckBoxes[7]->setChecked(true);
    frame.TUMaskBox->setCurrentIndex(2); // "Xor"
    frame.SetTUButton->click();
    const auto pdus = com1.Device().ReceivedPdus();
    ASSERT_EQ(pdus.size(), 1u);
    // Low byte 0x81 carries bits 0 and 7 for boxes 1 and 8, and the high byte 0x02 goes with the
    // Xor choice at index 2.
    EXPECT_EQ(pdus[0], WriteRegistersPdu(0x7FE0, {0x0281, 57}));
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    EXPECT_EQ(Lit(frame.D), std::vector<bool>(8, false)) << "the lamps wait for the next read";

    frame.ReadDataFormLoopButton->click();
    ASSERT_TRUE(frame.FormDirector.IsReading());
    EXPECT_EQ(frame.ReadDataFormLoopButton->toolTip(), "Остановить чтение");
    // Waits for output 8, the last bit the xor changes: 0x0003 xor 0x0081 gives 0x0082, so D shows
    // bits 1 and 7.
    ASSERT_TRUE(PumpEventsUntil([&] { return frame.D[7]->IsOn(); }));
    EXPECT_EQ(Lit(frame.D), (std::vector<bool>{false, true, false, false, false, false, false, true}))
        << "outputs 1 and 2 were on; 1 and 8 toggled";
    // The state lamps show the second register, 0x0083, unchanged by the command.
    EXPECT_EQ(Lit(frame.State), (std::vector<bool>{true, true, false, false, false, false, false, true}));
    frame.HoldTimeEdit[0]->SetValue(5);
    SaveWindowPng(frame, "kx4105_frame");
    // A second click stops the loop, and its worker is gone by the time click returns.
    frame.ReadDataFormLoopButton->click();
    EXPECT_FALSE(frame.FormDirector.IsReading());
    EXPECT_FALSE(frame.FormDirector.IsWorkerAlive());
    EXPECT_EQ(frame.ReadDataFormLoopButton->toolTip(), "Читать данные в цикле");
}

TEST_F(KX4105FrameTest, HoldTimesRoundTripAndOutOfRangeIsNeverSent)
{
    for (int i = 0; i < 8; ++i)
        frame.HoldTimeEdit[static_cast<std::size_t>(i)]->SetValue(i + 1);
    frame.TimeRateComboBox->setCurrentIndex(1); // "Секунда"
    frame.DiscretCalcEdit->SetValue(10);
    frame.SetTimeDelayButton->click();
    auto pdus = com1.Device().ReceivedPdus();
    ASSERT_EQ(pdus.size(), 1u);
    // Two hold times per register with the lower edit in the low byte (edits 1 and 2 give 0x0201);
    // the last word has discreteness 10 high and the rate index 1 low, giving 0x0A01.
    EXPECT_EQ(pdus[0], WriteRegistersPdu(0x1100, {0x0201, 0x0403, 0x0605, 0x0807, 0x0A01}));

    // Zeroes every field, so the values checked below can only come from the read.
    for (NumberEdit *edit : frame.HoldTimeEdit)
        edit->SetValue(0);
    frame.TimeRateComboBox->setCurrentIndex(0);
    frame.DiscretCalcEdit->SetValue(1);
    frame.ReadTimeHoldButton->click();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(frame.HoldTimeEdit[static_cast<std::size_t>(i)]->Value(), i + 1);
    EXPECT_EQ(frame.TimeRateComboBox->currentText(), "Секунда");
    EXPECT_EQ(frame.DiscretCalcEdit->Value(), 10);
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());

    // What a byte cannot hold is refused with a message, never cut and sent.
    struct Refused
    {
        const char *name;
        int edit; // -1: the discreteness
        const char *text;
        const char *message;
    };
    // Each case puts one bad text in one edit; 256 and 300 do not fit a byte, and discreteness 0
    // is refused as well as 256.
    const Refused refused[] = {
        {"hold time 300", 7, "300", kHoldTimeRangeText},
        {"hold time 256", 0, "256", kHoldTimeRangeText},
        {"negative hold time", 3, "-1", kHoldTimeRangeText},
        {"empty hold time", 2, "", kHoldTimeRangeText},
        {"discreteness 256", -1, "256", kDiscretenessRangeText},
        {"discreteness 0", -1, "0", kDiscretenessRangeText},
    };
    for (const Refused &r : refused) {
        com1.Device().ClearReceived();
        ui.ClearCalls();
        // An edit index of -1 selects the discreteness edit instead of a hold-time edit.
        NumberEdit *edit = r.edit < 0 ? frame.DiscretCalcEdit : frame.HoldTimeEdit[static_cast<std::size_t>(r.edit)];
        const QString before = edit->text();
        edit->setText(QString::fromUtf8(r.text));
        frame.SetTimeDelayButton->click();
        EXPECT_EQ(Messages(), std::vector<std::string>{std::string("Ошибка: ") + r.message}) << r.name;
        EXPECT_TRUE(com1.Device().ReceivedPdus().empty()) << r.name;
        // Restores the edit, so the next case has only its own bad field.
        edit->setText(before);
    }
    // Still holds edits 7 and 8 from the first write, so no refused case reached the device.
    EXPECT_EQ(com1.Device().Register(0x1103), 0x0807);

    // A failed read tells so, with the silence met, and leaves the edits as
    // they were.
    ui.ClearCalls();
    frame.HoldTimeEdit[0]->SetValue(42);
    // The silent device makes the read fail; the edits keep 42 and 10 instead of taking anything
    // from the failed answer.
    com1.Device().InjectFault({devsim::FaultKind::Silence});
    frame.ReadTimeHoldButton->click();
    EXPECT_TRUE(Told("Ошибка: Ошибка чтения времени удержания: Ошибка чтение пакета"))
        << ::testing::PrintToString(Messages());
    EXPECT_EQ(frame.HoldTimeEdit[0]->Value(), 42);
    EXPECT_EQ(frame.DiscretCalcEdit->Value(), 10);
}

// A module that stops answering while the loop runs: the lamps show neither
// on nor off (they would claim outputs the module may have changed), and
// light again from the next answer.
TEST_F(KX4105FrameTest, LampsShowNoStateWhileTheModuleIsSilent)
{
    com1.Device().SetRegisters(0x0200, {0x0003, 0x0083});
    frame.ReadDataFormLoopButton->click();
    ASSERT_TRUE(PumpEventsUntil([&] { return frame.D[0]->IsOn(); }));
    for (TLamp *lamp : frame.D)
        EXPECT_TRUE(lamp->IsKnown());

    com1.Device().InjectFault(devsim::Fault(devsim::FaultKind::Silence));
    // Lamps go unknown without any click, so the running loop is what notices the silence.
    ASSERT_TRUE(PumpEventsUntil([&] { return !frame.D[0]->IsKnown(); }));
    for (const auto *lamps : {&frame.D, &frame.State})
        for (TLamp *lamp : *lamps) {
            EXPECT_FALSE(lamp->IsKnown());
            EXPECT_FALSE(lamp->IsOn());
            // An unknown lamp clears the lampOn property rather than setting it false.
            EXPECT_FALSE(lamp->property("lampOn").isValid());
        }
    SaveWindowPng(frame, "kx4105_frame_silent_module");

    com1.Device().ClearFaults();
    ASSERT_TRUE(PumpEventsUntil([&] { return frame.D[0]->IsKnown(); }));
    // No write happened, so the next answer shows 0x0003 again: outputs 1 and 2.
    EXPECT_EQ(Lit(frame.D), (std::vector<bool>{true, true, false, false, false, false, false, false}));
    frame.ReadDataFormLoopButton->click();
    EXPECT_FALSE(frame.FormDirector.IsReading());
}
