#pragma once

// Small helpers that the benchmark programs share.

#include "devsim/com_registration.h"
#include "devsim/serial_line.h"
#include "transport/netport_server.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// A settings file of the benchmark's own in a fresh temporary folder, so no
// person's settings change; the program finds it through KESTRUNE_SETTINGS.
inline std::string TemporarySettings()
{
    char pattern[] = "/tmp/kestrune-bench-XXXXXX";
    const char *dir = mkdtemp(pattern);
    const std::string path = std::string(dir ? dir : "/tmp") + "/Kestrune.ini";
    setenv("KESTRUNE_SETTINGS", path.c_str(), 1);
    return path;
}

// Processor time of the calling thread.
inline double ThreadCpuMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Voluntary context switches of the calling thread: one per wait that
// sleeps, so a reader that wakes once per character shows one per character.
inline std::int64_t ThreadWaits()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// Starts the simulator on a pseudo-terminal and makes it port 1 in the
// settings; paced, it takes the line time that the bytes need at the speed.
// False when no pseudo-terminal could be had.
inline bool StartComLine(devsim::SimulatedLine &line, const std::string &settings, bool paced = true)
{
    if (paced)
        line.SetPacing(true);
    if (!line.Start())
        return false;
    devsim::RegisterComPort(settings, 1, line.Path());
    return true;
}

// A paced line as port 1 with one device at address 1 whose first registers
// read 0x1234; false when no pseudo-terminal could be had.
inline bool StartPacedDevice(devsim::SimulatedLine &line, const std::string &settings, std::int32_t baud,
                             std::uint16_t registers)
{
    line.AddDevice({.Address = 1, .Baud = static_cast<std::uint32_t>(baud)})
        .SetRegisters(0, std::vector<std::uint16_t>(registers, 0x1234));
    return StartComLine(line, settings);
}

// Wall time, CPU time of the calling thread and failures over a benchmark's
// transactions.
struct TransactionTimes
{
    double WallMs = 0;
    double CpuMs = 0;
    std::int64_t Failures = 0;
    // Voluntary context switches of the calling thread.
    std::int64_t Waits = 0;
};

// Sends the PDU once an iteration (expecting reply data of the length),
// timing each transaction.
template <class Protocol>
TransactionTimes TimeTransactions(benchmark::State &state, Protocol &protocol, const std::vector<std::uint8_t> &pdu,
                                  std::int32_t expected)
{
    TransactionTimes times;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadCpuMilliseconds();
        const std::int64_t waitsStart = ThreadWaits();
        protocol.AppendPdu(pdu);
        if (!protocol.Transaction(expected))
            ++times.Failures;
        times.Waits += ThreadWaits() - waitsStart;
        times.CpuMs += ThreadCpuMilliseconds() - cpuStart;
        times.WallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    return times;
}

// Starts the server and waits until it listens; false, the state marked,
// when it did not start.
inline bool StartSharingServer(benchmark::State &state, zvkTPipeServer &server)
{
    if (!server.Start()) {
        state.SkipWithError("the sharing server did not start");
        return false;
    }
    for (int i = 0; i < 500 && !server.IsPipeCreated(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
}

// This program's port-sharing server of port 1 on loopback with the key,
// listening; null, the state marked, when it did not start.
inline std::unique_ptr<zvkTPipeServer> StartPortOneServer(benchmark::State &state, const platform::PresharedKey &key)
{
    PipeServerOptions options;
    options.BindAddress = "127.0.0.1";
    options.Port = 0;
    options.Key = key;
    options.IsPortEnabled = [](int n) { return n == 1; };
    auto server = std::make_unique<zvkTPipeServer>(options);
    return StartSharingServer(state, *server) ? std::move(server) : nullptr;
}

// Reads count holding registers from register 0 once an iteration, timing
// each transaction.
template <class Protocol>
TransactionTimes TimeRegisterReads(benchmark::State &state, Protocol &protocol, std::uint8_t count)
{
    return TimeTransactions(state, protocol, {0x03, 0x00, 0x00, 0x00, count}, 1 + 2 * count);
}
