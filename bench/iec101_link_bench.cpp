// IEC 60870-5-101 exchanges against the simulated secondary on a
// pseudo-terminal, with the simulator taking the line time that the bytes
// need at the speed:
//
// - a class 2 poll with nothing waiting (request 10 5B A CS 16, the "no
//   data" reply), as a polled read's last step;
// - a group interrogation (group 16, the twenty identification bytes): the
//   user data with the command and its confirmation, then class 2 polls for
//   the activation confirmation, the data and the termination;
// - a single exchange: a clock setting as user data and its confirmation,
//   then a class 2 poll for the activation confirmation;
// - the same interrogation with its confirmation lost, then the next one,
//   which reads off what the device queued first;
// - the same interrogation of a device that has fallen silent, which reads
//   off first too (it cannot tell silence from a lost confirmation);
// - the first interrogation after one abandoned by a stop as soon as its
//   activation went out (the abandoned one is not measured);
// - a class 2 poll on a port known to echo, with the request's echo on the
//   line and without it (an echo lost, or an adapter that no longer
//   echoes): what a missing echo costs.
//
// The last three go through the interrogation that every data read uses
// (zvkTProtocol101::ActivateAndWaitTermination), the call that reads off.
//
// Reported per exchange: the wall time, the floor, their ratio and the CPU
// time of the calling thread. The floor is every byte on the line in both
// directions x 11 bits / speed, plus the secondary's reply time, which is 0
// for the simulator (it answers as soon as a request has arrived). FT1.2
// frames end by their length and end character, so no trailing silence is
// waited for.

#include "bench_support.h"
#include "common/time_routines.h"
#include "devices/iec101/iec101_application_layer.h"
#include "devsim/iec101_device_services.h"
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

// Runs the exchange once per iteration and reports the counters; prepare,
// when given, runs before each iteration, unmeasured.
void MeasureExchange(benchmark::State &state, devsim::SimulatedLine &line, std::int32_t baud,
                     const std::function<bool()> &exchange, const std::function<void()> &prepare = {})
{
    double wallMs = 0, cpuMs = 0, floorMs = 0;
    std::int64_t failures = 0;
    for (auto _ : state) {
        if (prepare)
            prepare();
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
    // The model's commands and parameters, for the benchmarks that send them.
    std::shared_ptr<devsim::Iec101DeviceServices> services;
    zvkTCOMConnection connection;
    zvkTProtocol101ApplicationLayer0x21 layer;
    zvkTProtocol101 *protocol = nullptr; // owned by the layer
    bool ready = false;
};

// Measures the exchange on a paced line at the benchmark's speed; set up
// runs once before, prepare before each iteration, both unmeasured.
void MeasureOnIecLine(benchmark::State &state, const std::function<bool(PacedIecLine &)> &exchange,
                      const std::function<void(PacedIecLine &)> &setUp = {},
                      const std::function<void(PacedIecLine &)> &prepare = {})
{
    const auto baud = static_cast<std::int32_t>(state.range(0));
    PacedIecLine iec(baud);
    if (!iec.ready) {
        state.SkipWithError("no simulated line");
        return;
    }
    if (setUp)
        setUp(iec);
    std::function<void()> before;
    if (prepare)
        before = [&] { prepare(iec); };
    MeasureExchange(state, iec.line, baud, [&] { return exchange(iec); }, before);
}

// The interrogation of group 16 as a data read runs it, through the call
// that marks a device left holding replies and reads it off before the next
// exchange.
bool InterrogateGroup16(PacedIecLine &iec)
{
    zvkTProtocol101 &link = *iec.protocol;
    link.ClearRequestInfo();
    link.SetRequestInfo({static_cast<std::uint8_t>(20 + kIec101IdentificationGroup)});
    return link.SetRequestType(kIec101AsduInterrogation) && link.SetRequestObjectAddress(0) &&
           link.ActivateAndWaitTermination();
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

// A clock setting: one activation and its confirmation.
void BM_Iec101SingleExchange(benchmark::State &state)
{
    MeasureOnIecLine(
        state,
        [](PacedIecLine &iec) {
            SYSTEMTIME time{};
            time.wYear = 2026;
            time.wMonth = 12;
            time.wDay = 14;
            time.wHour = 12;
            return iec.layer.WriteTime(time, 0);
        },
        [](PacedIecLine &iec) { iec.services = devsim::InstallIec101Services(*iec.secondary, 33); });
}

// A group interrogation whose confirmation is lost, then the next one: the
// failed pass and the pass that follows it, as the data window's loop runs
// them.
void BM_Iec101LostConfirmationThenNextInterrogation(benchmark::State &state)
{
    MeasureOnIecLine(state, [](PacedIecLine &iec) {
        iec.secondary->InjectFault(
            {.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .ConfirmationsOnly = true});
        const bool failed = !InterrogateGroup16(iec);
        return failed && InterrogateGroup16(iec) && !iec.protocol->CollectedAsdus().empty();
    });
}

// A group interrogation of a device whose every reply fails so: one failed
// interrogation before the measured ones, so that each of them reads off
// first, as every pass of a loop over the device does.
void MeasureInterrogationOfAFailingDevice(benchmark::State &state, devsim::Iec101FaultKind fault)
{
    MeasureOnIecLine(
        state, [](PacedIecLine &iec) { return !InterrogateGroup16(iec); },
        [fault](PacedIecLine &iec) {
            iec.secondary->InjectFault({.Kind = fault});
            (void)InterrogateGroup16(iec);
        });
}

// A device that has fallen silent.
void BM_Iec101InterrogationOfASilentDevice(benchmark::State &state)
{
    MeasureInterrogationOfAFailingDevice(state, devsim::Iec101FaultKind::Silence);
}

// A device whose every reply arrives with a bad checksum: the reading off
// meets the damage.
void BM_Iec101InterrogationOfADeviceWhoseRepliesAreDamaged(benchmark::State &state)
{
    MeasureInterrogationOfAFailingDevice(state, devsim::Iec101FaultKind::BadChecksum);
}

// The first interrogation after one that a stop abandoned as soon as its
// activation reached the device, which queues its confirmation, data and
// termination all the same.
void BM_Iec101FirstInterrogationAfterAnAbandonedOne(benchmark::State &state)
{
    MeasureOnIecLine(
        state,
        [](PacedIecLine &iec) { return InterrogateGroup16(iec) && !iec.protocol->CollectedAsdus().empty(); }, {},
        [](PacedIecLine &iec) {
            iec.secondary->SetAsduHandler(
                [&iec](const devsim::Bytes &, devsim::Iec101Secondary &) { iec.protocol->RequestStop(); });
            (void)InterrogateGroup16(iec);
            iec.secondary->SetAsduHandler({});
        });
}

// A class 2 poll on a port that has shown it echoes: with the echo
// (argument 1) the reply comes behind it; without (0) the reply comes
// alone and the receive waits for the echo that could still follow it. The
// port is taught its echo again before each poll (unmeasured), as three
// polls without one would make it forget.
void BM_Iec101Class2PollOnAPortKnownToEcho(benchmark::State &state)
{
    const bool echo = state.range(1) != 0;
    MeasureOnIecLine(
        state,
        [](PacedIecLine &iec) {
            return !iec.protocol->RunRequestClass2Data() &&
                   iec.protocol->LastLinkResult() == iec101::LinkFixedNoData;
        },
        [echo](PacedIecLine &iec) { iec.line.SetEcho(echo); },
        [](PacedIecLine &iec) { iec.connection.NoteIntactEcho(); });
}

} // namespace

BENCHMARK(BM_Iec101Class2Poll)->Arg(115200)->Arg(9600)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(100);
BENCHMARK(BM_Iec101GroupInterrogation)
    ->Arg(115200)
    ->Arg(9600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30);

BENCHMARK(BM_Iec101SingleExchange)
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
BENCHMARK(BM_Iec101InterrogationOfADeviceWhoseRepliesAreDamaged)
    ->Arg(115200)
    ->Arg(9600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

BENCHMARK(BM_Iec101FirstInterrogationAfterAnAbandonedOne)
    ->Arg(115200)
    ->Arg(9600)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

BENCHMARK(BM_Iec101Class2PollOnAPortKnownToEcho)
    ->Args({115200, 1})
    ->Args({115200, 0})
    ->Args({9600, 1})
    ->Args({9600, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(30);

BENCHMARK_MAIN();
