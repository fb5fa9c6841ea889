#include "frames/pages/profiles_journal_read.h"

#include "common/class_thread.h"
#include "common/long_operation.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/port_lock.h"
#include "frames/pages/link_failure.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

namespace {

constexpr std::uint32_t kLockAttempts = 50;
// The lock takes up to 50 × 50 ms; an exchange aborted by the layer's stop
// ends within a reply timeout. This covers both.
constexpr unsigned kStopTimeoutMs = 5000;

constexpr const char *kHeaderNotReadText = "Заголовок журнала профилей не прочитан";
constexpr const char *kRecordsNotReadText = "Записи журнала профилей не прочитаны";
constexpr const char *kConfigNotReadText = "Конфигурация профилей не прочитана";

struct ReadState
{
    zvkTDevice *Device = nullptr;
    ProfileJournalRead Result = ProfileJournalRead::Stopped;
    std::string Failure;
};

ProfileJournalRead ReadUnderLock(zvkTDevice &device, const std::atomic<std::uint8_t> &stop, std::string &failure)
{
    zvkTApplicationLayer &layer = *device.GetApplicationLayer();
    const PortLock lock(layer, kLockAttempts);
    if (!lock.Locked())
        return stop.load() != 0 ? ProfileJournalRead::Stopped : ProfileJournalRead::PortBusy;
    layer.ClearFileRequests();
    const LinkFailureWatch watch(layer);
    // The records are decoded with the configuration the device has now,
    // read after them.
    const char *failed = nullptr;
    if (!device.AddJournalRequest(static_cast<std::uint32_t>(JOURNAL_KIND_PROFILES), 0))
        failed = kHeaderNotReadText;
    else if (stop.load() == 0 && !device.ExecuteRequests())
        failed = kRecordsNotReadText;
    else if (stop.load() == 0 && layer.ReadProfilesConfig(nullptr) != zvkTApplicationLayer::kProfilesDone)
        failed = kConfigNotReadText;
    if (stop.load() != 0)
        return ProfileJournalRead::Stopped;
    if (failed == nullptr)
        return ProfileJournalRead::Read;
    failure = watch.Told(failed);
    return ProfileJournalRead::Failed;
}

int RunRead(void *user, std::atomic<std::uint8_t> *stop)
{
    auto &state = *static_cast<ReadState *>(user);
    try {
        state.Result = ReadUnderLock(*state.Device, *stop, state.Failure);
    } catch (const std::exception &error) {
        state.Result = ProfileJournalRead::Failed;
        state.Failure = std::string(kRecordsNotReadText) + ": " + error.what();
    } catch (...) {
        state.Result = ProfileJournalRead::Failed;
        state.Failure = kRecordsNotReadText;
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

ProfileJournalRead ReadProfileJournal(zvkTDevice &device, std::string *failure)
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
    if (!RunWorkerWithCancelForm(worker, false, kStopTimeoutMs)) {
        if (failure != nullptr)
            *failure = kRecordsNotReadText;
        return ProfileJournalRead::Failed;
    }
    if (worker.IsAbandonedRunAlive()) {
        (void)state.release();
        return ProfileJournalRead::Stopped;
    }
    // A stop left in the layer would abort its next exchange.
    layer.ClearStop();
    if (failure != nullptr)
        *failure = state->Failure;
    return state->Result;
}
