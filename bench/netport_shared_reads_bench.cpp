// Three serial ports read back to back, each by its own thread, the way three
// data windows read their meters: through the port-sharing server (one
// server for the three, TLS on loopback), or the same three ports locally.
// Busy threads beside the readers load the processor; run the program under
// `taskset -c 0,1` to give it two cores. Each transaction reads 77 registers
// (a 159-byte reply) from the simulator at 115200 bit/s with line pacing and
// opens and closes the port as a window's read does.
//
// Reported: the reads, the failed ones and their share, and the failures by
// their error number.
//
// BM_SharedIec101ClockSet: one program's clock setting of an IEC
// 60870-5-101 device on the shared port (the simulator at the speed of
// the first argument, with line pacing, no load beside it), right after its
// own last one (second argument 0) or right after another program's (1,
// not measured), each opening and closing the port. The measured program
// is connected to the server and the other one too (third argument 0), or
// the measured one is connected and the other is the host's own on its
// local port (1), or the other way round (2). Reported: the wall time and
// the frames the device received per setting.
//
// BM_SharedIec101FirstClockSet: the first clock setting of a connection new
// to the shared port, a connected program's (second argument 0) or the
// host's own after the server shared the port (1), with the device that
// another program heard and left holding nothing. Reported as above.
//
// BM_ConnectedReadThroughNetwork: a connected program's read of registers
// (first argument) at 115200 bit/s on a paced line, plain (third argument
// 0) or echoing (1), on a connection kept open (fourth argument 0) or in a
// session of its own, which the read opens and closes as the frames' reads
// do on a port not kept open (1), through a relay that delays each way by
// the second argument in ms (0: straight to the server). Reported: the wall
// time per read, the failed reads, the requests to the server per read,
// and the error the port recorded last.

#include "../tests/support/delaying_relay.h"
#include "bench_support.h"
#include "common/time_routines.h"
#include "devices/iec101/iec101_application_layer.h"
#include "devsim/iec101_device_services.h"
#include "devsim/iec101_personalities.h"
#include "transport/com_connection.h"
#include "transport/iec101_protocol.h"
#include "transport/modbus_protocol.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"

#include <benchmark/benchmark.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::uint16_t kRegisters = 77;
constexpr std::int32_t kBaud = 115200;
constexpr int kPorts = 3;
constexpr auto kRunTime = std::chrono::seconds(20);

// Busy threads beside the readers: KESTRUNE_BENCH_BUSY, 12 when not set.
int BusyThreads()
{
    const char *text = std::getenv("KESTRUNE_BENCH_BUSY");
    return text ? std::atoi(text) : 12;
}

void Run(benchmark::State &state, bool shared)
{
    const std::string settings = TemporarySettings();
    std::array<devsim::SimulatedLine, kPorts> lines;
    for (int n = 0; n < kPorts; ++n) {
        lines[n].SetPacing(true);
        lines[n].AddDevice({.Address = 1, .Baud = static_cast<std::uint32_t>(kBaud)})
            .SetHoldingRegisters(0, std::vector<std::uint16_t>(kRegisters, 0x1234));
        if (!lines[n].Start()) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        devsim::RegisterComPort(settings, n + 1, lines[n].Path());
    }
    std::unique_ptr<zvkTPipeServer> server;
    platform::PresharedKey key;
    if (shared) {
        PipeServerOptions options;
        options.BindAddress = "127.0.0.1";
        options.Port = 0;
        options.Key = key = platform::GeneratePresharedKey();
        options.IsPortEnabled = [](int n) { return n >= 1 && n <= kPorts; };
        server = std::make_unique<zvkTPipeServer>(options);
        if (!server->Start()) {
            state.SkipWithError("the sharing server did not start");
            return;
        }
        for (int i = 0; i < 500 && !server->IsPipeCreated(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (int i = 0; i < BusyThreads(); ++i)
        busy.emplace_back([&stop] {
            volatile std::uint64_t x = 0;
            while (!stop.load(std::memory_order_relaxed))
                x = x + 1;
        });

    std::mutex mutex;
    std::map<std::uint32_t, std::int64_t> errors;
    std::int64_t reads = 0;
    std::int64_t failures = 0;
    for (auto _ : state) {
        std::vector<std::thread> readers;
        const auto end = std::chrono::steady_clock::now() + kRunTime;
        auto read = [&](int n) {
            std::unique_ptr<zvkTCOMConnection> connection;
            if (shared) {
                auto pipe = std::make_unique<zvkTPipeConnection>();
                pipe->SetServerName("127.0.0.1:" + std::to_string(server->BoundPort()));
                pipe->SetKey(key);
                connection = std::move(pipe);
            } else {
                connection = std::make_unique<zvkTCOMConnection>();
            }
            connection->SetPortNumber(static_cast<std::uint64_t>(n));
            zvkTModbusProtocol protocol;
            protocol.SetConnection(connection.get());
            protocol.SetAddress(1);
            protocol.SetBaudRate(kBaud);
            std::int64_t mine = 0;
            std::map<std::uint32_t, std::int64_t> failed;
            while (std::chrono::steady_clock::now() < end) {
                // A request cut short leaves its PDU behind.
                protocol.ClearPdu();
                protocol.AppendPdu({0x03, 0x00, 0x00, 0x00, kRegisters});
                ++mine;
                if (!protocol.Transaction(1 + 2 * kRegisters))
                    ++failed[protocol.LastErrorCode()];
            }
            std::lock_guard lock(mutex);
            reads += mine;
            for (const auto &[code, count] : failed) {
                errors[code] += count;
                failures += count;
            }
        };
        for (int n = 1; n <= kPorts; ++n)
            readers.emplace_back(read, n);
        for (auto &reader : readers)
            reader.join();
    }
    stop.store(true);
    for (auto &b : busy)
        b.join();
    if (server)
        server->Stop();

    state.counters["reads"] = static_cast<double>(reads);
    state.counters["failures"] = static_cast<double>(failures);
    state.counters["failed_per_10k"] = reads ? 1e4 * static_cast<double>(failures) / static_cast<double>(reads) : 0;
    for (const auto &[code, count] : errors)
        state.counters["error_" + std::to_string(code)] = static_cast<double>(count);
}

void BM_ThreeLocalPortsUnderLoad(benchmark::State &state)
{
    Run(state, false);
}

void BM_ThreeSharedPortsUnderLoad(benchmark::State &state)
{
    Run(state, true);
}

// One program on the shared IEC line: its own connection (through the
// server, or the host's own to the local port) and layer of the device at
// address 5, code 33.
struct IecProgram
{
    IecProgram(bool host, std::uint16_t serverPort, const platform::PresharedKey &key, std::int32_t baud)
    {
        if (host) {
            connection = std::make_unique<zvkTCOMConnection>();
        } else {
            auto pipe = std::make_unique<zvkTPipeConnection>();
            pipe->SetServerName("127.0.0.1:" + std::to_string(serverPort));
            pipe->SetKey(key);
            connection = std::move(pipe);
        }
        connection->SetPortNumber(1);
        protocol = new zvkTProtocol101();
        protocol->SetConnection(connection.get());
        layer.AttachProtocol(protocol);
        layer.SetAddress(5);
        layer.SetBaudRate(baud);
        layer.SetDeviceCode(33);
        ready = layer.LoadDescription();
    }
    bool SetClock()
    {
        SYSTEMTIME time{};
        time.wYear = 2026;
        time.wMonth = 12;
        time.wDay = 14;
        time.wHour = 12;
        return layer.WriteTime(time, 0);
    }

    std::unique_ptr<zvkTConnection> connection;
    zvkTProtocol101ApplicationLayer0x21 layer;
    zvkTProtocol101 *protocol = nullptr; // owned by the layer
    bool ready = false;
};

// The code-33 device at address 5 on port 1, which this program's server
// shares; Ready is false, the state marked, when either did not start.
struct SharedIecLine
{
    SharedIecLine(benchmark::State &state, std::int32_t baud)
        : secondary(line.AddIec101Device({.Address = 5, .Baud = static_cast<std::uint32_t>(baud)}))
    {
        devsim::ApplyIec101Personality(secondary, {.Code = 33});
        services = devsim::InstallIec101Services(secondary, 33);
        if (!StartComLine(line, settings)) {
            state.SkipWithError("no pseudo-terminal");
            return;
        }
        server = StartPortOneServer(state, key);
    }
    bool Ready() const { return server != nullptr; }
    // One measured clock setting: its wall time and the frames the device
    // received, or a failure.
    template <class Program>
    void Measure(Program &program)
    {
        line.ClearReceived();
        const auto start = std::chrono::steady_clock::now();
        if (!program.SetClock())
            ++failures;
        wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        frames += static_cast<double>(line.ReceivedFrames().size());
    }
    // Per setting measured; and the settings that failed.
    void Report(benchmark::State &state)
    {
        server->Stop();
        const double n = static_cast<double>(state.iterations());
        state.counters["wall_ms"] = wallMs / n;
        state.counters["frames"] = frames / n;
        state.counters["failures"] = static_cast<double>(failures);
    }

    const std::string settings = TemporarySettings();
    devsim::SimulatedLine line;
    devsim::Iec101Secondary &secondary;
    decltype(devsim::InstallIec101Services(secondary, 33)) services;
    const platform::PresharedKey key = platform::GeneratePresharedKey();
    std::unique_ptr<zvkTPipeServer> server;
    double wallMs = 0;
    double frames = 0;
    std::int64_t failures = 0;
};

void BM_SharedIec101ClockSet(benchmark::State &state)
{
    const auto baud = static_cast<std::int32_t>(state.range(0));
    const bool afterAnother = state.range(1) != 0;
    SharedIecLine shared(state, baud);
    if (!shared.Ready())
        return;
    const std::int64_t sides = state.range(2);
    IecProgram measured(sides == 2, shared.server->BoundPort(), shared.key, baud);
    IecProgram other(sides == 1, shared.server->BoundPort(), shared.key, baud);
    // Both have heard the device (and read it off once) before.
    if (!measured.ready || !other.ready || !measured.SetClock() || !other.SetClock() || !measured.SetClock()) {
        state.SkipWithError("the clock could not be set");
        return;
    }
    for (auto _ : state) {
        if (afterAnother && !other.SetClock())
            ++shared.failures;
        shared.Measure(measured);
    }
    shared.Report(state);
}

void BM_SharedIec101FirstClockSet(benchmark::State &state)
{
    const auto baud = static_cast<std::int32_t>(state.range(0));
    const bool host = state.range(1) != 0;
    SharedIecLine shared(state, baud);
    if (!shared.Ready())
        return;
    IecProgram other(false, shared.server->BoundPort(), shared.key, baud);
    if (!other.ready || !other.SetClock()) {
        state.SkipWithError("the clock could not be set");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        IecProgram measured(host, shared.server->BoundPort(), shared.key, baud);
        if (!measured.ready || !other.SetClock())
            ++shared.failures;
        state.ResumeTiming();
        shared.Measure(measured);
    }
    shared.Report(state);
}

void BM_ConnectedReadThroughNetwork(benchmark::State &state)
{
    const auto registers = static_cast<std::uint8_t>(state.range(0));
    const std::chrono::milliseconds eachWay(state.range(1));
    const std::string settings = TemporarySettings();
    devsim::SimulatedLine line;
    line.SetEcho(state.range(2) != 0);
    if (!StartPacedDevice(line, settings, kBaud, 125)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    const platform::PresharedKey key = platform::GeneratePresharedKey();
    const auto server = StartPortOneServer(state, key);
    if (!server)
        return;
    std::optional<DelayingRelay> relay;
    if (eachWay.count() > 0)
        relay.emplace(server->BoundPort(), eachWay);
    zvkTPipeConnection pipe;
    pipe.SetServerName("127.0.0.1:" + std::to_string(relay ? relay->Port() : server->BoundPort()));
    pipe.SetKey(key);
    pipe.SetPortNumber(1);
    zvkTModbusProtocol protocol;
    protocol.SetConnection(&pipe);
    protocol.SetAddress(1);
    protocol.SetBaudRate(kBaud);
    const bool sessionPerRead = state.range(3) != 0;
    if (!sessionPerRead && !protocol.OpenAndKeep(5)) {
        state.SkipWithError("the port did not open");
        return;
    }
    // One read ahead, so that the figures are those of a connection that
    // knows its port.
    protocol.AppendPdu({0x03, 0x00, 0x00, 0x00, registers});
    (void)protocol.Transaction(1 + 2 * registers);
    const std::uint64_t before = pipe.RequestsSent();
    const TransactionTimes times = TimeRegisterReads(state, protocol, registers);
    const double reads = static_cast<double>(state.iterations());
    const auto requests = static_cast<double>(pipe.RequestsSent() - before);
    if (!sessionPerRead)
        protocol.CloseKept();
    state.counters["wall_ms"] = times.WallMs / reads;
    state.counters["failures"] = static_cast<double>(times.Failures);
    state.counters["requests_per_read"] = requests / reads;
    // What the port last recorded, its own or the link's: the reason of a
    // failed read.
    state.counters["last_error"] = static_cast<double>(pipe.LastErrorCode());
}

} // namespace

BENCHMARK(BM_ConnectedReadThroughNetwork)
    ->ArgsProduct({{2, 125}, {0, 10, 25}, {0, 1}, {0, 1}})
    ->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
// Networks slower than the sharing server's limit for the rest of a
// message allows for: where sessions end and then no longer open.
BENCHMARK(BM_ConnectedReadThroughNetwork)
    ->ArgsProduct({{2}, {50, 60, 75, 100}, {0}, {0, 1}})
    ->Iterations(10)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SharedIec101FirstClockSet)
    ->Args({115200, 0})
    ->Args({115200, 1})
    ->Args({9600, 0})
    ->Args({9600, 1})
    ->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SharedIec101ClockSet)
    ->Args({115200, 0, 0})
    ->Args({115200, 1, 0})
    ->Args({115200, 1, 1})
    ->Args({115200, 0, 2})
    ->Args({115200, 1, 2})
    ->Args({9600, 0, 0})
    ->Args({9600, 1, 0})
    ->Args({9600, 1, 1})
    ->Args({9600, 0, 2})
    ->Args({9600, 1, 2})
    ->Iterations(30)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreeLocalPortsUnderLoad)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThreeSharedPortsUnderLoad)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
