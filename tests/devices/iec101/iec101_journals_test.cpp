#include "common/error_ids.h"
#include "devices/iec101_simulated_device.h"
#include "devsim/iec101_device_services.h"
#include "devices/journals/profiles_config.h"
#include "devsim/journal_files.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Journals of meters reached over IEC 60870-5-101: each journal is a file
// read whole through the file transfer, then split, checked and decoded by
// the same journal machinery as a Modbus journal.

using Bytes = std::vector<std::uint8_t>;

namespace {

class Iec101JournalsTest : public TempSettingsTest
{
};

struct JournalDevice : IecDevice
{
    explicit JournalDevice(int code) : IecDevice(code)
    {
        EXPECT_TRUE(layer->CreateDeviceTypeCore());
        services = devsim::InstallIec101Services(*secondary, static_cast<std::uint8_t>(code));
    }

    bool ReadJournal(std::uint64_t kind) { return layer->AddJournalRequest(kind, 0) && layer->ExecuteRequests(); }

    // A read that starts anew, as the profile chart and the journal page do.
    bool ReadAnew(std::uint64_t kind)
    {
        layer->ClearFileRequests();
        return ReadJournal(kind);
    }

    // Profile records of Ia, Ua and Paa.
    void UseThreeProfileChannels()
    {
        TProfilesConfig config;
        config.TypeMask = 0x7;
        config.IntervalType = 0;
        layer->SetProfilesConfig(config);
    }

    std::uint32_t LastError() { return layer->GetProtocol()->LastErrorCode(); }

    // The journal's records are the device's file, its first and last
    // record included.
    bool HoldsTheDevicesRecords(std::uint64_t kind, std::uint16_t records)
    {
        const auto file = services->Files.File(static_cast<std::uint16_t>(kind));
        if (!file || records == 0 || layer->GetJournalRecordCount(kind) != records)
            return false;
        const auto size = static_cast<std::ptrdiff_t>(file->Data.size() / records);
        Bytes first;
        Bytes last;
        return layer->GetJournalRecord(kind, 0, first) && layer->GetJournalRecord(kind, records - 1u, last) &&
               first == Bytes(file->Data.begin(), file->Data.begin() + size) &&
               last == Bytes(file->Data.end() - size, file->Data.end());
    }

    std::shared_ptr<devsim::Iec101DeviceServices> services;
};

// The file service a request of the read asks for, from its ASDU.
std::string RequestName(const Bytes &asdu)
{
    if (asdu.size() < 11)
        return "request of type " + std::to_string(asdu.empty() ? 0 : asdu[0]);
    if (asdu[0] == 124)
        return asdu[10] == 3 ? "acknowledgement of the section" : "acknowledgement of the file";
    switch (asdu[10]) {
    case 0: return "directory call";
    case 1: return "select";
    case 2: return "request of the file";
    case 6: return "request of a section";
    default: return "request " + std::to_string(asdu[10]);
    }
}

// What the device sent for each frame it heard, in order: the confirmation
// of a request in user data (a variable frame) or the answer a poll of
// class 2 (a fixed frame) fetched for the last request.
std::vector<std::string> ReplyNames(const std::vector<Bytes> &frames)
{
    std::vector<std::string> names;
    std::string request = "nothing";
    for (const Bytes &frame : frames) {
        if (frame.size() > 8 && frame[0] == 0x68) {
            request = RequestName(Bytes(frame.begin() + 6, frame.end() - 2));
            names.push_back("confirmation of the " + request);
        } else {
            names.push_back("answer to the " + request);
        }
    }
    return names;
}

const devsim::SimJournal *ModelJournal(std::uint16_t code, std::uint16_t kind)
{
    for (const devsim::SimJournal &journal : devsim::ModelJournals(code))
        if (journal.Kind == kind)
            return &journal;
    return nullptr;
}

} // namespace

// The RV7702-AM over this link; the RV7702-C and the TP90 describe no
// journal records over it, so they list no journals to read.
TEST_F(Iec101JournalsTest, EveryJournalOfTheMeterIsReadCheckedAndShown)
{
    struct Cell
    {
        std::uint64_t kind;
        int column;
        std::uint32_t record;
        std::string text;
    };
    struct Model
    {
        int code;
        std::vector<Cell> cells;
    };
    const std::vector<Model> models = {
        {5,
         {{4, 0, 0, "Нет аварийной ситуации"},
          {4, 0, 1, "Сработала уставка 3"},
          {4, 1, 1, "05/3/2024   10:01:01.250"},
          {4, 0, 5, "Неизвестная ситуация"},
          {14, 0, 2, "05/3/2024   10:02:02.250"},
          {14, 1, 2, "05/3/2024   10:32:02.250"}}},
    };
    for (const Model &model : models) {
        SCOPED_TRACE("code " + std::to_string(model.code));
        JournalDevice device(model.code);
        std::vector<std::uint64_t> kinds;
        device.layer->GetJournalKinds(kinds);
        EXPECT_EQ(kinds, (std::vector<std::uint64_t>{4, 14, 16}));
        const auto files = devsim::Iec101ModelJournalFiles(static_cast<std::uint8_t>(model.code));
        ASSERT_FALSE(files.empty());
        for (const devsim::Iec101JournalFile &file : files) {
            SCOPED_TRACE("kind " + std::to_string(file.Kind));
            ASSERT_TRUE(device.ReadJournal(file.Kind))
                << "error " << device.LastError() << " described size "
                << device.layer->GetDescribedRecordSize(file.Kind, 0);
            ASSERT_EQ(device.layer->GetJournalRecordCount(file.Kind), file.Records);
            EXPECT_EQ(device.layer->GetJournalRecordSize(file.Kind), file.RecordSize);
            const devsim::SimJournal *journal = ModelJournal(static_cast<std::uint16_t>(model.code), file.Kind);
            ASSERT_NE(journal, nullptr);
            for (std::uint32_t r : {0u, file.Records / 2u, file.Records - 1u}) {
                Bytes record;
                ASSERT_TRUE(device.layer->GetJournalRecord(file.Kind, r, record));
                EXPECT_EQ(record, devsim::JournalFileTransferRecord(*journal, r)) << "record " << r;
            }
            Bytes past;
            EXPECT_FALSE(device.layer->GetJournalRecord(file.Kind, file.Records, past));
        }
        for (const Cell &cell : model.cells) {
            std::string text;
            EXPECT_TRUE(device.layer->GetJournalCellText(cell.kind, 0, cell.column, cell.record, text));
            EXPECT_EQ(text, cell.text) << "kind " << cell.kind << " column " << cell.column << " record "
                                       << cell.record;
        }
    }
}

TEST_F(Iec101JournalsTest, HeaderComesFromTheDirectoryAndTheFirstSegment)
{
    JournalDevice device(5);
    zvkTFileRequest header;
    ASSERT_NE(device.layer->ReadJournalHeader(14, &header), -1);
    EXPECT_EQ(header.RecordSize, 15u);
    EXPECT_EQ(header.Capacity, 40u);
    EXPECT_EQ(header.RecordsAvailable, 40u);
    EXPECT_EQ(header.RecordsWritten, 0u);
    EXPECT_EQ(header.AccessCode, 1u);
    EXPECT_EQ(header.FileTime.wYear, 2026);
    EXPECT_EQ(header.FileTime.wDay, 12);
    EXPECT_EQ(device.layer->ReadJournalHeader(77, nullptr), -1) << "no such file";
    EXPECT_EQ(device.layer->GetFileRequestCount(), 1u);
}

TEST_F(Iec101JournalsTest, ABrokenRecordChecksumFailsTheReadWithError36)
{
    JournalDevice device(5);
    devsim::Iec101SimFile file = *device.services->Files.File(4);
    file.Data[3 * 15 + 2] ^= 0x01;
    ASSERT_TRUE(device.layer->ClearJournal(4, {}));
    device.services->Files.AddFile(file);
    EXPECT_FALSE(device.ReadJournal(4));
    EXPECT_EQ(device.LastError(), static_cast<std::uint32_t>(ErrorFileRecordChecksum));
}

TEST_F(Iec101JournalsTest, TwoJournalsQueuedTogetherAreBothReadWithoutMixing)
{
    JournalDevice device(5);
    ASSERT_TRUE(device.layer->AddJournalRequest(4, 0));
    ASSERT_TRUE(device.layer->AddJournalRequest(14, 0));
    ASSERT_TRUE(device.layer->ExecuteRequests());
    EXPECT_EQ(device.layer->GetJournalRecordCount(4), 50u);
    EXPECT_EQ(device.layer->GetJournalRecordCount(14), 40u);
    Bytes record;
    ASSERT_TRUE(device.layer->GetJournalRecord(14, 7, record));
    EXPECT_EQ(record, devsim::JournalFileTransferRecord(*ModelJournal(5, 14), 7));
    // Nothing but the link's own frames went out: every ASDU the device got
    // is a file service.
    for (const Bytes &asdu : device.secondary->ReceivedAsdus())
        EXPECT_TRUE(asdu[0] >= 120 && asdu[0] <= 127) << "type " << int(asdu[0]);
}


// Profile records of eight bytes: Ia, Ua and Paa (two bytes each), the
// incompleteness byte and the checksum; record r holds r, r + 1, ... r + 6.
TEST_F(Iec101JournalsTest, ProfileRecordsAreDecodedWithTheLayersConfiguration)
{
    JournalDevice device(5);
    auto &layer = *device.layer;
    std::string text = "kept";
    double value = -1.0;
    EXPECT_FALSE(layer.GetProfileValueText(3, 0, text)) << "the journal was never read";

    TProfilesConfig config;
    config.TypeMask = 0x7;
    config.IntervalType = 0;
    layer.SetProfilesConfig(config);
    ASSERT_TRUE(device.ReadJournal(16)) << "error " << device.LastError();
    ASSERT_EQ(layer.GetJournalRecordCount(16), 12u);

    struct Field
    {
        int field;
        std::string text;
    };
    for (const Field &f : std::vector<Field>{
             {0, "1.027"},               // Ia: 0x0403 thousandths
             {1, "154.1"},               // Ua: 0x0605 tenths
             {2, "205.5"},               // Paa: 0x0807 tenths, signed
             {3, " 0x9 (0b00001001) "}}) // incompleteness byte
    {
        ASSERT_TRUE(layer.GetProfileValueText(3, f.field, text)) << f.field;
        EXPECT_EQ(text, f.text) << f.field;
    }
    ASSERT_TRUE(layer.GetProfileValue(3, 1, value));
    EXPECT_DOUBLE_EQ(value, 154.1);
    value = -1.0;
    EXPECT_FALSE(layer.GetProfileValue(3, 3, value)) << "the incompleteness byte has no number: no point to draw";
    EXPECT_EQ(value, -1.0);

    // The journal machinery shows the same texts.
    EXPECT_EQ(layer.GetJournalColumnCount(16, 0), layer.GetProfileColumnCount());
    std::string cell;
    ASSERT_TRUE(layer.GetJournalCellText(16, 0, 1, 11, cell));
    EXPECT_EQ(cell, "359.7"); // 0x0E0D

    // Past the last field or the last record: false, output untouched.
    text = "kept";
    EXPECT_FALSE(layer.GetProfileValueText(3, 4, text));
    EXPECT_FALSE(layer.GetProfileValueText(12, 0, text));
    EXPECT_FALSE(layer.GetProfileValue(3, 4, value));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(value, -1.0);
}

// A confirmation of user data lost on the line leaves the device's answer to
// that request queued: the read it belonged to fails, and every later read
// must pass that answer over and take its own, not stay one answer behind.
// Each read starts anew, as the profile chart and the journal page do.
TEST_F(Iec101JournalsTest, AnAnswerLeftBehindByALostConfirmationIsPassedOver)
{
    // The confirmations of one journal read, counted from 0: for the header
    // the directory call (0), select (1), request of the file (2) and of the
    // first section (3); for the records select (4), request of the file (5),
    // a request per segment and one more for the last segment, then the
    // acknowledgements of the section and of the file.
    constexpr int kFirstSegment = 6;
    struct Case
    {
        const char *Name;
        std::uint64_t Kind;
        std::uint16_t Records;
        int Lost;
    };
    const Case cases[] = {
        {"profiles: directory call", 16, 12, 0},
        {"profiles: select for the header", 16, 12, 1},
        {"profiles: fourth segment", 16, 12, kFirstSegment + 3},
        {"profiles: acknowledgement of the file", 16, 12, kFirstSegment + 12 + 2},
        {"journal 14: request of the file for the records", 14, 40, 5},
        {"journal 14: last segment", 14, 40, kFirstSegment + 40},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        JournalDevice device(5);
        device.UseThreeProfileChannels();
        auto read = [&] { return device.ReadAnew(c.Kind); };
        device.secondary->InjectFault(
            {.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .After = c.Lost, .ConfirmationsOnly = true});
        EXPECT_FALSE(read() && device.layer->GetJournalRecordCount(c.Kind) == c.Records)
            << "the read that lost an exchange";
        for (int again = 1; again <= 2; ++again)
            EXPECT_TRUE(read() && device.HoldsTheDevicesRecords(c.Kind, c.Records))
                << "read " << again << ": error " << device.LastError();
        EXPECT_EQ(device.secondary->Class2Pending(), 0u) << "an answer is still waiting";
    }
}

// One reply of a journal read lost on the line, at every position in turn:
// the confirmation of a request (its answer then waits at the device) or
// the answer a poll fetched. The read either gives every record of the
// device's file or fails with the error of what went wrong; it never ends
// as done with records missing, and an empty journal is only one the
// device said was empty. Each journal holds three records of its own
// layout: the first, a middle and the last segment are the positions of
// the segment loop, more records would only repeat the middle one (and
// every lost reply costs the link's full wait for it).
TEST_F(Iec101JournalsTest, AReplyLostAnywhereInAReadFailsItOrItHoldsEveryRecord)
{
    constexpr std::uint16_t kRecords = 3;
    for (const std::uint16_t kind : {4, 14, 16}) {
        JournalDevice device(5);
        const devsim::SimJournal *layout = ModelJournal(5, kind);
        ASSERT_NE(layout, nullptr);
        device.services->Files.AddFile(devsim::MakeIec101JournalFile(
            {.Kind = kind,
             .RecordSize = static_cast<std::uint8_t>(devsim::JournalFileTransferRecord(*layout, 0).size()),
             .Records = kRecords,
             .DeviceCode = 5}));
        device.UseThreeProfileChannels();
        auto read = [&] { return device.ReadAnew(kind); };
        device.secondary->ClearReceived();
        ASSERT_TRUE(read() && device.HoldsTheDevicesRecords(kind, kRecords)) << "error " << device.LastError();
        const std::vector<std::string> replies = ReplyNames(device.secondary->ReceivedFrames());
        for (std::size_t lost = 0; lost < replies.size(); ++lost) {
            SCOPED_TRACE("journal " + std::to_string(kind) + ", reply " + std::to_string(lost) + " lost: " +
                         replies[lost]);
            device.secondary->ClearReceived();
            device.secondary->InjectFault(
                {.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .After = static_cast<int>(lost)});
            const bool done = read();
            device.secondary->ClearFaults();
            ASSERT_GT(device.secondary->ReceivedFrames().size(), lost) << "the read ended before the lost reply";
            if (done) {
                EXPECT_TRUE(device.HoldsTheDevicesRecords(kind, kRecords))
                    << "done with " << device.layer->GetJournalRecordCount(kind) << " records";
            } else {
                std::string text;
                EXPECT_TRUE(device.layer->GetProtocol()->GetErrorText(device.LastError(), 0, text) &&
                            text.rfind("Ошибка", 0) == 0)
                    << "failed with " << device.LastError() << " \"" << text << "\"";
            }
            // An answer left waiting by a lost confirmation is passed over by
            // the next read.
            if (device.secondary->Class2Pending() != 0) {
                ASSERT_TRUE(read() && device.HoldsTheDevicesRecords(kind, kRecords))
                    << "the read after it: error " << device.LastError();
            }
        }
    }
}
