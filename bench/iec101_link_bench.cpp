// IEC 60870-5-101 exchanges against the simulated secondary on a
// pseudo-terminal, with the simulator taking the line time that the bytes
// need at the speed:
//
// - a class 2 poll with nothing waiting (request 10 5B A CS 16, the "no
//   data" reply), as a polled read's last step;
// - a group interrogation (group 16, the twenty identification bytes): the
//   user data with the command and its confirmation, then class 2 polls for
//   the activation confirmation, the data and the termination;
// - the same interrogation with its confirmation lost, then the next one;
// - the same interrogation of a device that has fallen silent.
//
// Reported per exchange: the wall time, the floor, their ratio and the CPU
// time of the calling thread. The floor is every byte on the line in both
// directions x 11 bits / speed, plus the secondary's reply time, which is 0
// for the simulator (it answers as soon as a request has arrived). FT1.2
// frames end by their length and end character, so no trailing silence is
// waited for.

#include "bench_support.h"
#include "devices/iec101/iec101_application_layer.h"
#include "devsim/iec101_personalities.h"
#include "transport/com_connection.h"
#include "transport/iec101_protocol.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr std::uint8_t kAddress = 5;

// Runs the exchange once per iteration and reports the counters.
void MeasureExchange(benchmark::State &state, devsim::SimulatedLine &line, std::int32_t baud,
                     const std::function<bool()> &exchange)
{
    double wallMs = 0, cpuMs = 0, floorMs = 0;
    std::int64_t failures = 0;
    for (auto _ : state) {
        line.ClearReceived();
        const std::size_t repliedBefore = line.ReplyBytesSent();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuMilliseconds();
        if (!exchange())
            ++failures;
        cpuMs += ThreadCpuMilliseconds() - cpuStart;
        wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        std::size_t bytes = line.ReplyBytesSent() - repliedBefore;
        for (const auto &frame : line.ReceivedFrames())
            bytes += frame.Frame.size();
        floorMs += static_cast<double>(bytes) * 11.0 * 1000.0 / baud;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floorMs / n;
    state.counters["wall_ms"] = wallMs / n;
    state.counters["wall_over_floor"] = wallMs / floorMs;
    state.counters["cpu_ms"] = cpuMs / n;
    state.counters["cpu_of_wall_pct"] = 100.0 * cpuMs / wallMs;
    state.counters["failures"] = static_cast<double>(failures);
}

// A paced line with one TP90 secondary at address 5, registered as COM1,
// and a code-33 layer bound to it with the port kept open.
struct PacedIecLine
{
    explicit PacedIecLine(std::int32_t baud)
    {
        secondary = &line.AddIec101Device({.Address = kAddress, .Baud = static_cast<std::uint32_t>(baud)});
        devsim::ApplyIec101Personality(*secondary, {.Code = 33});
        if (!StartComLine(line, settings))
            return;
        connection.SetPortNumber(1);
        protocol = new zvkTProtocol101();
        protocol->SetConnection(&connection);
        layer.AttachProtocol(protocol);
        layer.SetAddress(kAddress);
        layer.SetBaudRate(baud);
        layer.SetDeviceCode(33);
        ready = layer.LoadDescription() && protocol->OpenAndKeep(50);
    }
    ~PacedIecLine()
    {
        if (ready)
            protocol->CloseKept();
        std::filesystem::remove_all(std::filesystem::path(settings).parent_path());
    }

    const std::string settings = TemporarySettings();
    devsim::SimulatedLine line;
    devsim::Iec101Secondary *secondary = nullptr;
    zvkTCOMConnection connection;
    zvkTProtocol101ApplicationLayer0x21 layer;
    zvkTProtocol101 *protocol = nullptr; // owned by the layer
    bool ready = false;
};

// Measures the exchange on a paced line at the benchmark's speed.
void MeasureOnIecLine(benchmark::State &state, const std::function<bool(PacedIecLine &)> &exchange)
{
    const auto baud = static_cast<std::int32_t>(state.range(0));
    PacedIecLine iec(baud);
    if (!iec.ready) {
        state.SkipWithError("no simulated line");
        return;
    }
    MeasureExchange(state, iec.line, baud, [&] { return exchange(iec); });
}

void BM_Iec101Class2Poll(benchmark::State &state)
{
    // Nothing waits in class 2: the poll ends with "no data", which a
    // polled read takes as its end.
    MeasureOnIecLine(state, [](PacedIecLine &iec) {
        return !iec.protocol->RunRequestClass2Data() && iec.protocol->LastLinkResult() == iec101::LinkFixedNoData;
    });
}

void BM_Iec101GroupInterrogation(benchmark::State &state)
{
    MeasureOnIecLine(state, [](PacedIecLine &iec) {
        TIec101IdentificationBlock block{};
        return iec.layer.ReadIdentificationObject(block) && block[4] == 33;
    });
}

// A group interrogation whose confirmation is lost, then the next one: the
// failed pass and the pass that follows it, as the data window's loop runs
// them.
void BM_Iec101LostConfirmationThenNextInterrogation(benchmark::State &state)
{
    MeasureOnIecLine(state, [](PacedIecLine &iec) {
        iec.secondary->InjectFault(
            {.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true});
        TIec101IdentificationBlock block{};
        const bool failed = !iec.layer.ReadIdentificationObject(block);
        return failed && iec.layer.ReadIdentificationObject(block) && block[4] == 33;
    });
}

// A group interrogation of a device that has fallen silent.
void BM_Iec101InterrogationOfASilentDevice(benchmark::State &state)
{
    MeasureOnIecLine(state, [](PacedIecLine &iec) {
        iec.secondary->InjectFault({.Kind = devsim::Iec101FaultKind::Silence});
        TIec101IdentificationBlock block{};
        const bool failed = !iec.layer.ReadIdentificationObject(block);
        iec.secondary->ClearFaults();
        return failed;
    });
}

} // namespace

BENCHMARK(BM_Iec101Class2Poll)->Arg(115200)->Arg(9600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);
BENCHMARK(BM_Iec101GroupInterrogation)
    ->Arg(115200)
    ->Arg(9600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30);

BENCHMARK(BM_Iec101LostConfirmationThenNextInterrogation)
    ->Arg(115200)
    ->Arg(9600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK(BM_Iec101InterrogationOfASilentDevice)
    ->Arg(115200)
    ->Arg(9600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

BENCHMARK_MAIN();
