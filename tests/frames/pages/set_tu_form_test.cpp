// The TU window against a simulated line: the page built for the device,
// the command block the device receives, refusals told to the user, and the
// RV7702 frame's "Установка ТУ" commands that open the window; the "2TU"
// page and the TU commands of an IEC 60870-5-101 meter.

#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/kx/kx4123_frame.h"
#include "frames/pages/set_tu_form.h"
#include "frames/widgets/string_grid.h"
#include "frames/configuration_fixture.h"
#include "support/typed_refusal.h"
#include "devsim/iec101_device_services.h"
#include "devsim/iec101_personalities.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QToolButton>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// The TU command block: output mask, command word, hold times.
constexpr std::uint16_t kTUControlRegister = 0x7FE0;
// Expected in the second word of the block after a send, right after the output mask; it is
// compared as the number it is.
constexpr std::uint16_t kTUCommandWord = 57;

// Replaces the modal run with a counter. ShowForDevice then returns at once, and a test can count
// how often the window would have opened: one button click and one menu trigger give Runs 2.
class RecordingSetTUForm : public TSetTUForm
{
public:
    // Starts at 0. Tests that open the window several times save its value first and compare with
    // one more.
    int Runs = 0;

protected:
    // Only counts: no event loop runs, so the form's widgets can still be inspected after
    // ShowForDevice returns.
    void RunModal() override { ++Runs; }
};

// Three simulated devices on one line, at addresses 1 to 3 with device codes 4105, 4123 and 5. A
// test picks one with Find and passes the returned index to the form.
class SetTUTest : public ConfigurationFrameTest
{
protected:
    SetTUTest()
        : ConfigurationFrameTest({{.Address = 1, .DeviceCode = 4105, .Firmware = 1, .Baud = 115200},
                                  {.Address = 2, .DeviceCode = 4123, .Firmware = 2, .Baud = 115200},
                                  {.Address = 3, .DeviceCode = 5, .Firmware = 30, .Baud = 115200}})
    {
    }

    // One form serves the whole test, so a second ShowForDevice reuses the same page. That is how
    // the tests see the boxes rebuilt and the hold times kept.
    RecordingSetTUForm form;
    // Declared after form so the form is built first; the reference points into it and lives
    // exactly as long.
    TSetTUFrame &page = *form.SetTUFrame1;
};

} // namespace

TEST_F(SetTUTest, TheCommandBlockCarriesTheTickedOutputsAndTheirHoldTimes)
{
    const int index = Find(1);
    form.ShowForDevice(index);
    EXPECT_EQ(form.Runs, 1);
    // The device at address 1 reports eight outputs, and one box is built per output.
    ASSERT_EQ(page.TUCount, 8);
    ASSERT_EQ(page.TUCheckBoxes.size(), 8u);
    // Labels count from 1, so index 2 reads TУ3.
    EXPECT_EQ(page.TUCheckBoxes[2]->text(), QStringLiteral("TУ3"));
    // Row 0 of the delay grid is the heading; column n names output n.
    EXPECT_EQ(page.TUDelayGrid->Cell(0, 8), "TУ8");
    EXPECT_TRUE(Messages().empty());

    // Ticking outputs 1 and 3 sets bits 0 and 2, giving the mask 0b101.
    page.TUCheckBoxes[0]->setChecked(true);
    page.TUCheckBoxes[2]->setChecked(true);
    // Row 1, column n holds the hold time of output n, so 5 and 10 go to outputs 1 and 3.
    page.TUDelayGrid->SetCell(1, 1, "5");
    page.TUDelayGrid->SetCell(1, 3, "10");
    page.TUDelayGrid->SetCell(1, 4, "1a");
    EXPECT_EQ(page.TUDelayGrid->Cell(1, 4), "") << "a cell that is not a number is cleared";
    // Cleared so the registers checked below come from this send alone.
    com1.Device().ClearReceived();
    ASSERT_TRUE(page.SendTU());
    // The block read from 0x7FE0 is the mask, the command word, then eight hold times. Output 4's
    // cleared cell goes out as 0.
    EXPECT_EQ(Registers(kTUControlRegister, 10),
              (std::vector<std::uint16_t>{0b101, kTUCommandWord, 5, 0, 10, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(Messages().empty());

    // A second opening rebuilds the boxes unticked and keeps the hold times.
    form.ShowForDevice(index);
    // Boxes are rebuilt unticked, while the grid keeps the hold time 10 typed before.
    EXPECT_FALSE(page.TUCheckBoxes[0]->isChecked());
    EXPECT_EQ(page.TUDelayGrid->Cell(1, 3), "10");
}

TEST_F(SetTUTest, FailuresAreToldAndNothingGoesOutForABadHoldTime)
{
    const int index = Find(1);
    form.ShowForDevice(index);

    // The device answers with exception code 4, which the page reports with the code inside the
    // message text.
    com1.Device().InjectFault(devsim::Fault(devsim::FaultKind::Exception, 4, {}, 1));
    EXPECT_FALSE(page.SendTU());
    EXPECT_TRUE(Told("Ошибка: Ошибка установки ТУ: Ошибка  критическая ошибка устройства(Код 4)"));

    // Cleared so the single message counted below belongs to the hold-time refusal alone.
    ui.ClearCalls();
    // 70000 is above 65535, the most a 16-bit register holds, so SendTU must refuse before sending
    // anything.
    page.TUDelayGrid->SetCell(1, 2, "70000");
    com1.Device().ClearReceived();
    EXPECT_FALSE(page.SendTU());
    EXPECT_EQ(com1.Device().RequestCount(), 0u) << "a hold time the register cannot keep is not sent";
    EXPECT_EQ(Messages().size(), 1u);
}

// A hold time the register cannot keep, or a letter, is refused in the
// cell where it is typed, with the range.
TEST_F(SetTUTest, AHoldTimeBeyondTheRegisterIsRefusedWhereTyped)
{
    form.ShowForDevice(Find(1));
    TStringGrid *grid = page.TUDelayGrid;
    // Opens the cell editor for output 1's hold time, so typing can be checked keystroke by
    // keystroke.
    grid->edit(grid->model()->index(1, 1));
    auto *editor = grid->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr) << "no editor for the hold-time cell";
    // Each case types a string and expects the text the editor keeps and the hint shown. Typing
    // 70000 stops at 7000 because the fifth digit would pass 65535. Typing 5a keeps 5. 65535 is
    // kept with no hint.
    ExpectRefusals({
        {"70000 s", editor, "70000", "7000", "Введите целое число от 0 до 65535"},
        {"a letter", editor, "5a", "5", "Введите целое число от 0 до 65535"},
        {"the largest", editor, "65535", "65535", ""},
    });
}

TEST_F(SetTUTest, ADeviceWithoutOutputsOrNoDeviceCommandsNothing)
{
    Find(1);
    const int withoutOutputs = Find(2);
    // Address 2 (code 4123) has no outputs. The form still opens, tells the user, and leaves
    // TUCount at 0.
    form.ShowForDevice(withoutOutputs);
    EXPECT_TRUE(Told("Ошибка: Устройство ТУ не имеет "));
    EXPECT_EQ(page.TUCount, 0);
    EXPECT_TRUE(page.TUCheckBoxes.empty()) << "the boxes of the previous device are gone";

    // A page never opened for a device looks up none.
    RecordingSetTUForm fresh;
    // Reset so the message and the request count below belong to the fresh form only.
    ui.ClearCalls();
    com1.Device().ClearReceived();
    // The fresh form was never given a device, so SendTU fails without a request and reports only
    // the bare error text.
    EXPECT_FALSE(fresh.SetTUFrame1->SendTU());
    EXPECT_EQ(com1.Device().RequestCount(), 0u);
    EXPECT_TRUE(Told("Ошибка: Ошибка установки ТУ"));
}

TEST_F(SetTUTest, TheRv7702FramesToolButtonAndPopUpEntryOpenTheWindow)
{
    const int meter = Find(3);
    // The frame reaches the window through this global pointer. It is set back to null at the end
    // so later tests do not reach this local form.
    SetGlobalSetTUForm(&form);
    {
        // Scoped so the frame is destroyed before the global pointer is cleared below.
        TCommon7702DeviceFrame frame;
        frame.SelectDevice(meter);
        ASSERT_TRUE(frame.ToolButton3->isEnabled());
        EXPECT_EQ(frame.ToolButton3->toolTip(), QStringLiteral("Установка ТУ"));
        // The click runs the form once for the selected meter. The menu action below runs it a
        // second time.
        frame.ToolButton3->click();
        EXPECT_EQ(form.Runs, 1);
        EXPECT_EQ(form.DeviceIndex, meter);
        // A count above 0 shows the page was built for this meter's outputs.
        EXPECT_GT(page.TUCount, 0);
        frame.SetTUMenu->trigger();
        EXPECT_EQ(form.Runs, 2);
        EXPECT_TRUE(Messages().empty());
    }
    SetGlobalSetTUForm(nullptr);
}

// A device without TU outputs (the KX4123) keeps both commands: the window
// opens and says why it has nothing to command, in the RV7702 frame and in
// the module's own frame.
TEST_F(SetTUTest, ADeviceWithoutOutputsOpensTheWindowWhichSaysSo)
{
    const int withoutOutputs = Find(2);
    SetGlobalSetTUForm(&form);
    {
        TCommon7702DeviceFrame common;
        common.SelectDevice(withoutOutputs);
        TKX4123Frame module;
        module.SelectDevice(withoutOutputs);
        // Each frame offers the same pair of entry points. The loop drives the button and the menu
        // entry of both frames: four openings in all.
        struct Case
        {
            const char *name;
            QToolButton *button;
            QAction *entry;
        };
        const Case cases[] = {{"RV7702 frame", common.ToolButton3, common.SetTUMenu},
                              {"module frame", module.ToolButton3, module.SetTUMenu}};
        for (const Case &c : cases) {
            for (const bool byMenu : {false, true}) {
                ui.ClearCalls();
                // Read before each opening so every pass checks exactly one more run.
                const int runs = form.Runs;
                ASSERT_TRUE(c.button->isEnabled()) << c.name;
                ASSERT_TRUE(c.entry->isEnabled()) << c.name;
                if (byMenu)
                    c.entry->trigger();
                else
                    c.button->click();
                EXPECT_EQ(form.Runs, runs + 1) << c.name << (byMenu ? " menu" : " button");
                EXPECT_EQ(form.DeviceIndex, withoutOutputs) << c.name;
                // Exactly one message per opening, because the recorded calls are cleared at the
                // top of each pass.
                EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка: Устройство ТУ не имеет "}) << c.name;
                EXPECT_EQ(page.TUCount, 0) << c.name;
            }
        }
    }
    SetGlobalSetTUForm(nullptr);
}

namespace {

// An IEC 60870-5-101 RV7702-AM (two-position channels 0 and 1 at objects
// 4848 and 4849, TU outputs from 4800) beside a KX4105 over Modbus.
class SetTwoPositionTUTest : public ConfigurationFrameTest
{
protected:
    // Addresses of the two devices. The meter's channel objects start at 4848 and its TU outputs
    // at 4800; tests add the channel or output index to these.
    static constexpr std::uint8_t kModule = 1;
    static constexpr std::uint8_t kIecMeter = 2;
    static constexpr std::uint16_t kFirstChannel = 4848;
    static constexpr std::uint16_t kFirstOutput = 4800;

    // The Modbus module at address 1 comes from the base fixture. The IEC meter at address 2 is
    // then added to the line with personality code 5 and its services, and the manager is set to
    // use both protocols.
    SetTwoPositionTUTest()
        : ConfigurationFrameTest({{.Address = kModule, .DeviceCode = 4105, .Firmware = 1, .Baud = 115200}})
    {
        GlobalDeviceManager.UseModbusAndIEC101();
        secondary = &com1.Line().AddIec101Device({.Address = kIecMeter, .Baud = 115200});
        devsim::Iec101Identity identity;
        identity.Code = 5;
        devsim::ApplyIec101Personality(*secondary, identity);
        services = devsim::InstallIec101Services(*secondary, 5);
    }
    // Puts the manager back to Modbus only, so the protocol choice does not carry into the next
    // test.
    ~SetTwoPositionTUTest() override { GlobalDeviceManager.UseModbusOnly(); }

    // The tab is hidden rather than removed, so the visibility of its index tells whether the page
    // is offered.
    bool TwoTUTabShown() const
    {
        return form.RzPageControl1->isTabVisible(form.RzPageControl1->indexOf(form.TwoTUTabSheet));
    }
    // The last state the simulated meter recorded for a command object; empty when no command
    // reached it.
    std::optional<std::uint8_t> State(std::uint16_t object) const { return services->Commands.State(object); }

    // Points into the line, which owns the simulated device.
    devsim::Iec101Secondary *secondary = nullptr;
    std::shared_ptr<devsim::Iec101DeviceServices> services;
    RecordingSetTUForm form;
    TSet2TUFrame &page = *form.Set2TUFrame1;
};

} // namespace

TEST_F(SetTwoPositionTUTest, PageOfferedToTwoPositionDevicesAndBuiltFromTheirCount)
{
    const int module = Find(kModule);
    const int meter = Find(kIecMeter);
    form.ShowForDevice(module);
    // A Modbus module has no two-position TU, so the tab stays hidden.
    EXPECT_FALSE(TwoTUTabShown()) << "a Modbus module has no two-position TU";

    form.ShowForDevice(meter);
    EXPECT_TRUE(Messages().empty());
    EXPECT_TRUE(TwoTUTabShown());
    EXPECT_EQ(form.RzPageControl1->currentWidget(), form.TUTabSheet) << "every opening starts on the TU page";
    EXPECT_EQ(page.TwoTUCount, 0) << "the 2TU page is filled when it comes forward";
    // Making the tab current reads the channel count from the meter: two here.
    form.RzPageControl1->setCurrentWidget(form.TwoTUTabSheet);
    ASSERT_EQ(page.TwoTUCount, 2);
    ASSERT_EQ(page.TwoTUCheckBoxes.size(), 2u);
    EXPECT_EQ(page.TwoTUCheckBoxes[0]->text(), QStringLiteral("2TУ1"));
    EXPECT_EQ(page.TwoTUCheckBoxes[1]->text(), QStringLiteral("2TУ2"));
    ASSERT_EQ(page.TwoTURadioButtons.size(), 2u);
    EXPECT_EQ(page.TwoTURadioButtons[0]->text(), QStringLiteral("0"));
    EXPECT_EQ(page.TwoTURadioButtons[1]->text(), QStringLiteral("1"));
    // The radio buttons choose the channel; the first is chosen when the page is built.
    EXPECT_TRUE(page.TwoTURadioButtons[0]->isChecked());
    // The delay grid's heading now names the two-position channels too, with column 2 being 2TУ2.
    EXPECT_EQ(page.TUDelayGrid->Cell(0, 2), "2TУ2");

    // A count the device cannot tell: told, and the earlier channels are
    // not left to command.
    const std::uint16_t countObject = 2070;
    // The meter is given this reply to the read of count object 2070. The page rejects it with a
    // data-size mismatch.
    secondary->SetReadAnswer(countObject, {11, 1, 5, kIecMeter, 0, countObject & 0xFF, countObject >> 8});
    // A failed count drops the channels built before, so the Send2TU below has nothing to send and
    // channel 0 receives no command.
    EXPECT_FALSE(page.SetDevice(meter));
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Ошибка: Не читается количество 2ТУ каналов: Ошибка  несовпадение размера данных"}));
    EXPECT_EQ(page.TwoTUCount, 0);
    EXPECT_TRUE(page.TwoTUCheckBoxes.empty());
    EXPECT_TRUE(page.TwoTURadioButtons.empty());
    EXPECT_FALSE(page.Send2TU());
    EXPECT_FALSE(State(kFirstChannel).has_value());
}

TEST_F(SetTwoPositionTUTest, TheChosenChannelIsCommandedAndRefusalsAreTold)
{
    form.ShowForDevice(Find(kIecMeter));
    form.RzPageControl1->setCurrentWidget(form.TwoTUTabSheet);
    ASSERT_EQ(page.TwoTUCount, 2);

    // Channel "1" goes with the state of "2TУ2".
    page.TwoTUCheckBoxes[1]->setChecked(true);
    // The radio button picks the channel, and the box with the same index picks its state: ticked
    // reaches the device as 2, unticked as 1.
    page.TwoTURadioButtons[1]->setChecked(true);
    // Clicking the button sends just as the Send2TU call below does.
    page.Set2TUButton->click();
    EXPECT_EQ(State(kFirstChannel + 1), 2) << "on";
    // Only the chosen channel is commanded; channel 0 has received nothing yet.
    EXPECT_FALSE(State(kFirstChannel).has_value());
    page.TwoTURadioButtons[0]->setChecked(true);
    ASSERT_TRUE(page.Send2TU());
    EXPECT_EQ(State(kFirstChannel), 1) << "off";
    EXPECT_TRUE(Messages().empty());

    // A negative confirmation, and a hold cell that is not a number.
    services->Commands.Refuse(kFirstChannel);
    // The meter now answers channel 0 with a negative confirmation, so its recorded state stays at
    // the earlier 1.
    page.TwoTUCheckBoxes[0]->setChecked(true);
    EXPECT_FALSE(page.Send2TU());
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"Ошибка: Ошибка записи 2ТУ: Ошибка посылки отрицательная квитация"}));
    EXPECT_EQ(State(kFirstChannel), 1);
    ui.ClearCalls();
    page.TwoTURadioButtons[1]->setChecked(true);
    page.TwoTUCheckBoxes[1]->setChecked(false);
    // A hold cell that is not a number stops the send before any ASDU goes out. Channel 1 stays at
    // 2 and only the generic message is shown.
    page.TUDelayGrid->SetCell(1, 2, "1a");
    secondary->ClearReceived();
    EXPECT_FALSE(page.Send2TU());
    EXPECT_TRUE(secondary->ReceivedAsdus().empty());
    EXPECT_EQ(State(kFirstChannel + 1), 2);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Ошибка: Ошибка записи 2ТУ"}));
}

// An IEC RV7702-C has no TU outputs: after the message the window offers
// nothing to command, not the rows of a device shown before, nor a "2TU"
// page for outputs it does not have.
TEST_F(SetTwoPositionTUTest, ADeviceWithoutOutputsOffersNothingToPress)
{
    constexpr std::uint8_t kWithoutOutputs = 3;
    // Personality code 18 gives a meter with no TU outputs; no command services are installed for
    // it.
    devsim::Iec101Secondary &rv7702c = com1.Line().AddIec101Device({.Address = kWithoutOutputs, .Baud = 115200});
    devsim::Iec101Identity identity;
    identity.Code = 18;
    devsim::ApplyIec101Personality(rv7702c, identity);
    const int meter = Find(kIecMeter);
    const int withoutOutputs = Find(kWithoutOutputs);
    TSetTUFrame &tu = *form.SetTUFrame1;
    // The meter is shown first, so its four rows and its enabled button are there to be cleared.
    form.ShowForDevice(meter);
    ASSERT_EQ(tu.TUCount, 4);
    EXPECT_TRUE(tu.SetTUButton->isEnabled());

    ui.ClearCalls();
    form.ShowForDevice(withoutOutputs);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка: Устройство ТУ не имеет "});
    EXPECT_TRUE(tu.TU1CheckGroup->findChildren<QCheckBox *>().isEmpty());
    // One row is the heading alone. With the meter the grid has five rows: the heading plus four
    // outputs.
    EXPECT_EQ(tu.TUDelayGrid->rowCount(), 1) << "only the heading: no rows of the meter shown before";
    EXPECT_FALSE(tu.SetTUButton->isEnabled());
    EXPECT_FALSE(TwoTUTabShown()) << "no two-position channel without outputs";

    // The meter shown again has its outputs back.
    form.ShowForDevice(meter);
    EXPECT_EQ(tu.TUDelayGrid->rowCount(), 5);
    EXPECT_TRUE(tu.SetTUButton->isEnabled());
    EXPECT_TRUE(TwoTUTabShown());
}

TEST_F(SetTwoPositionTUTest, TheTUPageCommandsEachOutputOfTheMeter)
{
    form.ShowForDevice(Find(kIecMeter));
    TSetTUFrame &tu = *form.SetTUFrame1;
    ASSERT_EQ(tu.TUCount, 4);
    tu.TUCheckBoxes[1]->setChecked(true);
    // Only output 1 is ticked, yet every output is commanded: ticked as 1, unticked as 0.
    ASSERT_TRUE(tu.SendTU());
    EXPECT_EQ(State(kFirstOutput), 0);
    EXPECT_EQ(State(kFirstOutput + 1), 1);
    EXPECT_EQ(State(kFirstOutput + 3), 0);
    EXPECT_TRUE(Messages().empty());
}
