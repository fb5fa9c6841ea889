// A full journal read over Modbus RTU at 115200 against the simulator on a
// pseudo-terminal, the simulator taking the line time that the bytes need:
// 4096 event records of 16 bytes, read as one header read and 274
// function-20 reads of at most 240 data bytes.
//
// Reported per whole read: the wall time, the line's floor (every character
// of every request and reply on the line at the speed, nothing else) and
// their ratio. The gap to the floor is the protocol's own end-of-reply wait
// and the turnaround per read, so it grows with the number of reads.

#include "bench_support.h"
#include "common/baud_rates.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/layer_kind.h"
#include "devsim/journal_files.h"
#include "devsim/personalities.h"
#include "transport/com_connection.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

constexpr std::int32_t kBaud = 115200;
constexpr std::uint16_t kRecords = 4096;
constexpr std::uint32_t kEvents = 4;
const devsim::SimJournal kEventJournal{4, 2, 16};

// RTU characters of one function-20 exchange of the data bytes: request
// (address, function, byte count, 7-byte sub-request, CRC) and reply
// (address, function, byte count, length, reference type, data, CRC).
int ExchangeCharacters(int dataBytes)
{
    return 12 + 7 + dataBytes;
}

void BM_ReadFullJournal(benchmark::State &state)
{
    const bool lockPort = state.range(0) != 0;
    const std::string settings = TemporarySettings();
    const devsim::Personality meter = *devsim::FindPersonality(5, 31);
    devsim::SimulatedLine line;
    devsim::SimulatedDevice &sim = line.AddDevice(devsim::ConfigOf(meter, 1, kBaud));
    devsim::ApplyPersonality(sim, meter);
    devsim::InstallJournal(sim, kEventJournal, kRecords);
    if (!StartComLine(line, settings)) {
        state.SkipWithError("no pseudo-terminal");
        return;
    }
    zvkTCOMConnection connection;
    connection.SetPortNumber(1);

    int characters = ExchangeCharacters(10);
    const int perRead = 240 / kEventJournal.RecordSize;
    for (int left = kRecords; left > 0; left -= perRead)
        characters += ExchangeCharacters(std::min(left, perRead) * kEventJournal.RecordSize);
    const double floorMs = characters * CharTimeMs(kBaud);

    double wallMs = 0;
    std::int64_t failures = 0;
    for (auto _ : state) {
        zvkTDevice device;
        device.SetDeviceCode(meter.DeviceCode);
        device.SetVersion(meter.Firmware);
        device.SetAddress(1);
        device.SetBaudRate(kBaud);
        if (!device.CreateApplicationLayer(&connection, PROTOCOL_KIND_MODBUS) || !device.InitApplicationLayer()) {
            state.SkipWithError("no layer");
            return;
        }
        // The journal view reads under the port lock, as every configuration
        // exchange does: the port stays open across the reads.
        zvkTApplicationLayer *layer = device.GetApplicationLayer();
        const auto start = std::chrono::steady_clock::now();
        const bool locked = !lockPort || layer->LockPort(50);
        if (!locked || !device.AddJournalRequest(kEvents, 0) || !device.ExecuteRequests() ||
            device.GetJournalRecordCount(kEvents) != kRecords)
            ++failures;
        if (lockPort && locked)
            layer->UnlockPort();
        wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }

    const double n = static_cast<double>(state.iterations());
    state.counters["floor_ms"] = floorMs;
    state.counters["wall_ms"] = wallMs / n;
    state.counters["wall_over_floor"] = wallMs / n / floorMs;
    state.counters["failures"] = static_cast<double>(failures);
    std::filesystem::remove_all(std::filesystem::path(settings).parent_path());
}

} // namespace

// Argument 1: under the port lock; 0: each read opens and closes the port.
BENCHMARK(BM_ReadFullJournal)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
