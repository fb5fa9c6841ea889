// Journals read from the simulator over Modbus RTU: headers, the 240-byte
// split of the record reads, file records and the register window, record
// checksums, refused record sizes, and every journal of every model with
// its texts.

#include "common/byte_routines.h"
#include "common/error_ids.h"
#include "common/settings_keys.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/journals/file_request.h"
#include "devices/core/layer_kind.h"
#include "devices/model_line.h"
#include "devices/test_layouts.h"
#include "devsim/crc.h"
#include "devsim/journal_files.h"
#include "devsim/personalities.h"
#include "support/prerequisites.h"
#include "support/simulated_com_port.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;

namespace {

// Journal kinds as the layer numbers them; the tests pass these to the device and layer calls.
constexpr std::uint32_t kEvents = 4;
constexpr std::uint32_t kFlashAccess = 5;
constexpr std::uint32_t kPowerOnOff = 14;
constexpr std::uint32_t kTimeCorrections = 15;
constexpr std::uint32_t kProfiles = 16;
constexpr std::uint32_t kInputChanges = 120;

// Simulated journals given as kind, file number and record size: events live in file 2 with
// 16-byte records, profiles in file 4 with 8-byte records.
const devsim::SimJournal kMeterEvents{4, 2, 16};
const devsim::SimJournal kMeterProfiles{16, 4, 8};

// Modbus function 20 request with one sub-request: byte count 7, reference type 6, then file,
// record and length in registers, each high byte first. FileRead(2, 15, 120) asks for 120
// registers, which is 240 bytes or 15 records of 16 bytes starting at record 15.
Bytes FileRead(std::uint16_t file, std::uint16_t record, std::uint16_t registers)
{
    return {20,
            7,
            6,
            static_cast<std::uint8_t>(file >> 8),
            static_cast<std::uint8_t>(file),
            static_cast<std::uint8_t>(record >> 8),
            static_cast<std::uint8_t>(record),
            static_cast<std::uint8_t>(registers >> 8),
            static_cast<std::uint8_t>(registers)};
}

// Function 16 write of two registers (four data bytes) starting at 0xA000, carrying the file and
// record numbers that position the register window.
Bytes WindowWrite(std::uint16_t file, std::uint16_t record)
{
    return {16, 0xA0, 0x00, 0x00, 0x02, 4, static_cast<std::uint8_t>(file >> 8), static_cast<std::uint8_t>(file),
            static_cast<std::uint8_t>(record >> 8), static_cast<std::uint8_t>(record)};
}

// Function 4 read of the given number of registers starting at 0xA002, where the positioned window
// is read.
Bytes WindowRead(std::uint16_t registers)
{
    return {4, 0xA0, 0x02, static_cast<std::uint8_t>(registers >> 8), static_cast<std::uint8_t>(registers)};
}

std::string Cell(zvkTApplicationLayer &layer, std::uint32_t kind, int column, std::uint32_t record)
{
    std::string text = "<none>";
    EXPECT_TRUE(layer.GetJournalCellText(kind, 0, column, record, text))
        << "kind " << kind << " column " << column << " record " << record;
    return text;
}

} // namespace

class JournalFilesTest : public TempSettingsTest
{
};

TEST(JournalHeader, BytesAndNumbers)
{
    // Capacity 100, wrapped, record size 16, 100 written, access code 2. After a flag byte the
    // numbers sit low byte first in two-byte slots, and the last byte is the complement of the low
    // byte of their sum: 0x80+0x64+0x10+0x64+0x02 = 0x15A, low byte 0x5A, complemented 0xA5.
    const JournalHeaderBytes header = MakeJournalHeader(100, true, 16, 100, 2);
    const std::uint8_t ck = static_cast<std::uint8_t>(((0x80 + 0x64 + 0x10 + 0x64 + 0x02) & 0xFF) ^ 0xFF);
    EXPECT_EQ(header, (JournalHeaderBytes{0x80, 0x64, 0x00, 0x10, 0x00, 0x64, 0x00, 0x02, 0x00, ck}));

    zvkTFileRequest request;
    ASSERT_TRUE(ParseJournalHeader(header, request));
    EXPECT_TRUE(request.Wrapped);
    EXPECT_EQ(request.Capacity, 100u);
    EXPECT_EQ(request.RecordSize, 16u);
    EXPECT_EQ(request.RecordsWritten, 100u);
    EXPECT_EQ(request.RecordsAvailable, 100u);
    EXPECT_EQ(request.AccessCode, 2u);

    // Flipping one bit of the checksum must fail the parse and leave the request at its defaults,
    // which the zero capacity shows.
    JournalHeaderBytes broken = header;
    broken[9] ^= 1;
    zvkTFileRequest untouched;
    EXPECT_FALSE(ParseJournalHeader(broken, untouched));
    EXPECT_EQ(untouched.Capacity, 0u);
}

TEST(JournalSplit, ReadsCarryAtMost240BytesAndRefuseUnreadableSizes)
{
    struct Case
    {
        const char *name;
        std::uint32_t first, count, size;
        bool ok;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces; // first, count
    };
    // Each read carries floor(240 / size) whole records: 16-byte records go 15 at a time, so 40
    // records split 15, 15, 10; 7-byte records allow 34 per read, so 30 fit in one. Sizes 0 and
    // 241 fit no whole record and add nothing.
    const std::vector<Case> cases = {
        {"40 of 16 bytes", 0, 40, 16, true, {{0, 15}, {15, 15}, {30, 10}}},
        {"exactly 240 bytes", 3, 15, 16, true, {{3, 15}}},
        {"records of 240 bytes", 0, 2, 240, true, {{0, 1}, {1, 1}}},
        {"odd size keeps records whole", 0, 30, 7, true, {{0, 30}}},
        {"no records", 0, 0, 16, true, {}},
        {"size 0", 0, 5, 0, false, {}},
        {"size 241", 0, 5, 241, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<TModbusFileFlowRequest> reads;
        // Reads are appended to the vector, so a refused size must leave it empty, as the size
        // check on the next line requires.
        EXPECT_EQ(AddFileFlowRequest(reads, {4, c.first, c.count, c.size, 0}), c.ok);
        ASSERT_EQ(reads.size(), c.pieces.size());
        for (std::size_t i = 0; i < reads.size(); ++i) {
            EXPECT_EQ(reads[i].FirstRecord, c.pieces[i].first);
            EXPECT_EQ(reads[i].RecordCount, c.pieces[i].second);
            EXPECT_LE(reads[i].RecordCount * reads[i].RecordSize, kMaxFileReadBytes);
        }
    }
}

TEST_F(JournalFilesTest, HeaderIsReadFromTheHeaderFileAndBoundsTheQueuedRanges)
{
    JournalLine meter(5);
    // The events journal's header says 7 records; the layer must fetch it from file 1, record 0,
    // as five registers (ten header bytes), not from the journal's own file 2.
    devsim::SetJournalHeader(meter.sim(), 2, {.Capacity = 100, .Wrapped = false, .RecordSize = 16,
                                              .RecordsWritten = 7, .AccessCode = 1});
    zvkTFileRequest header;
    const std::int64_t index = meter.layer().ReadJournalHeader(kEvents, &header);
    ASSERT_NE(index, -1);
    EXPECT_EQ(meter.Take(), (std::vector<Bytes>{FileRead(1, 0, 5)}));
    EXPECT_FALSE(header.Wrapped);
    EXPECT_EQ(header.RecordsAvailable, 7u);
    EXPECT_EQ(header.AccessCode, 1u);

    // First 5 with count 3 needs records 5 to 7, past the 7 available (0 to 6), so it is refused;
    // count 0 from record 0 queues everything, kept as the range first 0, count 7.
    EXPECT_FALSE(meter.device().AddJournalRecordsRequest(kEvents, 5, 3, 0)) << "8 records of 7";
    ASSERT_TRUE(meter.device().AddJournalRecordsRequest(kEvents, 0, 0, 0));
    EXPECT_EQ(meter.layer().GetFileRequest(index)->Ranges, (std::vector<std::uint32_t>{0, 7}));
    // Queuing reuses the header already read by ReadJournalHeader, so nothing further is sent.
    EXPECT_TRUE(meter.Take().empty()) << "the header is read once per request";
}

TEST_F(JournalFilesTest, FortyRecordsComeInThreeReadsByFileRecordOrWindow)
{
    struct Case
    {
        const char *name;
        int window;
        std::vector<Bytes> pdus;
        // Over an adapter that hands every request back ahead of its reply:
        // the longest record read fits behind the echo as it fits alone.
        bool echo = false;
    };
    // One header read, then 40 records of 16 bytes in reads of 120, 120 and 80 registers, that is
    // 15, 15 and 10 records.
    const std::vector<Bytes> fileReads = {FileRead(1, 0, 5), FileRead(2, 0, 120), FileRead(2, 15, 120),
                                          FileRead(2, 30, 80)};
    // With the window on, two single-register writes come first; then the header read and each
    // record read become a window positioning write followed by a register read of the same length
    // as the file-record read.
    const std::vector<Case> cases = {
        {"file records", 0, fileReads},
        {"register window",
         1,
         {{6, 0xA0, 0x00, 0x00, 0x01}, {6, 0xA0, 0x01, 0x00, 0x00}, WindowRead(5), WindowWrite(2, 0), WindowRead(120),
          WindowWrite(2, 15), WindowRead(120), WindowWrite(2, 30), WindowRead(80)}},
        {"file records behind the echo", 0, fileReads, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Settings::UseJournalFromMemoryTable.Write(c.window);
        JournalLine meter(5);
        meter.line().SetEcho(c.echo);
        devsim::InstallJournal(meter.sim(), kMeterEvents, 40);
        ASSERT_TRUE(meter.ReadJournal(kEvents));
        EXPECT_EQ(meter.Take(), c.pdus);
        ASSERT_EQ(meter.device().GetJournalRecordCount(kEvents), 40u);
        EXPECT_EQ(meter.device().GetJournalRecordSize(kEvents), 16u);
        // Records 14 and 15 sit on either side of the first read boundary, and 39 is the last
        // record.
        for (std::uint32_t r : {0u, 14u, 15u, 39u}) {
            Bytes record;
            ASSERT_TRUE(meter.device().GetJournalRecord(kEvents, r, record));
            EXPECT_EQ(record, devsim::JournalRecord(kMeterEvents, r)) << "record " << r;
        }
        Bytes past;
        // Record 40 is one past the data, so both the raw record and a field of it are refused.
        EXPECT_FALSE(meter.device().GetJournalRecord(kEvents, 40, past)) << "no record past the data";
        std::uint64_t field = 0;
        EXPECT_FALSE(meter.device().GetJournalFieldAsLong64(kEvents, 0, 40, field));
    }
}

TEST_F(JournalFilesTest, ChecksumErrorsFailTheRead)
{
    {
        JournalLine meter(5);
        devsim::InstallJournal(meter.sim(), kMeterEvents, 40);
        // Record 31 lies in the third read (records 30 to 39), so two good reads come first, yet
        // the whole read still fails with the record checksum error.
        devsim::BreakRecordChecksum(meter.sim(), kMeterEvents, 31);
        EXPECT_FALSE(meter.ReadJournal(kEvents));
        EXPECT_EQ(meter.LastError(), ErrorFileRecordChecksum);
    }
    {
        JournalLine meter(5);
        // A header with a bad checksum makes ReadJournalHeader return -1 and also blocks queuing
        // the journal.
        devsim::SetJournalHeader(meter.sim(), 2, {.RecordSize = 16, .RecordsWritten = 7, .ValidChecksum = false});
        EXPECT_EQ(meter.layer().ReadJournalHeader(kEvents, nullptr), -1);
        EXPECT_EQ(meter.LastError(), ErrorFileHeaderChecksum);
        EXPECT_FALSE(meter.device().AddJournalRequest(kEvents, 0));
    }
}

TEST_F(JournalFilesTest, RecordSizesNoReadCanCarryAreRefused)
{
    struct Case
    {
        const char *name;
        devsim::SimJournal journal;
        std::uint16_t size;
    };
    // Events records must match the layout's 16 bytes, so 18 is refused as well as 0; for profiles
    // the sizes checked are 0 and 241, which no read can carry.
    const std::vector<Case> cases = {
        {"events, size 0", kMeterEvents, 0},
        {"events, size differs from the layout", kMeterEvents, 18},
        {"profiles, size 0", kMeterProfiles, 0},
        {"profiles, size 241", kMeterProfiles, 241},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JournalLine meter(5);
        devsim::SetJournalHeader(meter.sim(), c.journal.File, {.RecordSize = c.size, .RecordsWritten = 50});
        EXPECT_FALSE(meter.ReadJournal(c.journal.Kind));
        EXPECT_EQ(meter.LastError(), ErrorFileRecordSize);
        const auto pdus = meter.Take();
        // The size is checked right after the header read, so no record read goes out and no
        // records are kept.
        EXPECT_EQ(pdus.size(), 1u) << "the header only";
        EXPECT_EQ(meter.device().GetJournalRecordCount(c.journal.Kind), 0u);
    }
}

TEST_F(JournalFilesTest, ReadsOfTwoJournalsInOneRunKeepTheirRecordsApart)
{
    JournalLine meter(5);
    // Power on/off journal in file 3 with 16-byte records, queued in the same run as events so its
    // record 2 must come from its own file.
    const devsim::SimJournal power{14, 3, 16};
    devsim::InstallJournal(meter.sim(), kMeterEvents, 5);
    devsim::InstallJournal(meter.sim(), power, 3);
    ASSERT_TRUE(meter.device().AddJournalRequest(kEvents, 0));
    ASSERT_TRUE(meter.device().AddJournalRequest(kPowerOnOff, 0));
    ASSERT_TRUE(meter.device().ExecuteRequests());
    EXPECT_EQ(meter.device().GetJournalRecordCount(kEvents), 5u);
    EXPECT_EQ(meter.device().GetJournalRecordCount(kPowerOnOff), 3u);
    Bytes record;
    ASSERT_TRUE(meter.device().GetJournalRecord(kPowerOnOff, 2, record));
    EXPECT_EQ(record, devsim::JournalRecord(power, 2));
}

TEST_F(JournalFilesTest, ASixteenBitFieldOfOnesReadsAsMinusOne)
{
    JournalLine meter(5);
    Bytes record = devsim::JournalRecord(kMeterEvents, 0);
    // Bytes 10 and 11 are the 16-bit field that index 4 reads; after setting both to 0xFF, byte 14
    // is recomputed over bytes 0 to 13 so the record checksum still holds.
    record[10] = 0xFF;
    record[11] = 0xFF;
    record[14] = ComplementSum8(std::span<const std::uint8_t>(record.data(), 14));
    devsim::SetJournalHeader(meter.sim(), 2, {.RecordSize = 16, .RecordsWritten = 1});
    meter.sim().SetFileBytes(2, 8, record);
    ASSERT_TRUE(meter.ReadJournal(kEvents));
    double value = 0;
    // The double view treats the field as signed and gives -1, while the 64-bit view keeps the raw
    // 0xFFFF.
    ASSERT_TRUE(meter.device().GetJournalFieldAsDouble(kEvents, 4, 0, value));
    EXPECT_EQ(value, -1.0);
    std::uint64_t unsignedValue = 0;
    ASSERT_TRUE(meter.device().GetJournalFieldAsLong64(kEvents, 4, 0, unsignedValue));
    EXPECT_EQ(unsignedValue, 0xFFFFu);
}

// Every model with journals reads each of them whole, record for record as
// the device keeps them, and a few cells read as worked out by hand from
// the simulator's records.
TEST_F(JournalFilesTest, EveryJournalOfEveryModelIsReadAndShown)
{
    struct Expected
    {
        std::uint32_t kind;
        int column;
        std::uint32_t record;
        std::string text;
    };
    const std::vector<Expected> meterCells = {
        {kEvents, 0, 1, "Сработала уставка 3"},
        {kEvents, 1, 1, "05/3/2024   10:01:01.250"},
        {kEvents, 2, 1, " 0x1 (0b0000000000000001) "},
        {kEvents, 3, 17, " 0x1 (0b0000000000000001) "},
        {kEvents, 4, 3, "21"},
        {kEvents, 5, 3, "50.000"},
        {kEvents, 0, 0, "Нет аварийной ситуации"},
        {kEvents, 0, 4, "Останов журнала профилей"},
        {kEvents, 0, 5, "Неизвестная ситуация"},
        {kPowerOnOff, 0, 2, "05/3/2024   10:02:02.250"},
        {kPowerOnOff, 1, 2, "05/3/2024   10:32:02.250"},
    };
    const std::vector<Expected> meterCCells = {
        {kFlashAccess, 0, 0, "Установка текущего времени"},
        {kFlashAccess, 0, 1, "Неизвестная операция"},
        {kFlashAccess, 0, 3, "Стирание журнала"},
        {kFlashAccess, 0, 4, "Запись журнала"},
        {kFlashAccess, 1, 4, "05/3/2024   10:04:04.250"},
        {kTimeCorrections, 1, 61, "05/3/2024   11:31:01.250"},
    };
    const std::vector<Expected> inputCells = {
        {kInputChanges, 0, 3, " 0x83 (0b10000011) "},
        {kInputChanges, 1, 3, "05 Марта 2024 года, Вторник   10:03:03.250"},
    };

    struct Model
    {
        std::vector<std::uint32_t> kinds;
        const std::vector<Expected> *cells;
    };
    // Keyed by device code: several personalities share a code, so the nine models read below use
    // five entries, and at() throws for a model that has journals but no entry.
    const std::map<std::uint16_t, Model> models = {
        {5, {{kEvents, kPowerOnOff, kProfiles}, &meterCells}},
        {33, {{kEvents, kPowerOnOff, kProfiles}, &meterCells}},
        {18, {{kEvents, kPowerOnOff, kProfiles, kTimeCorrections, kFlashAccess}, &meterCCells}},
        {4107, {{kInputChanges}, &inputCells}},
        {4109, {{kInputChanges}, &inputCells}},
    };
    int modelsRead = 0;
    // Personalities without journals are skipped; each remaining one gets its own line and
    // simulator.
    for (const devsim::Personality &personality : devsim::AllPersonalities()) {
        if (devsim::ModelJournals(personality.DeviceCode).empty())
            continue;
        const Model &model = models.at(personality.DeviceCode);
        ++modelsRead;
        JournalLine line(personality);
        SCOPED_TRACE(personality.Name);
        std::vector<std::uint64_t> kinds;
        // The layer's own list of journal kinds must have as many entries as the kinds this test
        // reads.
        line.layer().GetJournalKinds(kinds);
        EXPECT_EQ(kinds.size(), model.kinds.size());
        for (const devsim::SimJournal &journal : devsim::ModelJournals(personality.DeviceCode))
            devsim::InstallJournal(line.sim(), journal, 70, 2);
        for (std::uint32_t kind : model.kinds) {
            SCOPED_TRACE("kind " + std::to_string(kind));
            ASSERT_TRUE(line.ReadJournal(kind));
            ASSERT_EQ(line.device().GetJournalRecordCount(kind), 70u);
            const devsim::SimJournal *journal = nullptr;
            for (const devsim::SimJournal &j : devsim::ModelJournals(personality.DeviceCode))
                if (j.Kind == kind)
                    journal = &j;
            ASSERT_NE(journal, nullptr);
            for (std::uint32_t r : {0u, 33u, 69u}) {
                Bytes record;
                ASSERT_TRUE(line.device().GetJournalRecord(kind, r, record));
                EXPECT_EQ(record, devsim::JournalRecord(*journal, r)) << "record " << r;
            }
            std::string name;
            EXPECT_TRUE(line.layer().GetJournalName(kind, 0, name));
            EXPECT_FALSE(name.empty());
            // Info rows are capacity 100, the record size, the 70 records held, the wrapped state
            // (not wrapped) and the clearing rule that access code 2 maps to, clearing with a
            // password.
            const std::vector<std::string> info = {"100", std::to_string(journal->RecordSize), "70", "Нет",
                                                   "Очистка с паролем"};
            for (int row = 0; row < 5; ++row) {
                std::string value;
                EXPECT_TRUE(line.layer().GetJournalInfoValue(kind, 0, row, value));
                EXPECT_EQ(value, info[static_cast<std::size_t>(row)]) << "row " << row;
            }
        }
        for (const Expected &cell : *model.cells)
            EXPECT_EQ(Cell(line.layer(), cell.kind, cell.column, cell.record), cell.text)
                << "kind " << cell.kind << " column " << cell.column << " record " << cell.record;
    }
    // Counts personalities, not map entries.
    EXPECT_EQ(modelsRead, 9) << "five RV7702-AM firmware ranges, TP90, RV7702-C, KX4107, KX4109";
}

TEST_F(JournalFilesTest, TextsOfColumnsHeaderRowsAndCodes)
{
    JournalLine meter(18, 12);
    zvkTApplicationLayer &layer = meter.layer();
    std::string text;
    ASSERT_TRUE(layer.GetJournalColumnCaption(kEvents, 0, 0, text));
    // Captions come padded with spaces to a fixed width per column, 30 spaces after this one.
    EXPECT_EQ(text, "Код события" + std::string(30, ' '));
    ASSERT_TRUE(layer.GetJournalColumnCaption(kInputChanges, 0, 1, text));
    EXPECT_EQ(text, "Время изменения" + std::string(57, ' '));
    EXPECT_EQ(layer.GetJournalColumnCount(kEvents, 0), 6);
    EXPECT_EQ(layer.GetJournalColumnCount(kFlashAccess, 0), 2);
    // Kind 13 has no columns.
    EXPECT_EQ(layer.GetJournalColumnCount(13, 0), 0);

    // A column past the end of a known kind leaves the text as it was, while an unknown kind
    // clears it.
    text = "kept";
    EXPECT_FALSE(layer.GetJournalColumnCaption(kEvents, 0, 6, text));
    EXPECT_FALSE(layer.GetJournalColumnCaption(kPowerOnOff, 0, 2, text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(layer.GetJournalColumnCaption(13, 0, 0, text));
    EXPECT_EQ(text, "");

    ASSERT_TRUE(layer.GetJournalInfoCaption(kEvents, 0, 3, text));
    EXPECT_EQ(text, " Заполнен ");
    ASSERT_TRUE(layer.GetJournalInfoCaption(kEvents, 0, 4, text));
    EXPECT_EQ(text, "Код доступа" + std::string(12, ' '));
    // Info rows run 0 to 4, so row 5 is refused; values need a queued request, and none has been
    // queued on this layer yet.
    EXPECT_FALSE(layer.GetJournalInfoCaption(kEvents, 0, 5, text));
    EXPECT_FALSE(layer.GetJournalInfoValue(kEvents, 0, 0, text)) << "never queued";

    for (auto [code, expected] : std::vector<std::pair<std::uint32_t, std::string>>{
             {16, "Сработала уставка 16"}, {17, "Неизвестная ситуация"}, {130, "Сработал ТУ и ТС"}}) {
        // Codes 16 and 130 have their own texts, while 17 falls back to the unknown text.
        layer.GetEventCodeText(code, text);
        EXPECT_EQ(text, expected);
    }

    // A wrapped journal shows its capacity as available, and its state.
    const devsim::SimJournal flash{5, 6, 10};
    // Three records with access code 0, then a header of capacity 3, 9 written and wrapped: the
    // read keeps the 3 held records, row 3 shows yes and row 4 shows clearing forbidden; column 2
    // is out of range for this two-column journal.
    devsim::InstallJournal(meter.sim(), flash, 3, 0);
    devsim::SetJournalHeader(meter.sim(), 6, {.Capacity = 3, .Wrapped = true, .RecordSize = 10,
                                              .RecordsWritten = 9, .AccessCode = 0});
    ASSERT_TRUE(meter.ReadJournal(kFlashAccess));
    EXPECT_EQ(meter.device().GetJournalRecordCount(kFlashAccess), 3u);
    ASSERT_TRUE(layer.GetJournalInfoValue(kFlashAccess, 0, 3, text));
    EXPECT_EQ(text, "Да");
    ASSERT_TRUE(layer.GetJournalInfoValue(kFlashAccess, 0, 4, text));
    EXPECT_EQ(text, "Очистка запрещена");
    EXPECT_FALSE(layer.GetJournalCellText(kFlashAccess, 0, 2, 0, text));
}

// The function-20 frames the program writes, as tshark's Modbus RTU
// dissector reads them.
TEST_F(JournalFilesTest, TsharkDecodesTheFileRecordFrames)
{
    const char *const tshark = "/usr/bin/tshark";
    const char *const text2pcap = "/usr/bin/text2pcap";
    // The tool paths are fixed; the test is skipped rather than failed when either one is missing.
    if (!std::filesystem::exists(tshark) || !std::filesystem::exists(text2pcap))
        SKIP_FOR_MISSING("tshark or text2pcap is not installed (package tshark)");

    JournalLine meter(5);
    devsim::InstallJournal(meter.sim(), kMeterEvents, 40);
    // Clears the frames the line has recorded so only the four frames of this read are captured.
    meter.line().ClearReceived();
    ASSERT_TRUE(meter.ReadJournal(kEvents));
    const auto frames = meter.line().ReceivedFrames();
    ASSERT_EQ(frames.size(), 4u);

    const std::string dir = settings.Directory();
    {
        // text2pcap input: each frame is an offset 0000 followed by its bytes in hex, and a blank
        // line ends the packet.
        std::ofstream out(dir + "/frames.txt");
        for (const auto &frame : frames) {
            EXPECT_TRUE(frame.CrcValid);
            out << "0000";
            for (std::uint8_t byte : frame.Frame) {
                char hex[4];
                std::snprintf(hex, sizeof hex, " %02x", byte);
                out << hex;
            }
            out << "\n\n";
        }
    }
    // Serial frames travel in TCP segments of an invented connection that
    // the dissector is told to read as Modbus RTU.
    const std::string pcap = dir + "/frames.pcap";
    // -T wraps each packet in TCP from port 40000 to port 5020, and -q keeps text2pcap quiet.
    const std::string wrap = std::string(text2pcap) + " -q -T 40000,5020 '" + dir + "/frames.txt' '" + pcap + "'";
    ASSERT_EQ(std::system(wrap.c_str()), 0);
    // -d decodes that port as Modbus RTU, the option names it as the device's port, and -V prints
    // every field so the counts below can find them.
    const std::string decode = std::string(tshark) + " -r '" + pcap + "' -d tcp.port==5020,mbrtu -o mbrtu.tcp.port:5020 -V > '" + dir +
                               "/decoded.txt' 2>/dev/null";
    ASSERT_EQ(std::system(decode.c_str()), 0);
    std::ifstream in(dir + "/decoded.txt");
    std::stringstream decoded;
    decoded << in.rdbuf();
    const std::string text = decoded.str();
    auto count = [&text](const std::string &what) {
        std::size_t n = 0;
        // Counts every occurrence, overlapping ones included, since the search resumes one
        // character after each hit.
        for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("Read File Record (20)"), frames.size()) << text;
    EXPECT_EQ(count("Malformed"), 0u) << text;
    EXPECT_EQ(count("Expert Info (Error"), 0u) << text;
    // Port 5020 is the device's side: each frame reads as a request with its sub-request.
    EXPECT_EQ(count("Reference Type: 6"), frames.size()) << text;
    // The newline keeps a count of 5 from matching longer numbers that start with 5: one header
    // read of 5 registers, then 120, 120 and 80 for the records.
    EXPECT_EQ(count("Word Count: 5\n"), 1u) << text;
    EXPECT_EQ(count("Word Count: 120\n"), 2u) << text;
    EXPECT_EQ(count("Word Count: 80\n"), 1u) << text;
}

TEST_F(JournalFilesTest, ClearingFollowsTheJournalsAccessCode)
{
    struct Case
    {
        const char *name;
        std::uint16_t accessCode;
        DevicePassword password;
        bool canClear, needsPassword;
        std::vector<Bytes> pdus; // after the header read
    };
    // Single-register writes at 0x8010 and 0x8026; only their presence and order are checked.
    const Bytes accessMode{6, 0x80, 0x10, 0x00, 0x05};
    const Bytes clearEvents{6, 0x80, 0x26, 0x00, 0x02};
    // The simulator's password 123456 (0x0001E240), low register first.
    const Bytes password{16, 0x7F, 0xD2, 0x00, 0x02, 4, 0xE2, 0x40, 0x00, 0x01};
    // Access code 0 forbids clearing, 1 clears without a password, and 2 needs the password write
    // between the mode write and the clear.
    const std::vector<Case> cases = {
        {"forbidden", 0, std::nullopt, false, false, {}},
        {"without password", 1, 1234u, true, false, {accessMode, clearEvents}},
        {"with password", 2, devsim::kDefaultPassword, true, true, {accessMode, password, clearEvents}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        JournalLine meter(5);
        meter.sim().SetClearNeedsPassword(c.needsPassword);
        devsim::InstallJournal(meter.sim(), kMeterEvents, 12, c.accessCode);
        zvkTApplicationLayer &layer = meter.layer();
        EXPECT_EQ(layer.CanClearJournal(kEvents), c.canClear);
        EXPECT_EQ(layer.JournalClearNeedsPassword(kEvents), c.needsPassword);
        // Both checks above run off a single header read.
        EXPECT_EQ(meter.Take(), (std::vector<Bytes>{FileRead(1, 0, 5)})) << "the header is read once";
        if (!c.canClear)
            continue;
        // Kind 13 has no journal file, so the clear fails before anything is sent.
        EXPECT_FALSE(layer.ClearJournal(13, c.password)) << "a kind without a journal file";
        EXPECT_TRUE(meter.Take().empty()) << "nothing is sent for it";
        ASSERT_TRUE(layer.ClearJournal(kEvents, c.password));
        EXPECT_EQ(meter.Take(), c.pdus);

        // The device's journal is empty now, as a fresh read shows.
        JournalLine again(5);
        // Copying the simulator's header and record files into a new line reads the cleared
        // journal back through a layer that has no header from before the clear.
        again.sim().SetFileBytes(1, 5, meter.sim().FileBytes(1));
        again.sim().SetFileBytes(2, 8, meter.sim().FileBytes(2));
        ASSERT_TRUE(again.device().AddJournalRequest(kEvents, 0));
        EXPECT_EQ(again.layer().GetJournalRecordSize(kEvents), 16u);
        EXPECT_EQ(again.layer().GetFileRequest(again.layer().FindFileRequest(kEvents))->RecordsAvailable, 0u);
    }
}

TEST_F(JournalFilesTest, AHeaderChecksumErrorLeavesNoRequestBehind)
{
    JournalLine meter(5);
    devsim::SetJournalHeader(meter.sim(), 2, {.RecordSize = 16, .RecordsWritten = 4, .ValidChecksum = false});
    // A failed header leaves no request behind, so the next read, after a valid journal is
    // installed, reads the header again instead of reusing the bad one.
    EXPECT_FALSE(meter.device().AddJournalRequest(kEvents, 0));
    EXPECT_EQ(meter.layer().FindFileRequest(kEvents), -1);
    devsim::InstallJournal(meter.sim(), kMeterEvents, 4);
    ASSERT_TRUE(meter.ReadJournal(kEvents)) << "the header is read again";
    EXPECT_EQ(meter.device().GetJournalRecordCount(kEvents), 4u);
}

namespace {

// A layer whose file service is a fixed header, as a layer of another
// transport supplies it: the queuing rules are the application layer's own.
class SuppliedHeaderLayer : public zvkTApplicationLayer
{
public:
    explicit SuppliedHeaderLayer(JournalHeaderBytes header) : header_(header)
    {
        // Attaches a Modbus protocol so the test can read the last error code from it.
        AttachProtocol(new zvkTModbusProtocol());
    }
    // Every kind maps to file 2, and the header bytes come from the constructor, never from a
    // device.
    std::uint64_t GetJournalFileNumber(std::uint64_t) const override { return 2; }
    bool ReadJournalHeaderBytes(std::uint64_t, JournalHeaderBytes &header) override
    {
        header = header_;
        return true;
    }

private:
    JournalHeaderBytes header_;
};

} // namespace

// A record struct whose types have no size yet (a catalogue not bound) has
// no size to hold the header's against: refused, never guessed.
TEST(JournalQueuing, RecordStructsWithoutSizesAreRefused)
{
    struct Case
    {
        const char *name;
        std::uint64_t timeBits;
        bool queued;
        std::uint32_t error;
    };
    const std::vector<Case> cases = {
        {"sized", 56, true, 0},
        {"time type without a size", 0, false, ErrorFileRecordSize},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Capacity 10, not wrapped, record size 10, 4 written, access code 1.
        SuppliedHeaderLayer layer(MakeJournalHeader(10, false, 10, 4, 1));
        // Elements of 8, 56, 8 and 8 bits add up to 80 bits, the 10 bytes the header states; with
        // 0 time bits the struct has no size, and the request is refused with the record size
        // error.
        Layout()
            .Journal(kFlashAccess)
            .Element(5067, 8)
            .Element(5057, c.timeBits)
            .Element(104, 8)
            .Element(3001, 8)
            .LoadInto(layer);
        EXPECT_EQ(layer.AddJournalRequest(kFlashAccess, 0), c.queued);
        EXPECT_EQ(layer.GetProtocol()->LastErrorCode(), c.error);
    }
}
