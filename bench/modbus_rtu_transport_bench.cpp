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
#include "devsim/crc.h"
#include "common/baud_rates.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kRegisters = 10;
constexpr int kRequestCharacters = 8;
constexpr int kReplyCharacters = 5 + 2 * kRegisters;

// A paced simulated device on port 1 (in settings of the benchmark's own)
// and the protocol to it at the speed with no parity, under the port lock.
struct PacedRtuLine
{
    // With echo, the line hands every request back ahead of its reply and
    // has shown that by one read. False, with the benchmark skipped, when
    // no pseudo-terminal could be had, the port did not open or the line
    // did not show its echo.
    bool Open(benchmark::State &state, std::int32_t baud, std::uint64_t address, bool echo = false)
    {
        if (!StartPacedDevice(line, settings, baud, kRegisters)) {
            state.SkipWithError("no pseudo-terminal");
            return false;
        }
        connection.SetPortNumber(1);
        protocol.SetConnection(&connection);
        protocol.SetAddress(address);
        protocol.SetBaudRate(baud);
        protocol.SetParityMode(3);
        if (!protocol.OpenAndKeep(50)) {
            state.SkipWithError("port did not open");
            return false;
        }
        if (!echo)
            return true;
        // The line shows that it echoes by one read.
        line.SetEcho(true);
        protocol.AppendPdu({0x03, 0x00, 0x00, 0x00, 0x01});
        if (protocol.Transaction(3))
            return true;
        state.SkipWithError("the line did not show its echo");
        return false;
    }
    ~PacedRtuLine() { std::filesystem::remove_all(std::filesystem::path(settings).parent_path()); }

    const std::string settings = TemporarySettings();
    devsim::SimulatedLine line;
    zvkTCOMConnection connection;
    zvkTModbusProtocol protocol;
};

// The floor of one read of kRegisters: both frames on the line and the wait
// for a trailing byte after the complete reply.
double ReadFloorMs(const zvkTModbusProtocol &protocol, std::int32_t baud)
{
    const double trailingWait = static_cast<int>(protocol.CharTime(baud)) + 2.0;
    return (kRequestCharacters + kReplyCharacters) * CharTimeMs(baud) + trailingWait;
}

// Reads of kRegisters; with echo, the line hands every request back ahead of
// its reply, as a two-wire adapter without echo suppression does (the echo
// comes while the request is on the line, so the floor is the same).
void TimeReads(benchmark::State &state, bool echo)
{
    const auto baud = static_cast<std::int32_t>(state.range(0));
    PacedRtuLine rtu;
    if (!rtu.Open(state, baud, 1))
        return;
    zvkTModbusProtocol &protocol = rtu.protocol;
    rtu.line.SetEcho(echo);

    const double floorMs = ReadFloorMs(protocol, baud);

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
    state.counters["waits"] = static_cast<double>(times.Waits) / n;
}

void BM_ModbusRtuTransaction(benchmark::State &state)
{
    TimeReads(state, false);
}

void BM_ModbusRtuTransactionBehindEcho(benchmark::State &state)
{
    TimeReads(state, true);
}

// Writes of one register (function 6, whose reply is a copy of the request:
// 8 characters each way); with echo (argument 1), on a line that has shown
// it echoes by one read first. The floor is both frames on the line and the
// wait for a trailing byte, as for a read.
void BM_ModbusRtuWrite(benchmark::State &state)
{
    const auto baud = static_cast<std::int32_t>(state.range(0));
    const bool echo = state.range(1) != 0;
    PacedRtuLine rtu;
    if (!rtu.Open(state, baud, 1, echo))
        return;
    zvkTModbusProtocol &protocol = rtu.protocol;
    constexpr int kWriteCharacters = 8;
    const double floorMs =
        2 * kWriteCharacters * CharTimeMs(baud) + static_cast<int>(protocol.CharTime(baud)) + 2.0;

    const TransactionTimes times = TimeTransactions(state, protocol, {0x06, 0x00, 0x02, 0x00, 0x07}, 4);
    protocol.CloseKept();

    const double n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floorMs;
    state.counters["wall_ms"] = times.WallMs / n;
    state.counters["wall_over_floor_pct"] = 100.0 * (times.WallMs / n - floorMs) / floorMs;
    state.counters["failures"] = static_cast<double>(times.Failures);
}

// Writes of 60 registers (function 16: 129 request characters, 8 reply
// characters) on a line that has shown it echoes by one read first, the
// echo whole (argument 0) or handed over by the adapter in pieces of 16
// bytes 16 ms apart (1), as a USB adapter does once per tick of its latency
// timer. The floor is the request's and the reply's bytes on the line and
// the wait for a trailing byte; pieces_ms is the time the adapter takes
// over the echo's pieces, which the simulator spends before it takes the
// request's line time.
void BM_ModbusRtuLongWriteBehindEcho(benchmark::State &state)
{
    PacedRtuLine rtu;
    const auto baud = static_cast<std::int32_t>(state.range(0));
    if (!rtu.Open(state, baud, 1, true))
        return;
    const bool pieces = state.range(1) != 0;
    zvkTModbusProtocol &protocol = rtu.protocol;
    constexpr int kWrittenRegisters = 60;
    constexpr int kWriteCharacters = 9 + 2 * kWrittenRegisters;
    constexpr int kConfirmationCharacters = 8;
    constexpr std::size_t kPieceBytes = 16;
    constexpr auto kPieceGap = std::chrono::milliseconds(16);
    if (pieces) {
        devsim::SimulatedLine::EchoShape shape;
        shape.Every = true;
        shape.PieceBytes = kPieceBytes;
        shape.PieceGap = kPieceGap;
        rtu.line.ShapeNextEcho(shape);
    }
    std::vector<std::uint8_t> pdu{0x10, 0x00, 0x00, 0x00, kWrittenRegisters, 2 * kWrittenRegisters};
    for (int i = 0; i < kWrittenRegisters; ++i)
        pdu.insert(pdu.end(), {0x12, 0x34});
    const double floorMs = (kWriteCharacters + kConfirmationCharacters) * CharTimeMs(baud) +
                           static_cast<int>(protocol.CharTime(baud)) + 2.0;
    const double piecesMs =
        pieces ? double(static_cast<std::size_t>(kWriteCharacters - 1) / kPieceBytes) * double(kPieceGap.count()) : 0.0;

    const TransactionTimes times = TimeTransactions(state, protocol, pdu, 4);
    rtu.line.ShapeNextEcho({});
    protocol.CloseKept();

    const double n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floorMs;
    state.counters["pieces_ms"] = piecesMs;
    state.counters["wall_ms"] = times.WallMs / n;
    state.counters["wall_over_floor_and_pieces_pct"] = 100.0 * (times.WallMs / n - floorMs - piecesMs) / floorMs;
    state.counters["failures"] = static_cast<double>(times.Failures);
}

// A transaction that fails: the request goes to an address where no device
// is (argument 1 = 0), or the device's reply has a wrong CRC (1), carries
// another address (2) or another function (3), or is 25 random bytes (4),
// or a copy of the good reply (a late reply to an earlier read of the same
// shape) comes with the reply, which has a wrong CRC, right behind it (5).
// Reported against the wait for a reply that does not come: request
// characters x the protocol's truncated character time + the response
// latency, and the connection's 2 ms; for 5 also against its floor: both
// replies and the request on the line, the wait for a trailing byte and
// the drain's wait.
void BM_ModbusRtuFailedTransaction(benchmark::State &state)
{
    const auto baud = static_cast<std::int32_t>(state.range(0));
    const std::int64_t kind = state.range(1);
    PacedRtuLine rtu;
    if (!rtu.Open(state, baud, kind > 0 ? 1 : 2))
        return;
    zvkTModbusProtocol &protocol = rtu.protocol;
    devsim::SimulatedLine &line = rtu.line;
    const devsim::Fault faults[] = {{},
                                    {devsim::FaultKind::WrongCrc},
                                    {devsim::FaultKind::WrongAddress},
                                    {devsim::FaultKind::WrongFunction},
                                    {devsim::FaultKind::Garbage, kReplyCharacters}};
    if (kind == 5) {
        devsim::Bytes reply{0x01, 0x03, 2 * kRegisters};
        for (int i = 0; i < kRegisters; ++i)
            reply.insert(reply.end(), {0x12, 0x34});
        devsim::AppendCrc(reply);
        devsim::Bytes burst = reply;
        reply.back() ^= 0x5A;
        burst.insert(burst.end(), reply.begin(), reply.end());
        line.Device(0).InjectFault({devsim::FaultKind::RawReply, 0, burst});
    } else if (kind > 0) {
        line.Device(0).InjectFault(faults[static_cast<std::size_t>(kind)]);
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
    if (kind == 5) {
        const double floorMs = (kRequestCharacters + 2 * kReplyCharacters) * CharTimeMs(baud) +
                               static_cast<int>(protocol.CharTime(baud)) + 2.0 + replyWait;
        state.counters["floor_ms"] = floorMs;
        state.counters["wall_over_floor"] = wallMs / n / floorMs;
    }
    state.counters["wall_ms"] = wallMs / n;
    state.counters["successes"] = static_cast<double>(successes);
}

// A broadcast (a write of one register to address 0, which no device
// answers) and then a read of 10 registers from the device, timed together.
// Reported against the floor: the silence the protocol keeps after the
// broadcast and the read's own floor (see BM_ModbusRtuTransaction). The
// pseudo-terminal carries the program's frames at once; the simulator takes
// their line time, the broadcast's within that silence. broadcasts_lost
// counts the broadcasts whose value the device did not take.
void BM_ModbusRtuBroadcastThenRead(benchmark::State &state)
{
    const auto baud = static_cast<std::int32_t>(state.range(0));
    PacedRtuLine rtu;
    if (!rtu.Open(state, baud, 1))
        return;
    zvkTModbusProtocol &protocol = rtu.protocol;
    devsim::SimulatedLine &line = rtu.line;
    const double floorMs = protocol.SilenceAfterUnansweredMs(baud) + ReadFloorMs(protocol, baud);

    double wallMs = 0;
    std::int64_t failures = 0;
    std::int64_t lost = 0;
    std::uint16_t value = 0;
    for (auto _ : state) {
        ++value;
        const auto start = std::chrono::steady_clock::now();
        // Each request starts from an empty PDU, as the device layer's do.
        protocol.SetAddress(0);
        protocol.ClearPdu();
        protocol.AppendPdu({0x06, 0x00, 0x40, std::uint8_t(value >> 8), std::uint8_t(value)});
        if (!protocol.Transaction(4))
            ++failures;
        protocol.SetAddress(1);
        protocol.ClearPdu();
        protocol.AppendPdu({0x03, 0x00, 0x00, 0x00, kRegisters});
        if (!protocol.Transaction(1 + 2 * kRegisters))
            ++failures;
        wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        if (line.Device(0).Register(0x40) != value)
            ++lost;
        state.ResumeTiming();
    }
    protocol.CloseKept();

    const double n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floorMs;
    state.counters["wall_ms"] = wallMs / n;
    state.counters["wall_over_floor"] = wallMs / n / floorMs;
    state.counters["failures"] = static_cast<double>(failures);
    state.counters["broadcasts_lost"] = static_cast<double>(lost);
}

// Each speed with the second argument 0 and 1, timed in real milliseconds.
void BothSpeedsBothWays(benchmark::internal::Benchmark *b)
{
    b->Args({115200, 0})->Args({9600, 0})->Args({115200, 1})->Args({9600, 1});
    b->Unit(benchmark::kMillisecond)->UseRealTime();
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
    ->Args({115200, 5})
    ->Args({9600, 5})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30);
BENCHMARK(BM_ModbusRtuBroadcastThenRead)
    ->Arg(115200)
    ->Arg(9600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30);
BENCHMARK(BM_ModbusRtuTransaction)->Arg(115200)->Arg(9600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);
BENCHMARK(BM_ModbusRtuWrite)->Apply(BothSpeedsBothWays)->Iterations(100);
BENCHMARK(BM_ModbusRtuLongWriteBehindEcho)->Apply(BothSpeedsBothWays)->Iterations(20);
BENCHMARK(BM_ModbusRtuTransactionBehindEcho)
    ->Arg(115200)
    ->Arg(9600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(100);

BENCHMARK_MAIN();
