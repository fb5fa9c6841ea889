// Opening and closing a serial port of this computer, as the host's own
// exchanges do for every request on a port not kept open: a pseudo-terminal
// registered as port 1, with the program holding the given number of other
// descriptors open (sockets, files and ports of a large program). The
// opening looks at the device's identity, numbers the opening, holds the
// device's node and keeps the descriptors the holds take within budget.
//
// Reported per opening and closing: the wall time.

#include "bench_support.h"
#include "platform/pseudo_terminal.h"
#include "transport/com_connection.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

void BM_PortOpening(benchmark::State &state)
{
    const auto others = static_cast<int>(state.range(0));
    const std::string settings = TemporarySettings();
    platform::PseudoTerminal terminal;
    if (!terminal.Open()) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    devsim::RegisterComPort(settings, 1, terminal.SlavePath());
    struct rlimit saved {};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    struct rlimit raised = saved;
    raised.rlim_cur = std::max<rlim_t>(saved.rlim_cur, rlim_t(4 * others + 1024));
    if (raised.rlim_cur > saved.rlim_max || ::setrlimit(RLIMIT_NOFILE, &raised) != 0) {
        state.SkipWithError("the descriptor limit cannot be raised");
        return;
    }
    std::vector<int> held;
    for (int i = 0; i < others; ++i) {
        const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (descriptor < 0)
            break;
        held.push_back(descriptor);
    }
    zvkTCOMConnection connection;
    connection.SetPortNumber(1);
    for (auto _ : state) {
        if (!connection.Open(1, nullptr)) {
            state.SkipWithError("port did not open");
            break;
        }
        connection.Close();
    }
    for (const int descriptor : held)
        ::close(descriptor);
    ::setrlimit(RLIMIT_NOFILE, &saved);
    std::filesystem::remove_all(std::filesystem::path(settings).parent_path());
}

} // namespace

BENCHMARK(BM_PortOpening)->Arg(0)->Arg(4000)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(1.0);

BENCHMARK_MAIN();
