#include "frames/pages/profiles_journal_read.h"

#include "common/class_thread.h"
#include "common/long_operation.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/port_lock.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace {

constexpr std::uint32_t kLockAttempts = 50;
// The lock takes up to 50 × 50 ms; an exchange aborted by the layer's stop
// ends within a reply timeout. This covers both.
constexpr unsigned kStopTimeoutMs = 5000;

struct ReadState
{
    zvkTDevice *Device = nullptr;
    ProfileJournalRead Result = ProfileJournalRead::Stopped;
};

ProfileJournalRead ReadUnderLock(zvkTDevice &device, const std::atomic<std::uint8_t> &stop)
{
    zvkTApplicationLayer &layer = *device.GetApplicationLayer();
    const PortLock lock(layer, kLockAttempts);
    if (!lock.Locked())
        return stop.load() != 0 ? ProfileJournalRead::Stopped : ProfileJournalRead::PortBusy;
    layer.ClearFileRequests();
    // The records are decoded with the configuration the device has now,
    // read after them.
    const bool read = device.AddJournalRequest(static_cast<std::uint32_t>(JOURNAL_KIND_PROFILES), 0) &&
                      stop.load() == 0 && device.ExecuteRequests() && stop.load() == 0 &&
                      layer.ReadProfilesConfig(nullptr) == zvkTApplicationLayer::kProfilesDone;
    if (read)
        return ProfileJournalRead::Read;
    return stop.load() != 0 ? ProfileJournalRead::Stopped : ProfileJournalRead::Failed;
}

int RunRead(void *user, std::atomic<std::uint8_t> *stop)
{
    auto &state = *static_cast<ReadState *>(user);
    try {
        state.Result = ReadUnderLock(*state.Device, *stop);
    } catch (...) {
        state.Result = ProfileJournalRead::Failed;
    }
    return 0;
}

// "Стоп" also aborts the exchange the worker waits in, so the worker sees
// its flag without sitting out the rest of a long file read.
class JournalReadThread : public zvkTClassThread
{
public:
    explicit JournalReadThread(zvkTApplicationLayer &layer) : layer_(layer) {}
    void Stop(unsigned timeoutMs) override
    {
        layer_.RequestStop();
        zvkTClassThread::Stop(timeoutMs);
    }

private:
    zvkTApplicationLayer &layer_;
};

} // namespace

ProfileJournalRead ReadProfileJournal(zvkTDevice &device)
{
    zvkTApplicationLayer &layer = *device.GetApplicationLayer();
    layer.ClearStop();
    auto state = std::make_unique<ReadState>();
    state->Device = &device;
    // Declared after the state: a worker abandoned past the stop timeout
    // still runs on it, so the state is then let go instead of freed.
    JournalReadThread worker(layer);
    worker.Callback = &RunRead;
    worker.UserData = state.get();
    if (!RunWorkerWithCancelForm(worker, false, kStopTimeoutMs))
        return ProfileJournalRead::Failed;
    if (worker.IsAbandonedRunAlive()) {
        (void)state.release();
        return ProfileJournalRead::Stopped;
    }
    // A stop left in the layer would abort its next exchange.
    layer.ClearStop();
    return state->Result;
}
