// The TU window against a simulated line: the page built for the device,
// the command block the device receives, refusals told to the user, and the
// RV7702 frame's "Установка ТУ" commands that open the window.

#include "frames/common_7702_device_frame.h"
#include "frames/set_tu_form.h"
#include "frames/string_grid.h"
#include "configuration_fixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QToolButton>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// The TU command block: output mask, command word, hold times.
constexpr std::uint16_t kTUControlRegister = 0x7FE0;
// The word the block carries right after the output mask; the test expects it unchanged whatever
// outputs are ticked.
constexpr std::uint16_t kTUCommandWord = 57;

// Counts openings instead of running the window modally, so ShowForDevice returns at once and a
// test can check how often the window was opened.
class RecordingSetTUForm : public TSetTUForm
{
public:
    int Runs = 0;

protected:
    void RunModal() override { ++Runs; }
};

// The line carries three simulated devices; the tests pick one through Find, and the one at
// address 2 turns out to have no outputs.
class SetTUTest : public ConfigurationFrameTest
{
protected:
    SetTUTest()
        : ConfigurationFrameTest({{.Address = 1, .DeviceCode = 4105, .Firmware = 1, .Baud = 115200},
                                  {.Address = 2, .DeviceCode = 4123, .Firmware = 2, .Baud = 115200},
                                  {.Address = 3, .DeviceCode = 5, .Firmware = 30, .Baud = 115200}})
    {
    }

    RecordingSetTUForm form;
    // Members are built in declaration order, so form exists before this reference binds to its
    // page.
    TSetTUFrame &page = *form.SetTUFrame1;
};

} // namespace

TEST_F(SetTUTest, TheCommandBlockCarriesTheTickedOutputsAndTheirHoldTimes)
{
    const int index = Find(1);
    form.ShowForDevice(index);
    EXPECT_EQ(form.Runs, 1);
    ASSERT_EQ(page.TUCount, 8);
    ASSERT_EQ(page.TUCheckBoxes.size(), 8u);
    EXPECT_EQ(page.TUCheckBoxes[2]->text(), QStringLiteral("TУ3"));
    EXPECT_EQ(page.TUDelayGrid->Cell(0, 8), "TУ8");
    EXPECT_TRUE(Messages().empty());

    page.TUCheckBoxes[0]->setChecked(true);
    page.TUCheckBoxes[2]->setChecked(true);
    page.TUDelayGrid->SetCell(1, 1, "5");
    page.TUDelayGrid->SetCell(1, 3, "10");
    page.TUDelayGrid->SetCell(1, 4, "1a");
    EXPECT_EQ(page.TUDelayGrid->Cell(1, 4), "") << "a cell that is not a number is cleared";
    com1.Device().ClearReceived();
    ASSERT_TRUE(page.SendTU());
    // Boxes TУ1 and TУ3 give the mask 0b101; after the command word come eight hold times, TУ1 to
    // TУ8 in order, taken from row 1 of the grid: 5 for TУ1, 10 for TУ3, and 0 for TУ4, whose "1a"
    // was cleared.
    EXPECT_EQ(Registers(kTUControlRegister, 10),
              (std::vector<std::uint16_t>{0b101, kTUCommandWord, 5, 0, 10, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Messages().empty());

    // A second opening rebuilds the boxes unticked and keeps the hold times.
    form.ShowForDevice(index);
    EXPECT_FALSE(page.TUCheckBoxes[0]->isChecked());
    EXPECT_EQ(page.TUDelayGrid->Cell(1, 3), "10");
}

TEST_F(SetTUTest, FailuresAreToldAndNothingGoesOutForABadHoldTime)
{
    const int index = Find(1);
    form.ShowForDevice(index);

    // The device answers the next request with an exception, so SendTU fails and tells the user
    // the general refusal.
    com1.Device().InjectFault(devsim::Fault(devsim::FaultKind::Exception, 4, {}, 1));
    EXPECT_FALSE(page.SendTU());
    EXPECT_TRUE(Told("Ошибка: Ошибка установки ТУ"));

    ui.ClearCalls();
    // 70000 is above 65535, the most a 16-bit register holds, so SendTU stops before any request
    // and tells one message.
    page.TUDelayGrid->SetCell(1, 2, "70000");
    com1.Device().ClearReceived();
    EXPECT_FALSE(page.SendTU());
    EXPECT_EQ(com1.Device().RequestCount(), 0u) << "a hold time the register cannot keep is not sent";
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(SetTUTest, ADeviceWithoutOutputsOrNoDeviceCommandsNothing)
{
    Find(1);
    const int withoutOutputs = Find(2);
    form.ShowForDevice(withoutOutputs);
    EXPECT_TRUE(Told("Ошибка: Устройство ТУ не имеет "));
    EXPECT_EQ(page.TUCount, 0);
    EXPECT_TRUE(page.TUCheckBoxes.empty()) << "the boxes of the previous device are gone";

    // A page never opened for a device looks up none.
    RecordingSetTUForm fresh;
    ui.ClearCalls();
    com1.Device().ClearReceived();
    EXPECT_FALSE(fresh.SetTUFrame1->SendTU());
    EXPECT_EQ(com1.Device().RequestCount(), 0u);
    EXPECT_TRUE(Told("Ошибка: Ошибка установки ТУ"));
}

TEST_F(SetTUTest, TheRv7702FramesToolButtonAndPopUpEntryOpenTheWindow)
{
    const int meter = Find(3);
    const int withoutOutputs = Find(2);
    // Registers the form the frame's button and menu entry open; the inner scope ends the frame
    // before the form is unregistered.
    SetGlobalSetTUForm(&form);
    {
        TCommon7702DeviceFrame frame;
        EXPECT_FALSE(frame.ToolButton3->isEnabled()) << "no device yet";
        frame.SelectDevice(meter);
        ASSERT_TRUE(frame.ToolButton3->isEnabled());
        EXPECT_EQ(frame.ToolButton3->toolTip(), QStringLiteral("Установка ТУ"));
        frame.ToolButton3->click();
        EXPECT_EQ(form.Runs, 1);
        EXPECT_EQ(form.DeviceIndex, meter);
        EXPECT_GT(page.TUCount, 0);
        // The pop-up entry opens the same window again, so the count rises to 2.
        frame.SetTUMenu->trigger();
        EXPECT_EQ(form.Runs, 2);

        // A device without outputs disables both ways of opening the window.
        frame.SelectDevice(withoutOutputs);
        EXPECT_FALSE(frame.ToolButton3->isEnabled());
        EXPECT_FALSE(frame.SetTUMenu->isEnabled());
    }
    SetGlobalSetTUForm(nullptr);
}
