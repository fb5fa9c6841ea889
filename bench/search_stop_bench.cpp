// How soon a stop request ends a COM device search running on its worker
// thread, against the simulator on a pseudo-terminal (one device at the far
// end of the range, so the scan is long). The stop comes at four points: early
// in an address range, in the middle of an exchange, later in the range, and
// during the fast search for one device.
//
// Reported per point: the time from setting the stop flag to the worker
// leaving its run (the benchmark's own time, median and worst over the
// repetitions as counters), and how many searches did not end as stopped.

#include "bench_support.h"
#include "common/class_thread.h"
#include "common/parity_modes.h"
#include "devices/core/device_manager.h"
#include "devsim/com_registration.h"
#include "devsim/serial_line.h"
#include "transport/com_connection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct StopPoint
{
    const char *Name;
    std::uint64_t First;
    std::uint64_t Last;
    std::chrono::milliseconds After;
};

const StopPoint kPoints[] = {
    {"range_early", 1, 255, 30ms},
    {"range_mid_exchange", 1, 255, 197ms},
    {"range_later", 1, 255, 410ms},
    {"fast_search", zvkTDeviceManager::kNoAddress, zvkTDeviceManager::kNoAddress, 260ms},
};

struct Job
{
    zvkTDeviceManager *Manager;
    zvkTConnection *Port;
    int Result = 0;
};

int RunSearch(void *user, std::atomic<uint8_t> *stop)
{
    auto *job = static_cast<Job *>(user);
    if (stop->load() == 0)
        job->Result = job->Manager->SearchCOM(job->Port);
    return 0;
}

void BM_StopDuringSearch(benchmark::State &state)
{
    const StopPoint &point = kPoints[state.range(0)];
    state.SetLabel(point.Name);
    const std::string settings = TemporarySettings();
    devsim::SimulatedLine line;
    line.AddDevice({.Address = 200, .DeviceCode = 6, .Baud = 9600});
    if (!StartComLine(line, settings, false)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    for (auto &flag : ParityModeEnabled)
        flag = 0;
    ParityModeEnabled[ParityModeNone1] = 1;
    ParityModeEnabled[ParityModeEven1] = 1;

    zvkTCOMConnection port;
    port.SetPortNumber(1);
    zvkTDeviceManager manager;
    manager.SkipProbe = 1;
    manager.SetCOMAddressRange(point.First, point.Last);
    Job job{&manager, &port};
    zvkTClassThread worker;
    worker.UserData = &job;
    worker.Callback = &RunSearch;
    manager.SetCancelFlag(worker.StopFlag());

    std::vector<double> took;
    std::int64_t notStopped = 0;
    for (auto _ : state) {
        job.Result = 0;
        if (!worker.StartOnce()) {
            state.SkipWithError("the search thread did not start");
            break;
        }
        std::this_thread::sleep_for(point.After);
        const auto stopAt = Clock::now();
        worker.StopFlag()->store(1);
        while (worker.IsInsideRun() && Clock::now() - stopAt < 30s)
            std::this_thread::sleep_for(100us);
        const double seconds = std::chrono::duration<double>(Clock::now() - stopAt).count();
        state.SetIterationTime(seconds);
        took.push_back(seconds * 1e3);
        worker.StopWithoutPump(1000);
        if (job.Result != zvkTDeviceManager::kSearchStopped)
            ++notStopped;
        manager.Clear();
    }
    for (auto &flag : ParityModeEnabled)
        flag = 0;
    if (took.empty())
        return;
    std::sort(took.begin(), took.end());
    state.counters["stop_median_ms"] = took[took.size() / 2];
    state.counters["stop_max_ms"] = took.back();
    state.counters["not_stopped"] = static_cast<double>(notStopped);
}
BENCHMARK(BM_StopDuringSearch)
    ->DenseRange(0, static_cast<int>(std::size(kPoints)) - 1)
    ->Iterations(9)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
