// The frames of the input modules KX4107 and KX4109 against a simulated
// line: the page scheme and its dispatch, the "Входы" page read in a loop,
// the contact-bounce and input-mask commands.

#include "devices/core/device.h"
#include "devices/modbus/modbus_application_layer.h"
#include "frames/kx/kx4105_frame.h"
#include "frames/kx/kx4107_frame.h"
#include "frames/widgets/check_tree.h"
#include "frames/widgets/control_images.h"
#include "frames/pages/common_jornal_frame.h"
#include "frames/widgets/lamp.h"
#include "frames/pages/setting_frame.h"
#include "frames/widgets/string_grid.h"
#include "shell/mdi_image_list.h"
#include "shell/number_edit.h"
#include "support/event_waits.h"
#include "support/frame_views.h"
#include "support/modbus_requests.h"
#include "support/window_snapshot.h"
#include "frames/configuration_fixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The fixture lists the two modules at these addresses. Show turns an address into the device's
// index through Find.
constexpr std::uint8_t kKX4107Address = 7;
constexpr std::uint8_t kKX4109Address = 9;

// Lists a KX4107 (code 4107) and then a KX4109 (code 4109) on one simulated line, so
// com1.Device(0) and com1.Device(1) are their simulated sides in that order. The fixture holds at
// most one frame at a time, in frame.
class KXInputFrameTest : public ConfigurationFrameTest
{
protected:
    KXInputFrameTest()
        : ConfigurationFrameTest({{.Address = kKX4107Address, .DeviceCode = 4107, .Firmware = 3, .Baud = 115200},
                                  {.Address = kKX4109Address, .DeviceCode = 4109, .Firmware = 3, .Baud = 115200}})
    {
    }
    // The frame is dropped in the body, so it goes while the devices and the line of the base
    // fixture are still in place.
    ~KXInputFrameTest() override { frame.reset(); }

    // Builds a frame of the given class for the device at the address, shows it and brings "Входы"
    // forward, then returns it. The frame held before it, if any, is destroyed when frame takes
    // the new one. Frame must convert to TKX4107Frame, as TKX4109Frame does here, or the move into
    // frame does not compile.
    template <class Frame>
    Frame &Show(std::uint8_t address)
    {
        const int index = Find(address);
        auto shown = std::make_unique<Frame>();
        // The reference is taken before the move, because shown is empty afterwards. The object
        // stays where it is, now owned by frame.
        Frame &result = *shown;
        frame = std::move(shown);
        frame->resize(900, 600);
        frame->show();
        // The device is selected before the page comes forward, so the page's load works on the
        // chosen module.
        frame->SelectDevice(index);
        frame->ShowPageByTag(KXModelPageTag::Model, false);
        // What the search asked is no concern of the frame's tests.
        com1.Device(0).ClearReceived();
        // Both simulated devices are cleared, so ReceivedPdus and RequestCount in a test count
        // only what that test's own clicks send.
        com1.Device(1).ClearReceived();
        return result;
    }

    // Counters, input states and changes, and the device time of a KX4107
    // (registers 512 to 527, 528, 529, 539 to 542).
    void PresetKX4107()
    {
        // Each counter takes two registers, low word first. Counter k+1 gets 100 + k, and only the
        // eighth has a high word of 1, so it reads 65536 + 107 = 65643, the value the loop test
        // waits for.
        for (int k = 0; k < 8; ++k)
            com1.Device(0).SetRegisters(static_cast<std::uint16_t>(512 + 2 * k),
                                        {static_cast<std::uint16_t>(100 + k), static_cast<std::uint16_t>(k == 7)});
        // Register 528 holds the input states and 529 the changes, one bit per input from bit 0.
        // So 0x0081 lights inputs 1 and 8, and 0x0002 marks a change on input 2.
        com1.Device(0).SetRegisters(528, {0x0081, 0x0002});
        // Traced through the loop test's expected text "05/3/2024   12:34:56.789": 56789 gives
        // 56.789 s, 12 << 8 | 34 gives 12:34, 3 << 8 | 5 gives month 3 and day 05, and 24 gives
        // the year.
        com1.Device(0).SetRegisters(539, {56789, 12 << 8 | 34, 3 << 8 | 5, 24});
    }

    std::unique_ptr<TKX4107Frame> frame;
};

} // namespace

// Before any read, the KX4107 starts on "Входы" with four top pages. Its counter grid numbers the
// eight rows in column 0 and shows 0 in column 1.
TEST_F(KXInputFrameTest, PageSchemeAndItsDispatch)
{
    TKX4107Frame &kx = Show<TKX4107Frame>(kKX4107Address);
    EXPECT_EQ(kx.objectName(), "KX4107Frame1");
    EXPECT_EQ(VisibleTabs(*kx.DevicePageControl), (std::vector<std::string>{"Входы", "Данные", "Опции", "Журналы"}))
        << "the KX4107 has no setpoints";
    EXPECT_EQ(kx.DevicePageControl->currentWidget(), kx.InputTabSheet);
    EXPECT_EQ(VisibleTabs(*kx.OptionTabControl),
              (std::vector<std::string>{"Опции", "Дребезг контактов", "Информация о устройстве", "Время"}));
    for (int row = 0; row < 8; ++row) {
        EXPECT_EQ(kx.CountGrid->Cell(0, row), std::to_string(row + 1));
        EXPECT_EQ(kx.CountGrid->Cell(1, row), "0");
    }

    // The options page loads the device's settings when it comes forward.
    kx.ShowPageByTag(KXModelPageTag::Options, false);
    // The options page shows the address and speed the fixture listed the device with.
    EXPECT_EQ(kx.DeviceAddressCalcEdit->Value(), kKX4107Address);
    EXPECT_EQ(kx.SpeedComboBox->currentText(), "115200");
    // This module's protocol box offers exactly one entry.
    ASSERT_EQ(kx.ProtocolComboBox->count(), 1);
    EXPECT_EQ(kx.ProtocolComboBox->itemText(0), "FT.3");

    // Coming back to "Входы" (already changed or not) prepares it again.
    kx.CountGrid->SetCell(1, 0, "55");
    // Bringing "Входы" forward again clears the 55 back to 0. The second time the page is already
    // current and is reloaded all the same.
    kx.ShowPageByTag(KXModelPageTag::Model, false);
    EXPECT_EQ(kx.CountGrid->Cell(1, 0), "0");
    kx.CountGrid->SetCell(1, 0, "55");
    kx.ShowPageByTag(KXModelPageTag::Model, false);
    EXPECT_EQ(kx.CountGrid->Cell(1, 0), "0") << "already forward: loaded all the same";

    // The journal page loads the device's journals when it comes forward.
    auto *journals = kx.findChild<TfrmTCommonJornalFrame *>(QStringLiteral("frmTCommonJornalFrame1"));
    // The journal frame is looked up by its object name. The test stops here if it is absent,
    // because every later check goes through the pointer.
    ASSERT_NE(journals, nullptr);
    kx.ShowPageByTag(KXModelPageTag::Journals, false);
    EXPECT_EQ(kx.DevicePageControl->currentWidget(), journals);
    // The journal selector holds a single entry for this module.
    ASSERT_EQ(journals->SelectJornalComboBox->count(), 1);
    EXPECT_EQ(journals->JournalKind.Kind, 120);

    // A page built elsewhere joins in the order of its tag and is loaded
    // when it comes forward.
    auto *extra = new QWidget;
    // Counts the calls of the loader registered below, to show that it runs once when its tab
    // comes forward.
    int extraLoads = 0;
    // Tag 20 places the new page after the four built-in option pages, with its caption as the tab
    // text that VisibleTabs reports.
    kx.AddOptionPage(20, extra, QStringLiteral("Ещё"));
    kx.SetPageLoader(20, [&] { ++extraLoads; });
    EXPECT_EQ(VisibleTabs(*kx.OptionTabControl),
              (std::vector<std::string>{"Опции", "Дребезг контактов", "Информация о устройстве", "Время", "Ещё"}));
    kx.ShowPageByTag(KXModelPageTag::Options, false);
    // Options is brought forward first, so the option tabs are on screen. Making the new page
    // current then runs its loader exactly once.
    kx.OptionTabControl->setCurrentWidget(extra);
    EXPECT_EQ(extraLoads, 1);

    // The data page's read commands ask for types first.
    kx.GetDataToolButton->click();
    // With no type ticked in the data tree, the single read only reports the message. Told checks
    // that it is among the messages shown.
    EXPECT_TRUE(Told("Сообщение: Типы данных для чтения отсутствуют")) << ::testing::PrintToString(Messages());
}

// The KX4109 has six inputs and a fifth top page, "Уставки", which the KX4107 lacks.
TEST_F(KXInputFrameTest, KX4109ShowsSixInputsAndItsSetpointPage)
{
    TKX4109Frame &kx = Show<TKX4109Frame>(kKX4109Address);
    EXPECT_EQ(kx.objectName(), "KX4109Frame1");
    EXPECT_EQ(VisibleTabs(*kx.DevicePageControl),
              (std::vector<std::string>{"Входы", "Данные", "Опции", "Журналы", "Уставки"}));
    EXPECT_EQ(kx.InputLamps().size(), 6u);
    // D and ChangeD keep lamps for eight inputs. D[5] is input 6, and the lamps of inputs 7 and 8
    // are hidden on this module.
    EXPECT_TRUE(kx.D[5]->isVisible());
    EXPECT_FALSE(kx.D[6]->isVisible());
    EXPECT_FALSE(kx.ChangeD[7]->isVisible());
    EXPECT_EQ(kx.CountGrid->Cell(0, 5), "6");
    EXPECT_EQ(kx.CountGrid->Cell(0, 6), "") << "rows 7 and 8 carry no number";
    EXPECT_EQ(kx.ProtocolComboBox->itemText(0).toStdString(), "M\xD0\xAD" "K FT.3");

    // One read fills the page: six counters, the inputs at 524 and 525, the
    // time at 533; the two unnumbered rows show 0.
    for (int k = 0; k < 6; ++k)
        com1.Device(1).SetRegisters(static_cast<std::uint16_t>(512 + 2 * k), {static_cast<std::uint16_t>(7 * k), 0});
    // Register 524 holds the input states: 0x0025 sets bits 0, 2 and 5, which are inputs 1, 3 and
    // 6. Register 525 holds the changes: 0x0003 marks inputs 1 and 2.
    com1.Device(1).SetRegisters(524, {0x0025, 0x0003});
    com1.Device(1).SetRegisters(533, {1000, 9 << 8 | 15, 12 << 8 | 24, 26});
    kx.GetDataFormToolButton->click();
    // Counter 6 was set to 7 × 5 = 35 by the loop above, so seeing that value means the read has
    // reached the grid.
    ASSERT_TRUE(PumpEventsUntil([&] { return kx.CountGrid->Cell(1, 5) == "35"; })) << kx.CountGrid->Cell(1, 5);
    EXPECT_EQ(Lit(kx.InputLamps()), (std::vector<bool>{true, false, true, false, false, true}));
    EXPECT_EQ(Lit(kx.InputChangeLamps()), (std::vector<bool>{true, true, false, false, false, false}));
    // Rows 7 and 8 have no counter on this module and still show 0 after the read.
    EXPECT_EQ(kx.CountGrid->Cell(1, 6), "0");
    EXPECT_EQ(kx.CountGrid->Cell(1, 7), "0");
    EXPECT_FALSE(kx.DeviceTimeEdit->text().isEmpty());
    // The read's worker is waited out before the snapshot and the page change, so no exchange is
    // running when the next page comes forward.
    ASSERT_TRUE(PumpEventsUntil([&] { return !kx.FormDirector.IsWorkerAlive(); }));
    SaveWindowPng(kx, "kx4109_frame");

    // "Уставки" is served by SettingFrame1, and bringing it forward raises no message.
    kx.ShowPageByTag(KXModelPageTag::Settings, false);
    EXPECT_EQ(kx.DevicePageControl->currentWidget(), static_cast<QWidget *>(kx.SettingFrame1));
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
}

TEST_F(KXInputFrameTest, LoopReadFillsTheInputsPageAndStops)
{
    PresetKX4107();
    TKX4107Frame &kx = Show<TKX4107Frame>(kKX4107Address);
    kx.ReadDataFormLoopButton->click();
    // The loop counts as reading as soon as the click returns, before any pass has finished. While
    // it runs, the single-read button is disabled and the loop button's tooltip offers to stop.
    ASSERT_TRUE(kx.FormDirector.IsReading());
    EXPECT_EQ(kx.ReadDataFormLoopButton->toolTip(), "Остановить чтение");
    EXPECT_FALSE(kx.GetDataFormToolButton->isEnabled());
    // Counter 8 spans both of its registers (65536 + 107), so this value appears only once a pass
    // has been read and shown.
    ASSERT_TRUE(PumpEventsUntil([&] { return kx.CountGrid->Cell(1, 7) == std::to_string(65536 + 107); }))
        << kx.CountGrid->Cell(1, 7);
    // Lamps for inputs 1 and 8 from 0x0081, and the change lamp for input 2 from 0x0002, as
    // PresetKX4107 set them.
    EXPECT_EQ(Lit(kx.InputLamps()), (std::vector<bool>{true, false, false, false, false, false, false, true}));
    EXPECT_EQ(Lit(kx.InputChangeLamps()), (std::vector<bool>{false, true, false, false, false, false, false, false}));
    EXPECT_EQ(kx.CountGrid->Cell(1, 0), "100");
    EXPECT_EQ(kx.DeviceTimeEdit->text().toStdString(), "05/3/2024   12:34:56.789");
    SaveWindowPng(kx, "kx4107_frame");

    // The next pass shows what changed; the second click stops the loop.
    com1.Device(0).SetRegister(528, 0x0004);
    // 0x0004 is bit 2, so lamp D[2] (input 3) lighting shows that a later pass read the new value.
    ASSERT_TRUE(PumpEventsUntil([&] { return kx.D[2]->IsOn(); }));
    kx.ReadDataFormLoopButton->click();
    // The stop has finished by the time the click returns: the loop has ended, its worker is gone
    // and the controls are restored.
    EXPECT_FALSE(kx.FormDirector.IsReading());
    EXPECT_FALSE(kx.FormDirector.IsWorkerAlive());
    EXPECT_EQ(kx.ReadDataFormLoopButton->toolTip(), "Читать данные в цикле");
    EXPECT_TRUE(kx.GetDataFormToolButton->isEnabled());
    const std::size_t requests = com1.Device(0).RequestCount();
    // Any request sent during these 200 ms would raise the count, so an unchanged count shows the
    // loop sent nothing more.
    PumpEventsFor(200ms);
    EXPECT_EQ(com1.Device(0).RequestCount(), requests) << "nothing is read after the stop";

    // Leaving the page stops a running loop as well.
    kx.ReadDataFormLoopButton->click();
    ASSERT_TRUE(kx.FormDirector.IsReading());
    // Moving to the options page ends the loop just as the stop button does, worker included.
    kx.ShowPageByTag(KXModelPageTag::Options, false);
    EXPECT_FALSE(kx.FormDirector.IsReading());
    EXPECT_FALSE(kx.FormDirector.IsWorkerAlive());
}

// Failed passes keep the last good values on the page and say so in the
// status line; a stop in the middle of an exchange aborts it at once.
TEST_F(KXInputFrameTest, LoopKeepsTheLastGoodValuesAndAStopAbortsTheExchange)
{
    PresetKX4107();
    TKX4107Frame &kx = Show<TKX4107Frame>(kKX4107Address);
    kx.ReadDataFormLoopButton->click();
    ASSERT_TRUE(PumpEventsUntil([&] { return kx.D[7]->IsOn(); }));
    // With 0x0000 in 528, a pass that succeeded would turn every lamp off. Because the fault below
    // fails each pass, D[7] staying lit shows that the last good values were kept.
    com1.Device(0).SetRegister(528, 0x0000);
    // From here the device answers each request with a Modbus exception, so every pass fails.
    com1.Device(0).InjectFault({devsim::FaultKind::Exception, 4});
    // Waits until the status line has reported "Ошибка чтения данных" at least once among the
    // recorded ShowMainErrorStatus calls.
    ASSERT_TRUE(PumpEventsUntil([&] {
        const auto errors = ui.ArgumentsOf("ShowMainErrorStatus");
        return std::find(errors.begin(), errors.end(), "Ошибка чтения данных") != errors.end();
    }));
    // Lets the failing loop run more passes before the page is checked.
    PumpEventsFor(100ms);
    EXPECT_TRUE(kx.D[7]->IsOn()) << "the last good pass stays shown";
    EXPECT_EQ(kx.CountGrid->Cell(1, 0), "100");

    // The device holds its replies for 3 s; the stop does not wait for them.
    com1.Device(0).ClearFaults();
    // The device now holds each reply for 3000 ms before sending it.
    com1.Device(0).InjectFault(devsim::Fault(devsim::FaultKind::Delay, 3000));
    const std::size_t before = com1.Device(0).RequestCount();
    // Waits until a new request has gone out, so the stop below falls inside an exchange whose
    // reply is still held back.
    ASSERT_TRUE(PumpEventsUntil([&] { return com1.Device(0).RequestCount() > before; }));
    const auto start = std::chrono::steady_clock::now();
    kx.ReadDataFormLoopButton->click();
    const auto took = std::chrono::steady_clock::now() - start;
    // 2500 ms is below the 3000 ms hold, so a stop that waited for the held reply would fail this
    // check.
    EXPECT_LT(took, 2500ms) << "the exchange in progress is aborted";
    EXPECT_FALSE(kx.FormDirector.IsReading());
    EXPECT_FALSE(kx.FormDirector.IsWorkerAlive());
    EXPECT_EQ(kx.ReadDataFormLoopButton->toolTip(), "Читать данные в цикле");
    // The time the stop took is only written to the log; the bound above is the only check on it.
    std::cerr << "stop took " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms\n";
}

// The option commands go through the data director to the listed device:
// a refused address leaves the device and the edit at the old one, a taken
// one moves both; the protocol change asks first.
TEST_F(KXInputFrameTest, OptionCommandsAddressAndProtocol)
{
    TKX4107Frame &kx = Show<TKX4107Frame>(kKX4107Address);
    // The index Show selected is used to read the device manager's record of the address.
    const int index = CurrentDevice;
    kx.ShowPageByTag(KXModelPageTag::Options, false);

    // The device answers with a Modbus exception, so the address write below is refused.
    com1.Device(0).InjectFault(devsim::Fault{devsim::FaultKind::Exception, 4, {}, 1});
    kx.DeviceAddressCalcEdit->SetValue(12);
    kx.SetAddressButton->click();
    EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка: Адрес не установлен"});
    // After the refusal, the manager's record and the edit both still show address 7.
    EXPECT_EQ(GlobalDeviceManager.GetDevice(index)->GetAddress(), kKX4107Address);
    EXPECT_EQ(kx.DeviceAddressCalcEdit->Value(), kKX4107Address) << "the edit shows the restored address";

    com1.Device(0).ClearFaults();
    ui.ClearCalls();
    kx.DeviceAddressCalcEdit->SetValue(12);
    kx.SetAddressButton->click();
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    // Once the write succeeds, the simulated device answers at 12, and the manager's record moves
    // with it.
    EXPECT_EQ(com1.Device(0).Address(), 12);
    EXPECT_EQ(GlobalDeviceManager.GetDevice(index)->GetAddress(), 12u);

    ui.ClearCalls();
    com1.Device(0).ClearReceived();
    // The scripted message box answers Cancel, so the protocol change stops at its question and no
    // PDU reaches the device.
    ui.AnswerMessageBox(MessageBoxResult::Cancel);
    kx.SetProtocolButton->click();
    EXPECT_EQ(Messages(),
              std::vector<std::string>{
                  "Сообщение: Вы уверены что хотите сменить протокол (устройство будет потеряно для программы)?"});
    EXPECT_TRUE(com1.Device(0).ReceivedPdus().empty());

    // The TS counters are cleared without a password on these modules.
    PresetKX4107();
    ui.ClearCalls();
    kx.ClearTCCountButton->click();
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    const auto pdus = com1.Device(0).ReceivedPdus();
    ASSERT_FALSE(pdus.empty());
    // Function 6 writes a single register, here 0xFFFF to 0x8025. Only the last PDU is checked;
    // what came before it is not.
    EXPECT_EQ(pdus.back(), (Bytes{6, 0x80, 0x25, 0xFF, 0xFF})) << "the clear command, after the access mode";
}

// The data page reads the device's own types, ticked in its tree, in a loop
// into the grid, and the loop controls follow.
TEST_F(KXInputFrameTest, DataPageReadsTheTickedTypesInALoop)
{
    PresetKX4107();
    TKX4107Frame &kx = Show<TKX4107Frame>(kKX4107Address);
    kx.ShowPageByTag(KXModelPageTag::Data, false);
    ASSERT_FALSE(kx.DataDirector.AllTypes.empty()) << "the tree offers the device's types";
    // Triggering N1 ticks types in the tree. At least one must be ticked before the loop can
    // start.
    kx.N1->trigger();
    ASSERT_FALSE(kx.DataDirector.NoSelectedTypes());
    kx.ReadDataLoopButton->click();
    ASSERT_TRUE(kx.DataDirector.IsReading());
    EXPECT_EQ(kx.ReadDataLoopButton->toolTip(), "Остановить чтение");
    EXPECT_FALSE(kx.GetDataToolButton->isEnabled());
    // While the loop runs, the tree is disabled along with the single read, so the selection
    // cannot change in the middle of a pass.
    EXPECT_FALSE(kx.DataSelectionCheckTree->isEnabled());
    const auto filled = [&] {
        // Row 0 is skipped. Every other row is searched in column 1 for "100", which is counter 1
        // as PresetKX4107 set it.
        for (int row = 1; row < kx.DeviceDataGrid->RowCount(); ++row)
            if (kx.DeviceDataGrid->Cell(1, row) == "100")
                return true;
        return false;
    };
    EXPECT_TRUE(PumpEventsUntil(filled)) << "the first counter's row";
    kx.ReadDataLoopButton->click();
    EXPECT_FALSE(kx.DataDirector.IsReading());
    EXPECT_FALSE(kx.DataDirector.IsWorkerAlive());
    EXPECT_EQ(kx.ReadDataLoopButton->toolTip(), "Читать данные в цикле");
    EXPECT_TRUE(kx.GetDataToolButton->isEnabled());
    EXPECT_TRUE(kx.DataSelectionCheckTree->isEnabled());
}

// The data page's loop of both input modules says "Чтение данных..." as it
// starts, before a pass has read anything (here the module is silent), and
// its controls show the stopped picture again once it stops; so does the
// "Входы" page's loop.
TEST_F(KXInputFrameTest, LoopsSayTheyReadAtTheStartAndShowTheStoppedPictureAtTheStop)
{
    // Runs the same steps on either module; a TKX4109Frame binds here as a TKX4107Frame. device is
    // the module's index on com1.
    const auto check = [&](TKX4107Frame &kx, std::size_t device) {
        kx.ShowPageByTag(KXModelPageTag::Data, false);
        kx.N1->trigger();
        ASSERT_FALSE(kx.DataDirector.NoSelectedTypes());
        // A silent module answers nothing, so no pass has read anything by the time the status and
        // images are checked.
        com1.Device(device).InjectFault(devsim::Fault(devsim::FaultKind::Silence));
        ui.ClearCalls();
        kx.ReadDataLoopButton->click();
        ASSERT_TRUE(kx.DataDirector.IsReading());
        const auto statuses = ui.ArgumentsOf("ShowMainReadyStatus");
        ASSERT_FALSE(statuses.empty());
        // The first ready status after the click is the start message, given before any pass
        // completes.
        EXPECT_EQ(statuses.front(), "0 Чтение данных...");
        EXPECT_EQ(ControlImage(kx.ReadDataLoopButton), MdiLargeImageList::kStopReading);
        kx.ReadDataLoopButton->click();
        EXPECT_FALSE(kx.DataDirector.IsReading());
        EXPECT_EQ(ControlImage(kx.ReadDataLoopButton), MdiLargeImageList::kReadInLoop);
        EXPECT_EQ(ControlImage(kx.ReadDataByLoop), MdiLargeImageList::kReadInLoop);
        // The stop leaves this as the last ready status.
        EXPECT_EQ(ui.ArgumentsOf("ShowMainReadyStatus").back(), "1 <none>");

        kx.ShowPageByTag(KXModelPageTag::Model, false);
        kx.ReadDataFormLoopButton->click();
        ASSERT_TRUE(kx.FormDirector.IsReading());
        EXPECT_EQ(ControlImage(kx.ReadDataFormLoopButton), MdiLargeImageList::kStopReading);
        kx.ReadDataFormLoopButton->click();
        EXPECT_FALSE(kx.FormDirector.IsReading());
        EXPECT_EQ(ControlImage(kx.ReadDataFormLoopButton), MdiLargeImageList::kReadInLoop);
        // The fault is cleared before the next module is checked.
        com1.Device(device).ClearFaults();
    };
    {
        SCOPED_TRACE("KX4107");
        // Each Show builds a new frame, and the KX4109 call destroys the KX4107 frame, so each
        // check runs on a frame of its own.
        check(Show<TKX4107Frame>(kKX4107Address), 0);
    }
    {
        SCOPED_TRACE("KX4109");
        check(Show<TKX4109Frame>(kKX4109Address), 1);
    }
}

namespace {

// Builds a Modbus read PDU: the function code, then the first register and the count, each high
// byte first. For example, ReadRegisters(4, 0x1100, 5) gives {4, 0x11, 0x00, 0x00, 0x05}.
Bytes ReadRegisters(std::uint8_t function, std::uint16_t first, std::uint16_t count)
{
    return {function, static_cast<std::uint8_t>(first >> 8), static_cast<std::uint8_t>(first),
            static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
}

} // namespace

TEST_F(KXInputFrameTest, BounceTimesAreWrittenReadBackAndShown)
{
    TKX4107Frame &kx = Show<TKX4107Frame>(kKX4107Address);
    kx.ShowPageByTag(KXModelPageTag::Options, false);
    kx.OptionTabControl->setCurrentWidget(kx.ContactTrillTimeTabSheet);
    // Bringing the bounce page forward sends nothing; its values come only from the read command.
    EXPECT_TRUE(com1.Device(0).ReceivedPdus().empty()) << "the page reads nothing when shown";

    for (int i = 0; i < 8; ++i)
        kx.DInNoiseTime[static_cast<std::size_t>(i)]->setValue(10 * (i + 1) + 0.75);
    // The read type index is written along with the times, as a fifth register.
    kx.SetReadTypeIndex(1);
    kx.WriteToolButton->click();
    const auto pdus = com1.Device(0).ReceivedPdus();
    ASSERT_EQ(pdus.size(), 2u) << "the write and its read-back";
    // Inputs 1 to 8 hold 10.75 to 80.75, and fractions are dropped. Two times share a register,
    // with the even input in the high byte: inputs 1 and 2 give 0x14 << 8 | 0x0A = 0x140A, and so
    // on up to 0x5046 for 70 and 80. The fifth register carries index 1.
    EXPECT_EQ(pdus[0], WriteRegistersPdu(0x1100, {0x140A, 0x281E, 0x3C32, 0x5046, 0x0001}))
        << "fractions are cut, the method follows the times";
    // The read-back uses function 4 over the same five registers.
    EXPECT_EQ(pdus[1], ReadRegisters(4, 0x1100, 5));
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());

    // All eight edits and the index are changed, so the read below must restore all nine values
    // from the device.
    for (QDoubleSpinBox *edit : kx.DInNoiseTime)
        edit->setValue(1);
    kx.SetReadTypeIndex(0);
    kx.ReadToolButton->click();
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(kx.DInNoiseTime[static_cast<std::size_t>(i)]->value(), 10 * (i + 1)) << "input " << i + 1;
    EXPECT_EQ(kx.ReadTypeIndex(), 1);

    // A time the device's byte cannot hold is refused before anything goes out.
    com1.Device(0).ClearReceived();
    // 300 does not fit in the byte each time takes, so the write is refused. Register 0x1103 keeps
    // the 0x5046 from the earlier write.
    kx.DInNoiseTime[7]->setValue(300);
    kx.WriteToolButton->click();
    EXPECT_TRUE(Told("Ошибка: Ошибка не могу записать конфиг дребезга контактов"))
        << ::testing::PrintToString(Messages());
    EXPECT_TRUE(com1.Device(0).ReceivedPdus().empty());
    EXPECT_EQ(com1.Device(0).Register(0x1103), 0x5046);
}

TEST_F(KXInputFrameTest, InputMaskIsWrittenReadBackAndAFailedReadClearsTheBoxes)
{
    TKX4107Frame &kx = Show<TKX4107Frame>(kKX4107Address);
    // Boxes 1 and 8 set bits 0 and 7 of the mask, giving 0x0081.
    kx.InputMaskBoxes[0]->setChecked(true);
    kx.InputMaskBoxes[7]->setChecked(true);
    kx.SetInputJornalMaskButton->click();
    const auto pdus = com1.Device(0).ReceivedPdus();
    ASSERT_FALSE(pdus.empty());
    // The first PDU writes the mask to register 0x1105 with function 6, and the device stores it.
    EXPECT_EQ(pdus[0], (Bytes{6, 0x11, 0x05, 0x00, 0x81}));
    EXPECT_EQ(com1.Device(0).Register(0x1105), 0x0081);
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());

    // The boxes are cleared first, so their state after the click can only come from the read.
    for (QCheckBox *box : kx.InputMaskBoxes)
        box->setChecked(false);
    kx.GetInputJornalMaskButton->click();
    std::vector<bool> checked;
    for (const QCheckBox *box : kx.InputMaskBoxes)
        checked.push_back(box->isChecked());
    EXPECT_EQ(checked, (std::vector<bool>{true, false, false, false, false, false, false, true}));

    // When the device is silent the read fails, and every box is cleared rather than left as it
    // was.
    com1.Device(0).InjectFault({devsim::FaultKind::Silence});
    kx.GetInputJornalMaskButton->click();
    EXPECT_TRUE(Told("Ошибка: Ошибка не могу прочитать маску входов: Ошибка чтение пакета"))
        << ::testing::PrintToString(Messages());
    for (const QCheckBox *box : kx.InputMaskBoxes)
        EXPECT_FALSE(box->isChecked());
}

TEST_F(KXInputFrameTest, CommandsSendNothingWhileThePortIsHeldElsewhere)
{
    TKX4107Frame &kx = Show<TKX4107Frame>(kKX4107Address);
    // Another exchange holds the port for longer than the 50 attempts last.
    ASSERT_TRUE(connection.Lock(0));
    kx.ReadToolButton->click();
    kx.SetInputJornalMaskButton->click();
    connection.Unlock();
    // Each command gives one message, and neither sends anything to the device.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Ошибка: Не могу получить доступ к порту",
                                                    "Ошибка: Не могу получить доступ к порту"}));
    EXPECT_TRUE(com1.Device(0).ReceivedPdus().empty());
}

// A device of another layer class (a meter here; a module reached through
// IEC 60870-5-101 alike) is refused by the model page and the commands
// with a message, and nothing is sent.
class KXFrameOnAnotherLayerTest : public ConfigurationFrameTest
{
protected:
    // A single device, code 5 at address 1, whose simulated side is com1.Device().
    KXFrameOnAnotherLayerTest()
        : ConfigurationFrameTest({{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200}})
    {
    }
};

TEST_F(KXFrameOnAnotherLayerTest, ModelPageAndCommandsRefuseIt)
{
    const int index = Find(1);
    // The frames here are built on the stack; Show belongs to the other fixture.
    TKX4107Frame kx;
    kx.show();
    kx.SelectDevice(index);
    kx.ShowPageByTag(KXModelPageTag::Model, false);
    com1.Device().ClearReceived();

    kx.ReadDataFormLoopButton->click();
    // The loop refuses to start, and the loop button stays enabled, as checked below.
    EXPECT_FALSE(kx.FormDirector.IsReading());
    kx.GetDataFormToolButton->click();
    kx.ReadToolButton->click();
    kx.GetInputJornalMaskButton->click();
    const std::string refused =
        "Ошибка: Операция недоступна для прикладного уровня устройства: zvkTModbusApplicationLayerDevice5";
    // Four clicks give four identical refusals, each naming the device's layer class.
    EXPECT_EQ(Messages(), std::vector<std::string>(4, refused));
    EXPECT_TRUE(com1.Device().ReceivedPdus().empty());
    EXPECT_TRUE(kx.ReadDataFormLoopButton->isEnabled());

    // The output module's page and commands alike.
    ui.ClearCalls();
    TKX4105Frame outputs;
    outputs.show();
    outputs.SelectDevice(index);
    outputs.ShowPageByTag(KXModelPageTag::Model, false);
    outputs.ReadDataFormLoopButton->click();
    EXPECT_FALSE(outputs.FormDirector.IsReading());
    outputs.SetTUButton->click();
    outputs.ReadTimeHoldButton->click();
    // Three refusals: one from the loop button and one from each of the two output commands.
    EXPECT_EQ(Messages(), std::vector<std::string>(3, refused));
    EXPECT_TRUE(com1.Device().ReceivedPdus().empty());
}
