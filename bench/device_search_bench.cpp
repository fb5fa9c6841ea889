// The COM device search against the simulator on a pseudo-terminal (the
// simulator takes the line time the bytes need).
//
// BM_SearchComRange: a whole search over a range of 32 addresses at one
// speed and one parity mode, with one device in the range. Reported: the
// wall time of the search and the time per silent address, taken between
// the search's progress texts, against the floor that the exchanges' timing
// sets for an address that does not answer: the wait for the first Modbus
// reply byte, request characters x the protocol's character time + the
// device's response latency, plus the 2 ms the serial connection adds to
// every read wait, and the IEC 60870-5-101 link's hunt for a start byte.
//
// BM_SilentAddressDrainBeforeIec: the steps the search takes at a silent
// address, timed one address at a time, in turn in two ways: as the search
// takes them (Modbus, then IEC 60870-5-101 at once, which purges the line
// itself) and with the line drained after the failed Modbus request first,
// as it was. Taking them in turn puts both under the same load.
//
// BM_SearchComOneAddress: a whole search of one silent address at one speed
// over one or two parity modes, against its floor: each step's Modbus and
// IEC 60870-5-101 waits, and a Modbus reply wait more (the drain) for each
// step that the same address's Modbus request follows.
//
// BM_SearchSharedOneAddress: the same search at one speed and parity mode,
// of a port that this program's sharing server shares, each search from a
// connection new to the port: a connected program's (second argument 0)
// or the host's own after the server shared the port (1), so that each
// search follows another program's use of the port.
//
// BM_FastSearchSilentLine: the fast search for one device at one speed on
// a silent line, over the settings' range of two addresses: the IEC
// 60870-5-101 broadcast probe, then each address over Modbus. The first
// address's failed request is drained (another follows), the last one's
// not: nothing follows it. Reported with one Modbus reply wait, what a
// drain costs.
//
// BM_SearchAddressOverEightSpeeds: a search of one address at the search's
// eight speeds in one parity mode, an IEC 60870-5-101 device there at 9600
// (argument 1) or a silent line (0). Reported: the wall time, the step at
// 9600 and the seven steps at the other speeds together, taken between the
// progress texts of the speeds. The searches of one run share their port,
// as the searches of one program do, so what one leaves the next meets.
//
// BM_DefaultSearchPerAddress: the same pair at each of the search's eight
// speeds at the default parity mode, summed: what one silent address costs
// a search with the default settings, and 255 of them.

#include "bench_support.h"
#include "common/parity_modes.h"
#include "common/settings_keys.h"
#include "common/ui_services.h"
#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "devices/core/layer_kind.h"
#include "devices/search/device_search_session.h"
#include "devices/search/identification_reply.h"
#include "devsim/com_registration.h"
#include "devsim/iec101_personalities.h"
#include "devsim/serial_line.h"
#include "transport/com_connection.h"
#include "transport/iec101_protocol.h"
#include "transport/modbus_protocol.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kFirstAddress = 1;
constexpr std::uint64_t kLastAddress = 32;
constexpr std::uint8_t kDeviceAddress = 17;
// Address, the identification request PDU, CRC.
constexpr int kRequestCharacters = 1 + static_cast<int>(std::tuple_size_v<decltype(DeviceIdentificationRequest(1))>) + 2;
// What the serial connection adds to the read wait that a protocol asks.
constexpr double kConnectionReadConstantMs = 2;
// What the IEC 60870-5-101 link adds to its response time-out before it
// gives up on the first byte of a reply.
constexpr double kIecFirstByteMarginMs = 40;

// The Modbus identification request's wait for a first reply byte at the
// speed, as the connection gives it: what a drain after its failure adds.
double ModbusReplyWaitMs(std::int32_t baud)
{
    const zvkTModbusProtocol protocol;
    return static_cast<int>(kRequestCharacters * static_cast<int>(protocol.CharTime(baud)) +
                            protocol.ResponseLatency(baud)) +
           kConnectionReadConstantMs;
}

// The wait that the exchanges' own timing sets for a silent address: the
// Modbus request's wait for a first byte, then the IEC 60870-5-101 link's
// (the group-16 interrogation's first frame), which hunts for a start byte
// in six reads of a whole time-out each.
double SilentAddressFloorMs(std::int32_t baud)
{
    const zvkTProtocol101 iec;
    const double iecWaitMs =
        static_cast<int>(iec.ResponseTimeout(baud)) + kIecFirstByteMarginMs + kConnectionReadConstantMs;
    return ModbusReplyWaitMs(baud) + iec101::kStartByteAttempts * iecWaitMs;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Notes when each progress text arrives; everything else does nothing.
class ProgressClock : public UiServices
{
public:
    void SetMainBusy(bool, const std::optional<std::string> &) override {}
    int SetMainStatusText(const std::string &text) override
    {
        std::lock_guard lock(mutex_);
        texts_.emplace_back(Clock::now(), text);
        return 0;
    }
    void ShowMainReadyStatus(bool, const std::optional<std::string> &) override {}
    void ShowMainErrorStatus(const std::string &) override {}
    void DisableMainWindow(bool) override {}
    void ShowCancelForm(bool) override {}
    bool IsCancelPressed() override { return false; }
    void DeleteCurrentDeviceNode() override {}
    int NotifyDeviceFound(int) override { return 0; }
    bool InputDeviceAddress(uint64_t &) override { return false; }
    bool InputTcpIpAddress(std::string &) override { return false; }
    MessageBoxResult ShowMessageBox(const std::string &, const std::string &, MessageBoxButtons,
                                    MessageBoxIcon) override
    {
        return MessageBoxResult::Cancel;
    }
    void ShowExceptionMessage(const std::string &) override {}
    void ProcessEventsFor(unsigned) override {}

    void Clear()
    {
        std::lock_guard lock(mutex_);
        texts_.clear();
    }
    // Milliseconds from the first progress text of each speed to the first
    // of the next (the end after the last), keyed by the speed's text.
    std::vector<std::pair<std::string, double>> SpeedStepTimes(Clock::time_point end) const
    {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<std::string, Clock::time_point>> starts;
        for (const auto &[at, text] : texts_) {
            const std::size_t from = text.find("скорость:");
            if (from == std::string::npos)
                continue;
            const std::string speed = text.substr(from, text.find(' ', from) - from);
            if (starts.empty() || starts.back().first != speed)
                starts.emplace_back(speed, at);
        }
        std::vector<std::pair<std::string, double>> times;
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const Clock::time_point next = i + 1 < starts.size() ? starts[i + 1].second : end;
            times.emplace_back(starts[i].first,
                               std::chrono::duration<double, std::milli>(next - starts[i].second).count());
        }
        return times;
    }
    // Milliseconds from each address's progress text to the next text, for
    // the addresses other than the device's.
    std::vector<double> SilentAddressTimes(Clock::time_point end) const
    {
        std::lock_guard lock(mutex_);
        const std::string deviceMark = "  адрес:" + std::to_string(kDeviceAddress);
        std::vector<double> times;
        for (std::size_t i = 0; i < texts_.size(); ++i) {
            const std::string &text = texts_[i].second;
            if (text.find("  адрес:") == std::string::npos || text.ends_with(deviceMark))
                continue;
            const Clock::time_point next = i + 1 < texts_.size() ? texts_[i + 1].first : end;
            times.push_back(std::chrono::duration<double, std::milli>(next - texts_[i].first).count());
        }
        return times;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<Clock::time_point, std::string>> texts_;
};

// A manager that searches COM1 without the probe at one speed in the parity
// modes given, with its progress texts timed; the modes and the UI services
// are put back when it goes.
class ComSearch
{
public:
    ComSearch(std::int32_t baud, std::initializer_list<int> modes, std::uint64_t first, std::uint64_t last)
    {
        for (auto &flag : ParityModeEnabled)
            flag = 0;
        for (int mode : modes)
            ParityModeEnabled[static_cast<std::size_t>(mode)] = 1;
        Connection.SetPortNumber(1);
        Manager.SkipProbe = 1;
        Manager.SetSearchSpeeds({baud});
        Manager.SetCOMAddressRange(first, last);
    }
    ~ComSearch()
    {
        SetCurrentUiServices(previous_);
        for (auto &flag : ParityModeEnabled)
            flag = 0;
    }
    ComSearch(const ComSearch &) = delete;
    ComSearch &operator=(const ComSearch &) = delete;

    // One search from an empty list; its wall time in ms.
    double Run()
    {
        Manager.Clear();
        Progress.Clear();
        const auto start = Clock::now();
        Manager.SearchCOM(Target ? Target : &Connection);
        End = Clock::now();
        return std::chrono::duration<double, std::milli>(End - start).count();
    }

    ProgressClock Progress;
    zvkTCOMConnection Connection;
    // Where the next search runs instead of Connection, when set.
    zvkTConnection *Target = nullptr;
    zvkTDeviceManager Manager;
    Clock::time_point End;

private:
    UiServices *previous_ = SetCurrentUiServices(&Progress);
};

// Starts the line on COM1; false, the state marked, without a
// pseudo-terminal.
bool StartLineOrSkip(benchmark::State &state, devsim::SimulatedLine &line, const std::string &settings)
{
    if (StartComLine(line, settings))
        return true;
    state.SkipWithError("no pseudo-terminal");
    return false;
}

void BM_SearchComRange(benchmark::State &state)
{
    const auto baud = static_cast<std::int32_t>(state.range(0));
    const std::string settings = TemporarySettings();
    devsim::SimulatedLine line;
    line.AddDevice({.Address = kDeviceAddress, .DeviceCode = 6, .Firmware = 3, .Baud = static_cast<std::uint32_t>(baud)});
    if (!StartLineOrSkip(state, line, settings))
        return;
    ComSearch search(baud, {ParityModeNone1}, kFirstAddress, kLastAddress);
    const double floorMs = SilentAddressFloorMs(baud);

    std::vector<double> silent;
    double searchMs = 0;
    std::int64_t misses = 0;
    for (auto _ : state) {
        searchMs += search.Run();
        if (search.Manager.GetCount() != 1)
            ++misses;
        const auto times = search.Progress.SilentAddressTimes(search.End);
        silent.insert(silent.end(), times.begin(), times.end());
    }

    double sum = 0;
    for (double t : silent)
        sum += t;
    const double mean = silent.empty() ? 0 : sum / static_cast<double>(silent.size());
    const double worst = silent.empty() ? 0 : *std::max_element(silent.begin(), silent.end());
    state.counters["search_ms"] = searchMs / static_cast<double>(state.iterations());
    state.counters["silent_ms"] = mean;
    state.counters["silent_max_ms"] = worst;
    state.counters["floor_ms"] = floorMs;
    state.counters["over_floor_pct"] = floorMs > 0 ? (mean / floorMs - 1) * 100 : 0;
    state.counters["misses"] = static_cast<double>(misses);
}
BENCHMARK(BM_SearchComRange)->Arg(9600)->Arg(115200)->Iterations(3)->Unit(benchmark::kMillisecond);

// A search's median wall time against the floor of its silent steps.
void ReportAgainstFloor(benchmark::State &state, double floorMs, double searchMs)
{
    state.counters["floor_ms"] = floorMs;
    state.counters["search_ms"] = searchMs;
    state.counters["of_floor"] = floorMs > 0 ? searchMs / floorMs : 0;
}

// The median of the state's searches on a silent line; none, the state
// marked, where a device answered.
std::optional<double> SilentLineSearchMs(benchmark::State &state, ComSearch &search,
                                         const std::function<void()> &beforeEach = {})
{
    std::vector<double> searches;
    std::int64_t found = 0;
    for (auto _ : state) {
        if (beforeEach)
            beforeEach();
        searches.push_back(search.Run());
        found += search.Manager.GetCount();
    }
    if (found != 0) {
        state.SkipWithError("a device answered on a silent line");
        return std::nullopt;
    }
    return Median(searches);
}

void BM_SearchComOneAddress(benchmark::State &state)
{
    const auto baud = static_cast<std::int32_t>(state.range(0));
    const auto modes = static_cast<int>(state.range(1));
    const std::string settings = TemporarySettings();
    // Nothing on the line answers: the address is silent at every step.
    devsim::SimulatedLine line;
    if (!StartLineOrSkip(state, line, settings))
        return;
    ComSearch search(baud, {ParityModeNone1, modes > 1 ? ParityModeEven1 : ParityModeNone1}, kFirstAddress,
                     kFirstAddress);

    const std::optional<double> searched = SilentLineSearchMs(state, search);
    if (!searched)
        return;
    ReportAgainstFloor(state, modes * SilentAddressFloorMs(baud) + (modes - 1) * ModbusReplyWaitMs(baud), *searched);
}
BENCHMARK(BM_SearchComOneAddress)
    ->Args({9600, 1})
    ->Args({115200, 1})
    ->Args({9600, 2})
    ->Args({115200, 2})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_SearchSharedOneAddress(benchmark::State &state)
{
    const auto baud = static_cast<std::int32_t>(state.range(0));
    const bool host = state.range(1) != 0;
    const std::string settings = TemporarySettings();
    devsim::SimulatedLine line;
    if (!StartLineOrSkip(state, line, settings))
        return;
    const platform::PresharedKey key = platform::GeneratePresharedKey();
    const std::unique_ptr<zvkTPipeServer> server = StartPortOneServer(state, key);
    if (!server)
        return;
    const auto connect = [&] {
        auto pipe = std::make_unique<zvkTPipeConnection>();
        pipe->SetServerName("127.0.0.1:" + std::to_string(server->BoundPort()));
        pipe->SetKey(key);
        pipe->SetPortNumber(1);
        return pipe;
    };
    // The server has shared the port before the host's connections.
    if (!connect()->Open(1, nullptr)) {
        state.SkipWithError("the shared port did not open");
        return;
    }
    ComSearch search(baud, {ParityModeNone1}, kFirstAddress, kFirstAddress);
    std::unique_ptr<zvkTCOMConnection> connection;
    const std::optional<double> searched = SilentLineSearchMs(state, search, [&] {
        if (host) {
            connection = std::make_unique<zvkTCOMConnection>();
            connection->SetPortNumber(1);
        } else {
            connection = connect();
        }
        search.Target = connection.get();
    });
    server->Stop();
    if (searched)
        ReportAgainstFloor(state, SilentAddressFloorMs(baud), *searched);
}
BENCHMARK(BM_SearchSharedOneAddress)
    ->Args({9600, 0})
    ->Args({115200, 0})
    ->Args({9600, 1})
    ->Args({115200, 1})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);

void BM_FastSearchSilentLine(benchmark::State &state)
{
    const auto baud = static_cast<std::int32_t>(state.range(0));
    const std::string settings = TemporarySettings();
    devsim::SimulatedLine line;
    if (!StartLineOrSkip(state, line, settings))
        return;
    Settings::MinFindComAddress.Write(1);
    Settings::MaxFindComAddress.Write(2);
    ComSearch search(baud, {}, zvkTDeviceManager::kNoAddress, zvkTDeviceManager::kNoAddress);

    const std::optional<double> searched = SilentLineSearchMs(state, search);
    if (!searched)
        return;
    state.counters["search_ms"] = *searched;
    state.counters["drain_ms"] = ModbusReplyWaitMs(baud);
}
BENCHMARK(BM_FastSearchSilentLine)->Arg(9600)->Arg(115200)->Iterations(5)->Unit(benchmark::kMillisecond);

// One silent address asked as the search asks it, in ms: Modbus and IEC
// 60870-5-101 in one detection, or, with drainFirst, Modbus alone (so that a
// failure drains the line) and IEC 60870-5-101 after it.
double TimeSilentAddress(DeviceSearchSession &session, zvkTConnection &connection, std::uint64_t address,
                         std::int32_t baud, int parityMode, bool drainFirst)
{
    const std::vector<std::uint32_t> kinds{PROTOCOL_KIND_MODBUS, PROTOCOL_KIND_IEC101};
    TemporarySearchDevice probe(session, kinds);
    zvkTDevice &device = probe.Device();
    device.SetAddress(address);
    device.SetBaudRate(static_cast<std::uint64_t>(baud));
    device.SetParityMode(static_cast<std::uint64_t>(parityMode));
    const auto start = Clock::now();
    bool found = false;
    if (drainFirst)
        found = session.Detect(device, &connection, {PROTOCOL_KIND_MODBUS}) != nullptr ||
                session.Detect(device, &connection, {PROTOCOL_KIND_IEC101}) != nullptr;
    else
        found = session.Detect(device, &connection, kinds) != nullptr;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    return found ? -1 : ms;
}

// The times of the addresses 1 to addresses at the speed, both ways taken
// in turn; -1 for an address that answered.
struct PairedTimes
{
    std::vector<double> Drained;
    std::vector<double> Now;
};

PairedTimes TimeSilentAddresses(std::int32_t baud, int parityMode, std::uint64_t addresses)
{
    PairedTimes times;
    zvkTCOMConnection connection;
    connection.SetPortNumber(1);
    DeviceSearchSession session(nullptr);
    for (std::uint64_t address = 1; address <= addresses; ++address) {
        // The order alternates, so that neither way always comes first.
        const bool drainedFirst = address % 2 == 1;
        for (bool drained : {drainedFirst, !drainedFirst})
            (drained ? times.Drained : times.Now)
                .push_back(TimeSilentAddress(session, connection, address, baud, parityMode, drained));
    }
    return times;
}

bool AnyAnswered(const std::vector<double> &times)
{
    return std::any_of(times.begin(), times.end(), [](double t) { return t < 0; });
}

void BM_SilentAddressDrainBeforeIec(benchmark::State &state)
{
    const auto baud = static_cast<std::int32_t>(state.range(0));
    const std::string settings = TemporarySettings();
    // Nothing on the line answers: every address is silent.
    devsim::SimulatedLine line;
    if (!StartLineOrSkip(state, line, settings))
        return;
    std::vector<double> drained;
    std::vector<double> now;
    for (auto _ : state) {
        const PairedTimes t = TimeSilentAddresses(baud, ParityModeNone1, 8);
        drained.insert(drained.end(), t.Drained.begin(), t.Drained.end());
        now.insert(now.end(), t.Now.begin(), t.Now.end());
    }
    if (AnyAnswered(drained) || AnyAnswered(now)) {
        state.SkipWithError("an address answered on a silent line");
        return;
    }
    const double floorMs = SilentAddressFloorMs(baud);
    const double drainedMs = Median(drained);
    const double nowMs = Median(now);
    state.counters["floor_ms"] = floorMs;
    state.counters["drained_ms"] = drainedMs;
    state.counters["now_ms"] = nowMs;
    state.counters["drained_of_floor"] = floorMs > 0 ? drainedMs / floorMs : 0;
    state.counters["now_of_floor"] = floorMs > 0 ? nowMs / floorMs : 0;
}
BENCHMARK(BM_SilentAddressDrainBeforeIec)->Arg(9600)->Arg(115200)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SearchAddressOverEightSpeeds(benchmark::State &state)
{
    const bool withDevice = state.range(0) != 0;
    constexpr std::uint64_t kAddress = 3;
    const std::string settings = TemporarySettings();
    devsim::SimulatedLine line;
    if (withDevice)
        devsim::ApplyIec101Personality(line.AddIec101Device({.Address = kAddress, .Baud = 9600}), {.Code = 33});
    if (!StartLineOrSkip(state, line, settings))
        return;
    ComSearch search(9600, {ParityModeEven1}, kAddress, kAddress);
    search.Manager.SetSearchSpeeds(zvkTDeviceManager().GetSearchSpeeds());
    std::vector<double> searches;
    std::vector<double> found;
    std::vector<double> others;
    for (auto _ : state) {
        searches.push_back(search.Run());
        if (search.Manager.GetCount() != (withDevice ? 1 : 0)) {
            state.SkipWithError(withDevice ? "the device was not found" : "a device answered on a silent line");
            return;
        }
        double rest = 0;
        for (const auto &[speed, ms] : search.Progress.SpeedStepTimes(search.End)) {
            if (speed == "скорость:9600")
                found.push_back(ms);
            else
                rest += ms;
        }
        others.push_back(rest);
    }
    state.counters["search_ms"] = Median(searches);
    state.counters["at_9600_ms"] = Median(found);
    state.counters["other_speeds_ms"] = Median(others);
}
BENCHMARK(BM_SearchAddressOverEightSpeeds)->Arg(0)->Arg(1)->Iterations(4)->Unit(benchmark::kMillisecond);

void BM_DefaultSearchPerAddress(benchmark::State &state)
{
    const std::string settings = TemporarySettings();
    devsim::SimulatedLine line;
    if (!StartLineOrSkip(state, line, settings))
        return;
    const std::vector<std::int32_t> speeds = zvkTDeviceManager().GetSearchSpeeds();
    double drainedMs = 0;
    double nowMs = 0;
    double floorMs = 0;
    for (auto _ : state) {
        drainedMs = nowMs = floorMs = 0;
        for (std::int32_t baud : speeds) {
            // The parity mode that a search has enabled by default.
            const PairedTimes t = TimeSilentAddresses(baud, ParityModeEven1, 2);
            if (AnyAnswered(t.Drained) || AnyAnswered(t.Now)) {
                state.SkipWithError("an address answered on a silent line");
                return;
            }
            drainedMs += Median(t.Drained);
            nowMs += Median(t.Now);
            floorMs += SilentAddressFloorMs(baud);
        }
    }
    constexpr double kAddresses = 255;
    state.counters["floor_ms"] = floorMs;
    state.counters["drained_ms"] = drainedMs;
    state.counters["now_ms"] = nowMs;
    state.counters["drained_255_min"] = drainedMs * kAddresses / 60000;
    state.counters["now_255_min"] = nowMs * kAddresses / 60000;
}
BENCHMARK(BM_DefaultSearchPerAddress)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
