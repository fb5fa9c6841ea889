// The cyclic read of a data view against four simulated RV7702-AM devices
// on one line at 115200 baud with line pacing on (every character takes its
// 11-bit time): every data type of every device, pass after pass, for a
// fixed stretch of wall time, the value grid filled after every pass on the
// user-interface thread.
//
// Reported: passes per second, and the processor time that the program's
// own threads take per pass (the reader's worker and the user-interface
// thread; the simulator's threads are not counted), also as a share of one
// core over the wall time, which is almost all spent waiting for replies.

#include "bench_support.h"
#include "qt_bench_main.h"
#include "devices/core/device_manager.h"
#include "devsim/com_registration.h"
#include "devsim/serial_line.h"
#include "frames/widgets/string_grid.h"
#include "frames/data/visual_device_data_director.h"
#include "common/ui_services.h"
#include "shell/ui_thread_call.h"
#include "transport/com_connection.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <string>

namespace {

constexpr int kDevices = 4;
constexpr std::uint32_t kBaud = 115200;
constexpr int kMeasureMs = 6000;
constexpr int kWarmUpMs = 1000;

// Fills the grid after every pass, as a view does, and takes the reader
// thread's processor time at the start of every pass.
class MeasuredDirector : public TVisualDeviceDataDirector
{
public:
    std::uint8_t ReadPass(StopFlag *stopFlag) override
    {
        {
            std::lock_guard lock(mutex);
            const double now = ThreadCpuMilliseconds();
            if (measuring && lastPassCpu >= 0)
                readerCpuMs += now - lastPassCpu;
            lastPassCpu = now;
        }
        return TVisualDeviceDataDirector::ReadPass(stopFlag);
    }
    int NotifyDataReady(const StopFlag *stopFlag) override
    {
        const int filled =
            UiThreadCall::CallFor([this] { return FillDataGridValues() ? 1 : 0; }, stopFlag).value_or(0);
        if (measuring)
            ++passes;
        return filled;
    }

    std::mutex mutex;
    std::atomic<bool> measuring{false};
    std::atomic<int> passes{0};
    double readerCpuMs = 0;
    double lastPassCpu = -1;
};

void RunEventsFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_CyclicReadFourDevices(benchmark::State &state)
{
    const std::string settings = TemporarySettings();
    devsim::SimulatedLine line;
    for (int i = 0; i < kDevices; ++i)
        line.AddDevice({.Address = static_cast<std::uint8_t>(i + 1), .DeviceCode = 5, .Firmware = 30, .Baud = kBaud});
    if (!StartComLine(line, settings)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    zvkTCOMConnection connection;
    connection.SetPortNumber(1);
    GlobalDeviceManager.UseModbusOnly();
    for (int i = 0; i < kDevices; ++i)
        if (GlobalDeviceManager.FindOneCOM(&connection, static_cast<std::uint64_t>(i + 1), kBaud, 0) != 1) {
            state.SkipWithError("a device was not found");
            return;
        }

    TStringGrid grid;
    MeasuredDirector director;
    director.SetDataGrid(&grid);
    for (int i = 0; i < kDevices; ++i)
        director.AddDevice(i);
    director.BuildDataColumns();
    director.CollectTypes();
    director.SelectedTypes = director.AllTypes;

    for (auto _ : state) {
        director.StartStopCyclicRead(false);
        RunEventsFor(kWarmUpMs);
        director.measuring = true;
        const double uiCpuStart = ThreadCpuMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        RunEventsFor(kMeasureMs);
        director.measuring = false;
        const double wallMs =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        const double uiCpuMs = ThreadCpuMilliseconds() - uiCpuStart;
        director.StartStopCyclicRead(true);

        const double passes = director.passes.load();
        double readerCpuMs = 0;
        {
            std::lock_guard lock(director.mutex);
            readerCpuMs = director.readerCpuMs;
        }
        state.counters["types_per_device"] = static_cast<double>(director.SelectedTypes.size());
        state.counters["passes_per_s"] = passes * 1000.0 / wallMs;
        state.counters["ms_per_pass"] = passes > 0 ? wallMs / passes : 0;
        state.counters["reader_cpu_ms_per_pass"] = passes > 0 ? readerCpuMs / passes : 0;
        state.counters["ui_cpu_ms_per_pass"] = passes > 0 ? uiCpuMs / passes : 0;
        state.counters["cpu_of_one_core_pct"] = 100.0 * (readerCpuMs + uiCpuMs) / wallMs;
    }
    director.SetDataGrid(nullptr);
    GlobalDeviceManager.Clear();
    std::filesystem::remove_all(std::filesystem::path(settings).parent_path());
}

} // namespace

BENCHMARK(BM_CyclicReadFourDevices)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv);
}
