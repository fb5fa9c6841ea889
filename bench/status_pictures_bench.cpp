// The status line through a long cyclic read: the main window's status
// picture and caption change at every answer, the busy frame several times a
// second, and a data page's loop button turns between its two pictures at
// every start and stop. 100,000 changes, as twelve devices read in a loop
// give in about an hour.
//
// Reported: the time per change, and how much the process's resident memory
// grew over the changes (after a warm-up that builds every picture once),
// in kilobytes in all and in bytes per change.

#include "bench_support.h"
#include "qt_bench_main.h"
#include "frames/widgets/control_images.h"
#include "shell/main_window.h"
#include "shell/mdi_image_list.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QToolButton>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace {

constexpr int kChanges = 100000;

// Resident memory of the process in kilobytes.
double ResidentKilobytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6));
    }
    return 0;
}

void BM_StatusPictureChanges(benchmark::State &state)
{
    const std::string settings = TemporarySettings();
    {
        TMDIFrame window;
        QToolButton loopButton;
        const std::function<void()> changes[] = {
            [&] { window.ShowReadyStatus(true, "Чтение"); },
            [&] { window.WMBusyFrame(MdiImageList::kBusyFirst); },
            [&] { window.ShowErrorStatus("Нет ответа"); },
            [&] { window.WMBusyFrame(MdiImageList::kBusyFirst + 1); },
            [&] { window.ShowReadyStatus(false, std::nullopt); },
            [&] { window.WMBusyFrame(MdiImageList::kBusyLast); },
            [&] { SetControlImage(&loopButton, MdiLargeImageList::kStopReading); },
            [&] { SetControlImage(&loopButton, MdiLargeImageList::kReadInLoop); },
        };
        const auto run = [&](int count) {
            for (int change = 0; change < count; ++change) {
                changes[change % std::size(changes)]();
                if (change % 64 == 0)
                    QApplication::processEvents();
            }
        };
        run(1000);
        for (auto _ : state) {
            const double before = ResidentKilobytes();
            const auto start = std::chrono::steady_clock::now();
            run(kChanges);
            const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
            const double grown = ResidentKilobytes() - before;
            state.counters["rss_growth_kB"] = grown;
            state.counters["bytes_per_change"] = grown * 1024.0 / kChanges;
            state.counters["us_per_change"] = took.count() / kChanges;
        }
    }
    std::filesystem::remove_all(std::filesystem::path(settings).parent_path());
}

} // namespace

BENCHMARK(BM_StatusPictureChanges)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

int main(int argc, char **argv)
{
    return RunWindowBenchmarks(argc, argv);
}
