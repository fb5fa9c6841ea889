// A Modbus RTU transaction through a serial port shared over the network
// (TLS on loopback to a server in the same process), against the same
// transaction on the local port. Each transaction reads 10 registers of the
// simulator at 115200 bit/s with line pacing.
//
// Reported per transaction: the mean and 90th-percentile wall time, and
// the processor time of the process outside the calling thread (the
// simulator, plus the server and its session for the shared port); the
// server's own share is the difference between the two benchmarks.

#include "bench_support.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr std::uint16_t kRegisters = 10;
constexpr std::int32_t kBaud = 115200;

double ProcessCpuMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void Run(benchmark::State &state, bool shared)
{
    const std::string settings = TemporarySettings();
    devsim::SimulatedLine line;
    if (!StartPacedDevice(line, settings, kBaud, kRegisters)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }

    std::unique_ptr<zvkTPipeServer> server;
    std::unique_ptr<zvkTCOMConnection> connection;
    if (shared) {
        PipeServerOptions options;
        options.BindAddress = "127.0.0.1";
        options.Port = 0;
        options.Key = platform::GeneratePresharedKey();
        server = std::make_unique<zvkTPipeServer>(options);
        server->Start();
        for (int i = 0; i < 500 && !server->IsPipeCreated(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto pipe = std::make_unique<zvkTPipeConnection>();
        pipe->SetServerName("127.0.0.1:" + std::to_string(server->BoundPort()));
        pipe->SetKey(options.Key);
        connection = std::move(pipe);
    } else {
        connection = std::make_unique<zvkTCOMConnection>();
    }
    connection->SetPortNumber(1);
    zvkTModbusProtocol protocol;
    protocol.SetConnection(connection.get());
    protocol.SetAddress(1);
    protocol.SetBaudRate(kBaud);
    if (!protocol.OpenAndKeep(50)) {
        state.SkipWithError("port did not open");
        return;
    }

    std::vector<double> wall;
    double otherCpuMs = 0;
    std::int64_t failures = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double threadStart = ThreadCpuMilliseconds();
        const double processStart = ProcessCpuMilliseconds();
        protocol.AppendPdu({0x03, 0x00, 0x00, 0x00, kRegisters});
        if (!protocol.Transaction(1 + 2 * kRegisters))
            ++failures;
        otherCpuMs += (ProcessCpuMilliseconds() - processStart) - (ThreadCpuMilliseconds() - threadStart);
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    protocol.CloseKept();
    if (server)
        server->Stop();

    std::sort(wall.begin(), wall.end());
    double sum = 0;
    for (double w : wall)
        sum += w;
    const double n = static_cast<double>(wall.size());
    state.counters["wall_ms"] = sum / n;
    state.counters["wall_p90_ms"] = wall[static_cast<std::size_t>(0.9 * (n - 1))];
    state.counters["other_threads_cpu_ms"] = otherCpuMs / n;
    state.counters["failures"] = static_cast<double>(failures);
}

void BM_LocalPortTransaction(benchmark::State &state)
{
    Run(state, false);
}

void BM_SharedPortTransaction(benchmark::State &state)
{
    Run(state, true);
}

} // namespace

BENCHMARK(BM_LocalPortTransaction)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SharedPortTransaction)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
