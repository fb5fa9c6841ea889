// Modbus TCP transactions on a kept connection to the simulator on loopback,
// each reading 10 registers, as the data window's loop and the pages do
// under the port lock.
//
// Argument 1 sends each request as it is; 0 leaves out the reading of what
// already waits on the socket before a request, so that what that costs is
// seen side by side in one run. Reported per transaction: the wall time and
// the CPU time of the calling thread; failures must be 0.

#include "bench_support.h"
#include "common/settings_store.h"
#include "devsim/tcp_server.h"
#include "transport/modbus_tcp_protocol.h"
#include "transport/tcpip_connection.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

constexpr std::uint8_t kRegisters = 10;

// The protocol without the clearing of the kept stream before a request.
class UnclearedProtocol : public zvkTModbusTCPIPProtocol
{
public:
    bool PreparePort() override { return true; }
};

void BM_ModbusTcpKeptTransaction(benchmark::State &state)
{
    const bool clearing = state.range(0) == 1;
    const std::string settings = TemporarySettings();
    devsim::SimulatedTcpServer server{{.Address = 1}};
    if (!server.Start()) {
        state.SkipWithError("simulated station did not start");
        return;
    }
    server.Device().SetRegisters(0, std::vector<std::uint16_t>(kRegisters, 0x1234));
    GetMainRegistry()->WriteInteger("", kModbusTcpPortKey, server.Port());

    zvkTTCPIPConnection connection;
    zvkTModbusTCPIPProtocol cleared;
    UnclearedProtocol uncleared;
    zvkTModbusTCPIPProtocol &protocol = clearing ? cleared : uncleared;
    protocol.SetConnection(&connection);
    protocol.SetAddressText("127.0.0.1");
    protocol.SetAddress(1);
    if (!protocol.OpenAndKeep(5)) {
        state.SkipWithError("station did not answer");
        return;
    }

    const TransactionTimes times = TimeRegisterReads(state, protocol, kRegisters);
    const double wallMs = times.WallMs, cpuMs = times.CpuMs;
    const std::int64_t failures = times.Failures;
    protocol.CloseKept();
    server.Stop();

    const double n = static_cast<double>(state.iterations());
    state.counters["wall_us"] = 1000.0 * wallMs / n;
    state.counters["cpu_us"] = 1000.0 * cpuMs / n;
    state.counters["failures"] = static_cast<double>(failures);
    std::filesystem::remove_all(std::filesystem::path(settings).parent_path());
}

} // namespace

BENCHMARK(BM_ModbusTcpKeptTransaction)
    ->Arg(0)
    ->Arg(1)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Iterations(2000);

BENCHMARK_MAIN();
