/*
 * Drives the simulated IEC 60870-5-101 device with its services installed: it sends each ASDU as
 * user data and collects what the device then queues as class 2 data. The tests cover the file
 * directory and its last-file bit, and a file read section by section and segment by segment up to
 * its deletion. They also cover commands confirmed or refused, and the parameter store that
 * set-points share.
 */
#include "devsim/iec101_device_services.h"

#include <gtest/gtest.h>

using devsim::Bytes;
using devsim::Iec101Secondary;
namespace ft12 = devsim::ft12;

// The file services and commands of the simulated IEC 60870-5-101 device,
// ASDU in and ASDU out, without the program's code.

namespace {

constexpr std::uint8_t kClass2 = 0x7B;
constexpr std::uint8_t kUserData = 0x73;

struct ServedDevice
{
    // The services are installed on the secondary at address 5, the address every frame below
    // uses; the returned handle reaches its Files, Commands and Parameters.
    ServedDevice() { services = devsim::InstallIec101Services(secondary, 5); }

    // Sends the ASDU as user data and gives the class 2 answers it left.
    std::vector<Bytes> Exchange(const Bytes &asdu)
    {
        secondary.Process(ft12::VariableFrame(kUserData, 5, asdu));
        std::vector<Bytes> answers;
        // Polls while class 2 data wait; a reply shorter than 8 bytes carries no ASDU and ends the
        // loop.
        while (secondary.Class2Pending() > 0) {
            const Bytes frame = secondary.Process(ft12::FixedFrame(kClass2, 5)).value_or(Bytes{});
            if (frame.size() < 8)
                break;
            // Strips the six-byte header 68 L L 68 C A, the checksum and the end byte, leaving the
            // bare ASDU.
            answers.emplace_back(frame.begin() + 6, frame.end() - 2);
        }
        return answers;
    }

    Iec101Secondary secondary{{.Address = 5}};
    std::shared_ptr<devsim::Iec101DeviceServices> services;
};

Bytes FileRequest(std::uint8_t cause, std::uint16_t file, std::uint8_t section, std::uint8_t qualifier)
{
    // Type 122, one object, the cause, common address 5 over two bytes, object address 0 over two,
    // then the file name low byte first, the section and the qualifier.
    return {122, 1, cause, 5, 0, 0, 0, static_cast<std::uint8_t>(file), static_cast<std::uint8_t>(file >> 8), section,
            qualifier};
}

} // namespace

TEST(Iec101DeviceServices, DirectoryCarriesTheLastFileBitOnItsLastEntry)
{
    ServedDevice device;
    // With two entries per reply the directory spreads over two requests: 0x82 marks a sequence of
    // two, 0x81 the one left; length bytes EE 02 00 are 750.
    device.services->Files.SetEntriesPerReply(2);
    const std::vector<Bytes> first = device.Exchange(FileRequest(5, 0, 0, 0));
    const std::vector<Bytes> second = device.Exchange(FileRequest(5, 0, 0, 0));
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // Two entries as a sequence behind object 0: name 4, 50 records of 15
    // bytes, no last-file bit; then name 16 with it.
    ASSERT_EQ(first[0].size(), 7u + 2 * 13u);
    EXPECT_EQ(Bytes(first[0].begin(), first[0].begin() + 13),
              (Bytes{126, 0x82, 5, 5, 0, 0, 0, 4, 0, 0xEE, 0x02, 0, 0}));
    // Byte 5 of each 13-byte entry is the status: 0 on the first reply's second entry, 0x20 on the
    // directory's final one.
    EXPECT_EQ(first[0][7 + 13 + 5], 0);
    ASSERT_EQ(second[0].size(), 7u + 13u);
    EXPECT_EQ(second[0][1], 0x81);
    EXPECT_EQ(second[0][7], 16);
    EXPECT_EQ(second[0][7 + 5], 0x20);
}

TEST(Iec101DeviceServices, FileIsSentInSegmentsThenLastSegmentAndAcknowledged)
{
    ServedDevice device;
    // Five bytes in segments of at most two give segments 1 2, 3 4 and 5, then the last-section
    // ASDU with checksum 1+2+3+4+5 = 15.
    device.services->Files.AddFile({.Name = 9, .Data = {1, 2, 3, 4, 5}, .SegmentLength = 2});
    // Qualifier 1 asks for the file and gets type 120 with length 5; qualifier 2 asks for its
    // section, type 121; qualifier 6 asks for each next segment.
    const std::vector<Bytes> ready = device.Exchange(FileRequest(13, 9, 1, 1));
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0], (Bytes{120, 1, 13, 5, 0, 0, 0, 9, 0, 5, 0, 0, 0}));
    const std::vector<Bytes> section = device.Exchange(FileRequest(13, 9, 1, 2));
    EXPECT_EQ(section.at(0), (Bytes{121, 1, 13, 5, 0, 0, 0, 9, 0, 1, 5, 0, 0, 0}));
    std::vector<Bytes> segments;
    for (int i = 0; i < 4; ++i)
        segments.push_back(device.Exchange(FileRequest(13, 9, 1, 6)).at(0));
    EXPECT_EQ(segments[0], (Bytes{125, 1, 13, 5, 0, 0, 0, 9, 0, 1, 2, 1, 2}));
    EXPECT_EQ(segments[2], (Bytes{125, 1, 13, 5, 0, 0, 0, 9, 0, 1, 1, 5}));
    // Last section, checksum 15.
    EXPECT_EQ(segments[3], (Bytes{123, 1, 13, 5, 0, 0, 0, 9, 0, 1, 3, 15}));
    // Acknowledging the section is answered by type 123; acknowledging the file is answered by the
    // same ASDU echoed back.
    const Bytes ackSection{124, 1, 13, 5, 0, 0, 0, 9, 0, 1, 3};
    EXPECT_EQ(device.Exchange(ackSection).at(0)[0], 123);
    const Bytes ackFile{124, 1, 13, 5, 0, 0, 0, 9, 0, 1, 1};
    EXPECT_EQ(device.Exchange(ackFile).at(0), ackFile);

    // Unknown files are refused, deleted ones are gone.
    EXPECT_EQ(device.Exchange(FileRequest(13, 77, 1, 1)).at(0).back(), 0x80);
    // Qualifier 4 on file 9 answers with a zero status byte and removes the file, while the
    // unknown file 77 gets 0x80.
    EXPECT_EQ(device.Exchange(FileRequest(13, 9, 1, 4)).at(0).back(), 0x00);
    EXPECT_FALSE(device.services->Files.File(9).has_value());
}

TEST(Iec101DeviceServices, CommandsAreConfirmedOrRefusedWithCause0x47)
{
    struct Case
    {
        const char *Name;
        Bytes Asdu;
        std::uint8_t Cause;
    };
    const Case cases[] = {
        {"select of output 0", {45, 1, 6, 5, 0, 0xC0, 0x12, 0x8D}, 7},
        {"execute of output 0 as selected", {45, 1, 6, 5, 0, 0xC0, 0x12, 0x0D}, 7},
        {"execute without a select", {45, 1, 6, 5, 0, 0xC0, 0x12, 0x0D}, 0x47},
        {"select of an object without an output", {45, 1, 6, 5, 0, 0x00, 0x13, 0x8D}, 0x47},
        {"double command select", {46, 1, 6, 5, 0, 0xF0, 0x12, 0x8E}, 7},
        {"double command execute of the other state", {46, 1, 6, 5, 0, 0xF0, 0x12, 0x0D}, 0x47},
        {"set-point select", {49, 1, 6, 5, 0, 0x03, 0x08, 30, 0, 0x80}, 7},
        {"set-point execute", {49, 1, 6, 5, 0, 0x03, 0x08, 30, 0, 0x00}, 7},
        {"aperture of a measured value", {111, 1, 6, 5, 0, 0x00, 0x12, 0xFB, 0xFF, 0}, 7},
        {"aperture of nothing", {111, 1, 6, 5, 0, 0x64, 0x00, 1, 0, 0}, 0x47},
        {"counter reset of group 1", {101, 1, 6, 5, 0, 0, 0, 0xC1}, 7},
        {"clock", {103, 1, 6, 5, 0, 0, 0, 0, 0, 30, 20, 12, 12, 26}, 7},
    };
    // All cases run on one device in order, so the second execute is refused once the first has
    // used the select; each answer is the ASDU with only its cause replaced.
    ServedDevice device;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        const std::vector<Bytes> answers = device.Exchange(c.Asdu);
        ASSERT_EQ(answers.size(), 1u);
        Bytes expected = c.Asdu;
        expected[2] = c.Cause;
        EXPECT_EQ(answers[0], expected);
    }
    // Object bytes travel low byte first: C0 12 is 4800, 03 08 is 2051 holding 30, and 00 12 is
    // 4608 holding FB FF, that is 0xFFFB.
    EXPECT_EQ(device.services->Commands.State(4800), 1);
    EXPECT_EQ(device.services->Commands.Word(2051), 30);
    EXPECT_EQ(device.services->Commands.Word(4608), 0xFFFB);
    EXPECT_EQ(device.services->Commands.CounterResets(1), 1u);
    EXPECT_EQ(device.services->Commands.Clock(), (Bytes{0, 0, 30, 20, 12, 12, 26}));
    // The written parameter and aperture are read back.
    const std::vector<Bytes> read = device.Exchange({102, 1, 5, 5, 0, 0x03, 0x08});
    EXPECT_EQ(read.at(0), (Bytes{11, 1, 5, 5, 0, 0x03, 0x08, 30, 0, 0}));
    EXPECT_EQ(device.Exchange({102, 1, 5, 5, 0, 0x00, 0x12}).at(0),
              (Bytes{111, 1, 5, 5, 0, 0x00, 0x12, 0xFB, 0xFF, 0}));
}

TEST(Iec101DeviceServices, SetPointsAndParameterSwitchesShareOneStore)
{
    // A set-point executed as a command lands in the device's parameter
    // store, whose switches hold for it: here the device switches protocol
    // at once and leaves its execute unanswered.
    ServedDevice device;
    // The select is answered and the execute is not, yet the value 1 reaches both the parameter
    // store and the command words, and 2050 is listed as written.
    device.services->Parameters.FallSilentAfterExecute(2050);
    ASSERT_EQ(device.Exchange({49, 1, 6, 5, 0, 0x02, 0x08, 1, 0, 0x80}).size(), 1u);
    EXPECT_TRUE(device.Exchange({49, 1, 6, 5, 0, 0x02, 0x08, 1, 0, 0x00}).empty());
    EXPECT_EQ(device.services->Parameters.Value(2050), (Bytes{1, 0}));
    EXPECT_EQ(device.services->Commands.Word(2050), 1);
    EXPECT_EQ(device.services->Parameters.Written(), (std::vector<std::uint16_t>{2050}));
}
