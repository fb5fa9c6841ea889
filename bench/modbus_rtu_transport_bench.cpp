// Modbus RTU transactions against the simulator on a pseudo-terminal, with
// the simulator taking the line time that the bytes need at the speed. Each
// transaction reads 10 registers (8 request and 25 reply characters).
//
// Reported per transaction: the wall time, the floor that the exchange's
// own timing sets, and the CPU time of the calling thread. The floor is the
// time of both frames on the line plus the wait for a trailing byte after a
// complete reply (one whole character time + 10 ms, plus the connection's
// 2 ms); the simulated device answers without delay of its own.

#include "bench_support.h"
#include "common/baud_rates.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>

namespace {

constexpr std::uint8_t kRegisters = 10;
constexpr int kRequestCharacters = 8;
constexpr int kReplyCharacters = 5 + 2 * kRegisters;

void BM_ModbusRtuTransaction(benchmark::State &state)
{
    const auto baud = static_cast<std::int32_t>(state.range(0));
    const std::string settings = TemporarySettings();
    devsim::SimulatedLine line;
    if (!StartPacedDevice(line, settings, baud, kRegisters)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }

    zvkTCOMConnection connection;
    connection.SetPortNumber(1);
    zvkTModbusProtocol protocol;
    protocol.SetConnection(&connection);
    protocol.SetAddress(1);
    protocol.SetBaudRate(baud);
    protocol.SetParityMode(3);
    if (!protocol.OpenAndKeep(50)) {
        state.SkipWithError("port did not open");
        return;
    }

    const double character = CharTimeMs(baud);
    const double trailingWait = static_cast<int>(protocol.CharTime(baud)) + 2.0;
    const double floorMs = (kRequestCharacters + kReplyCharacters) * character + trailingWait;

    const TransactionTimes times = TimeRegisterReads(state, protocol, kRegisters);
    const double wallMs = times.WallMs, cpuMs = times.CpuMs;
    const std::int64_t failures = times.Failures;
    protocol.CloseKept();

    const double n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floorMs;
    state.counters["wall_ms"] = wallMs / n;
    state.counters["wall_over_floor_pct"] = 100.0 * (wallMs / n - floorMs) / floorMs;
    state.counters["cpu_ms"] = cpuMs / n;
    state.counters["cpu_of_wall_pct"] = 100.0 * cpuMs / wallMs;
    state.counters["failures"] = static_cast<double>(failures);
    std::filesystem::remove_all(std::filesystem::path(settings).parent_path());
}

// A transaction that fails: the request goes to an address where no device
// is (argument 1 = 0), or the device's reply has a wrong CRC (1), carries
// another address (2) or another function (3), or is 25 random bytes (4).
// Reported against the wait for a reply that does not come: request
// characters x the protocol's truncated character time + the response
// latency, and the connection's 2 ms.
void BM_ModbusRtuFailedTransaction(benchmark::State &state)
{
    const auto baud = static_cast<std::int32_t>(state.range(0));
    const std::int64_t kind = state.range(1);
    const std::string settings = TemporarySettings();
    devsim::SimulatedLine line;
    if (!StartPacedDevice(line, settings, baud, kRegisters)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const devsim::Fault faults[] = {{},
                                    {devsim::FaultKind::WrongCrc},
                                    {devsim::FaultKind::WrongAddress},
                                    {devsim::FaultKind::WrongFunction},
                                    {devsim::FaultKind::Garbage, kReplyCharacters}};
    if (kind > 0)
        line.Device(0).InjectFault(faults[static_cast<std::size_t>(kind)]);

    zvkTCOMConnection connection;
    connection.SetPortNumber(1);
    zvkTModbusProtocol protocol;
    protocol.SetConnection(&connection);
    protocol.SetAddress(kind > 0 ? 1 : 2);
    protocol.SetBaudRate(baud);
    protocol.SetParityMode(3);
    if (!protocol.OpenAndKeep(50)) {
        state.SkipWithError("port did not open");
        return;
    }
    const double replyWait =
        static_cast<int>(kRequestCharacters * static_cast<int>(protocol.CharTime(baud)) + protocol.ResponseLatency(baud)) +
        2.0;

    double wallMs = 0;
    std::int64_t successes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        protocol.AppendPdu({0x03, 0x00, 0x00, 0x00, kRegisters});
        if (protocol.Transaction(1 + 2 * kRegisters))
            ++successes;
        wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    protocol.CloseKept();

    const double n = static_cast<double>(state.iterations());
    state.counters["reply_wait_ms"] = replyWait;
    state.counters["wall_ms"] = wallMs / n;
    state.counters["successes"] = static_cast<double>(successes);
    std::filesystem::remove_all(std::filesystem::path(settings).parent_path());
}

} // namespace

BENCHMARK(BM_ModbusRtuFailedTransaction)
    ->Args({115200, 0})
    ->Args({9600, 0})
    ->Args({115200, 1})
    ->Args({9600, 1})
    ->Args({115200, 2})
    ->Args({9600, 2})
    ->Args({115200, 3})
    ->Args({9600, 3})
    ->Args({115200, 4})
    ->Args({9600, 4})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30);
BENCHMARK(BM_ModbusRtuTransaction)->Arg(115200)->Arg(9600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);

BENCHMARK_MAIN();
