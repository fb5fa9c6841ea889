// The frames of the input modules KX4107 and KX4109 against a simulated
// line: the page scheme and its dispatch, the "Входы" page read in a loop,
// the contact-bounce and input-mask commands.

#include "devices/device.h"
#include "devices/modbus_application_layer.h"
#include "frames/kx4107_frame.h"
#include "frames/lamp.h"
#include "frames/string_grid.h"
#include "shell/number_edit.h"
#include "support/event_waits.h"
#include "support/window_snapshot.h"
#include "configuration_fixture.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QTabWidget>
#include <QToolButton>

#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The fixture lists the two modules at these addresses, and Show finds each one's index from its
// address.
constexpr std::uint8_t kKX4107Address = 7;
constexpr std::uint8_t kKX4109Address = 9;

// Returns the captions of the visible tabs in index order. Hidden tabs are skipped, so the list
// shows the page scheme as the user sees it.
std::vector<std::string> VisibleTabs(const QTabWidget &tabs)
{
    std::vector<std::string> captions;
    for (int i = 0; i < tabs.count(); ++i)
        if (tabs.isTabVisible(i))
            captions.push_back(tabs.tabText(i).toStdString());
    return captions;
}

// Turns lamps into their on/off states in the same order, so a whole row of lamps can be compared
// in one check.
std::vector<bool> Lit(const std::vector<TLamp *> &lamps)
{
    std::vector<bool> lit;
    for (const TLamp *lamp : lamps)
        lit.push_back(lamp->IsOn());
    return lit;
}

// Lists a KX4107 and then a KX4109 on one line, as com1.Device(0) and com1.Device(1), and keeps
// one frame at a time.
class KXInputFrameTest : public ConfigurationFrameTest
{
protected:
    KXInputFrameTest()
        : ConfigurationFrameTest({{.Address = kKX4107Address, .DeviceCode = 4107, .Firmware = 3, .Baud = 115200},
                                  {.Address = kKX4109Address, .DeviceCode = 4109, .Firmware = 3, .Baud = 115200}})
    {
    }
    // The frame goes in the body while the base fixture's devices and line still exist.
    ~KXInputFrameTest() override { frame.reset(); }

    // Builds and shows a frame for the device at the address on "Входы". The frame held before it
    // is destroyed, and Frame must convert to TKX4107Frame.
    template <class Frame>
    Frame &Show(std::uint8_t address)
    {
        const int index = Find(address);
        auto shown = std::make_unique<Frame>();
        Frame &result = *shown;
        frame = std::move(shown);
        frame->resize(900, 600);
        frame->show();
        // The device is selected before the page comes forward, so the page's load works on it.
        frame->SelectDevice(index);
        frame->ShowPageByTag(KXModelPageTag::Model, false);
        return result;
    }

    // Counters, input states and changes, and the device time of a KX4107
    // (registers 512 to 527, 528, 529, 539 to 542).
    void PresetKX4107()
    {
        // Counter k+1 gets 100 + k as its low word, and only the eighth gets a high word of 1,
        // which makes 65536 + 107.
        for (int k = 0; k < 8; ++k)
            com1.Device(0).SetRegisters(static_cast<std::uint16_t>(512 + 2 * k),
                                        {static_cast<std::uint16_t>(100 + k), static_cast<std::uint16_t>(k == 7)});
        // One bit per input from bit 0: 0x0081 lights inputs 1 and 8, and 0x0002 marks a change on
        // input 2.
        com1.Device(0).SetRegisters(528, {0x0081, 0x0002});
        // These registers read back as "05/3/2024   12:34:56.789" in the loop test.
        com1.Device(0).SetRegisters(539, {56789, 12 << 8 | 34, 3 << 8 | 5, 24});
    }

    std::unique_ptr<TKX4107Frame> frame;
};

} // namespace

TEST_F(KXInputFrameTest, PageSchemeAndItsDispatch)
{
    TKX4107Frame &kx = Show<TKX4107Frame>(kKX4107Address);
    EXPECT_EQ(kx.objectName(), "KX4107Frame1");
    // Three top pages, starting on "Входы", with eight numbered counter rows at 0.
    EXPECT_EQ(VisibleTabs(*kx.DevicePageControl), (std::vector<std::string>{"Входы", "Данные", "Опции"}))
        << "the KX4107 has no setpoints; no joined journal page";
    EXPECT_EQ(kx.DevicePageControl->currentWidget(), kx.InputTabSheet);
    EXPECT_EQ(VisibleTabs(*kx.OptionTabControl),
              (std::vector<std::string>{"Опции", "Дребезг контактов", "Время"}));
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(kx.CountGrid->Cell(0, row), std::to_string(row + 1));
        EXPECT_EQ(kx.CountGrid->Cell(1, row), "0");
    }

    // The options page loads the device's settings when it comes forward.
    kx.ShowPageByTag(KXModelPageTag::Options, false);
    EXPECT_EQ(kx.DeviceAddressCalcEdit->Value(), kKX4107Address);
    EXPECT_EQ(kx.SpeedComboBox->currentText(), "115200");
    ASSERT_EQ(kx.ProtocolComboBox->count(), 1);
    EXPECT_EQ(kx.ProtocolComboBox->itemText(0), "FT.3");

    // Coming back to "Входы" (already changed or not) prepares it again.
    kx.CountGrid->SetCell(1, 0, "55");
    // Bringing "Входы" forward, even when it is already current, resets the edited count to 0.
    kx.ShowPageByTag(KXModelPageTag::Model, false);
    EXPECT_EQ(kx.CountGrid->Cell(1, 0), "0");
    kx.CountGrid->SetCell(1, 0, "55");
    kx.ShowPageByTag(KXModelPageTag::Model, false);
    EXPECT_EQ(kx.CountGrid->Cell(1, 0), "0") << "already forward: loaded all the same";

    // Page names as the data page's messages: types are asked for first.
    kx.GetDataToolButton->click();
    EXPECT_TRUE(Told("Сообщение: Типы данных для чтения отсутствуют")) << ::testing::PrintToString(Messages());
}

TEST_F(KXInputFrameTest, KX4109ShowsSixInputsAndItsSetpointPage)
{
    TKX4109Frame &kx = Show<TKX4109Frame>(kKX4109Address);
    EXPECT_EQ(kx.objectName(), "KX4109Frame1");
    // Four top pages, including "Уставки"; lamps D[5] and D[6] are inputs 6 and 7, and only six
    // are shown.
    EXPECT_EQ(VisibleTabs(*kx.DevicePageControl), (std::vector<std::string>{"Входы", "Данные", "Опции", "Уставки"}));
    EXPECT_EQ(kx.InputLamps().size(), 6u);
    EXPECT_TRUE(kx.D[5]->isVisible());
    EXPECT_FALSE(kx.D[6]->isVisible());
    EXPECT_FALSE(kx.ChangeD[7]->isVisible());
    EXPECT_EQ(kx.CountGrid->Cell(0, 5), "6");
    EXPECT_EQ(kx.CountGrid->Cell(0, 6), "") << "rows 7 and 8 carry no number";
    EXPECT_EQ(kx.ProtocolComboBox->itemText(0).toStdString(), "M\xD0\xAD" "K FT.3");
}

TEST_F(KXInputFrameTest, LoopReadFillsTheInputsPageAndStops)
{
    PresetKX4107();
    TKX4107Frame &kx = Show<TKX4107Frame>(kKX4107Address);
    // The loop counts as reading at once, and the single-read button is disabled while it runs.
    kx.ReadDataFormLoopButton->click();
    ASSERT_TRUE(kx.FormDirector.IsReading());
    EXPECT_EQ(kx.ReadDataFormLoopButton->toolTip(), "Остановить чтение");
    EXPECT_FALSE(kx.GetDataFormToolButton->isEnabled());
    // Counter 8 spans both registers, so this value means a full pass has been shown.
    ASSERT_TRUE(PumpEventsUntil([&] { return kx.CountGrid->Cell(1, 7) == std::to_string(65536 + 107); }))
        << kx.CountGrid->Cell(1, 7);
    EXPECT_EQ(Lit(kx.InputLamps()), (std::vector<bool>{true, false, false, false, false, false, false, true}));
    EXPECT_EQ(Lit(kx.InputChangeLamps()), (std::vector<bool>{false, true, false, false, false, false, false, false}));
    EXPECT_EQ(kx.CountGrid->Cell(1, 0), "100");
    EXPECT_EQ(kx.DeviceTimeEdit->text().toStdString(), "05/3/2024   12:34:56.789");
    SaveWindowPng(kx, "kx4107_frame");

    // The next pass shows what changed; the second click stops the loop.
    com1.Device(0).SetRegister(528, 0x0004);
    // 0x0004 is bit 2, the lamp of input 3, so this proves a later pass happened.
    ASSERT_TRUE(PumpEventsUntil([&] { return kx.D[2]->IsOn(); }));
    // The stop has finished by the time the click returns: the loop has ended, the worker is gone
    // and the controls are restored.
    kx.ReadDataFormLoopButton->click();
    EXPECT_FALSE(kx.FormDirector.IsReading());
    EXPECT_FALSE(kx.FormDirector.IsWorkerAlive());
    EXPECT_EQ(kx.ReadDataFormLoopButton->toolTip(), "Читать данные в цикле");
    EXPECT_TRUE(kx.GetDataFormToolButton->isEnabled());
    const std::size_t requests = com1.Device(0).RequestCount();
    // An unchanged request count after 200 ms shows nothing was sent after the stop.
    PumpEventsFor(200ms);
    EXPECT_EQ(com1.Device(0).RequestCount(), requests) << "nothing is read after the stop";

    // Leaving the page stops a running loop as well.
    kx.ReadDataFormLoopButton->click();
    ASSERT_TRUE(kx.FormDirector.IsReading());
    // Leaving "Входы" ends a running loop as well.
    kx.ShowPageByTag(KXModelPageTag::Options, false);
    EXPECT_FALSE(kx.FormDirector.IsReading());
    EXPECT_FALSE(kx.FormDirector.IsWorkerAlive());
}
