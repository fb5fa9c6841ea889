// The COM device search over a range of 32 addresses at one speed and one
// parity mode, against the simulator on a pseudo-terminal with one device
// in the range (the simulator takes the line time the bytes need).
//
// Reported: the wall time of a whole search and the time per silent
// address, taken between the search's progress texts, against the floor
// that the exchange's timing sets for an address that does not answer: the
// wait for the first reply byte, request characters x the protocol's
// character time + the device's response latency, plus the 2 ms the serial
// connection adds to every read wait.

#include "bench_support.h"
#include "common/parity_modes.h"
#include "common/ui_services.h"
#include "devices/core/device_manager.h"
#include "devices/search/identification_reply.h"
#include "devsim/com_registration.h"
#include "devsim/serial_line.h"
#include "transport/com_connection.h"
#include "transport/iec101_protocol.h"
#include "transport/modbus_protocol.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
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

void BM_SearchComRange(benchmark::State &state)
{
    const auto baud = static_cast<std::int32_t>(state.range(0));
    const std::string settings = TemporarySettings();
    devsim::SimulatedLine line;
    line.AddDevice({.Address = kDeviceAddress, .DeviceCode = 6, .Firmware = 3, .Baud = static_cast<std::uint32_t>(baud)});
    if (!StartComLine(line, settings)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }

    ProgressClock progress;
    UiServices *previous = SetCurrentUiServices(&progress);
    for (auto &flag : ParityModeEnabled)
        flag = 0;
    ParityModeEnabled[ParityModeNone1] = 1;

    zvkTCOMConnection connection;
    connection.SetPortNumber(1);
    zvkTDeviceManager manager;
    manager.SkipProbe = 1;
    manager.SetSearchSpeeds({baud});
    manager.SetCOMAddressRange(kFirstAddress, kLastAddress);

    // A silent address waits for a Modbus reply, then for an IEC
    // 60870-5-101 one (the group-16 interrogation's first frame), whose
    // link hunts for a start byte in six reads of a whole time-out each.
    const zvkTModbusProtocol protocol;
    const zvkTProtocol101 iec;
    const double iecWaitMs = static_cast<int>(iec.ResponseTimeout(baud)) + kIecFirstByteMarginMs +
                             kConnectionReadConstantMs;
    const double floorMs = static_cast<int>(kRequestCharacters * static_cast<int>(protocol.CharTime(baud)) +
                                            protocol.ResponseLatency(baud)) +
                           kConnectionReadConstantMs + iec101::kStartByteAttempts * iecWaitMs;

    std::vector<double> silent;
    double searchMs = 0;
    std::int64_t misses = 0;
    for (auto _ : state) {
        manager.Clear();
        progress.Clear();
        const auto start = Clock::now();
        manager.SearchCOM(&connection);
        const auto end = Clock::now();
        searchMs += std::chrono::duration<double, std::milli>(end - start).count();
        if (manager.GetCount() != 1)
            ++misses;
        const auto times = progress.SilentAddressTimes(end);
        silent.insert(silent.end(), times.begin(), times.end());
    }
    SetCurrentUiServices(previous);
    for (auto &flag : ParityModeEnabled)
        flag = 0;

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

} // namespace

BENCHMARK_MAIN();
