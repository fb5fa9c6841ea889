// The aperture pages against a simulated IEC 60870-5-101 meter: values
// written with the read-back check (negative sporadic values included), read
// back, saved to a file of 12-byte records and written again from it; file
// values the value column cannot hold refuse the file.

#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "devices/iec101_simulated_device.h"
#include "devices/iec101/iec101_application_layer.h"
#include "devices/values/sporadic_aperture.h"
#include "devsim/iec101_device_services.h"
#include "devsim/iec101_personalities.h"
#include "frames/pages/aperture_file.h"
#include "frames/pages/aperture_frame.h"
#include "platform/process_launch.h"
#include "shell/qt_ui_services.h"
#include "shell/device_tree_filler.h"
#include "support/failing_saves.h"
#include "support/odd_files.h"
#include "support/scripted_shell_dialogs.h"
#include "support/scripted_ui_services.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTableWidget>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace {

class ApertureFrameTest : public TempSettingsTest
{
protected:
    ApertureFrameTest()
    {
        // The simulated meter answers at address 5 at 9600 baud. Its personality and services
        // decide which apertures it keeps and which words it stores.
        devsim::Iec101Secondary &secondary = com1.Line().AddIec101Device({.Address = 5, .Baud = 9600});
        iec = &secondary;
        devsim::Iec101Identity identity;
        identity.Code = 5;
        devsim::ApplyIec101Personality(secondary, identity);
        // services exposes the meter's stored command words, which the helpers below read to see
        // what actually reached the device.
        services = devsim::InstallIec101Services(secondary, 5);
        connection.SetPortNumber(1);
        // The meter listed the way its identification would list it.
        auto layer = MakeIec101Layer(5);
        auto *protocol = new zvkTProtocol101();
        protocol->SetConnection(&connection);
        layer->AttachProtocol(protocol);
        layer->SetAddress(5);
        layer->SetBaudRate(9600);
        layer->SetDeviceCode(5);
        EXPECT_TRUE(layer->LoadDescription());
        auto device = std::make_unique<zvkTDevice>();
        device->SetDeviceCode(5);
        device->SetApplicationLayer(std::move(layer));
        // The manager is cleared first, so CurrentDevice is the index of this meter alone.
        GlobalDeviceManager.Clear();
        CurrentDevice = GlobalDeviceManager.Append(std::move(device));
        // The aperture file sits next to the settings file named by KESTRUNE_SETTINGS.
        path = (std::filesystem::path(std::getenv("KESTRUNE_SETTINGS")).parent_path() / "apertures.dat").string();
    }
    // Empties the manager again and resets CurrentDevice to -1, so no test sees the previous
    // test's device.
    ~ApertureFrameTest() override
    {
        GlobalDeviceManager.Clear();
        CurrentDevice = -1;
    }

    // Texts of every message box shown so far, in order.
    std::vector<std::string> Messages() const { return ui.ArgumentsOf("ShowMessageBox"); }
    // The table's value column, one entry per row from the top.
    std::vector<int> Values(const TfrmTAppertureFrame &frame) const
    {
        std::vector<int> values;
        for (int row = 0; row < frame.AppertureTableGrid->rowCount(); ++row)
            values.push_back(frame.RowValue(row));
        return values;
    }
    // Writes values into column 2, row by row; values must have at least as many entries as the
    // table has rows.
    void SetValues(TfrmTAppertureFrame &frame, const std::vector<int> &values)
    {
        for (int row = 0; row < frame.AppertureTableGrid->rowCount(); ++row)
            frame.AppertureTableGrid->item(row, 2)->setData(Qt::EditRole, values[static_cast<std::size_t>(row)]);
    }
    // For each row, the word the meter stores for that row's address, read as a signed 16-bit
    // number. A row the meter holds no word for shows as 0x7777.
    std::vector<int> DeviceValues(const TfrmTAppertureFrame &frame) const
    {
        std::vector<int> values;
        for (int row = 0; row < frame.AppertureTableGrid->rowCount(); ++row)
            values.push_back(static_cast<std::int16_t>(
                services->Commands.Word(static_cast<std::uint16_t>(frame.RowAddress(row))).value_or(0x7777)));
        return values;
    }
    // The rows whose addresses the meter holds a word for, in table order.
    std::vector<std::int32_t> KnownAddresses(const TfrmTAppertureFrame &frame) const
    {
        std::vector<std::int32_t> known;
        for (int row = 0; row < frame.AppertureTableGrid->rowCount(); ++row)
            if (services->Commands.Word(static_cast<std::uint16_t>(frame.RowAddress(row))))
                known.push_back(frame.RowAddress(row));
        return known;
    }
    // Replaces the file with the encoded records, truncating any older content; no records leave
    // an empty file.
    void WriteFile(const std::vector<TAppertureFileRecord> &records)
    {
        const auto bytes = EncodeApertureRecords(records);
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }

    ScriptedUiServices ui;
    // ui is declared first, so it exists before installUi installs it and is still there when
    // installUi uninstalls it. The dialogs pair below relies on the same order.
    ScopedUiServices installUi{ui};
    ScriptedShellDialogs dialogs;
    ScopedShellDialogs installDialogs{dialogs};
    SimulatedComPort com1{1, {}};
    devsim::Iec101Secondary *iec = nullptr;
    std::shared_ptr<devsim::Iec101DeviceServices> services;
    zvkTCOMConnection connection;
    std::string path;
};

TEST_F(ApertureFrameTest, RoundTripDeviceToFileToDevice)
{
    TfrmTSporadicAppertureFrame frame;
    ASSERT_TRUE(frame.Activate());
    // The objects the simulated meter keeps apertures for.
    const std::vector<std::int32_t> known = KnownAddresses(frame);
    ASSERT_GE(known.size(), 4u);
    // The extremes ±32767 and the negative -5 check that signed values pass through the file, the
    // write and the read unchanged.
    const std::vector<int> written = {-5, 301, -32767, 32767};
    std::vector<TAppertureFileRecord> records;
    for (std::size_t i = 0; i < written.size(); ++i)
        records.push_back({known[i], static_cast<double>(written[i])});
    WriteFile(records);
    dialogs.AnswerFile(path);
    // Loading the file replaces the table with its four records.
    frame.ReadFileToolButton->click();
    ASSERT_EQ(Values(frame), written);

    // Negative values are read back as the same signed numbers: no mismatch.
    frame.WriteToolButton->click();
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    EXPECT_EQ(DeviceValues(frame), written);
    // Clearing zeroes only the table; the read below restores the values from the device.
    frame.ClearToolButton->click();
    EXPECT_EQ(Values(frame), std::vector<int>(written.size(), 0));
    frame.ReadToolButton->click();
    EXPECT_EQ(Values(frame), written);

    // Saved over an older, longer file: exactly the table's records.
    const std::string copy = path + ".copy";
    // The copy holds the four records of the table. The file is then overwritten with five, so the
    // save must shorten it.
    WriteFile(records);
    std::filesystem::copy_file(path, copy);
    records.push_back({known[0], 1.0});
    WriteFile(records);
    dialogs.AnswerFile(path);
    frame.SaveFileToolButton->click();
    // 4 records of kApertureRecordSize bytes each; with 12-byte records that makes 48, with no
    // tail left from the longer file.
    EXPECT_EQ(std::filesystem::file_size(path), written.size() * kApertureRecordSize);
    std::ifstream saved(path, std::ios::binary), expected(copy, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}),
              std::string(std::istreambuf_iterator<char>(expected), {}));

    // The device cleared, then the file brings the values back to it.
    frame.ClearToolButton->click();
    // Writing the cleared table sets each of the meter's words to 0 before the file brings them
    // back.
    frame.WriteToolButton->click();
    EXPECT_EQ(DeviceValues(frame), std::vector<int>(written.size(), 0));
    dialogs.AnswerFile(path);
    frame.ReadFileToolButton->click();
    frame.WriteToolButton->click();
    EXPECT_EQ(DeviceValues(frame), written);
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
}

TEST_F(ApertureFrameTest, EveryMeasuredValueIsReadAndARefusedObjectIsNamed)
{
    TfrmTSporadicAppertureFrame frame;
    ASSERT_TRUE(frame.Activate());
    zvkTApplicationLayer &layer = *GlobalDeviceManager.GetDevice(CurrentDevice)->GetApplicationLayer();
    std::vector<std::int32_t> measured;
    // The layer's list of measured values, which the table must match row for row.
    layer.GetApertureTypeList(measured);
    // The table lists the measured values only, each an object the meter keeps.
    ASSERT_EQ(frame.AppertureTableGrid->rowCount(), static_cast<int>(measured.size()));
    EXPECT_EQ(KnownAddresses(frame).size(), measured.size());

    frame.ReadToolButton->click();
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());

    // The meter lacks the frequency's aperture; the rows after it are still read.
    const int rows = frame.AppertureTableGrid->rowCount();
    // The row whose object is 45 in the layer's list. It must not be the last row, so that at
    // least one row after it is left to be read.
    const int frequencyRow = static_cast<int>(std::find(measured.begin(), measured.end(), 45) - measured.begin());
    ASSERT_LT(frequencyRow, rows - 1);
    const auto last = static_cast<std::uint16_t>(frame.RowAddress(rows - 1));
    // The last row's aperture is set to -9 straight through the layer, so a read that reaches that
    // row shows -9.
    ASSERT_TRUE(layer.WriteAperture(zvkTSporadicApperture(last, -9.0)));
    // Its read is answered as for an object the device does not have.
    const auto frequency = static_cast<std::uint16_t>(frame.RowAddress(frequencyRow));
    // The meter's answer for the frequency row is scripted here.
    iec->SetReadAnswer(frequency, {102, 1, 47, 5, 0, static_cast<std::uint8_t>(frequency & 0xFF),
                                   static_cast<std::uint8_t>(frequency >> 8)});
    ui.ClearCalls();
    frame.ReadToolButton->click();
    const std::string name = frame.AppertureTableGrid->item(frequencyRow, 0)->text().toStdString();
    // The device's answer, then the row it refused.
    const std::string refused = "Ошибка: Апертура не читается: Ошибка посылки отрицательная квитация";
    EXPECT_EQ(Messages(), (std::vector<std::string>{refused + "\n" + name + " (ID " +
                                                    std::to_string(frame.RowAddress(frequencyRow)) + ")"}));
    // The refused row becomes current, and the last row still reads -9, so the read went on past
    // the failure.
    EXPECT_EQ(frame.AppertureTableGrid->currentRow(), frequencyRow);
    EXPECT_EQ(frame.RowValue(rows - 1), -9);
}

// A device that falls silent leaves every row unread: the message tells
// why, names the first rows and counts the rest, so that it fits the screen.
TEST_F(ApertureFrameTest, ASilentDeviceIsToldWithTheFirstUnreadRowsAndTheCountOfTheRest)
{
    TfrmTSporadicAppertureFrame frame;
    ASSERT_TRUE(frame.Activate());
    constexpr int kNamed = 10;
    const int rows = frame.AppertureTableGrid->rowCount();
    // At least 12 rows, so ten are named and "и ещё" counts at least two more.
    ASSERT_GT(rows, kNamed + 1);
    iec->InjectFault({.Kind = devsim::Iec101FaultKind::Silence});
    frame.ReadToolButton->click();
    std::string told = "Ошибка: Апертура не читается: Ошибка чтение пакета";
    for (int row = 0; row < kNamed; ++row)
        told += "\n" + frame.AppertureTableGrid->item(row, 0)->text().toStdString() + " (ID " +
                std::to_string(frame.RowAddress(row)) + ")";
    // For example, with 15 rows the message names rows 0 to 9 and ends with "и ещё 5".
    told += "\nи ещё " + std::to_string(rows - kNamed);
    EXPECT_EQ(Messages(), std::vector<std::string>{told});
    EXPECT_EQ(frame.AppertureTableGrid->currentRow(), 0) << "the first row not read is current";
}

namespace {

// The program's message boxes, each shown on the screen and measured
// rather than waited on.
class MeasuredQtUiServices : public QtUiServices
{
public:
    // Filled by the last box shown: its frame, its Ok button in global coordinates, and the
    // screen's available area.
    QRect box, button, screen;

protected:
    // Shows the box without blocking. processEvents lets the box be laid out before its geometry
    // is read, and returning Ok takes the place of the user's answer.
    QMessageBox::StandardButton ExecMessageBox(QMessageBox &shown) override
    {
        shown.show();
        QCoreApplication::processEvents();
        box = shown.frameGeometry();
        const QAbstractButton *ok = shown.button(QMessageBox::Ok);
        // A box without an Ok button leaves button empty.
        button = ok != nullptr ? QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size()) : QRect();
        screen = shown.screen()->availableGeometry();
        shown.hide();
        return QMessageBox::Ok;
    }
};

// Set only in the child run, so the test can tell whether it is already on the 900-pixel screen.
constexpr const char *kOn900PixelScreen = "KESTRUNE_TEST_ON_900_PIXEL_SCREEN";

} // namespace

// The message of a silent device on a screen 900 pixels high: the box
// stands on the screen whole, its button in reach. The test runs itself
// again on an offscreen screen of that size.
TEST_F(ApertureFrameTest, TheBoxOfASilentDevicesMessageFitsA900PixelScreen)
{
    // In the normal run, writes a one-screen offscreen configuration 1440 × 900 and reruns this
    // executable on it with the variable set, filtered to this test alone. The outer run passes
    // only if the child exits with status 0.
    if (std::getenv(kOn900PixelScreen) == nullptr) {
        const std::string config = settings.Directory() + "/screen.json";
        std::ofstream(config) << R"({"screens": [{"name": "screen-1", "x": 0, "y": 0, "width": 1440,)"
                              << R"( "height": 900, "logicalDpi": 96, "dpr": 1}]})";
        // /proc/self/exe gives the running test binary, so the child runs the same code.
        const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
        const platform::ProcessResult inside = platform::RunProcess(
            {"env", std::string(kOn900PixelScreen) + "=1", "QT_QPA_PLATFORM=offscreen:configfile=" + config, self,
             "--gtest_filter=ApertureFrameTest.TheBoxOfASilentDevicesMessageFitsA900PixelScreen"});
        ASSERT_TRUE(inside.Started) << inside.ErrorOutput;
        EXPECT_EQ(inside.ExitStatus, 0) << "the run on the 900-pixel screen failed: " << inside.ErrorOutput;
        return;
    }
    // Fails at once if the offscreen configuration did not take effect.
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().height(), 900);
    MeasuredQtUiServices measured;
    ScopedUiServices install(measured);
    // The periodic frame is used here, while the other silence test uses the sporadic one.
    TfrmTPeriodicAppertureFrame frame;
    ASSERT_TRUE(frame.Activate());
    iec->InjectFault({.Kind = devsim::Iec101FaultKind::Silence});
    frame.ReadToolButton->click();
    // An empty box means ExecMessageBox never ran, so nothing was measured.
    ASSERT_FALSE(measured.box.isEmpty()) << "no message box was shown";
    EXPECT_TRUE(measured.screen.contains(measured.box)) << "box " << measured.box.y() << "+"
                                                        << measured.box.height() << " on a screen of "
                                                        << measured.screen.height();
    // The Ok button must lie within the screen as well, or the box could not be closed.
    EXPECT_TRUE(measured.screen.contains(measured.button)) << "its button is out of reach";
}

TEST_F(ApertureFrameTest, ReadBackThatDiffersStopsTheWrite)
{
    TfrmTSporadicAppertureFrame frame;
    ASSERT_TRUE(frame.Activate());
    const std::vector<std::int32_t> known = KnownAddresses(frame);
    ASSERT_GE(known.size(), 2u);
    // An object of the layer's map that the meter refuses: written with a
    // failure, read back with none, so the two cannot agree.
    services->Commands.Refuse(static_cast<std::uint16_t>(known[1]));
    // The second object is refused by the meter, so its read-back of 0 cannot match the 8 written.
    WriteFile({{known[0], 7.0}, {known[1], 8.0}});
    dialogs.AnswerFile(path);
    frame.ReadFileToolButton->click();
    frame.WriteToolButton->click();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Ошибка: Запись и чтение апертур не совпадают"}));
    // The write stops with the mismatched row current.
    EXPECT_EQ(frame.AppertureTableGrid->currentRow(), 1);
    // The first object took 7, and the refused one kept 0.
    EXPECT_EQ(DeviceValues(frame), (std::vector<int>{7, 0}));
}

TEST_F(ApertureFrameTest, FileLoadKeepsWholeRecordsAndSkipsUnknownObjects)
{
    TfrmTSporadicAppertureFrame frame;
    ASSERT_TRUE(frame.Activate());
    const std::int32_t first = frame.RowAddress(0);
    // 9999 matches no row and is skipped, and the extra byte below is less than a record.
    WriteFile({{first, 2.7}, {9999, 5.0}});
    // A short tail is no record.
    std::ofstream(path, std::ios::binary | std::ios::app).write("x", 1);
    // The table is rebuilt from the file: only the matching record remains.
    dialogs.AnswerFile(path);
    frame.ReadFileToolButton->click();
    ASSERT_EQ(frame.AppertureTableGrid->rowCount(), 1);
    EXPECT_EQ(frame.RowAddress(0), first);
    // 2.7 is cut to 2.
    EXPECT_EQ(frame.RowValue(0), 2);
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
}

TEST_F(ApertureFrameTest, OutOfRangeFileValueRefusesTheFile)
{
    // Each case names the frame kind and one file value that falls outside its range.
    struct Case
    {
        const char *name;
        bool periodic;
        double value;
    };
    const Case cases[] = {
        {"sporadic above 16 bits", false, 40000.0},
        {"sporadic below the range", false, -32768.0},
        {"sporadic not a number", false, std::numeric_limits<double>::quiet_NaN()},
        {"periodic 2", true, 2.0},
        {"periodic negative", true, -1.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui.ClearCalls();
        // Both frames are built in each pass; only the one the case picks is activated and loaded.
        TfrmTSporadicAppertureFrame sporadic;
        TfrmTPeriodicAppertureFrame periodic;
        TfrmTAppertureFrame &frame = c.periodic ? static_cast<TfrmTAppertureFrame &>(periodic) : sporadic;
        ASSERT_TRUE(frame.Activate());
        ASSERT_GE(frame.AppertureTableGrid->rowCount(), 1);
        const int rows = frame.AppertureTableGrid->rowCount();
        WriteFile({{frame.RowAddress(0), c.value}});
        dialogs.AnswerFile(path);
        frame.ReadFileToolButton->click();
        // A refused file leaves the row count as it was, with one message containing "вне
        // допустимого диапазона".
        EXPECT_EQ(frame.AppertureTableGrid->rowCount(), rows) << "the table stays as it was";
        ASSERT_EQ(Messages().size(), 1u);
        EXPECT_NE(Messages()[0].find("вне допустимого диапазона"), std::string::npos) << Messages()[0];
    }
}

TEST_F(ApertureFrameTest, EmptyOrMissingFileIsReportedAndNothingIsCreated)
{
    TfrmTSporadicAppertureFrame frame;
    ASSERT_TRUE(frame.Activate());
    const int rows = frame.AppertureTableGrid->rowCount();
    dialogs.AnswerFile(path);
    // Loading a path that does not exist gives the read error and does not create the file.
    frame.ReadFileToolButton->click();
    EXPECT_FALSE(std::filesystem::exists(path)) << "loading creates no file";
    // An empty file is reported as empty, and the table keeps its rows.
    WriteFile({});
    dialogs.AnswerFile(path);
    frame.ReadFileToolButton->click();
    EXPECT_EQ(frame.AppertureTableGrid->rowCount(), rows);
    const auto messages = Messages();
    ASSERT_EQ(messages.size(), 2u);
    // Only the start of the first message is fixed; rfind from position 0 checks that it starts
    // with that text.
    EXPECT_EQ(messages[0].rfind("Ошибка: Не удалось прочитать файл", 0), 0u) << messages[0];
    EXPECT_EQ(messages[1], "Ошибка: Файл пустой");
}

} // namespace

TEST_F(ApertureFrameTest, OddFilesAreRefusedAtOnceWithAMessageAndTheTableKept)
{
    TfrmTSporadicAppertureFrame frame;
    ASSERT_TRUE(frame.Activate());
    const int rows = frame.AppertureTableGrid->rowCount();
    ASSERT_GT(rows, 0);
    // Every odd file is made in the settings directory.
    const std::string dir = std::filesystem::path(path).parent_path().string();
    const std::int32_t known = frame.RowAddress(0);

    std::vector<RefusedFile> cases;
    int n = 0;
    // Each special file gets its own numbered name and is expected to fail with the read error.
    for (const SpecialFile &special : kSpecialFiles)
        cases.push_back({special.Name, special.Make(dir + "/special" + std::to_string(n++) + ".dat"),
                         "Ошибка: Не удалось прочитать файл "});
    // 65,536 records are more than any device lists; one more is no
    // aperture file.
    WriteFile(std::vector<TAppertureFileRecord>(65537, {known, 1.0}));
    // 65537 records are one more than the 65,536 limit, so the file is refused as too long.
    cases.push_back({"too long", path, "длиннее"});
    // Cut short inside its first record: a torn tail is no record, so
    // nothing is left for the table.
    const std::string torn = dir + "/torn.dat";
    {
        auto bytes = EncodeApertureRecords({{known, 7.0}});
        // 12 - 5 leaves 7 bytes, less than a whole record, so the file yields no apertures at all.
        bytes.resize(bytes.size() - 5);
        std::ofstream(torn, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    cases.push_back({"cut short inside its first record", torn, "В файле нет апертур этого устройства"});
    const std::string foreign = dir + "/foreign.dat";
    {
        // Neither address is in the table, so the file holds nothing for this device.
        const auto bytes = EncodeApertureRecords({{0x7FFFFF00, 1.0}, {-5, 2.0}});
        std::ofstream(foreign, std::ios::binary)
            .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    cases.push_back({"nothing for this device", foreign, "В файле нет апертур этого устройства"});

    // Loads each case through the file dialog. The table's values are the state each refusal must
    // leave unchanged.
    ExpectEachRefused<std::vector<int>>(
        cases, dir, ui,
        [&](const std::string &file) {
            dialogs.AnswerFile(file);
            frame.ReadFileToolButton->click();
        },
        [&] { return Values(frame); });
}

TEST_F(ApertureFrameTest, ASaveThatCannotCompleteKeepsTheOldFileAndSaysWhy)
{
    TfrmTSporadicAppertureFrame frame;
    ASSERT_TRUE(frame.Activate());
    const std::string root = std::filesystem::path(path).parent_path().string() + "/saves";
    std::filesystem::create_directories(root);
    // The saves go into a "saves" directory beside the settings, each one to apertures.dat in its
    // own folder.
    ExpectEverySaveSafe(root, ui,
                        {[](const std::string &folder) { return folder + "/apertures.dat"; },
                         [&](const std::string &file) {
                             dialogs.AnswerFile(file);
                             frame.SaveFileToolButton->click();
                         }});
}
