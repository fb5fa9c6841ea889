// A Modbus RTU transaction through a serial port shared over the network
// (TLS on loopback to a server in the same process), against the same
// transaction on the local port. Each transaction reads 10 registers of the
// simulator at 115200 bit/s with line pacing; the long reads read 125, on a
// plain and an echoing line.
//
// Reported per transaction: the mean and 90th-percentile wall time, and
// the processor time of the process outside the calling thread (the
// simulator, plus the server and its session for the shared port); the
// server's own share is the difference between the two benchmarks.

#include "bench_support.h"
#include "devsim/connection_flood.h"
#include "transport/com_connection.h"
#include "transport/modbus_protocol.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <ctime>
#include <filesystem>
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

// Reads registers registers a transaction; with echo, the line hands back
// every request ahead of its reply.
void Run(benchmark::State &state, bool shared, std::uint16_t registers = kRegisters, bool echo = false)
{
    const std::string settings = TemporarySettings();
    devsim::SimulatedLine line;
    if (!StartPacedDevice(line, settings, kBaud, registers)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    line.SetEcho(echo);

    std::unique_ptr<zvkTPipeServer> server;
    std::unique_ptr<zvkTCOMConnection> connection;
    if (shared) {
        PipeServerOptions options;
        options.BindAddress = "127.0.0.1";
        options.Port = 0;
        options.Key = platform::GeneratePresharedKey();
        server = std::make_unique<zvkTPipeServer>(options);
        if (!server->Start()) {
            state.SkipWithError("the sharing server did not start");
            return;
        }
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
        protocol.AppendPdu({0x03, 0x00, 0x00, 0x00, static_cast<std::uint8_t>(registers)});
        if (!protocol.Transaction(1 + 2 * registers))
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

// A long read (125 registers, a 255-byte reply) by the host's own connection
// (argument 0) and by a connected program (1), on a plain line (second
// argument 0) and one that echoes (1).
void BM_LongRead(benchmark::State &state)
{
    Run(state, state.range(0) != 0, 125, state.range(1) != 0);
}

// Resident memory of the process, in MB.
double ResidentMegabytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Entries of a folder of /proc/self: the descriptors the process holds, or
// its threads.
double EntriesOf(const char *folder)
{
    std::error_code error;
    double n = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        ++n;
    return n;
}

double OpenDescriptors()
{
    return EntriesOf("/proc/self/fd");
}

// The shapes of a flood (the second argument).
enum FloodShape : int {
    // Connections that never begin a handshake.
    kSilent,
    // Each dribbles a TLS hello one byte a second and comes again when dropped.
    kDribbled,
    // The same, but the record header comes whole, claiming 16,384, 16,640
    // or 18,432 bytes, and its body is dribbled.
    kClaim16384,
    kClaim16640,
    kClaim18432,
    // A key holder's hello captured and sent again from each address, one
    // connection each, or 48 at once from one address, each made again as
    // soon as the server drops it.
    kReplayed,
    kReplayedFromOne,
    // Waves of whole hellos with another key, one connection from each
    // address at once, the next wave as soon as the server has refused
    // the last.
    kWrongKeyWaves,
    // Whole first records of one byte that hold only the start of a hello,
    // the rest dribbled a byte a second.
    kOneByteRecords,
    // The same records, each connection closed as soon as its record went
    // and made again 100 ms later.
    kOneByteRecordsClosed,
    // 4,200 key holders' hellos captured on the network (none finished with
    // this server), one connection from each address, each new connection
    // sending the next hello in turn.
    kRotatedHellos,
    // A key holder's hello captured on the network (never finished with
    // this server) sent again from each address, one connection each,
    // closed as soon as the server answers and made again at once.
    kReplayedLeaving,
    // Whole first records of one byte with 100 kB more queued behind them
    // at once, the rest dribbled a byte a second, each connection made again
    // as soon as the server drops it.
    kOneByteRecordsQueued,
    // The same with an urgent byte between the record and the 100 kB.
    kOneByteRecordsUrgent,
    // A record header that claims 16,384 bytes, its body a byte every 2 ms.
    kClaim16384Paced,
};

constexpr int kRotatedHelloCount = 4200;

std::unique_ptr<devsim::FloodThreads> StartFlood(int shape, std::uint16_t port, int addresses,
                                                 const platform::PresharedKey &key)
{
    switch (shape) {
    case kSilent:
        // Each address stays silent for 1.5 s, past the handshake limit, and
        // comes again: about 1,300 new connections a second.
        return std::make_unique<devsim::SilentConnectionFlood>(port, addresses, std::chrono::milliseconds(1500),
                                                               static_cast<std::size_t>(addresses));
    case kDribbled: return std::make_unique<devsim::DribblingHelloFlood>(port, addresses, std::chrono::seconds(1));
    case kClaim16384:
    case kClaim16640:
    case kClaim18432: {
        const std::uint16_t claims[] = {16384, 16640, 18432};
        return std::make_unique<devsim::DribblingHelloFlood>(port, addresses, std::chrono::seconds(1),
                                                             claims[shape - kClaim16384]);
    }
    case kReplayed: return std::make_unique<devsim::ReplayedHelloFlood>(port, addresses, 1, devsim::CaptureHello(key));
    case kReplayedFromOne: return std::make_unique<devsim::ReplayedHelloFlood>(port, 1, 48, devsim::CaptureHello(key));
    case kWrongKeyWaves: {
        std::vector<std::vector<std::uint8_t>> hellos;
        for (int i = 0; i < 4; ++i)
            hellos.push_back(devsim::CaptureHello(platform::GeneratePresharedKey()));
        return std::make_unique<devsim::HelloWaveFlood>(port, addresses, hellos);
    }
    case kOneByteRecordsClosed:
        return std::make_unique<devsim::ClosingRecordFlood>(port, addresses, std::chrono::milliseconds(100));
    case kRotatedHellos: {
        std::vector<std::vector<std::uint8_t>> hellos;
        for (int i = 0; i < kRotatedHelloCount; ++i)
            hellos.push_back(devsim::CaptureHello(key));
        return std::make_unique<devsim::ReplayedHelloFlood>(port, addresses, 1, std::move(hellos));
    }
    case kReplayedLeaving:
        return std::make_unique<devsim::ReplayedHelloFlood>(port, addresses, 1, devsim::CaptureHello(key), true);
    case kOneByteRecordsQueued:
        return std::make_unique<devsim::DribblingHelloFlood>(port, addresses, std::chrono::seconds(1), 1, 100 << 10);
    case kOneByteRecordsUrgent:
        return std::make_unique<devsim::DribblingHelloFlood>(port, addresses, std::chrono::seconds(1), 1, 100 << 10,
                                                             true);
    case kClaim16384Paced:
        return std::make_unique<devsim::DribblingHelloFlood>(port, addresses, std::chrono::milliseconds(2), 16384);
    default: return std::make_unique<devsim::DribblingHelloFlood>(port, addresses, std::chrono::seconds(1), 1);
    }
}

// A sharing server on loopback, on a port the system chooses, with a key
// of its own.
struct LoopbackServer
{
    explicit LoopbackServer(std::chrono::milliseconds handshakeTime = PipeServerOptions{}.HandshakeTimeout)
    {
        options.BindAddress = "127.0.0.1";
        options.Port = 0;
        options.Key = platform::GeneratePresharedKey();
        options.HandshakeTimeout = handshakeTime;
        server = std::make_unique<zvkTPipeServer>(options);
    }
    // Starts it and waits until it listens; false, the run skipped with
    // the reason, when it did not start.
    bool Start(benchmark::State &state) { return StartSharingServer(state, *server); }

    PipeServerOptions options;
    std::unique_ptr<zvkTPipeServer> server;
};

// A flood from loopback addresses for a few seconds, while a key holder
// connects, completes its handshake and says goodbye every 100 ms. The
// flood's shape is the second argument (FloodShape). Reported: the key
// holder's mean and worst wait, its failures, the process CPU during the
// flood, and the resident memory and open descriptors before, at the end
// of the flood and 3 s after it.
void BM_KeyHolderUnderFlood(benchmark::State &state)
{
    // 0 runs the key holder alone: what its own sessions leave in memory.
    const int kAddresses = static_cast<int>(state.range(0));
    const int shape = static_cast<int>(state.range(1));
    constexpr auto kFlood = std::chrono::seconds(6);
    // A body paced a byte every 2 ms fills the server's receive buffer only
    // after a second or more: the server waits 4 s for a handshake there.
    LoopbackServer shared(shape == kClaim16384Paced ? std::chrono::milliseconds(4000)
                                                    : PipeServerOptions{}.HandshakeTimeout);
    if (!shared.Start(state))
        return;
    const PipeServerOptions &options = shared.options;
    zvkTPipeServer &server = *shared.server;
    const std::uint16_t port = server.BoundPort();
    for (auto _ : state) {
        // Warm up the server's threads and TLS before the memory is taken.
        {
            zvkTPipeConnection warm;
            warm.SetServerName("127.0.0.1:" + std::to_string(port));
            warm.SetKey(options.Key);
            // Only the warming counts; the runs below see a server that failed.
            (void)warm.TestServer(1, nullptr);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const double before = ResidentMegabytes();
        const double descriptorsBefore = OpenDescriptors();
        std::unique_ptr<devsim::FloodThreads> flood;
        if (kAddresses > 0)
            flood = StartFlood(shape, port, kAddresses, options.Key);
        const double cpuStart = ProcessCpuMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        std::vector<double> waits;
        int failures = 0;
        double floodThreads = 0;
        double peakRss = 0;
        while (std::chrono::steady_clock::now() - start < kFlood) {
            floodThreads = std::max(floodThreads, EntriesOf("/proc/self/task"));
            peakRss = std::max(peakRss, ResidentMegabytes());
            zvkTPipeConnection holder;
            holder.SetServerName("127.0.0.1:" + std::to_string(port));
            holder.SetKey(options.Key);
            const auto t0 = std::chrono::steady_clock::now();
            if (!holder.TestServer(1, nullptr))
                ++failures;
            waits.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const double cpu = ProcessCpuMilliseconds() - cpuStart;
        const double elapsed =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (const auto *replays = dynamic_cast<const devsim::ReplayedHelloFlood *>(flood.get()))
            state.counters["flood_connects_per_s"] = 1000.0 * static_cast<double>(replays->Connects()) / elapsed;
        const double peak = ResidentMegabytes();
        // The flood's own ends are in this process too: the server's are
        // the difference the flood's end makes below.
        const double descriptorsPeak = OpenDescriptors();
        flood.reset();
        const double descriptorsFloodGone = OpenDescriptors();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double after = ResidentMegabytes();
        state.counters["fds_before"] = descriptorsBefore;
        state.counters["fds_flood"] = descriptorsPeak;
        state.counters["fds_flood_gone"] = descriptorsFloodGone;
        state.counters["fds_after"] = OpenDescriptors();
        malloc_trim(0);
        state.counters["rss_trimmed_mb"] = ResidentMegabytes();
        double sum = 0;
        for (double w : waits)
            sum += w;
        state.counters["holder_mean_ms"] = sum / static_cast<double>(waits.size());
        state.counters["holder_worst_ms"] = *std::max_element(waits.begin(), waits.end());
        state.counters["holder_failures"] = failures;
        state.counters["cpu_percent"] = 100.0 * cpu / elapsed;
        state.counters["rss_before_mb"] = before;
        state.counters["rss_flood_mb"] = peak;
        state.counters["rss_after_mb"] = after;
        state.counters["refused"] = server.RefusedClients();
        state.counters["holder_over_1s"] =
            static_cast<double>(std::count_if(waits.begin(), waits.end(), [](double w) { return w > 1000; }));
        state.counters["holder_tries"] = static_cast<double>(waits.size());
        state.counters["threads_flood"] = floodThreads;
        state.counters["rss_peak_mb"] = peakRss;
    }
    server.Stop();
}

// The memory a flood leaves while one client keeps coming after it: a
// connection every 500 ms from one address, each silent past the
// handshake time, so that the server always holds one or two. The flood
// (shapes as above) lasts 6 s without a key holder. Reported: the resident
// memory before the flood, at its peak, 3 s and 8 s after it with the
// client, 2 s after the client stopped, and after the bench's own
// malloc_trim.
void BM_FloodMemoryWithAClientComingAndGoing(benchmark::State &state)
{
    LoopbackServer shared;
    if (!shared.Start(state))
        return;
    const std::uint16_t port = shared.server->BoundPort();
    for (auto _ : state) {
        const double before = ResidentMegabytes();
        double peak = before;
        {
            const auto flood =
                StartFlood(static_cast<int>(state.range(1)), port, static_cast<int>(state.range(0)), shared.options.Key);
            for (const auto start = std::chrono::steady_clock::now();
                 std::chrono::steady_clock::now() - start < std::chrono::seconds(6);
                 std::this_thread::sleep_for(std::chrono::milliseconds(50)))
                peak = std::max(peak, ResidentMegabytes());
        }
        {
            devsim::ComingAndGoingClient client(port, "127.0.0.50", std::chrono::milliseconds(500),
                                                std::chrono::milliseconds(1500));
            std::this_thread::sleep_for(std::chrono::seconds(3));
            state.counters["rss_after_3s_mb"] = ResidentMegabytes();
            std::this_thread::sleep_for(std::chrono::seconds(5));
            state.counters["rss_after_8s_mb"] = ResidentMegabytes();
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        state.counters["rss_client_gone_mb"] = ResidentMegabytes();
        malloc_trim(0);
        state.counters["rss_trimmed_mb"] = ResidentMegabytes();
        state.counters["rss_before_mb"] = before;
        state.counters["rss_peak_mb"] = peak;
    }
}

} // namespace

BENCHMARK(BM_KeyHolderUnderFlood)
    ->Args({2000, kSilent})
    ->Args({2000, kDribbled})
    ->Args({2000, kClaim16384})
    ->Args({2000, kClaim16640})
    ->Args({2000, kClaim18432})
    ->Args({200, kReplayed})
    ->Args({16, kReplayed})
    ->Args({1, kReplayedFromOne})
    ->Args({1000, kWrongKeyWaves})
    ->Args({5000, kWrongKeyWaves})
    ->Args({2000, kOneByteRecords})
    ->Args({500, kOneByteRecordsClosed})
    ->Args({1000, kRotatedHellos})
    ->Args({16, kReplayedLeaving})
    ->Args({1, kOneByteRecordsQueued})
    ->Args({20, kOneByteRecordsQueued})
    ->Args({200, kOneByteRecordsQueued})
    ->Args({1, kOneByteRecordsUrgent})
    ->Args({20, kOneByteRecordsUrgent})
    ->Args({1, kClaim16384Paced})
    ->Args({20, kClaim16384Paced})
    ->Args({0, kSilent})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FloodMemoryWithAClientComingAndGoing)
    ->Args({1000, kRotatedHellos})
    ->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LocalPortTransaction)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SharedPortTransaction)->Iterations(300)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LongRead)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Args({1, 1})
    ->Iterations(100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
