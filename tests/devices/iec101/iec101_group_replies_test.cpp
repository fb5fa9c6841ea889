#include "common/error_ids.h"
#include "description/description_table.h"
#include "devices/iec101_simulated_device.h"
#include "devsim/iec101_personalities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

// What an RV7702-AM on a pseudo-terminal may send that the simulator's own
// answers do not: a group's objects in another order or over more ASDUs,
// objects the type table cannot size, data without end. No value lands in
// another object's place, nothing unreadable passes for a value, and every
// poll loop ends with its reason recorded.

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using devsim::Iec101FaultKind;

namespace {

class Iec101GroupRepliesTest : public TempSettingsTest
{
};

constexpr std::uint16_t kFirstInstantAddress = 512;
constexpr std::uint16_t kInstantCount = 25;

std::vector<std::uint32_t> Errors(IecDevice &device)
{
    std::vector<std::uint32_t> codes;
    zvkTTagItem item;
    for (std::size_t i = 0; device.layer->GetProtocol()->GetTag(i, item); ++i)
        codes.push_back(item.Code);
    return codes;
}

bool Recorded(IecDevice &device, std::uint32_t id)
{
    const std::vector<std::uint32_t> errors = Errors(device);
    return std::find(errors.begin(), errors.end(), id) != errors.end();
}

// The value the table holds for the object at the address, as a word.
std::uint32_t ValueAt(IecDevice &device, std::uint16_t address)
{
    const std::optional<std::int32_t> type = device.layer->GetTypeOfDataIoa(address);
    EXPECT_TRUE(type.has_value()) << address;
    Bytes bytes;
    device.layer->GetDescriptionTable()->FindTypeAsBinary(bytes, type.value_or(-1), 0, 0);
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < bytes.size() && i < 4; ++i)
        value |= std::uint32_t{bytes[i]} << (8 * i);
    return value;
}

std::uint32_t OwnValue(std::uint16_t address)
{
    const Bytes bytes = devsim::Iec101ObjectValue(11, address);
    return bytes[0] | bytes[1] << 8;
}

// Queues every type of group 1 (instant values).
void QueueInstantValues(IecDevice &device)
{
    for (std::uint16_t i = 0; i < kInstantCount; ++i)
        ASSERT_TRUE(device.layer->AddDataType(*device.layer->GetTypeOfDataIoa(kFirstInstantAddress + i), 0));
}

} // namespace

TEST_F(Iec101GroupRepliesTest, InterrogatedObjectsLandAtTheirAddresses)
{
    struct Case
    {
        const char *Name;
        devsim::Iec101GroupShape Shape;
        // Replies that go out whole before one with a bad checksum; -1 none.
        int ChecksumAfter;
    };
    // The user data are confirmed, then the first poll brings the
    // activation confirmation: the third reply is the first of the data.
    const Case cases[] = {
        {"last to first", {.Reversed = true}, -1},
        {"over two ASDUs, last to first", {.Reversed = true, .Split = true}, -1},
        {"over two ASDUs, the first damaged and lost", {.Split = true}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        IecDevice device(5);
        device.secondary->SetGroupShape(c.Shape);
        if (c.ChecksumAfter >= 0)
            device.secondary->InjectFault({.Kind = Iec101FaultKind::BadChecksum, .Times = 1, .After = c.ChecksumAfter});
        QueueInstantValues(device);
        ASSERT_TRUE(device.layer->ExecuteRequests());
        int own = 0;
        for (std::uint16_t i = 0; i < kInstantCount; ++i) {
            const auto address = static_cast<std::uint16_t>(kFirstInstantAddress + i);
            const std::uint32_t value = ValueAt(device, address);
            // An object lost with its frame reads 0, never another's value.
            EXPECT_TRUE(value == OwnValue(address) || (c.ChecksumAfter >= 0 && value == 0)) << address;
            own += value == OwnValue(address) ? 1 : 0;
        }
        EXPECT_GE(own, kInstantCount / 2);
        if (c.ChecksumAfter >= 0) {
            EXPECT_TRUE(Recorded(device, ErrorCrc));
        }
    }
}

// Group replies that cannot be read whole fail the group with their reason
// and leave every value as it was: none is shown as 0 or shifted.
TEST_F(Iec101GroupRepliesTest, UnreadableGroupRepliesFailWithTheirReason)
{
    const Bytes good = devsim::Iec101GroupAsdus({1, {{11, kFirstInstantAddress, kInstantCount}}}, 5).front();
    struct Case
    {
        const char *Name;
        std::function<void(devsim::Iec101Secondary &)> Arrange;
        std::uint32_t Error;
    };
    const Case cases[] = {
        {"short floats", [](auto &s) { s.SetGroupShape({.MeasuredType = 13}); }, ErrorDataSizeMismatch},
        {"short floats with time tags", [](auto &s) { s.SetGroupShape({.MeasuredType = 36}); },
         ErrorDataSizeMismatch},
        {"an empty ASDU", [&](auto &s) { s.SetInterrogationData(21, {good, Bytes{11, 0, 21, 5, 0}}); },
         ErrorDataSizeMismatch},
        {"more objects than the frame holds",
         [&](auto &s) { s.SetInterrogationData(21, {Bytes{11, 30, 21, 5, 0, 0x00, 0x02, 1, 0, 0}, good}); },
         ErrorDataSizeMismatch},
        {"an object of group 3", [&](auto &s) { s.SetInterrogationData(21, {good, Bytes{11, 1, 21, 5, 0, 0x80, 0x02, 9, 0, 0}}); },
         ErrorReplyAddress},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        IecDevice device(5);
        QueueInstantValues(device);
        ASSERT_TRUE(device.layer->ExecuteRequests());
        c.Arrange(*device.secondary);
        QueueInstantValues(device);
        EXPECT_FALSE(device.layer->ExecuteRequests());
        EXPECT_TRUE(Recorded(device, c.Error));
        for (std::uint16_t i = 0; i < kInstantCount; ++i) {
            const auto address = static_cast<std::uint16_t>(kFirstInstantAddress + i);
            EXPECT_EQ(ValueAt(device, address), OwnValue(address)) << address;
        }
    }
}

// A polled read that meets an ASDU it cannot size keeps the values taken
// before it, each with its time tag, and shows nothing of the rest.
TEST_F(Iec101GroupRepliesTest, PolledObjectTheTableCannotSizeFailsTheReadKeepingWhatCameBefore)
{
    IecDevice device(5);
    devsim::QueueIec101SpontaneousData(*device.secondary);
    ASSERT_TRUE(device.layer->ReadSporadicData());
    const std::uint32_t before = ValueAt(device, 513);

    // A value with its CP24Time2a for 512, then short floats with CP56Time2a for 513.
    device.secondary->PushClass1({12, 1, 3, 5, 0, 0x00, 0x02, 0x11, 0x22, 0, 0x39, 0x30, 9});
    device.secondary->PushClass1({36, 1, 3, 5, 0, 0x01, 0x02, 0, 0, 0x80, 0x3F, 0, 0x10, 0x27, 30, 12, 13, 12, 26});
    EXPECT_FALSE(device.layer->ReadSporadicData());
    EXPECT_TRUE(Recorded(device, ErrorDataSizeMismatch));
    EXPECT_EQ(ValueAt(device, 512), 0x2211u);
    std::string text;
    ASSERT_TRUE(device.layer->FormatValueAsText(*device.layer->GetTypeOfDataIoa(512), 0, text));
    EXPECT_TRUE(text.ends_with(", 9:12:345")) << text;
    EXPECT_EQ(ValueAt(device, 513), before);
    std::array<std::uint8_t, 7> tag{};
    EXPECT_FALSE(device.layer->GetSporadicTime7(*device.layer->GetTypeOfDataIoa(513), 0, tag));
}

// A device that answers every request with data again (as one that repeats
// its last frame does) is given up with error 20 long before anyone would
// press stop; the stop here only keeps a failing run from hanging.
TEST_F(Iec101GroupRepliesTest, EndlessDataEndEveryPollLoop)
{
    const Bytes asdu = devsim::Iec101GroupAsdus({1, {{11, kFirstInstantAddress, kInstantCount}}}, 5).front();
    struct Case
    {
        const char *Name;
        std::function<void(devsim::Iec101Secondary &)> Arrange;
        std::function<bool(zvkTProtocol101ApplicationLayer &)> Read;
    };
    const Case cases[] = {
        {"group interrogation", [](auto &) {},
         [](auto &l) {
             for (std::uint16_t i = 0; i < kInstantCount; ++i)
                 l.AddDataType(*l.GetTypeOfDataIoa(kFirstInstantAddress + i), 0);
             return l.ExecuteRequests();
         }},
        {"identification", [](auto &) {}, [](auto &l) { return l.IsDevicePresent(); }},
        {"class 1", [&](auto &s) { s.PushClass1(asdu); }, [](auto &l) { return l.ReadSporadicData(); }},
        {"class 2", [&](auto &s) { s.PushClass2(asdu); }, [](auto &l) { return l.ReadCyclicData(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        IecDevice device(5);
        device.secondary->SetEndlessData(true);
        c.Arrange(*device.secondary);
        std::atomic<bool> done{false};
        std::thread stopper([&] {
            for (int i = 0; i < 600 && !done; ++i)
                std::this_thread::sleep_for(100ms);
            if (!done)
                device.layer->RequestStop();
        });
        const bool result = c.Read(*device.layer);
        done = true;
        stopper.join();
        EXPECT_FALSE(result);
        EXPECT_TRUE(Recorded(device, ErrorReceivedSizeDiffers));
    }
}
