// The register relocation table window against a simulated line: reading,
// writing with its read-back, the device's refusal, and the table file.

#include "frames/pages/relocation_table_form.h"
#include "frames/widgets/string_grid.h"
#include "frames/configuration_fixture.h"
#include "support/failing_saves.h"
#include "support/odd_files.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QPushButton>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Fixture with two simulated devices on the line. The tests expect the device at address 1 to give
// a 256-entry table and the device at address 2 to give a 128-entry table.
class RelocationTableTest : public ConfigurationFrameTest
{
protected:
    RelocationTableTest()
        : ConfigurationFrameTest({{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                                  {.Address = 2, .DeviceCode = 4123, .Firmware = 2, .Baud = 115200}})
    {
    }

    // Joins a name onto the settings directory, so every file a test makes or reads stays under
    // that directory.
    std::string FilePath(const std::string &name) const { return settings.Directory() + "/" + name; }

    static Bytes FileBytes(const std::string &path)
    {
        // A file that cannot be opened reads as no bytes. A size check therefore cannot tell a
        // missing file from an empty one.
        QFile file(QString::fromStdString(path));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        const QByteArray data = file.readAll();
        return Bytes(data.begin(), data.end());
    }
    static void WriteFile(const std::string &path, const Bytes &bytes)
    {
        // Truncate matters: without it, an old longer file would keep its tail and the size checks
        // after a save would see it. A failed open ends only this helper, not the calling test.
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()));
    }

    // (function, first register, count) of each request since the last call.
    std::vector<std::vector<int>> Requests(std::size_t device = 0)
    {
        // Each PDU is decoded as function code, big-endian first register and big-endian count, so
        // a read of 125 registers from 256 becomes {4, 256, 125}. Clearing afterwards means the
        // next call sees only requests made after this one.
        std::vector<std::vector<int>> requests;
        for (const Bytes &pdu : com1.Device(device).ReceivedPdus())
            requests.push_back({pdu[0], pdu[1] << 8 | pdu[2], pdu[3] << 8 | pdu[4]});
        com1.Device(device).ClearReceived();
        return requests;
    }

    TRelocationTableForm form;
};

// Entry i holds 513 + 3i, so entry 0 is 513 and entry 255 is 1278. Both fit in 16 bits.
std::vector<std::uint16_t> SampleTable(std::size_t size)
{
    std::vector<std::uint16_t> table(size);
    for (std::size_t i = 0; i < size; ++i)
        table[i] = static_cast<std::uint16_t>(513 + 3 * i);
    // Values typing could not enter are kept as they were read.
    table[7] = 65535;
    table[8] = 1000;
    return table;
}

} // namespace

// The read comes back in chunks of 125, 125 and 6 registers from 256, 381 and 506, together
// covering registers 256 to 511. The write goes out in chunks of 120, 120 and 16 from 256, 376 and
// 496, followed by the same three reads as the read-back.
TEST_F(RelocationTableTest, RoundTripDeviceFileDeviceInTheDevicesChunks)
{
    Find(1);
    ASSERT_TRUE(form.PrepareForCurrentDevice());
    EXPECT_EQ(form.EntryCount, 256);
    // Row 0 is a header, so 256 entries take 257 rows. Column 0 holds each entry's zero-based
    // index, and row r holds entry r-1.
    EXPECT_EQ(form.DataGrid->RowCount(), 257);
    EXPECT_EQ(form.DataGrid->Cell(0, 256), "255");
    const std::vector<std::uint16_t> table = SampleTable(256);
    com1.Device().SetRegisters(256, table);
    com1.Device().ClearReceived();

    form.ReadButtonClick();
    EXPECT_EQ(Requests(), (std::vector<std::vector<int>>{{4, 256, 125}, {4, 381, 125}, {4, 506, 6}}));
    // Row 8 is entry 7, the 65535 that SampleTable sets.
    EXPECT_EQ(form.DataGrid->Cell(1, 8), "65535");
    EXPECT_EQ(form.GridToValues(), table);

    // A longer old file is cut to the table.
    const std::string path = FilePath("table.s");
    // The 700-byte file must come back as 512 bytes: two little-endian bytes per entry. Bytes 14
    // and 15 hold entry 7.
    WriteFile(path, Bytes(700, 0xEE));
    dialogs.AnswerFile(path);
    form.SaveButtonClick();
    const Bytes saved = FileBytes(path);
    ASSERT_EQ(saved.size(), 512u);
    EXPECT_EQ(saved[0], 513 & 0xFF);
    EXPECT_EQ(saved[1], 513 >> 8);
    EXPECT_EQ(saved[14], 0xFF);
    EXPECT_EQ(saved[15], 0xFF);

    // Clearing the grid and zeroing the device proves that the values loaded and then written come
    // from the file.
    form.ClearButtonClick();
    com1.Device().SetRegisters(256, std::vector<std::uint16_t>(256, 0));
    dialogs.AnswerFile(path);
    form.LoadButtonClick();
    EXPECT_EQ(form.GridToValues(), table);

    form.SetButtonClick();
    EXPECT_EQ(Registers(256, 256), table);
    EXPECT_EQ(Requests(), (std::vector<std::vector<int>>{
                              {16, 256, 120}, {16, 376, 120}, {16, 496, 16}, {4, 256, 125}, {4, 381, 125}, {4, 506, 6}}));
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_TRUE(form.ReadButton->isEnabled() && form.SetButton->isEnabled());
}

TEST_F(RelocationTableTest, EmptyCellsWriteThePastTheTableRegisterAndFillWritesTheDefault)
{
    Find(1);
    ASSERT_TRUE(form.PrepareForCurrentDevice());
    form.ClearButtonClick();
    // Surrounding spaces are ignored, while "4x" is not a number. Like the cell left empty in row
    // 4, it writes 512, the register just past the table.
    form.DataGrid->SetCell(1, 1, " 42 ");
    form.DataGrid->SetCell(1, 2, "4x");
    form.DataGrid->SetCell(1, 3, "70000"); // kept to 16 bits
    form.SetButtonClick();
    const std::vector<std::uint16_t> written = Registers(256, 4);
    // 70000 & 0xFFFF is 4464.
    EXPECT_EQ(written, (std::vector<std::uint16_t>{42, 512, static_cast<std::uint16_t>(70000 & 0xFFFF), 512}));

    form.FillButtonClick();
    form.SetButtonClick();
    EXPECT_EQ(Registers(256, 256), std::vector<std::uint16_t>(256, 513));
}

TEST_F(RelocationTableTest, RefusalsAndMismatchesAreReported)
{
    Find(1);
    ASSERT_TRUE(form.PrepareForCurrentDevice());
    form.FillButtonClick();

    // The device answers with Modbus exception code 3. The form reports this with its own text
    // about the mapping range, not the bare code.
    com1.Device().InjectFault(devsim::Fault(devsim::FaultKind::Exception, 3, {}, 1));
    form.SetButtonClick();
    EXPECT_TRUE(Told("Ошибка записи: Запись не может быть выполнена, так как заданный адрес регистра не попадает в "
                     "диапазон мапирования(смотрите документацию)."))
        << ui.ArgumentsOf("ShowMessageBox").size();

    // Calls are cleared so that Told sees only the message from the next step.
    ui.ClearCalls();
    com1.Device().InjectFault(devsim::Fault(devsim::FaultKind::Silence, 0, {}, 1));
    form.SetButtonClick();
    EXPECT_TRUE(Told("Ошибка: Ошибка записи: Ошибка чтение пакета")) << ::testing::PrintToString(ui.ArgumentsOf("ShowMessageBox"));

    ui.ClearCalls();
    // Faults are cleared before the read's silence is injected, so no earlier fault remains on the
    // device.
    com1.Device().ClearFaults();
    com1.Device().InjectFault(devsim::Fault(devsim::FaultKind::Silence, 0, {}, 1));
    form.ReadButtonClick();
    EXPECT_TRUE(Told("Ошибка: Ошибка чтения: Ошибка чтение пакета")) << ::testing::PrintToString(ui.ArgumentsOf("ShowMessageBox"));
    EXPECT_TRUE(form.ReadButton->isEnabled()) << "commands come back after a failure";
}

TEST_F(RelocationTableTest, ShortMissingAndUnwritableFilesAreRefused)
{
    Find(1);
    ASSERT_TRUE(form.PrepareForCurrentDevice());
    form.FillButtonClick();

    const std::string shortFile = FilePath("short.s");
    // A 100-byte file is less than the 512 bytes of a table, so it is refused whole and the filled
    // grid stays at 513.
    WriteFile(shortFile, Bytes(100, 1));
    dialogs.AnswerFile(shortFile);
    form.LoadButtonClick();
    EXPECT_EQ(form.GridToValues(), std::vector<std::uint16_t>(256, 513)) << "nothing of a short file is shown";
    EXPECT_TRUE(Told("Ошибка: В файле нет всей таблицы: " + shortFile));

    const std::string missing = FilePath("missing.s");
    dialogs.AnswerFile(missing);
    form.LoadButtonClick();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(missing))) << "loading creates no file";
    // A missing file adds exactly one message.
    EXPECT_EQ(Messages().size(), 2u);

    const std::string unwritable = FilePath("no/such/folder/table.s");
    dialogs.AnswerFile(unwritable);
    form.SaveButtonClick();
    EXPECT_EQ(Messages().size(), 3u);
    // Only the start of the message is fixed, so a reason may follow the path.
    EXPECT_EQ(Messages().back().rfind("Ошибка: Файл не записан: " + unwritable, 0), 0u) << Messages().back();

    // A cancelled dialog leaves the message count at three.
    dialogs.AnswerFile(std::nullopt);
    form.LoadButtonClick();
    EXPECT_EQ(Messages().size(), 3u) << "a cancelled dialog does nothing";
}

TEST_F(RelocationTableTest, TheKx4123TableHasHalfTheEntriesAndItsFileHalfTheBytes)
{
    Find(2);
    ASSERT_TRUE(form.PrepareForCurrentDevice());
    EXPECT_EQ(form.EntryCount, 128);
    EXPECT_EQ(form.DataGrid->RowCount(), 129);
    form.ClearButtonClick();
    // On this device a cleared grid reads as 384, the register just past its 128 entries.
    EXPECT_EQ(form.GridToValues(), std::vector<std::uint16_t>(128, 384));

    const std::string path = FilePath("kx.s");
    // The old 512-byte file is cut to 128 entries of two bytes.
    WriteFile(path, Bytes(512, 0xEE));
    dialogs.AnswerFile(path);
    form.SaveButtonClick();
    EXPECT_EQ(FileBytes(path).size(), 256u);
}

TEST_F(RelocationTableTest, OddFilesAreRefusedAtOnceWithAMessageAndTheTableKept)
{
    Find(1);
    ASSERT_TRUE(form.PrepareForCurrentDevice());
    form.FillButtonClick();
    const std::string dir = settings.Directory() + "/tables";
    std::filesystem::create_directories(dir);

    std::vector<RefusedFile> cases;
    int n = 0;
    // Each special file gets its own numbered name in the same folder.
    for (const SpecialFile &special : kSpecialFiles)
        cases.push_back({special.Name, special.Make(dir + "/special" + std::to_string(n++) + ".s"),
                         "Ошибка: Файл не прочитан: "});
    // The table is 256 entries of two bytes; a longer file is no table
    // this form wrote, however it begins.
    WriteFile(dir + "/long.s", Bytes(513, 1));
    // 513 bytes is one more than the 256 two-byte entries. The 511 bytes below are one short.
    cases.push_back({"too long", dir + "/long.s", "файл длиннее 512 байт"});
    WriteFile(dir + "/short.s", Bytes(511, 1));
    cases.push_back({"cut short", dir + "/short.s", "В файле нет всей таблицы"});

    // Each case pairs a file with the text expected in its message. The grid reader is given
    // alongside the loader.
    ExpectEachRefused<std::vector<std::uint16_t>>(
        cases, dir, ui,
        [&](const std::string &file) {
            dialogs.AnswerFile(file);
            form.LoadButtonClick();
        },
        [&] { return form.GridToValues(); });
}

TEST_F(RelocationTableTest, ASaveThatCannotCompleteKeepsTheOldFileAndSaysWhy)
{
    Find(1);
    ASSERT_TRUE(form.PrepareForCurrentDevice());
    form.FillButtonClick();
    const std::string root = settings.Directory() + "/saves";
    std::filesystem::create_directories(root);
    // The first function names the table file within a folder. The second saves to a file by
    // answering the file dialog and pressing Save.
    ExpectEverySaveSafe(root, ui,
                        {[](const std::string &folder) { return folder + "/table.s"; },
                         [&](const std::string &file) {
                             dialogs.AnswerFile(file);
                             form.SaveButtonClick();
                         }});
}
