// The journal page against a simulated line: every journal kind read into
// the grid with its caption row and its header information, the grid
// exported as RTF (read back by unrtf) and printed, clearing refused or
// done as the journal's header and password allow, "Стоп" ending a long
// read, and the page joined to the common RV7702 frame.

#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devsim/iec101_device_services.h"
#include "devsim/iec101_personalities.h"
#include "devsim/journal_files.h"
#include "devsim/parameter_registers.h"
#include "devsim/personalities.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/pages/common_jornal_frame.h"
#include "frames/pages/configuration_pages.h"
#include "frames/widgets/string_grid.h"
#include "shell/mdi_image_list.h"
#include "shell/report_tools.h"
#include "support/prerequisites.h"
#include "support/unrtf_text.h"
#include "support/window_snapshot.h"
#include "frames/configuration_fixture.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QIcon>
#include <QImage>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::uint16_t kRecords = devsim::kDefaultJournalRecords;

const devsim::SimJournal &ModelJournal(std::uint16_t deviceCode, std::uint16_t kind)
{
    for (const devsim::SimJournal &journal : devsim::ModelJournals(deviceCode))
        if (journal.Kind == kind)
            return journal;
    throw std::runtime_error("no such journal in the simulator");
}

// A device of a model at address 1 with the model's journals, listed and
// made the current device, and the journal page for it.
class JournalFrameTest : public ConfigurationFrameTest
{
protected:
    explicit JournalFrameTest(std::uint16_t deviceCode = 18, std::uint16_t firmware = 12)
        : ConfigurationFrameTest({{.Address = 1, .DeviceCode = deviceCode, .Firmware = firmware, .Baud = 115200}}),
          deviceCode_(deviceCode)
    {
        EXPECT_TRUE(devsim::ApplyPersonality(com1.Device()));
        previousTools_ = GlobalTools();
        SetGlobalTools(&tools);
        frame.resize(900, 480);
    }
    ~JournalFrameTest() override { SetGlobalTools(previousTools_); }

    zvkTApplicationLayer &Layer() { return *GlobalDeviceManager.GetDevice(CurrentDevice)->GetApplicationLayer(); }

    std::string JournalName(std::uint16_t kind)
    {
        std::string name;
        Layer().GetJournalName(kind, 0, name);
        return name;
    }

    // Chooses the journal in the combo box as the user does.
    void Choose(std::uint16_t kind)
    {
        const int index = frame.SelectJornalComboBox->findText(QString::fromStdString(JournalName(kind)));
        ASSERT_GE(index, 0) << "kind " << kind;
        frame.SelectJornalComboBox->setCurrentIndex(index);
        frame.SelectJornalComboBoxSelect();
        ASSERT_EQ(frame.JournalKind.Kind, kind);
    }

    std::vector<std::string> Row(int row)
    {
        std::vector<std::string> cells;
        for (int c = 0; c < frame.JornalGrid->ColCount(); ++c)
            cells.push_back(frame.JornalGrid->Cell(c, row));
        return cells;
    }

    // The row's cells without the blanks that set column widths.
    std::vector<std::string> TrimmedRow(int row)
    {
        std::vector<std::string> cells;
        for (const std::string &cell : Row(row))
            cells.push_back(QString::fromStdString(cell).trimmed().toStdString());
        return cells;
    }

    std::string Path(const std::string &name) const { return settings.Directory() + "/" + name; }

    std::uint16_t deviceCode_;
    TTools tools;
    TTools *previousTools_ = nullptr;
    TfrmTCommonJornalFrame frame;
};

class MeterJournalFrameTest : public JournalFrameTest
{
};

} // namespace

TEST_F(MeterJournalFrameTest, ActivationListsTheJournalsAndSelectsTheFirst)
{
    Find(1);
    frame.Activate();
    std::vector<std::uint64_t> kinds;
    Layer().GetJournalKinds(kinds);
    ASSERT_EQ(frame.SelectJornalComboBox->count(), static_cast<int>(kinds.size()));
    for (std::size_t i = 0; i < kinds.size(); ++i)
        EXPECT_EQ(frame.SelectJornalComboBox->itemText(static_cast<int>(i)).toStdString(), JournalName(kinds[i]));
    EXPECT_EQ(frame.JournalKind.Kind, static_cast<std::int32_t>(kinds.front()));
    // The header-only view: "№" and the captions, one blank row.
    EXPECT_EQ(frame.JornalGrid->RowCount(), 2);
    EXPECT_EQ(frame.JornalGrid->FixedRows(), 1);
    EXPECT_EQ(frame.JornalGrid->Cell(0, 0), " № ");
    EXPECT_EQ(frame.JornalGrid->ColCount(), Layer().GetJournalColumnCount(kinds.front(), 0) + 1);
    EXPECT_TRUE(frame.ReadJornalToolButton->isEnabled());
    EXPECT_TRUE(frame.ClearJornalToolButton->isEnabled()) << "the simulator's journals may be cleared";
    EXPECT_TRUE(Messages().empty());
    // The selection's exchanges ran on the worker behind the cancel form,
    // and everything is back when it has ended.
    EXPECT_EQ(ui.ArgumentsOf("ShowCancelForm"), (std::vector<std::string>{"1", "0"}));
    EXPECT_EQ(ui.ArgumentsOf("DisableMainWindow"), (std::vector<std::string>{"1", "0"}));
    EXPECT_FALSE(ui.IsMainWindowDisabled());
    EXPECT_FALSE(ui.IsCancelFormShown());
}

// Every journal kind the simulated models keep: read, each record a row of
// its own, then its header information in place of the records.
TEST_F(MeterJournalFrameTest, EveryKindIsReadWithItsCaptionsAndHeaderInformation)
{
    struct Case
    {
        std::uint16_t deviceCode, firmware, kind;
    };
    const std::vector<Case> cases = {{18, 12, 4}, {18, 12, 5}, {18, 12, 14}, {18, 12, 15}, {18, 12, 16}};
    Find(1);
    frame.Activate();
    for (const Case &c : cases) {
        SCOPED_TRACE("kind " + std::to_string(c.kind));
        Choose(c.kind);
        frame.ReadJornalToolButtonClick();
        EXPECT_TRUE(Messages().empty()) << Messages().front();
        // The frame reads on a copy of the device, which learns the profile
        // configuration before the records; the device the test compares
        // with learns it the same way.
        if (c.kind == 16) {
            ASSERT_EQ(Layer().PrepareJournal(c.kind, 0), 0);
        }
        const std::int32_t columns = Layer().GetJournalColumnCount(c.kind, 0);
        ASSERT_GT(columns, 0);
        ASSERT_EQ(frame.JornalGrid->ColCount(), columns + 1);
        const std::uint32_t expectedRows =
            c.kind == 16 ? frame.JornalGrid->RowCount() - 1 : std::uint32_t{kRecords};
        ASSERT_EQ(frame.JornalGrid->RowCount(), static_cast<int>(expectedRows) + 1);
        ASSERT_GT(expectedRows, 0u);
        for (std::int32_t col = 0; col < columns; ++col) {
            std::string caption;
            Layer().GetJournalColumnCaption(c.kind, 0, col, caption);
            EXPECT_EQ(frame.JornalGrid->Cell(col + 1, 0), caption);
        }
        // Records are numbered from 1, every cell is filled, and the
        // simulator's records differ from one another.
        std::set<std::vector<std::string>> distinct;
        for (int row = 1; row < frame.JornalGrid->RowCount(); ++row) {
            const std::vector<std::string> cells = Row(row);
            EXPECT_EQ(cells[0], std::to_string(row));
            for (std::size_t col = 1; col < cells.size(); ++col)
                EXPECT_FALSE(cells[col].empty()) << "row " << row << " column " << col;
            distinct.insert(std::vector<std::string>(cells.begin() + 1, cells.end()));
        }
        EXPECT_GT(distinct.size(), 1u);

        frame.JornalInfoToolButtonClick();
        EXPECT_EQ(frame.JornalGrid->RowCount(), 2);
        EXPECT_EQ(TrimmedRow(0), (std::vector<std::string>{"Всего записей", "Размер записи", "Количество записей",
                                                           "Заполнен", "Код доступа"}));
        if (c.kind != 16) {
            // The simulator's journals hold 100 records, 20 of them written.
            const devsim::SimJournal &journal = ModelJournal(c.deviceCode, c.kind);
            EXPECT_EQ(Row(1), (std::vector<std::string>{"100", std::to_string(journal.RecordSize),
                                                        std::to_string(kRecords), "Нет", "Очистка с паролем"}));
        }
    }
    EXPECT_TRUE(ui.ArgumentsOf("ShowMainErrorStatus").empty());
}

// Each column of the records is as wide as its widest text, heading or
// value: the frequency of an event is not cut, and "№" takes what its
// numbers need, also after a view whose first column was wide.
TEST_F(MeterJournalFrameTest, EachColumnIsAsWideAsItsWidestText)
{
    // Laid out as on the screen: only a text wider than the grid is cut back.
    frame.show();
    QCoreApplication::processEvents();
    Find(1);
    frame.Activate();
    Choose(4);
    frame.JornalInfoToolButtonClick(); // its first column, "Всего записей", is wide
    frame.ReadJornalToolButtonClick();
    ASSERT_EQ(frame.JornalGrid->RowCount(), kRecords + 1);
    const QFontMetrics metrics(frame.JornalGrid->font());
    // A cell's text and its margins, at least 6 pixels and at most 10.
    constexpr int kLeastMargins = 6;
    constexpr int kMostMargins = 10;
    int frequency = -1;
    for (int c = 0; c < frame.JornalGrid->ColCount(); ++c) {
        int widest = 0;
        for (int row = 0; row < frame.JornalGrid->RowCount(); ++row)
            widest = std::max(widest, metrics.horizontalAdvance(frame.JornalGrid->CellText(c, row)));
        const std::string heading = frame.JornalGrid->Cell(c, 0);
        if (heading.starts_with("Частота"))
            frequency = c;
        EXPECT_GE(frame.JornalGrid->ColWidth(c), widest + kLeastMargins) << heading << " is cut";
        EXPECT_LE(frame.JornalGrid->ColWidth(c), widest + kMostMargins) << heading << " is wider than its texts";
    }
    EXPECT_GT(frequency, 0);
}

class InputModuleJournalFrameTest : public JournalFrameTest
{
protected:
    InputModuleJournalFrameTest() : JournalFrameTest(4107, 3) {}
};

TEST_F(InputModuleJournalFrameTest, TheInputChangesJournalIsRead)
{
    Find(1);
    frame.Activate();
    ASSERT_EQ(frame.SelectJornalComboBox->count(), 1);
    EXPECT_EQ(frame.JournalKind.Kind, 120);
    frame.ReadJornalToolButtonClick();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    ASSERT_EQ(frame.JornalGrid->RowCount(), kRecords + 1);
    for (int row = 1; row <= kRecords; ++row)
        for (int col = 1; col < frame.JornalGrid->ColCount(); ++col)
            EXPECT_FALSE(frame.JornalGrid->Cell(col, row).empty()) << row << "," << col;
}

class NoJournalFrameTest : public JournalFrameTest
{
protected:
    NoJournalFrameTest() : JournalFrameTest(4123, 2) {}
};

TEST_F(NoJournalFrameTest, ADeviceWithoutJournalsShowsTheEmptyView)
{
    Find(1);
    frame.Activate();
    EXPECT_EQ(frame.SelectJornalComboBox->count(), 0);
    EXPECT_EQ(frame.JournalKind.Kind, -1);
    EXPECT_EQ(frame.JornalGrid->RowCount(), 2);
    EXPECT_FALSE(frame.ClearJornalToolButton->isEnabled());
    com1.Device().ClearReceived();
    frame.ReadJornalToolButtonClick();
    frame.JornalInfoToolButtonClick();
    ui.AnswerMessageBox(MessageBoxResult::Ok);
    frame.ClearJornalToolButtonClick();
    EXPECT_TRUE(com1.Device().ReceivedPdus().empty()) << "nothing is asked of the device";
    EXPECT_TRUE(Told("Ошибка: Не могу очистить журнал"));
}

TEST_F(MeterJournalFrameTest, AFailedReadKeepsTheCaptionRowAndSaysSo)
{
    Find(1);
    frame.Activate();
    com1.Device().InjectFault(devsim::Fault(devsim::FaultKind::Silence));
    frame.ReadJornalToolButtonClick();
    com1.Device().ClearFaults();
    EXPECT_EQ(ui.ArgumentsOf("ShowMainErrorStatus"), std::vector<std::string>{"Ошибка чтения журнала"});
    EXPECT_EQ(frame.JornalGrid->RowCount(), 2);
    EXPECT_EQ(frame.JornalGrid->Cell(0, 0), " № ");
    EXPECT_TRUE(frame.ReadJornalToolButton->isEnabled());
    EXPECT_FALSE(ui.IsMainWindowDisabled());
}

TEST_F(MeterJournalFrameTest, TheReadGridIsExportedAsRtfAndPrinted)
{
    if (!std::filesystem::exists(kUnrtfPath))
        SKIP_FOR_MISSING("unrtf is missing (package unrtf)");
    Find(1);
    frame.Activate();
    Choose(4);
    frame.ReadJornalToolButtonClick();
    ASSERT_EQ(frame.JornalGrid->RowCount(), kRecords + 1);
    SaveWindowPng(frame, "journal_viewer");

    // The journal's name, the caption line and one line per record; each
    // cell trimmed and closed by ";". Read back through HTML, the blank
    // lines are gone and runs of blanks inside a cell are one.
    std::vector<std::string> expected{JournalName(4)};
    for (int row = 0; row < frame.JornalGrid->RowCount(); ++row) {
        std::string line;
        for (const std::string &cell : Row(row))
            line += QString::fromStdString(cell).simplified().toStdString() + ";";
        expected.push_back(line);
    }
    EXPECT_EQ(expected[1].rfind("№;", 0), 0u);
    EXPECT_EQ(expected[2].rfind("1;", 0), 0u);

    const std::string rtf = Path("journal.rtf");
    dialogs.AnswerFile(rtf);
    frame.SaveToFileButtonClick();
    EXPECT_EQ(UnrtfLines(rtf), expected);

    const std::string pdf = Path("journal.pdf");
    dialogs.AnswerPrinter(pdf);
    frame.PrintJornalToolButtonClick();
    std::ifstream printed(pdf, std::ios::binary);
    std::string head(4, '\0');
    printed.read(head.data(), 4);
    EXPECT_EQ(head, "%PDF");
    EXPECT_TRUE(Messages().empty()) << Messages().front();
}

// Each command of the toolbar shows a picture of its own: printing must not
// look like saving, which a user would then take it for.
TEST_F(MeterJournalFrameTest, EachToolbarCommandShowsItsOwnPicture)
{
    auto picture = [](const QIcon &icon) {
        return icon.pixmap(QSize(MdiLargeImageList::kSize, MdiLargeImageList::kSize), 1.0)
            .toImage()
            .convertToFormat(QImage::Format_ARGB32);
    };
    const std::vector<QToolButton *> buttons{frame.ReadJornalToolButton,  frame.JornalInfoToolButton,
                                             frame.ClearJornalToolButton, frame.SetJornalClearPasswordToolButton,
                                             frame.SaveToFileButton,      frame.PrintJornalToolButton};
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        ASSERT_FALSE(picture(buttons[i]->icon()).isNull()) << buttons[i]->objectName().toStdString();
        for (std::size_t j = i + 1; j < buttons.size(); ++j)
            EXPECT_NE(picture(buttons[i]->icon()), picture(buttons[j]->icon()))
                << buttons[i]->objectName().toStdString() << " looks like " << buttons[j]->objectName().toStdString();
    }
    const QImage savePicture = picture(MdiLargeImageList::Icon(MdiLargeImageList::kSaveFile));
    EXPECT_NE(picture(frame.PrintJornalToolButton->icon()), savePicture)
        << "printing shows the picture of saving to a file";
}

TEST_F(MeterJournalFrameTest, TheInformationViewIsExportedAsItsTwoLines)
{
    if (!std::filesystem::exists(kUnrtfPath))
        SKIP_FOR_MISSING("unrtf is missing (package unrtf)");
    Find(1);
    frame.Activate();
    Choose(14);
    frame.JornalInfoToolButtonClick();
    const std::string rtf = Path("info.rtf");
    dialogs.AnswerFile(rtf);
    frame.SaveToFileButtonClick();
    EXPECT_EQ(UnrtfLines(rtf), (std::vector<std::string>{JournalName(14),
                                                         "Всего записей;Размер записи;Количество записей;Заполнен;"
                                                         "Код доступа;",
                                                         "100;16;20;Нет;Очистка с паролем;"}));
}

// Clearing follows the journal's header: forbidden, free, or with the
// journal password, which the device checks.
TEST_F(MeterJournalFrameTest, ClearingIsRefusedWithoutTheRightAccessAndDoneWithIt)
{
    struct Case
    {
        const char *name;
        std::uint16_t accessCode;
        bool deviceWantsPassword;
        std::optional<std::int64_t> password; // nullopt: no password asked
        bool cleared;
        std::vector<std::string> told;
    };
    const std::string notCleared = "Ошибка: Не могу очистить журнал";
    const std::vector<Case> cases = {
        // Refused unsent: nothing for the device to answer.
        {"clearing forbidden", 0, false, std::nullopt, false, {notCleared}},
        {"clearing without a password", 1, false, std::nullopt, true, {}},
        {"the password given", 2, true, devsim::kDefaultPassword, true, {}},
        {"a wrong password", 2, true, 999, false, {notCleared + ": Ошибка  критическая ошибка устройства(Код 4)"}},
    };
    const devsim::SimJournal &events = ModelJournal(18, 4);
    Find(1);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui.ClearCalls();
        devsim::InstallJournal(com1.Device(), events, kRecords, c.accessCode);
        com1.Device().SetClearNeedsPassword(c.deviceWantsPassword);
        const unsigned clearsBefore = com1.Device().ClearCount();
        const std::size_t passwordsBefore = dialogs.Requests().size();
        frame.Activate();
        Choose(4);
        EXPECT_EQ(frame.ClearJornalToolButton->isEnabled(), c.accessCode != 0);
        frame.ReadJornalToolButtonClick();
        ASSERT_EQ(frame.JornalGrid->RowCount(), kRecords + 1);

        if (c.password)
            dialogs.AnswerPassword(*c.password);
        ui.AnswerMessageBox(MessageBoxResult::Ok);
        frame.ClearJornalToolButtonClick();

        EXPECT_EQ(dialogs.Requests().size() - passwordsBefore, c.password ? 1u : 0u);
        std::vector<std::string> errors;
        for (const std::string &message : Messages())
            if (message.starts_with("Ошибка: "))
                errors.push_back(message);
        EXPECT_EQ(errors, c.told);
        EXPECT_EQ(com1.Device().ClearCount() - clearsBefore, c.cleared ? 1u : 0u);
        EXPECT_EQ(com1.Device().FileBytes(events.File).empty(), c.cleared);
        if (c.cleared) {
            EXPECT_EQ(frame.JornalGrid->RowCount(), 2);
            EXPECT_EQ(frame.JornalGrid->Cell(1, 1), "");
        } else {
            EXPECT_EQ(frame.JornalGrid->RowCount(), kRecords + 1) << "the grid keeps the records";
        }
    }
    com1.Device().SetClearNeedsPassword(false);
}

TEST_F(MeterJournalFrameTest, ClearingAskedAndCancelledSendsNothing)
{
    Find(1);
    devsim::InstallJournal(com1.Device(), ModelJournal(18, 4), kRecords, 2);
    frame.Activate();
    Choose(4);
    com1.Device().ClearReceived();
    ui.AnswerMessageBox(MessageBoxResult::Cancel);
    frame.ClearJornalToolButtonClick();
    ui.AnswerMessageBox(MessageBoxResult::Ok);
    frame.ClearJornalToolButtonClick(); // the password dialog is cancelled
    EXPECT_EQ(dialogs.Requests(), std::vector<std::string>{"InputPassword"});
    EXPECT_TRUE(com1.Device().ReceivedPdus().empty());
    EXPECT_EQ(com1.Device().ClearCount(), 0u);
}

TEST_F(MeterJournalFrameTest, TheJournalPasswordIsChanged)
{
    Find(1);
    frame.Activate();
    EXPECT_TRUE(frame.SetJornalClearPasswordToolButton->isEnabled());
    dialogs.AnswerPasswordChange(std::make_pair(std::int64_t{999}, std::int64_t{42}));
    frame.SetJornalClearPasswordToolButtonClick();
    EXPECT_TRUE(Told("Ошибка: Не могу сменить пароль" + std::string(": Ошибка  критическая ошибка устройства(Код 4)")))
        << "a wrong old password is refused: " << ::testing::PrintToString(Messages());
    EXPECT_EQ(com1.Device().CounterPassword(), devsim::kDefaultPassword);
    dialogs.AnswerPasswordChange(std::make_pair(std::int64_t{devsim::kDefaultPassword}, std::int64_t{42}));
    frame.SetJornalClearPasswordToolButtonClick();
    EXPECT_EQ(com1.Device().CounterPassword(), 42u);
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(MeterJournalFrameTest, StopEndsALongReadPromptly)
{
    // A journal long enough that reading it whole takes many seconds.
    constexpr std::uint16_t kLongJournal = 4000;
    const devsim::SimJournal &events = ModelJournal(18, 4);
    devsim::InstallJournal(com1.Device(), events, kLongJournal);
    Find(1);
    frame.Activate();
    Choose(4);
    com1.Device().ClearReceived();

    Clock::time_point pressed{};
    std::thread user([&] {
        const auto deadline = Clock::now() + 20s;
        while (com1.Device().ReceivedPdus().size() < 5 && Clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        pressed = Clock::now();
        ui.PressCancel();
    });
    frame.ReadJornalToolButtonClick();
    const Clock::time_point ended = Clock::now();
    user.join();

    // Well under the whole read's hundreds of requests, and the ceiling is
    // ten times the few hundred milliseconds it takes.
    EXPECT_LT(com1.Device().ReceivedPdus().size(), 100u);
    EXPECT_LT(ended - pressed, 5s);
    EXPECT_EQ(frame.JornalGrid->RowCount(), 2) << "a stopped read fills no records";
    EXPECT_EQ(ui.ArgumentsOf("ShowMainErrorStatus"), std::vector<std::string>{"Ошибка чтения журнала"});
    EXPECT_FALSE(ui.IsMainWindowDisabled());
    EXPECT_TRUE(frame.ReadJornalToolButton->isEnabled());

    // The next read is not stopped by the stop just asked for.
    devsim::InstallJournal(com1.Device(), events, kRecords);
    frame.ReadJornalToolButtonClick();
    EXPECT_EQ(frame.JornalGrid->RowCount(), kRecords + 1);
}

namespace {

// An RV7702-AM over IEC 60870-5-101 beside the Modbus meter: its journals
// are files, each read whole.
class IecJournalFrameTest : public JournalFrameTest
{
protected:
    static constexpr std::uint8_t kAddress = 7;

    IecJournalFrameTest()
    {
        GlobalDeviceManager.UseModbusAndIEC101();
        meter = &com1.Line().AddIec101Device({.Address = kAddress, .Baud = 115200});
        devsim::Iec101Identity identity;
        identity.Code = 5;
        devsim::ApplyIec101Personality(*meter, identity);
        services = devsim::InstallIec101Services(*meter, 5);
    }
    ~IecJournalFrameTest() override { GlobalDeviceManager.UseModbusOnly(); }

    devsim::Iec101Secondary *meter = nullptr;
    std::shared_ptr<devsim::Iec101DeviceServices> services;
};

} // namespace

// The answer to one request of a section lost on the line: the page says
// the journal could not be read and shows no record, rather than an empty
// journal; the next read shows every record.
TEST_F(IecJournalFrameTest, AJournalReadThatLostAReplySaysSo)
{
    struct Case
    {
        const char *Name;
        int Request; // the request of a section whose answer is lost, from 1
    };
    const Case cases[] = {
        {"the header's call of the first section", 1},
        {"the second segment of the records", 3},
    };
    std::uint16_t records = 0;
    for (const devsim::Iec101JournalFile &file : devsim::Iec101ModelJournalFiles(5))
        if (file.Kind == 14)
            records = file.Records;
    ASSERT_GT(records, 0u);
    Find(kAddress);
    frame.Activate();
    Choose(14);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        ui.ClearCalls();
        meter->SetAsduHandler([services = services, request = c.Request, calls = std::make_shared<int>(0)](
                                  const devsim::Bytes &asdu, devsim::Iec101Secondary &s) {
            services->Handle(asdu, s);
            if (asdu.size() > 10 && asdu[0] == 122 && asdu[10] == 6 && ++*calls == request)
                s.InjectFault({.Kind = devsim::Iec101FaultKind::Silence, .Times = 1});
        });
        frame.ReadJornalToolButtonClick();
        EXPECT_EQ(ui.ArgumentsOf("ShowMainErrorStatus"), std::vector<std::string>{"Ошибка чтения журнала"});
        EXPECT_EQ(frame.JornalGrid->RowCount(), 2);
        EXPECT_EQ(frame.JornalGrid->Cell(0, 1), "") << "no record shown";
    }
    services = devsim::InstallIec101Services(*meter, 5);
    ui.ClearCalls();
    frame.ReadJornalToolButtonClick();
    EXPECT_TRUE(ui.ArgumentsOf("ShowMainErrorStatus").empty());
    EXPECT_EQ(frame.JornalGrid->RowCount(), records + 1);
}

TEST_F(MeterJournalFrameTest, TheCommonFrameShowsThePageForDevicesWithJournals)
{
    const int index = Find(1);
    TCommon7702DeviceFrame host;
    AddConfigurationPages(host);
    auto *page = host.findChild<TfrmTCommonJornalFrame *>(QStringLiteral("frmTCommonJornalFrame1"));
    ASSERT_NE(page, nullptr);
    host.SelectDevice(index);
    host.show();
    const int tab = host.DevicePageControl->indexOf(page);
    ASSERT_GE(tab, 0);
    EXPECT_EQ(host.DevicePageControl->tabText(tab), QStringLiteral("Журналы"));
    EXPECT_TRUE(host.DevicePageControl->isTabVisible(tab));
    host.ShowPageByTag(Rv7702PageTag::Journals, true);
    EXPECT_EQ(page->SelectJornalComboBox->count(), 5) << "showing the page loads the device's journals";
    host.StopReading();
}
