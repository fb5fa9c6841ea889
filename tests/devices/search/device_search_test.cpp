// The COM device search against simulated lines: what it lists, in which
// order it asks, the probe, the fast search, faulty devices and stopping.

#include "common/class_thread.h"
#include "common/parity_modes.h"
#include "common/settings_keys.h"
#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "devices/core/layer_kind.h"
#include "devices/search/device_search_job.h"
#include "devices/search/device_search_session.h"
#include "devices/search/identification_reply.h"
#include "devsim/crc.h"
#include "devsim/iec101_personalities.h"
#include "support/scripted_ui_services.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using devsim::Fault;
using devsim::FaultKind;

namespace {

using Clock = std::chrono::steady_clock;

// Enables exactly the given parity modes for the search; all off afterwards.
class EnabledParityModes
{
public:
    EnabledParityModes(std::initializer_list<int> modes)
    {
        for (auto &flag : ParityModeEnabled)
            flag = 0;
        for (int mode : modes)
            ParityModeEnabled[static_cast<std::size_t>(mode)] = 1;
    }
    ~EnabledParityModes()
    {
        for (auto &flag : ParityModeEnabled)
            flag = 0;
    }
};

struct Listed
{
    std::string Connection;
    std::uint64_t Address;
    std::uint64_t Speed;
    std::uint64_t Code;
    std::string Name;
    bool operator==(const Listed &) const = default;
};

std::ostream &operator<<(std::ostream &out, const Listed &d)
{
    return out << d.Connection << "/" << d.Address << "@" << d.Speed << " code " << d.Code << " " << d.Name;
}

std::vector<Listed> ListOf(const zvkTDeviceManager &manager)
{
    std::vector<Listed> list;
    for (int i = 0; i < manager.GetCount(); ++i) {
        const zvkTDevice *d = manager.DeviceAt(i);
        Listed entry{"", d->GetAddress(), d->GetBaudRate(), d->GetDeviceCode(), ""};
        d->GetConnectionName(entry.Connection);
        d->GetName(entry.Name);
        list.push_back(entry);
    }
    return list;
}

// The addresses of the Modbus frames the line received, with their speeds.
// Only frames with a valid Modbus checksum count: the IEC 60870-5-101 half
// of the search writes FT1.2 frames to the same line.
std::vector<std::pair<std::uint32_t, int>> FramesOf(devsim::SimulatedLine &line)
{
    std::vector<std::pair<std::uint32_t, int>> frames;
    for (const auto &f : line.ReceivedFrames())
        if (devsim::HasValidCrc(f.Frame))
            frames.emplace_back(f.Baud, f.Frame[0]);
    return frames;
}

// The link addresses of the FT1.2 frames the line received, with their
// speeds: a fixed frame 10 C A CS 16, a variable one 68 L L 68 C A ...
std::vector<std::pair<std::uint32_t, int>> IecFramesOf(devsim::SimulatedLine &line)
{
    std::vector<std::pair<std::uint32_t, int>> frames;
    for (const auto &f : line.ReceivedFrames()) {
        if (devsim::HasValidCrc(f.Frame))
            continue;
        if (f.Frame.size() == 5 && f.Frame[0] == 0x10)
            frames.emplace_back(f.Baud, f.Frame[2]);
        else if (f.Frame.size() > 6 && f.Frame[0] == 0x68)
            frames.emplace_back(f.Baud, f.Frame[5]);
    }
    return frames;
}

// A search of COM1 from first to last at one speed, without the probe, in
// the parity mode the test enabled: what it listed, once it completed.
std::vector<Listed> SearchCom1(std::int32_t baud, std::uint64_t first, std::uint64_t last)
{
    zvkTDeviceManager manager;
    manager.SkipProbe = 1;
    manager.SetSearchSpeeds({baud});
    manager.SetCOMAddressRange(first, last);
    zvkTCOMConnection port;
    port.SetPortNumber(1);
    EXPECT_EQ(manager.SearchCOM(&port), zvkTDeviceManager::kSearchCompleted);
    return ListOf(manager);
}

// The frames the line received, for a failure's message.
std::string FramesText(devsim::SimulatedLine &line)
{
    std::string text;
    for (const auto &f : line.ReceivedFrames()) {
        text += std::to_string(f.Baud) + (f.CrcValid ? ":" : ":invalid:");
        for (std::uint8_t b : f.Frame)
            text += " " + std::to_string(b);
        text += "\n";
    }
    return text;
}

class DeviceSearchTest : public TempSettingsTest
{
protected:
    DeviceSearchTest()
    {
        manager.SetOnDeviceFound([this](int index) {
            // The receiver reads the list while the search waits for it.
            const zvkTDevice *device = manager.GetDevice(index);
            std::string name;
            if (device)
                device->GetDisplayName(name);
            foundNames.push_back(name);
            return DeviceFoundCallback(index);
        });
        manager.SkipProbe = 1;
    }

    zvkTCOMConnection &Connection(int port)
    {
        auto &c = connections.emplace_back(std::make_unique<zvkTCOMConnection>());
        c->SetPortNumber(static_cast<std::uint64_t>(port));
        return *c;
    }

    ScriptedUiServices ui;
    ScopedUiServices installUi{ui};
    zvkTDeviceManager manager;
    std::vector<std::string> foundNames;
    std::vector<std::unique_ptr<zvkTCOMConnection>> connections;
};

} // namespace

// The speeds a search tries, in their order, unless a test narrows them.
TEST(DeviceSearchSpeeds, DefaultOrder)
{
    EXPECT_EQ(zvkTDeviceManager().GetSearchSpeeds(),
              (std::vector<std::int32_t>{9600, 115200, 19200, 38400, 57600, 4800, 2400, 1200}));
}

// Modbus and IEC 60870-5-101 devices at different speeds on one line: each
// is listed once, at its own speed and address, named by its model. Every
// address is asked over Modbus first and over IEC 60870-5-101 only when
// Modbus did not identify it; the line hears the speeds in the search order
// and the addresses in ascending order; a second search adds nothing.
TEST_F(DeviceSearchTest, ListsModbusAndIecDevicesOnceAtTheirOwnSpeeds)
{
    SimulatedComPort com1{1,
                          {{.Address = 1, .DeviceCode = 6, .Firmware = 3, .Baud = 9600},
                           {.Address = 2, .DeviceCode = 4105, .Firmware = 1, .Baud = 19200}}};
    devsim::ApplyIec101Personality(com1.Line().AddIec101Device({.Address = 3, .Baud = 115200}), {.Code = 33});
    devsim::ApplyIec101Personality(com1.Line().AddIec101Device({.Address = 1, .Baud = 19200}), {.Code = 18});
    // One parity mode and three speeds keep the scan short: every silent
    // address costs a Modbus and an IEC 60870-5-101 time-out.
    EnabledParityModes parity{ParityModeEven1};
    zvkTCOMConnection &port = Connection(1);
    const std::vector<std::int32_t> speeds{9600, 115200, 19200};
    manager.SetSearchSpeeds(speeds);
    manager.SetCOMAddressRange(1, 3);

    EXPECT_EQ(manager.SearchCOM(&port), zvkTDeviceManager::kSearchCompleted);

    const std::vector<Listed> expected{{"COM1", 1, 9600, 6, "RV7702-A"},
                                       {"COM1", 3, 115200, 33, "TP90"},
                                       {"COM1", 1, 19200, 18, "RV7702-C"},
                                       {"COM1", 2, 19200, 4105, "KX4105"}};
    EXPECT_EQ(ListOf(manager), expected);
    EXPECT_EQ(foundNames, (std::vector<std::string>{"RV7702-A_1", "TP90_3", "RV7702-C_1", "KX4105_2"}));
    EXPECT_EQ(ui.ArgumentsOf("NotifyDeviceFound"), (std::vector<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(manager.DeviceAt(0)->GetParityMode(), std::uint64_t{ParityModeEven1});
    EXPECT_EQ(manager.GetProtocolList(), (std::vector<std::uint32_t>{PROTOCOL_KIND_MODBUS, PROTOCOL_KIND_IEC101}));
    EXPECT_EQ(manager.DeviceAt(1)->GetProtocolKind(), static_cast<std::int32_t>(PROTOCOL_KIND_IEC101));
    EXPECT_EQ(manager.DeviceAt(3)->GetProtocolKind(), static_cast<std::int32_t>(PROTOCOL_KIND_MODBUS));

    // Modbus: speeds in the given order, each asking 1, 2, 3.
    const auto frames = FramesOf(com1.Line());
    ASSERT_EQ(frames.size(), speeds.size() * 3u) << FramesText(com1.Line());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].first, static_cast<std::uint32_t>(speeds[i / 3])) << "frame " << i;
        EXPECT_EQ(frames[i].second, static_cast<int>(i % 3) + 1) << "frame " << i;
    }
    // IEC 60870-5-101 asks only the range (no broadcast without the probe)
    // and never an address that Modbus identified.
    const auto iecFrames = IecFramesOf(com1.Line());
    EXPECT_FALSE(iecFrames.empty());
    for (const auto &[baud, address] : iecFrames) {
        EXPECT_TRUE(address >= 1 && address <= 3) << baud << "/" << address;
        EXPECT_FALSE(baud == 9600 && address == 1) << "asked again after Modbus identified it";
        EXPECT_FALSE(baud == 19200 && address == 2) << "asked again after Modbus identified it";
    }

    const auto statusTexts = ui.ArgumentsOf("SetMainStatusText");
    for (const char *text : {"Ждите... COM1 скорость:9600 паритет:1-8-Even-1",
                             "Ждите... COM1 скорость:115200 паритет:1-8-Even-1  адрес:2",
                             "Ждите... COM1 скорость:19200 паритет:1-8-Even-1  адрес:3"})
        EXPECT_NE(std::find(statusTexts.begin(), statusTexts.end(), text), statusTexts.end()) << text;

    com1.Line().ClearReceived();
    ui.ClearCalls();
    EXPECT_EQ(manager.SearchCOM(&port), zvkTDeviceManager::kSearchCompleted);
    EXPECT_EQ(ListOf(manager), expected);
    EXPECT_EQ(ui.CountOf("NotifyDeviceFound"), 0u);
    EXPECT_EQ(FramesOf(com1.Line()).size(), speeds.size() * 3u);
}

// A search by address over the eight speeds, an IEC 60870-5-101 device at
// that address at 9600: found there, and silent at every other speed, where
// it hears nothing. Those steps send what a silent line gets, the
// identification's activation and no class 2 poll, and the search leaves the
// device unmarked at every speed, so the next exchange with it reads nothing
// off.
TEST_F(DeviceSearchTest, AnIecDeviceFoundAtOneSpeedIsNotPolledAtTheOthers)
{
    SimulatedComPort com1{1, {}};
    devsim::ApplyIec101Personality(com1.Line().AddIec101Device({.Address = 3, .Baud = 9600}), {.Code = 33});
    EnabledParityModes parity{ParityModeEven1};
    zvkTCOMConnection &port = Connection(1);
    const std::vector<std::int32_t> speeds = manager.GetSearchSpeeds();
    ASSERT_EQ(speeds.size(), 8u);
    ASSERT_EQ(speeds.front(), 9600);
    manager.SetCOMAddressRange(3, 3);

    EXPECT_EQ(manager.SearchCOM(&port), zvkTDeviceManager::kSearchCompleted);
    EXPECT_EQ(ListOf(manager), (std::vector<Listed>{{"COM1", 3, 9600, 33, "TP90"}}));

    std::map<std::uint32_t, int> userData;
    for (const auto &f : com1.Line().ReceivedFrames()) {
        if (devsim::HasValidCrc(f.Frame) || f.Baud == 9600)
            continue;
        EXPECT_NE(f.Frame[0], 0x10) << "a fixed frame (a poll) at " << f.Baud << "\n" << FramesText(com1.Line());
        if (f.Frame[0] == 0x68)
            ++userData[f.Baud];
    }
    for (std::size_t i = 1; i < speeds.size(); ++i)
        EXPECT_EQ(userData[static_cast<std::uint32_t>(speeds[i])], 1) << speeds[i];
    for (const std::int32_t baud : speeds)
        EXPECT_FALSE(port.Station(3, {baud, platform::kEvenParity}).MayHoldReplies) << baud;
}

// "Stop on first device": the search ends right after the first device it
// adds, and asks nothing more.
TEST_F(DeviceSearchTest, BreakOnFirstEndsAfterTheFirstDevice)
{
    SimulatedComPort com1{1,
                          {{.Address = 2, .DeviceCode = 6, .Baud = 9600},
                           {.Address = 3, .DeviceCode = 18, .Baud = 9600}}};
    EnabledParityModes parity{ParityModeNone1};
    zvkTCOMConnection &port = Connection(1);
    manager.SetCOMAddressRange(1, 5);
    manager.BreakOnFirst = 1;

    EXPECT_EQ(manager.SearchCOM(&port), zvkTDeviceManager::kSearchStopped);
    EXPECT_EQ(ListOf(manager), (std::vector<Listed>{{"COM1", 2, 9600, 6, "RV7702-A"}}));
    EXPECT_EQ(FramesOf(com1.Line()), (std::vector<std::pair<std::uint32_t, int>>{{9600, 1}, {9600, 2}}));
}

// Two lines on two pseudo-terminals, searched one after the other by one
// search thread, as the search over the root node of the ports runs. Equal
// devices on different ports are different devices. With "stop on first
// device" the walk ends after the port whose search found one.
TEST_F(DeviceSearchTest, TwoLinesSearchedOneAfterTheOther)
{
    SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 6, .Baud = 9600}}};
    SimulatedComPort com2{2, {{.Address = 1, .DeviceCode = 6, .Baud = 9600},
                              {.Address = 2, .DeviceCode = 4107, .Baud = 9600}}};
    EnabledParityModes parity{ParityModeNone1};
    manager.SetSearchSpeeds({9600});
    manager.SetCOMAddressRange(1, 2);
    DeviceSearchJob job{&manager, {&Connection(1), &Connection(2)}, nullptr, 0};
    zvkTClassThread worker;
    worker.Callback = &RunDeviceSearchJob;
    worker.UserData = &job;
    auto runSearch = [&] {
        ASSERT_TRUE(worker.StartOnce());
        for (auto start = Clock::now(); worker.IsInsideRun() && Clock::now() - start < 10s;)
            std::this_thread::sleep_for(5ms);
        worker.StopWithoutPump(1000);
    };

    runSearch();
    EXPECT_EQ(job.Result, zvkTDeviceManager::kSearchCompleted);
    EXPECT_EQ(ListOf(manager), (std::vector<Listed>{{"COM1", 1, 9600, 6, "RV7702-A"},
                                                    {"COM2", 1, 9600, 6, "RV7702-A"},
                                                    {"COM2", 2, 9600, 4107, "KX4107"}}));
    EXPECT_EQ(FramesOf(com1.Line()).size(), 2u);
    EXPECT_EQ(FramesOf(com2.Line()).size(), 2u);
    EXPECT_FALSE(manager.IsCancelled());

    manager.Clear();
    manager.BreakOnFirst = 1;
    com2.Line().ClearReceived();
    runSearch();
    EXPECT_EQ(job.Result, zvkTDeviceManager::kSearchStopped);
    EXPECT_EQ(manager.GetCount(), 1);
    EXPECT_TRUE(com2.Line().ReceivedFrames().empty());
}

// With the broadcast probe in use ("FIND_DEVICE_BY_LOOP_ADDRESS" 0), Modbus
// devices are still asked address by address: no Modbus device answers a
// broadcast, so the probe cannot rule them out.
TEST_F(DeviceSearchTest, ProbeDoesNotHideModbusDevices)
{
    SimulatedComPort com1{1, {{.Address = 2, .DeviceCode = 23, .Baud = 9600}}};
    EnabledParityModes parity{ParityModeNone1};
    manager.SetSearchSpeeds({9600});
    manager.SetCOMAddressRange(1, 3);
    manager.SkipProbe = 0;

    EXPECT_EQ(manager.SearchCOM(&Connection(1)), zvkTDeviceManager::kSearchCompleted);
    EXPECT_EQ(ListOf(manager), (std::vector<Listed>{{"COM1", 2, 9600, 23, "RV7702-B"}}));
    // No broadcast goes out for Modbus: it could not be answered. The IEC
    // 60870-5-101 probe at link address 255 got no answer, so that kind is
    // not asked address by address.
    EXPECT_EQ(FramesOf(com1.Line()), (std::vector<std::pair<std::uint32_t, int>>{{9600, 1}, {9600, 2}, {9600, 3}}));
    EXPECT_EQ(IecFramesOf(com1.Line()), (std::vector<std::pair<std::uint32_t, int>>{{9600, 255}}));
}

// The broadcast probe at IEC 60870-5-101 link address 255: a speed where an
// IEC device answers it is scanned over both kinds; a speed where none does
// is scanned over Modbus only.
TEST_F(DeviceSearchTest, ProbeAtAddress255DecidesWhereIecIsAsked)
{
    SimulatedComPort com1{1, {{.Address = 3, .DeviceCode = 23, .Baud = 19200}}};
    devsim::ApplyIec101Personality(com1.Line().AddIec101Device({.Address = 2, .Baud = 9600}), {.Code = 33});
    EnabledParityModes parity{ParityModeEven1};
    manager.SetSearchSpeeds({9600, 19200});
    manager.SetCOMAddressRange(1, 3);
    manager.SkipProbe = 0;

    EXPECT_EQ(manager.SearchCOM(&Connection(1)), zvkTDeviceManager::kSearchCompleted);
    EXPECT_EQ(ListOf(manager), (std::vector<Listed>{{"COM1", 2, 9600, 33, "TP90"}, {"COM1", 3, 19200, 23, "RV7702-B"}}));
    EXPECT_EQ(FramesOf(com1.Line()), (std::vector<std::pair<std::uint32_t, int>>{
                                         {9600, 1}, {9600, 2}, {9600, 3}, {19200, 1}, {19200, 2}, {19200, 3}}));
    std::vector<int> asked9600;
    std::vector<int> asked19200;
    for (const auto &[baud, address] : IecFramesOf(com1.Line()))
        (baud == 9600 ? asked9600 : asked19200).push_back(address);
    ASSERT_FALSE(asked9600.empty());
    EXPECT_EQ(asked9600.front(), 255) << "the probe goes first";
    for (int address : {1, 2, 3})
        EXPECT_NE(std::find(asked9600.begin(), asked9600.end(), address), asked9600.end()) << address;
    EXPECT_EQ(asked19200, (std::vector<int>{255})) << "no answer to the probe: IEC not asked";
}

// The fast search for one device (range -1): a Modbus device is found by
// asking the addresses of the stored search range at parity mode 0; the
// first device at a speed ends that speed's scan.
TEST_F(DeviceSearchTest, FastSearchFindsAModbusDevice)
{
    SimulatedComPort com1{1, {{.Address = 4, .DeviceCode = 33, .Baud = 19200},
                              {.Address = 5, .DeviceCode = 6, .Baud = 19200}}};
    Settings::MinFindComAddress.Write(3);
    Settings::MaxFindComAddress.Write(6);
    EnabledParityModes parity{}; // the fast search does not look at them
    manager.SetSearchSpeeds({9600, 19200});
    manager.SetCOMAddressRange(zvkTDeviceManager::kNoAddress, zvkTDeviceManager::kNoAddress);

    EXPECT_EQ(manager.SearchCOM(&Connection(1)), zvkTDeviceManager::kSearchCompleted);
    EXPECT_EQ(ListOf(manager), (std::vector<Listed>{{"COM1", 4, 19200, 33, "TP90"}}));
    EXPECT_EQ(manager.DeviceAt(0)->GetParityMode(), std::uint64_t{ParityModeEven1});
    EXPECT_EQ(FramesOf(com1.Line()), (std::vector<std::pair<std::uint32_t, int>>{
                                         {9600, 3}, {9600, 4}, {9600, 5}, {9600, 6}, {19200, 3}, {19200, 4}}));
}

// The fast search on a line with one IEC 60870-5-101 device: the broadcast
// probe at link address 255 finds it at its speed, and it is identified
// and listed there without asking the addresses one by one over IEC.
TEST_F(DeviceSearchTest, FastSearchFindsAnIecDeviceByTheBroadcastProbe)
{
    SimulatedComPort com1{1, {}};
    devsim::ApplyIec101Personality(com1.Line().AddIec101Device({.Address = 7, .Baud = 19200}), {.Code = 18});
    Settings::MinFindComAddress.Write(1);
    Settings::MaxFindComAddress.Write(2);
    EnabledParityModes parity{};
    manager.SetSearchSpeeds({9600, 19200});
    manager.SetCOMAddressRange(zvkTDeviceManager::kNoAddress, zvkTDeviceManager::kNoAddress);

    EXPECT_EQ(manager.SearchCOM(&Connection(1)), zvkTDeviceManager::kSearchCompleted);
    const std::vector<Listed> listed = ListOf(manager);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].Speed, 19200u);
    EXPECT_EQ(listed[0].Code, 18u);
    EXPECT_EQ(listed[0].Name, "RV7702-C");
    EXPECT_EQ(manager.DeviceAt(0)->GetProtocolKind(), static_cast<std::int32_t>(PROTOCOL_KIND_IEC101));
    // The address is the one in the device's reply to the probe: a
    // secondary answers a request at link address 255 with A = 255, and
    // that address reaches the one device on the line.
    EXPECT_EQ(listed[0].Address, 255u);
    for (const auto &[baud, address] : IecFramesOf(com1.Line()))
        EXPECT_TRUE(address == 255 || baud == 19200) << baud << "/" << address;
}

// On a line that hands every request back ahead of its reply (a two-wire
// RS-485 adapter without echo suppression) the search finds an IEC
// 60870-5-101 device as on a plain line, by address and by the fast
// search's broadcast probe, beside a Modbus device.
TEST_F(DeviceSearchTest, FindsAnIecDeviceBehindAnEcho)
{
    struct Case
    {
        const char *Name;
        bool Fast;
        // Address and code of each device listed, in order.
        std::vector<std::pair<std::uint64_t, std::uint32_t>> Listed;
    };
    const Case cases[] = {
        {"by address", false, {{1, 6}, {3, 33}}},
        // It takes one device per speed, the one that answered the probe,
        // whose answer names the link address 255.
        {"fast search", true, {{255, 33}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 6, .Firmware = 3, .Baud = 9600}}};
        devsim::ApplyIec101Personality(com1.Line().AddIec101Device({.Address = 3, .Baud = 9600}), {.Code = 33});
        com1.Line().SetEcho(true);
        EnabledParityModes parity{ParityModeEven1};
        zvkTCOMConnection port;
        port.SetPortNumber(1);
        zvkTDeviceManager searcher;
        searcher.SetSearchSpeeds({9600});
        if (c.Fast) {
            Settings::MinFindComAddress.Write(1);
            Settings::MaxFindComAddress.Write(3);
            searcher.SetCOMAddressRange(zvkTDeviceManager::kNoAddress, zvkTDeviceManager::kNoAddress);
        } else {
            searcher.SetCOMAddressRange(1, 3);
        }
        EXPECT_EQ(searcher.SearchCOM(&port), zvkTDeviceManager::kSearchCompleted);
        std::vector<std::pair<std::uint64_t, std::uint32_t>> listed;
        for (const Listed &l : ListOf(searcher))
            listed.emplace_back(l.Address, l.Code);
        EXPECT_EQ(listed, c.Listed);
        if (const auto *iec = searcher.DeviceAt(c.Listed.size() - 1); listed == c.Listed) {
            EXPECT_EQ(iec->GetProtocolKind(), static_cast<std::int32_t>(PROTOCOL_KIND_IEC101));
        }
    }
}

// A misbehaving device is not listed (or, when its one answer was a full
// identification, listed once) and does not end the search: the healthy
// device after it is still found.
TEST_F(DeviceSearchTest, FaultyDevicesNeitherListedNorStopTheSearch)
{
    struct Case
    {
        const char *Name;
        Fault Injected;
        bool Listed;
    };
    // A reply cut off after its first five bytes: the device starts to
    // answer, then falls silent.
    const std::vector<std::uint8_t> cutOff{0x02, 0x2B, 0x0E, 0x01, 0x01};
    const Case cases[] = {
        {"garbage", {FaultKind::Garbage, 12, {}, -1}, false},
        {"reply cut off", {FaultKind::RawReply, 0, cutOff, -1}, false},
        {"wrong CRC", {FaultKind::WrongCrc, 0, {}, -1}, false},
        {"exception reply", {FaultKind::Exception, 1, {}, -1}, false},
        {"wrong function", {FaultKind::WrongFunction, 0, {}, -1}, false},
        {"answers once, then silent", {FaultKind::AnswerOnceThenSilent, 0, {}, -1}, true},
    };
    EnabledParityModes parity{ParityModeNone1};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        SimulatedComPort com1{1, {{.Address = 2, .DeviceCode = 6, .Baud = 9600},
                                  {.Address = 3, .DeviceCode = 18, .Baud = 9600}}};
        com1.Device(0).InjectFault(c.Injected);
        zvkTDeviceManager local;
        local.SkipProbe = 1;
        local.SetSearchSpeeds({9600});
        local.SetCOMAddressRange(2, 3);
        zvkTCOMConnection port;
        port.SetPortNumber(1);

        EXPECT_EQ(local.SearchCOM(&port), zvkTDeviceManager::kSearchCompleted);
        std::vector<Listed> expected;
        if (c.Listed)
            expected.push_back({"COM1", 2, 9600, 6, "RV7702-A"});
        expected.push_back({"COM1", 3, 9600, 18, "RV7702-C"});
        EXPECT_EQ(ListOf(local), expected);
        // Both addresses asked over Modbus.
        EXPECT_EQ(FramesOf(com1.Line()).size(), 2u);
    }
}

// A stop request ends a long scan wherever it finds it, long before the
// scan would end (a minute and more), and leaves the port lock free. How
// soon is measured in bench/search_stop_bench.cpp; the bound here is only a
// ceiling that holds on a loaded machine under the sanitizers.
TEST_F(DeviceSearchTest, StopEndsTheSearchWhereverItComes)
{
    SimulatedComPort com1{1, {{.Address = 200, .DeviceCode = 6, .Baud = 9600}}};
    EnabledParityModes parity{ParityModeNone1, ParityModeEven1};
    zvkTCOMConnection &port = Connection(1);
    struct Job
    {
        zvkTDeviceManager *Manager;
        zvkTConnection *Port;
        int Result = 0;
    } job{&manager, &port};

    zvkTClassThread worker;
    worker.UserData = &job;
    worker.Callback = [](void *user, std::atomic<uint8_t> *stop) {
        auto *j = static_cast<Job *>(user);
        if (stop->load() == 0)
            j->Result = j->Manager->SearchCOM(j->Port);
        return 0;
    };
    manager.SetCancelFlag(worker.StopFlag());

    struct Case
    {
        const char *Name;
        std::uint64_t First;
        std::uint64_t Last;
        std::chrono::milliseconds After;
    };
    const Case cases[] = {
        {"range, early", 1, 255, 30ms},
        {"range, mid-exchange", 1, 255, 197ms},
        {"range, later", 1, 255, 410ms},
        {"fast search", zvkTDeviceManager::kNoAddress, zvkTDeviceManager::kNoAddress, 260ms},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        manager.SetCOMAddressRange(c.First, c.Last);
        job.Result = 0;
        ASSERT_TRUE(worker.StartOnce());
        std::this_thread::sleep_for(c.After);
        ASSERT_TRUE(worker.IsInsideRun());

        const auto stopAt = Clock::now();
        worker.StopFlag()->store(1);
        while (worker.IsInsideRun() && Clock::now() - stopAt < 30s)
            std::this_thread::sleep_for(1ms);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopAt);
        EXPECT_LT(took, 3s);
        EXPECT_EQ(job.Result, zvkTDeviceManager::kSearchStopped);
        worker.StopWithoutPump(1000);

        ASSERT_TRUE(port.Lock(0)) << "the port lock is still taken";
        port.Unlock();
        EXPECT_EQ(manager.GetCount(), 0);
    }
}

namespace {

// The moments at which the simulated line took the program's frames.
class FrameTimes
{
public:
    devsim::FrameLogger Logger()
    {
        return [this](const devsim::LoggedFrame &frame) {
            if (frame.Sent)
                return;
            std::lock_guard lock(mutex_);
            frames_.push_back(frame);
        };
    }
    // The frames the line took, in their order.
    std::vector<devsim::LoggedFrame> Frames() const
    {
        std::lock_guard lock(mutex_);
        return frames_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<devsim::LoggedFrame> frames_;
};

bool IsModbusFrame(const devsim::LoggedFrame &frame)
{
    return frame.Bytes.size() >= 4 && devsim::HasValidCrc(frame.Bytes);
}

// How long a Modbus identification request waits for the first byte of its
// reply at the speed; a drain after a failure waits as long again.
std::chrono::milliseconds ModbusFirstByteWait(std::int32_t baud)
{
    const zvkTModbusProtocol protocol;
    const auto request = DeviceIdentificationRequest(1);
    const auto characters = static_cast<std::uint32_t>(1 + request.size() + 2);
    return std::chrono::milliseconds(characters * static_cast<std::uint32_t>(protocol.CharTime(baud)) +
                                     static_cast<std::uint32_t>(protocol.ResponseLatency(baud)));
}

} // namespace

// After a failed Modbus request the line is drained where a Modbus request
// follows: the next address's where the probe found no IEC 60870-5-101
// device, and the same address's in a one-address search with a step after
// this one. It is not drained where the IEC 60870-5-101 request of the same
// address follows and the search asks other addresses or nothing after it
// (that link purges the line first and waits longer for its reply than the
// drain would), nor after the search's last request, which no request
// follows; the fast search's last request neither. The drain puts twice the
// first-byte wait between the failed request and the next frame (or the
// search's end); without it the gap is one wait and what the program does
// before its next frame (2 to 6 ms measured, 313 ms a wait at 1200 bit/s).
// The line's times and the search's end are taken on another clock than
// the program's waits, so the two are told apart halfway between one wait
// and two, not at two: a loaded machine under the sanitizers lengthens a
// gap by far less than half a wait, and never shortens a drained one.
TEST_F(DeviceSearchTest, LineDrainedOnlyWhereModbusAsksNext)
{
    constexpr std::int32_t kBaud = 1200;
    const auto wait = ModbusFirstByteWait(kBaud);
    const auto halfway = wait + wait / 2;
    enum class Next
    {
        Iec,
        Modbus,
        Nothing,
    };
    struct Case
    {
        const char *Name;
        bool Probe;
        std::uint64_t Last; // the range starts at address 1
        std::vector<int> Modes;
        Next After;
        bool Drained;
    };
    const Case cases[] = {
        {"every kind at every address: IEC next", false, 2, {ParityModeNone1}, Next::Iec, false},
        {"no answer to the probe: Modbus next", true, 2, {ParityModeNone1}, Next::Modbus, true},
        {"one address, a parity mode follows: IEC next", false, 1, {ParityModeNone1, ParityModeEven1}, Next::Iec,
         true},
        {"one address, the last step: IEC next", false, 1, {ParityModeNone1}, Next::Iec, false},
        {"one address, the last step, no answer to the probe", true, 1, {ParityModeNone1}, Next::Nothing, false},
        {"last address of the last step, no answer to the probe", true, 2, {ParityModeNone1}, Next::Nothing, false},
        {"fast search, last address of the last speed", true, 2, {}, Next::Nothing, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.Name);
        EnabledParityModes parity{};
        for (int mode : c.Modes)
            ParityModeEnabled[static_cast<std::size_t>(mode)] = 1;
        FrameTimes times;
        // Nothing answers at the speed searched; the IEC device at another
        // speed makes the line take FT1.2 frames as soon as they are whole.
        SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 6, .Baud = 9600}}, times.Logger()};
        devsim::ApplyIec101Personality(com1.Line().AddIec101Device({.Address = 1, .Baud = 9600}), {.Code = 33});
        zvkTDeviceManager local;
        local.SkipProbe = c.Probe ? 0 : 1;
        local.SetSearchSpeeds({kBaud});
        // No parity mode ticked: the fast search, which asks the range of
        // the settings at even parity, one stop bit.
        local.SetCOMAddressRange(c.Modes.empty() ? zvkTDeviceManager::kNoAddress : 1,
                                 c.Modes.empty() ? zvkTDeviceManager::kNoAddress : c.Last);
        Settings::MinFindComAddress.Write(1);
        Settings::MaxFindComAddress.Write(static_cast<std::int32_t>(c.Last));
        zvkTCOMConnection port;
        port.SetPortNumber(1);

        EXPECT_EQ(local.SearchCOM(&port), zvkTDeviceManager::kSearchCompleted);
        const auto end = std::chrono::system_clock::now();
        EXPECT_EQ(local.GetCount(), 0);
        const auto frames = times.Frames();
        // The failed request looked at: the search's last Modbus frame
        // where nothing follows it, its first otherwise.
        std::size_t failed = frames.size();
        for (std::size_t i = 0; i < frames.size(); ++i) {
            if (!IsModbusFrame(frames[i]))
                continue;
            failed = i;
            if (c.After != Next::Nothing)
                break;
        }
        ASSERT_LT(failed, frames.size()) << FramesText(com1.Line());
        EXPECT_EQ(frames[failed].Bytes[0], c.After == Next::Nothing ? c.Last : 1u) << FramesText(com1.Line());
        auto nextAt = end;
        if (c.After == Next::Nothing) {
            EXPECT_EQ(failed + 1, frames.size()) << FramesText(com1.Line());
        } else {
            ASSERT_LT(failed + 1, frames.size()) << FramesText(com1.Line());
            EXPECT_EQ(IsModbusFrame(frames[failed + 1]), c.After == Next::Modbus) << FramesText(com1.Line());
            nextAt = frames[failed + 1].At;
        }
        const auto gap = std::chrono::duration_cast<std::chrono::milliseconds>(nextAt - frames[failed].At);
        if (c.Drained)
            EXPECT_GE(gap, halfway);
        else
            EXPECT_LT(gap, halfway);
    }
}

// A Modbus device that answers after the time-out, while its address is
// asked over IEC 60870-5-101: its reply is never taken for the next
// address's, and the device there is found. The reply comes at the line's
// pace, as from a real device, while the IEC 60870-5-101 hunt for a start
// byte runs. At 1200 bit/s a pause of the simulator on a loaded machine has
// to last over 119 ms (the gap that still keeps a reply together) to look
// like its end.
TEST_F(DeviceSearchTest, LateModbusReplyNeverReachesTheNextAddress)
{
    constexpr std::int32_t kBaud = 1200;
    const auto wait = ModbusFirstByteWait(kBaud);
    EnabledParityModes parity{ParityModeNone1};
    // Within the drain's window after the time-out, and near its end.
    for (const auto delay : {wait + 30ms, 2 * wait - 10ms}) {
        SCOPED_TRACE(delay.count());
        SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 6, .Baud = kBaud},
                                  {.Address = 2, .DeviceCode = 18, .Baud = kBaud}}};
        com1.Line().SetPacing(true);
        com1.Device(0).InjectFault({FaultKind::Delay, static_cast<int>(delay.count()), {}, 1});
        EXPECT_EQ(SearchCom1(kBaud, 1, 2), (std::vector<Listed>{{"COM1", 2, kBaud, 18, "RV7702-C"}}))
            << FramesText(com1.Line());
        EXPECT_EQ(FramesOf(com1.Line()), (std::vector<std::pair<std::uint32_t, int>>{{kBaud, 1}, {kBaud, 2}}));
        // Address 1 was asked over IEC 60870-5-101 while its late reply came.
        const auto iec = IecFramesOf(com1.Line());
        EXPECT_NE(std::find(iec.begin(), iec.end(), std::pair<std::uint32_t, int>{kBaud, 1}), iec.end());
    }
}

// What the IEC 60870-5-101 request relies on when the Modbus request before
// it left the line undrained: a late Modbus reply already in the port's
// input when it starts is purged, not read in front of its own reply. The
// port is kept open between exchanges (as the user may set it), so the reply
// waits in its input.
TEST_F(DeviceSearchTest, IecRequestAfterAnUndrainedModbusFailurePurgesTheLine)
{
    const auto wait = ModbusFirstByteWait(9600);
    SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 6, .Baud = 9600}}};
    devsim::ApplyIec101Personality(com1.Line().AddIec101Device({.Address = 1, .Baud = 9600}), {.Code = 33});
    com1.Device(0).InjectFault({FaultKind::Delay, static_cast<int>((wait + 20ms).count()), {}, 1});
    zvkTCOMConnection port;
    port.SetPortNumber(1);
    ASSERT_TRUE(port.OpenGlobal(1, nullptr));
    DeviceSearchSession session(nullptr);
    const std::vector<std::uint32_t> kinds{PROTOCOL_KIND_MODBUS, PROTOCOL_KIND_IEC101};
    TemporarySearchDevice probe(session, kinds);
    zvkTDevice &device = probe.Device();
    device.SetAddress(1);
    device.SetBaudRate(9600);
    device.SetParityMode(ParityModeNone1);

    const std::size_t before = com1.Line().ReplyBytesSent();
    EXPECT_EQ(session.Identify(device, &port, PROTOCOL_KIND_MODBUS, true), -1);
    // The late reply is in the port's input before the IEC request goes out.
    for (const auto start = Clock::now(); com1.Line().ReplyBytesSent() == before && Clock::now() - start < 5s;)
        std::this_thread::sleep_for(5ms);
    ASSERT_GT(com1.Line().ReplyBytesSent(), before) << "the Modbus device never answered";
    std::this_thread::sleep_for(wait);

    EXPECT_EQ(session.Identify(device, &port, PROTOCOL_KIND_IEC101), 33);
    port.ForceClose();
}

// A Modbus station that answers well after its reply wait, on a line that
// also holds an IEC 60870-5-101 device at the same address and a Modbus
// device at the next one. Early in the table the late reply lands in the IEC
// 60870-5-101 exchanges of its own address; later it comes once those are
// over, while the next address is asked over Modbus. Wherever it lands, it
// hides neither device.
TEST_F(DeviceSearchTest, ALateReplyHidesNoDeviceThatIsThere)
{
    constexpr std::int32_t kBaud = 9600;
    EnabledParityModes parity{ParityModeNone1};
    for (const int delayMs : {140, 170, 200, 230, 260, 290, 320, 350}) {
        SCOPED_TRACE(delayMs);
        SimulatedComPort com1{1, {{.Address = 1, .DeviceCode = 6, .Baud = kBaud},
                                  {.Address = 2, .DeviceCode = 18, .Baud = kBaud}}};
        com1.Line().SetPacing(true);
        com1.Device(0).InjectFault({FaultKind::LateReply, delayMs, {}, 1});
        devsim::ApplyIec101Personality(com1.Line().AddIec101Device({.Address = 1, .Baud = kBaud}), {.Code = 33});
        EXPECT_EQ(SearchCom1(kBaud, 1, 2),
                  (std::vector<Listed>{{"COM1", 1, kBaud, 33, "TP90"}, {"COM1", 2, kBaud, 18, "RV7702-C"}}))
            << FramesText(com1.Line());
    }
}

// A station that answers its first request 600 ms late, in a search of its
// one address: the search asks the same address at the next parity mode
// right after the IEC 60870-5-101 request, with no other address between.
// The late reply must not list the station at that parity mode, which it
// does not take (its simulator hears only its own); once its replies come
// on time, the search lists it at its own mode only.
TEST_F(DeviceSearchTest, ALateReplyListsNoDeviceAtTheNextParityMode)
{
    constexpr std::int32_t kBaud = 9600;
    EnabledParityModes parity{ParityModeOdd1, ParityModeEven1};
    SimulatedComPort com1{
        1, {{.Address = 1, .DeviceCode = 6, .Baud = kBaud, .Parity = ParityModeOdd1, .OwnParityOnly = true}}};
    com1.Line().SetPacing(true);
    com1.Device(0).InjectFault({FaultKind::LateReply, 600, {}, 1});
    zvkTCOMConnection &port = Connection(1);
    manager.SetSearchSpeeds({kBaud});
    manager.SetCOMAddressRange(1, 1);
    const auto parityModesListed = [this] {
        std::vector<std::uint64_t> modes;
        for (int i = 0; i < manager.GetCount(); ++i)
            modes.push_back(manager.DeviceAt(i)->GetParityMode());
        return modes;
    };

    EXPECT_EQ(manager.SearchCOM(&port), zvkTDeviceManager::kSearchCompleted);
    EXPECT_EQ(parityModesListed(), std::vector<std::uint64_t>{}) << FramesText(com1.Line());
    EXPECT_EQ(com1.Line().RepliesSent(), 1u) << "the late reply went out during the search";

    manager.Clear();
    EXPECT_EQ(manager.SearchCOM(&port), zvkTDeviceManager::kSearchCompleted);
    EXPECT_EQ(parityModesListed(), std::vector<std::uint64_t>{ParityModeOdd1}) << FramesText(com1.Line());
}
