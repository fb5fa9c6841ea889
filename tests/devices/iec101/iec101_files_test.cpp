#include "common/error_ids.h"
#include "devices/iec101_simulated_device.h"
#include "devsim/iec101_device_services.h"

#include <gtest/gtest.h>

// IEC 60870-5-101 file transfer of the layer against a simulated meter that
// keeps its journals as files: the directory, the journal header from the
// first segment, whole files and deletion.

using Bytes = std::vector<std::uint8_t>;
using devsim::Iec101Secondary;

namespace {

class Iec101FilesTest : public TempSettingsTest
{
};

// A simulated RV7702-AM with its journal files (kinds 4, 14, 16).
struct FileDevice : IecDevice
{
    FileDevice() : IecDevice(5) { services = devsim::InstallIec101Services(*secondary, 5); }

    std::vector<std::uint16_t> Names(const std::vector<TFileInfo101> &entries) const
    {
        std::vector<std::uint16_t> names;
        for (const TFileInfo101 &entry : entries)
            names.push_back(entry.NameOfFile());
        return names;
    }

    std::shared_ptr<devsim::Iec101DeviceServices> services;
};

// A directory ASDU with the raw value bytes after the address of object 0.
Bytes DirectoryAsdu(std::uint8_t vsq, const Bytes &values)
{
    Bytes asdu{126, vsq, 5, 5, 0, 0, 0};
    asdu.insert(asdu.end(), values.begin(), values.end());
    return asdu;
}

Bytes Entry(std::uint16_t name, std::uint32_t length, std::uint8_t status)
{
    return {static_cast<std::uint8_t>(name), static_cast<std::uint8_t>(name >> 8), static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length >> 16), status,
            0, 0, 0, 0, 1, 1, 26};
}

} // namespace

TEST_F(Iec101FilesTest, DirectoryInTwoRepliesKeepsBothBatchesInOrder)
{
    FileDevice device;
    device.services->Files.SetEntriesPerReply(2);
    std::vector<TFileInfo101> entries;
    ASSERT_TRUE(device.layer->ReadFileDirectory(entries));
    EXPECT_EQ(device.Names(entries), (std::vector<std::uint16_t>{4, 14, 16}));
    EXPECT_EQ(device.services->Files.DirectoryCalls(), 2u);
    EXPECT_FALSE(entries[1].IsLastFile());
    EXPECT_TRUE(entries[2].IsLastFile());
    EXPECT_EQ(entries[0].LengthOfFile(), 50u * 15u);
    // The directory call: F_SC_NA_1, cause 5, name 0, section 0, SCQ 0.
    const Bytes call = device.secondary->ReceivedAsdus().front();
    EXPECT_EQ(call, (Bytes{122, 1, 5, 5, 0, 0, 0, 0, 0, 0, 0}));
}

TEST_F(Iec101FilesTest, DirectoryRepliesThatCannotEndFail)
{
    struct Case
    {
        const char *Name;
        Bytes Reply;
        bool Result;
        std::size_t Entries;
    };
    Bytes twoAndAByte = Entry(4, 1200, 0);
    const Bytes last = Entry(14, 640, 0x20);
    twoAndAByte.insert(twoAndAByte.end(), last.begin(), last.end());
    twoAndAByte.push_back(0xEE);
    const Case cases[] = {
        {"27 bytes give two entries", DirectoryAsdu(0x82, twoAndAByte), true, 2},
        {"a reply without an entry", DirectoryAsdu(0x80, {}), false, 0},
        {"never the last file", DirectoryAsdu(0x81, Entry(4, 1200, 0)), false, kIec101MaxDirectoryReplies},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        IecDevice device(5);
        device.secondary->SetAsduHandler([reply = c.Reply](const Bytes &asdu, Iec101Secondary &s) {
            if (asdu[0] == 122)
                s.PushClass2(reply);
        });
        std::vector<TFileInfo101> entries;
        EXPECT_EQ(device.layer->ReadFileDirectory(entries), c.Result);
        EXPECT_EQ(entries.size(), c.Entries);
    }
}

TEST_F(Iec101FilesTest, HeaderFromTheDirectoryAndTheFirstSegment)
{
    FileDevice device;
    devsim::Iec101SimFile file = devsim::MakeIec101JournalFile({.Kind = 7, .RecordSize = 24, .Records = 50});
    device.services->Files.AddFile(file);
    TIec101FileHeader header;
    ASSERT_TRUE(device.layer->ReadFileHeader(7, header));
    EXPECT_EQ(header.RecordSize, 24u);
    EXPECT_EQ(header.Capacity, 50u); // 1200 / 24
    EXPECT_EQ(header.RecordsAvailable, 50u);
    EXPECT_EQ(header.RecordsWritten, 0u);
    EXPECT_EQ(header.AccessCode, 1u);
    EXPECT_EQ(header.FileTime.wYear, 2026);
    EXPECT_EQ(header.FileTime.wMonth, 12);
    EXPECT_EQ(header.FileTime.wDay, 12);
    EXPECT_EQ(header.FileTime.wHour, 10);

    // A name the directory lacks has no header.
    EXPECT_FALSE(device.layer->ReadFileHeader(99, header));
    TFileInfo101 entry;
    EXPECT_FALSE(device.layer->GetDirectoryEntry(99, entry));
    ASSERT_TRUE(device.layer->GetDirectoryEntry(14, entry));
    EXPECT_EQ(entry.LengthOfFile(), 40u * 15u);
}

TEST_F(Iec101FilesTest, LastSegmentInPlaceOfTheFirstGivesAnEmptyJournal)
{
    FileDevice device;
    auto services = device.services;
    device.secondary->SetAsduHandler([services](const Bytes &asdu, Iec101Secondary &s) {
        if (asdu[0] == 122 && asdu[10] == 6) // request section
            s.PushClass2({123, 1, 13, 5, 0, 0, 0, asdu[7], asdu[8], 1, 3, 0});
        else
            services->Handle(asdu, s);
    });
    std::int32_t length = -1;
    EXPECT_FALSE(device.layer->CallSection(4, length));
    EXPECT_EQ(length, 0);
    TIec101FileHeader header;
    ASSERT_TRUE(device.layer->ReadFileHeader(4, header));
    EXPECT_EQ(header.RecordSize, 0u);
    EXPECT_EQ(header.Capacity, 0u);
    EXPECT_EQ(header.RecordsAvailable, 0u);
}

// Only a last segment in place of the first says a file is empty; a
// refusal, an answer of another kind or one cut short says nothing of the
// records, so the header is not read and the error tells why: a refusal is
// the negative acknowledgement, a reply too short for its qualifier a size
// fault.
TEST_F(Iec101FilesTest, AFirstSectionRefusedOrAnsweredAmissFailsTheHeader)
{
    struct Case
    {
        const char *Name;
        std::uint8_t Qualifier; // of the request answered
        Bytes Answer;           // after the name of file
        std::uint32_t Error;
    };
    const Case cases[] = {
        {"the select refused", 1, {0x58, 0x02, 0, 0x80}, ErrorSendNack},
        {"the section refused", 2, {1, 0x58, 0x02, 0, 0x80}, ErrorSendNack},
        {"a file-ready answer to the section's call", 6, {0x58, 0x02, 0, 0}, ErrorReplyFunction},
        {"the select answered without its qualifier", 1, {0x58, 0x02, 0}, ErrorDataSizeMismatch},
        {"the section answered without its qualifier", 2, {1, 0x58, 0x02, 0}, ErrorDataSizeMismatch},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        FileDevice device;
        auto services = device.services;
        device.secondary->SetAsduHandler([services, c](const Bytes &asdu, Iec101Secondary &s) {
            if (asdu[0] != 122 || asdu[10] != c.Qualifier || asdu[7] != 14) {
                services->Handle(asdu, s);
                return;
            }
            // File ready answers the select and stands in for the others.
            Bytes answer{static_cast<std::uint8_t>(c.Qualifier == 2 ? 121 : 120), 1, 13, 5, 0, 0, 0, 14, 0};
            answer.insert(answer.end(), c.Answer.begin(), c.Answer.end());
            s.PushClass2(answer);
        });
        TIec101FileHeader header;
        EXPECT_FALSE(device.layer->ReadFileHeader(14, header));
        EXPECT_EQ(device.layer->GetProtocol()->LastErrorCode(), c.Error);
        EXPECT_EQ(device.layer->ReadJournalHeader(14, nullptr), -1);
        EXPECT_EQ(device.layer->GetFileRequestCount(), 0u) << "no header kept for a later read";
    }
}

TEST_F(Iec101FilesTest, WholeFileIsReadSegmentBySegmentAndAcknowledged)
{
    FileDevice device;
    std::vector<std::uint8_t> bytes{0xAA};
    ASSERT_TRUE(device.layer->ReadWholeFile(14, bytes));
    Bytes expected{0xAA};
    const Bytes data = device.services->Files.File(14)->Data;
    expected.insert(expected.end(), data.begin(), data.end());
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(device.services->Files.SectionAcknowledgements(), 1u);
    EXPECT_EQ(device.services->Files.FileAcknowledgements(), 1u);

    // One select, one request of the file, a request of the section per
    // segment and one more for the last segment, then both acknowledgements.
    std::size_t segmentRequests = 0;
    for (const Bytes &asdu : device.secondary->ReceivedAsdus())
        if (asdu[0] == 122 && asdu[10] == 6)
            ++segmentRequests;
    EXPECT_EQ(segmentRequests, 40u + 1u);
}

TEST_F(Iec101FilesTest, FailedFileReadsLeaveTheBytesAlone)
{
    {
        SCOPED_TRACE("no such file");
        FileDevice device;
        Bytes bytes{1, 2};
        EXPECT_FALSE(device.layer->ReadWholeFile(99, bytes));
        EXPECT_EQ(bytes, (Bytes{1, 2}));
    }
    {
        SCOPED_TRACE("the device falls silent in the middle");
        FileDevice device;
        auto services = device.services;
        int segments = 0;
        device.secondary->SetAsduHandler([services, &segments](const Bytes &asdu, Iec101Secondary &s) {
            services->Handle(asdu, s);
            if (asdu[0] == 122 && asdu[10] == 6 && ++segments == 5)
                s.InjectFault({.Kind = devsim::Iec101FaultKind::Silence});
        });
        Bytes bytes;
        EXPECT_FALSE(device.layer->ReadWholeFile(4, bytes));
        EXPECT_TRUE(bytes.empty());
    }
    {
        SCOPED_TRACE("more bytes than the file length announced");
        FileDevice device;
        auto services = device.services;
        device.secondary->SetAsduHandler([services](const Bytes &asdu, Iec101Secondary &s) {
            if (asdu[0] == 122 && asdu[10] == 6) // the same segment for ever
                s.PushClass2({125, 1, 13, 5, 0, 0, 0, asdu[7], asdu[8], 1, 2, 0x11, 0x22});
            else
                services->Handle(asdu, s);
        });
        Bytes bytes;
        EXPECT_FALSE(device.layer->ReadWholeFile(16, bytes));
        EXPECT_TRUE(bytes.empty());
    }
}

TEST_F(Iec101FilesTest, DeleteIsTrueOnlyOnAPositiveConfirmation)
{
    FileDevice device;
    device.services->Files.SetRefuseDelete(true);
    EXPECT_FALSE(device.layer->ClearJournal(4, std::nullopt)); // FRQ 0x80
    EXPECT_TRUE(device.services->Files.File(4).has_value());
    const Bytes request = device.secondary->ReceivedAsdus().back();
    EXPECT_EQ(request, (Bytes{122, 1, 13, 5, 0, 0, 0, 4, 0, 1, 4}));

    device.services->Files.SetRefuseDelete(false);
    EXPECT_TRUE(device.layer->ClearJournal(4, std::nullopt));
    EXPECT_FALSE(device.services->Files.File(4).has_value());
    EXPECT_FALSE(device.layer->ClearJournal(4, std::nullopt)); // gone
    EXPECT_FALSE(device.layer->ClearJournal(0x10000, std::nullopt));
}

TEST_F(Iec101FilesTest, FileReadInsideTheCallersPortLockKeepsIt)
{
    FileDevice device;
    ASSERT_TRUE(device.layer->LockPort(50));
    Bytes bytes;
    EXPECT_TRUE(device.layer->ReadWholeFile(16, bytes));
    EXPECT_EQ(bytes.size(), 12u * 8u);
    EXPECT_TRUE(device.layer->GetProtocol()->IsPortLocked());
    // Parameters are written under the same lock.
    EXPECT_TRUE(device.layer->SetPeriodicInterval(30));
    EXPECT_TRUE(device.layer->GetProtocol()->IsPortLocked());
    EXPECT_TRUE(device.layer->UnlockPort());
    // Without a lock of the caller's the read takes and gives back its own.
    bytes.clear();
    EXPECT_TRUE(device.layer->ReadWholeFile(16, bytes));
    EXPECT_FALSE(device.layer->GetProtocol()->IsPortLocked());
}
