#include "common/error_ids.h"
#include "description/description_table.h"
#include "devices/iec101_simulated_device.h"
#include "devsim/iec101_personalities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <stdexcept>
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

namespace {

const devsim::Iec101Group &ModelGroup(int number)
{
    static const std::vector<devsim::Iec101Group> groups = devsim::Iec101ModelGroups(5);
    for (const devsim::Iec101Group &group : groups)
        if (group.Group == number)
            return group;
    throw std::out_of_range("no such group");
}

// The model's group without the object at the address.
devsim::Iec101Group Without(int number, std::uint16_t address)
{
    return devsim::Iec101GroupWithout(ModelGroup(number), {address});
}

// The device answers the group's interrogation with these objects.
void Answer(devsim::Iec101Secondary &secondary, const devsim::Iec101Group &group)
{
    const std::vector<Bytes> asdus = devsim::Iec101GroupAsdus(group, 5);
    if (group.Group > 16)
        secondary.SetCounterInterrogationData(static_cast<std::uint8_t>(group.Group - 16), asdus);
    else
        secondary.SetInterrogationData(static_cast<std::uint8_t>(20 + group.Group), asdus);
}

void QueueGroup(IecDevice &device, const devsim::Iec101Group &group)
{
    for (const devsim::Iec101ObjectRun &run : group.Runs)
        for (std::uint16_t i = 0; i < run.Count; ++i)
            ASSERT_TRUE(device.layer->AddDataType(*device.layer->GetTypeOfDataIoa(run.FirstAddress + i), 0));
}

// The table's bytes of the object at the address against the value the
// simulator gives it (the same at every read).
void ExpectOwnBytes(IecDevice &device, const devsim::Iec101ObjectRun &run, std::uint16_t address)
{
    const std::int32_t type = *device.layer->GetTypeOfDataIoa(address);
    zvkTDescriptionTable *table = device.layer->GetDescriptionTable();
    Bytes expected = devsim::Iec101ObjectValue(run.AsduType, address);
    expected.resize((table->GetTypeSizeInBits(type, 0) + 7) / 8, 0);
    Bytes actual;
    table->FindTypeAsBinary(actual, type, 0, 0);
    EXPECT_EQ(actual, expected) << address;
}

} // namespace

// An object that a group did not deliver, whatever kept it away, is never
// shown as a value and never laid over the value read before: it shows as
// not read. A group that delivered none of its own objects fails.
TEST_F(Iec101GroupRepliesTest, ObjectsAGroupDidNotDeliverAreNotRead)
{
    struct Case
    {
        const char *Name;
        int Group;
        std::function<void(devsim::Iec101Secondary &)> Arrange;
        // The first and last address not read.
        std::uint16_t FirstNotRead, LastNotRead;
        bool Read;
        std::uint32_t Error;
    };
    // Replies 0 and 1 are the confirmations of the user data and of the
    // activation (the first data ASDU before the latter when so shaped);
    // group 1 comes as one ASDU, split as 512-523 and 524-536.
    const Case cases[] = {
        {"no object sent", 1, [](auto &s) { s.SetInterrogationData(21, {}); }, 512, 536, false,
         ErrorReceivedSizeDiffers},
        {"a measured value left out", 1, [](auto &s) { Answer(s, Without(1, 522)); }, 522, 522, true,
         ErrorReceivedSizeDiffers},
        {"a TS input left out", 4, [](auto &s) { Answer(s, Without(4, 705)); }, 705, 705, true,
         ErrorReceivedSizeDiffers},
        {"a counter left out", 17, [](auto &s) { Answer(s, Without(17, 573)); }, 573, 573, true,
         ErrorReceivedSizeDiffers},
        {"a data frame lost to its checksum", 1,
         [](auto &s) {
             s.SetGroupShape({.Split = true});
             s.InjectFault({.Kind = Iec101FaultKind::BadChecksum, .Times = 1, .After = 2});
         },
         512, 523, true, ErrorCrc},
        {"the data before a damaged confirmation", 1,
         [](auto &s) {
             s.SetGroupShape({.DataBeforeConfirmation = true});
             s.InjectFault({.Kind = Iec101FaultKind::BadChecksumResent, .Times = 1, .After = 2});
         },
         512, 536, false, ErrorReceivedSizeDiffers},
        {"half the data before a damaged confirmation", 1,
         [](auto &s) {
             s.SetGroupShape({.Split = true, .DataBeforeConfirmation = true});
             s.InjectFault({.Kind = Iec101FaultKind::BadChecksumResent, .Times = 1, .After = 2});
         },
         512, 523, true, ErrorReceivedSizeDiffers},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        IecDevice device(5);
        const devsim::Iec101Group &group = ModelGroup(c.Group);
        QueueGroup(device, group);
        ASSERT_TRUE(device.layer->ExecuteRequests());
        c.Arrange(*device.secondary);
        QueueGroup(device, group);
        EXPECT_EQ(device.layer->ExecuteRequests(), c.Read);
        EXPECT_TRUE(Recorded(device, c.Error));
        for (const devsim::Iec101ObjectRun &run : group.Runs)
            for (std::uint16_t i = 0; i < run.Count; ++i) {
                const auto address = static_cast<std::uint16_t>(run.FirstAddress + i);
                const bool notRead = address >= c.FirstNotRead && address <= c.LastNotRead;
                ExpectOwnBytes(device, run, address);
                std::string text;
                EXPECT_EQ(device.layer->FormatValueAsText(*device.layer->GetTypeOfDataIoa(address), 0, text), !notRead)
                    << address;
                EXPECT_EQ(text == "N/A", notRead) << address << ": " << text;
            }

        // The next read that delivers them shows them again.
        device.secondary->ClearFaults();
        device.secondary->SetGroupShape({});
        Answer(*device.secondary, group);
        QueueGroup(device, group);
        ASSERT_TRUE(device.layer->ExecuteRequests());
        for (const devsim::Iec101ObjectRun &run : group.Runs)
            for (std::uint16_t i = 0; i < run.Count; ++i) {
                std::string text;
                EXPECT_TRUE(device.layer->FormatValueAsText(*device.layer->GetTypeOfDataIoa(run.FirstAddress + i), 0,
                                                            text));
            }
    }
}

// A read of one group leaves the values of the groups it did not ask for.
TEST_F(Iec101GroupRepliesTest, AGroupReadKeepsTheOtherGroupsValues)
{
    IecDevice device(5);
    QueueGroup(device, ModelGroup(1));
    QueueGroup(device, ModelGroup(17));
    ASSERT_TRUE(device.layer->ExecuteRequests());
    QueueGroup(device, ModelGroup(2));
    ASSERT_TRUE(device.layer->ExecuteRequests());
    for (int number : {1, 2, 17})
        for (const devsim::Iec101ObjectRun &run : ModelGroup(number).Runs)
            for (std::uint16_t i = 0; i < run.Count; ++i)
                ExpectOwnBytes(device, run, static_cast<std::uint16_t>(run.FirstAddress + i));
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

// Polled replies that cannot be taken end the read with their reason, so
// the data window has something to say. A frame whose first ASDU claims more
// objects than it carries, with a second ASDU behind it, parses as objects
// made of the second one's header: one of them has an address no object has.
TEST_F(Iec101GroupRepliesTest, PolledRepliesThatCannotBeTakenRecordWhy)
{
    struct Case
    {
        const char *Name;
        Bytes Asdu;
        std::uint32_t Error;
    };
    const Case cases[] = {
        {"thirty objects claimed, one carried", {11, 30, 3, 5, 0, 0x00, 0x02, 1, 0, 0}, ErrorDataSizeMismatch},
        {"three claimed, the next ASDU read as two of them",
         {11, 3, 3, 5, 0, 0x00, 0x02, 1, 0, 0, 11, 1, 3, 5, 0, 0x01, 0x02, 1, 0, 0}, ErrorReplyAddress},
        {"an address the data map lacks", {11, 1, 3, 5, 0, 100, 0, 1, 0, 0}, ErrorReplyAddress},
    };
    for (const Case &c : cases)
        for (const bool classOne : {true, false}) {
            SCOPED_TRACE(std::string(c.Name) + (classOne ? ", class 1" : ", class 2"));
            IecDevice device(5);
            if (classOne)
                device.secondary->PushClass1(c.Asdu);
            else
                device.secondary->PushClass2(c.Asdu);
            EXPECT_FALSE(classOne ? device.layer->ReadSporadicData() : device.layer->ReadCyclicData());
            EXPECT_TRUE(Recorded(device, c.Error)) << testing::PrintToString(Errors(device));
        }
}
