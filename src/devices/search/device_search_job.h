#pragma once

// What one search thread does, as the callback of the program's worker
// thread: a COM search on each port of a list in turn, or a TCP/IP search on
// one connection. The device window fills a job, hands it to a worker
// (zvkTClassThread, Callback = RunDeviceSearchJob, UserData = the job) and
// waits behind the cancel form; "Стоп" sets the worker's stop flag, which the
// search watches.

#include <atomic>
#include <cstdint>
#include <vector>

class zvkTConnection;
class zvkTDeviceManager;

struct DeviceSearchJob
{
    // The manager the devices are added to; set up (range or address,
    // callback, SkipProbe, BreakOnFirst) before the worker starts.
    zvkTDeviceManager *Manager = nullptr;
    // COM or pipe ports, searched in order; the walk ends after a port whose
    // search was stopped (stop flag, or a device found with BreakOnFirst).
    std::vector<zvkTConnection *> ComPorts;
    // When set, the job is a TCP/IP search on this connection instead.
    zvkTConnection *TcpIpConnection = nullptr;
    // The result of the last search run (kSearchCompleted or
    // kSearchStopped); 0 before any.
    int Result = 0;
};

// The worker callback: returns at once when the stop flag is already set;
// otherwise makes the flag the manager's cancel flag for the run, runs the
// job, stores its result and sets the flag, so the worker ends also in loop
// mode.
int RunDeviceSearchJob(void *job, std::atomic<std::uint8_t> *stopFlag);
