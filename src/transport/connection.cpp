/*
 * Implements the base connection: station records keyed by link address and line setting, error
 * tags and last-error records under one mutex, an event used as the port lock, and echo records
 * shared by connections that open the same device. The echo records live in a process-wide table
 * keyed by device identity. Entries whose device is gone are dropped on opening, on closing and at
 * most once a second during exchanges. Holds on device nodes are given back when descriptors run
 * short. Most port operations answer success without acting, leaving the work to derived port
 * types.
 */
#include "transport/connection.h"

#include "common/error_ids.h"
#include "common/error_text.h"
#include "common/settings_keys.h"
#include "platform/system_error.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

zvkTConnection::zvkTConnection() : identifier_(platform::Identifier::New()) {}

zvkTConnection::~zvkTConnection() = default;

// Answers a copy; an unknown station gets a default record with every flag false.
zvkTConnection::StationRecord zvkTConnection::Station(std::uint64_t address, const LineSetting &line) const
{
    std::lock_guard lock(stationsMutex_);
    const auto it = stations_.find({address, line});
    return it == stations_.end() ? StationRecord{} : it->second;
}

void zvkTConnection::UpdateStation(std::uint64_t address, const LineSetting &line,
                                   const std::function<void(StationRecord &)> &change)
{
    std::lock_guard lock(stationsMutex_);
    // change runs with stationsMutex_ held, so it must not call the station methods of this
    // connection, which would lock the same non-recursive mutex again.
    change(stations_[{address, line}]);
}

void zvkTConnection::RecordStationAnswered(std::uint64_t address, const LineSetting &line)
{
    std::lock_guard lock(stationsMutex_);
    stations_[{address, line}].Answered = true;
}

void zvkTConnection::SetStationFlag(bool StationRecord::*flag, std::uint64_t address, bool value,
                                    const LineSetting &line)
{
    std::lock_guard lock(stationsMutex_);
    // Example: clearing MayAnswerLate for address 5 at 9600 baud with no record leaves the map
    // untouched, while setting it true creates a record with only that flag set.
    if (value || stations_.count({address, line}) != 0)
        stations_[{address, line}].*flag = value;
}

void zvkTConnection::SetStationMayHoldReplies(std::uint64_t address, bool may, const LineSetting &line)
{
    SetStationFlag(&StationRecord::MayHoldReplies, address, may, line);
}

void zvkTConnection::SetStationReplyMayTrail(std::uint64_t address, bool may, const LineSetting &line)
{
    SetStationFlag(&StationRecord::ReplyMayTrail, address, may, line);
}

void zvkTConnection::SetStationMayAnswerLate(std::uint64_t address, bool may, const LineSetting &line)
{
    SetStationFlag(&StationRecord::MayAnswerLate, address, may, line);
}

bool zvkTConnection::UsedByOthersSinceAsked(std::uint64_t address, const LineSetting &line, StopFlag *)
{
    std::lock_guard lock(stationsMutex_);
    // A station asked for the first time starts at 0, so it hears of every use noted so far. With
    // usesByOthers_ at 2, the first ask answers true and the next false until NoteUsedByOthers
    // raises the count.
    std::uint64_t &told = usesByOthersTold_[{address, line}];
    const bool used = told != usesByOthers_;
    told = usesByOthers_;
    return used;
}

void zvkTConnection::NoteEchoMissed()
{
    const std::shared_ptr<EchoRecord> echo = EchoOfLine();
    // Misses grows only while the line is known to echo (0 or more), and the compare-exchange loop
    // keeps concurrent notes from losing a count. With kEchoMissesForgotten 3, 0 becomes 1, 1
    // becomes 2, and 2 becomes -1, so the line is taken as not echoing. At -1 the loop ends at
    // once.
    int misses = echo->Misses.load();
    while (misses >= 0 &&
           !echo->Misses.compare_exchange_weak(misses, misses + 1 >= kEchoMissesForgotten ? -1 : misses + 1)) {
    }
}

namespace {

// The echo record of a device and the device's node it was learnt on.
struct DeviceEcho
{
    // Keeps the record alive while the node is held, even with no connection open; null when there
    // is no hold.
    std::shared_ptr<zvkTConnection::EchoRecord> Kept;
    // Finds the record while anyone still owns it, the Kept reference or a connection.
    std::weak_ptr<zvkTConnection::EchoRecord> Held;
    platform::DeviceNode Node;

    // Whether the record is still the device's: while its node stays the
    // device's (the adapter stays plugged, the pseudo-terminal lives),
    // whatever connections come and go; a node the system would not let
    // hold keeps it only while a connection that opened the device does.
    bool Lives() const { return Node.IsHeld() ? Node.StillLinked() : !Held.expired(); }
};

// The echo records of the devices this program opened, one per device
// identity. Never freed, so that a connection that outlives the others (a
// global one, destroyed at the program's exit) still finds them.
class DeviceEchoes
{
public:
    // The echo record of the device, made when its node is new. A device
    // whose node went (the kernel gives a pseudo-terminal's number and file
    // identity to the next one; an adapter unplugged and another plugged in
    // under the same name) starts anew under its identity.
    std::shared_ptr<zvkTConnection::EchoRecord> Of(const platform::DeviceIdentity &device, platform::DeviceNode node)
    {
        std::lock_guard lock(mutex_);
        // Dead entries go first, so a gone device's identity is free for a new record below.
        LetGoOfGoneLocked();
        // The holds give their descriptors back where the program needs
        // them: their records then last while a connection keeps them.
        if (RunShortLocked(node.IsHeld())) {
            for (auto &entry : records_) {
                entry.second.Node = {};
                entry.second.Kept.reset();
            }
            node = {};
            LetGoOfGoneLocked();
        }
        // A live record under this identity is shared as it is; the entry keeps its old node, and
        // the node passed in is let go at return.
        if (const auto it = records_.find(device); it != records_.end())
            if (std::shared_ptr<zvkTConnection::EchoRecord> record = it->second.Held.lock())
                return record;
        // Otherwise a new record replaces the entry. Kept is set only with a hold, so without one
        // the record dies with the last connection that adopted it.
        auto record = std::make_shared<zvkTConnection::EchoRecord>();
        DeviceEcho &entry = records_[device];
        entry.Kept = node.IsHeld() ? record : nullptr;
        entry.Held = record;
        entry.Node = std::move(node);
        return record;
    }

    void LetGoOfGone()
    {
        std::lock_guard lock(mutex_);
        LetGoOfGoneLocked();
    }

    // The same, at most once a second: cheap enough for every exchange.
    void LetGoOfGoneNowAndThen()
    {
        // Whole seconds of the steady clock. Only the thread whose compare-exchange moves
        // lastLook_ to the new second sweeps, so the other callers in that second skip the mutex.
        const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count();
        std::int64_t last = lastLook_.load();
        if (now != last && lastLook_.compare_exchange_strong(last, now))
            LetGoOfGone();
    }

private:
    void LetGoOfGoneLocked()
    {
        std::erase_if(records_, [](const auto &entry) { return !entry.second.Lives(); });
    }

    // Whether the program's descriptors run short, so that the holds give
    // theirs back. Counting the program's descriptors costs a listing of
    // them all, so it is done only where it matters: where a hold is kept
    // at all; at once where the new one was refused (the lowest quarter of
    // the limit is taken) and at every opening while they ran short; and
    // otherwise at most once a second, which half of the limit left free
    // easily covers.
    bool RunShortLocked(bool newHold)
    {
        const bool anyHeld = newHold || std::any_of(records_.begin(), records_.end(), [](const auto &entry) {
                                 return entry.second.Node.IsHeld();
                             });
        if (!anyHeld)
            return false;
        const auto now = std::chrono::steady_clock::now();
        // Only a new hold skips the count, and only when the last count was under a second ago and
        // did not find descriptors short.
        if (newHold && !ranShort_ && now - lastCount_ < kCountInterval)
            return false;
        lastCount_ = now;
        ranShort_ = platform::DescriptorsRunShort();
        return ranShort_;
    }

    static constexpr std::chrono::seconds kCountInterval{1};
    std::mutex mutex_;
    std::map<platform::DeviceIdentity, DeviceEcho> records_;
    std::atomic<std::int64_t> lastLook_{0};
    std::chrono::steady_clock::time_point lastCount_{};
    bool ranShort_ = false;
};

DeviceEchoes &TheDeviceEchoes()
{
    // Built on first use and never destroyed, so no static destructor runs before connections that
    // are destroyed at exit.
    static auto *const echoes = new DeviceEchoes;
    return *echoes;
}

} // namespace

std::shared_ptr<zvkTConnection::EchoRecord> zvkTConnection::EchoOfLine() const
{
    // Each look at the record also sweeps gone devices, at most once a second.
    TheDeviceEchoes().LetGoOfGoneNowAndThen();
    std::lock_guard lock(echoMutex_);
    return echo_;
}

void zvkTConnection::AdoptDeviceEcho(const std::optional<platform::DeviceIdentity> &device, platform::DeviceNode node)
{
    if (!device)
        return;
    std::shared_ptr<EchoRecord> record = TheDeviceEchoes().Of(*device, std::move(node));
    std::lock_guard lock(echoMutex_);
    devicesOpened_[*device] = record;
    echo_ = std::move(record);
}

std::size_t zvkTConnection::DeviceEchoesKept() const
{
    std::lock_guard lock(echoMutex_);
    return devicesOpened_.size();
}

void zvkTConnection::NoteUsedByOthers()
{
    std::lock_guard lock(stationsMutex_);
    ++usesByOthers_;
}

bool zvkTConnection::Lock(std::uint32_t ms)
{
    return lock_.Wait(ms);
}

bool zvkTConnection::Unlock()
{
    lock_.Set();
    return true;
}

zvkTTagCollection *zvkTConnection::GetTags()
{
    return &tags_;
}

void zvkTConnection::GetClassName(std::string &name) const
{
    name = "zvkTConnection";
}

// The base has no port: Open, Write, Read and the line-setting calls below answer success without
// acting, for derived port types to override.
bool zvkTConnection::Open(std::uint32_t, StopFlag *)
{
    return true;
}

bool zvkTConnection::OpenGlobal(std::uint32_t, StopFlag *)
{
    return true;
}

bool zvkTConnection::OpenIfGlobal(std::uint32_t attempts, StopFlag *stop)
{
    if (GetGlobalComState(static_cast<int>(GetPortNumber())) == 1)
        return OpenGlobal(attempts, stop);
    return true;
}

bool zvkTConnection::IsKeptOpen() const
{
    return keptOpen_.load() != 0;
}

bool zvkTConnection::Close()
{
    // Exceptions are swallowed, so Close always answers true, even on the way out of an exchange
    // that threw.
    try {
        if (IsKeptOpen()) {
            Unlock();
            return true;
        }
        if (HasOpenHandle()) {
            CloseHandle();
            Unlock();
            // Closing may leave a device's record with no connection, so the table is swept now
            // rather than at the next second.
            TheDeviceEchoes().LetGoOfGone();
        }
    } catch (...) {
    }
    return true;
}

void zvkTConnection::ForceClose()
{
    if (HasOpenHandle()) {
        CloseHandle();
        TheDeviceEchoes().LetGoOfGone();
    }
    SetKeptOpen(false);
}

void zvkTConnection::SetSystemError()
{
    const int error = platform::LastSystemError();
    // 0 means no error, so a call with nothing to report keeps the last real system error on
    // record.
    if (error == 0)
        return;
    std::lock_guard lock(errorsMutex_);
    lastSystemError_ = zvkTTagItem{kTagKindSystem, static_cast<std::uint32_t>(error), 0, 0, 0, 1};
    tags_.Add(static_cast<std::uint32_t>(error), 0, kTagKindSystem);
}

bool zvkTConnection::SetError(std::uint32_t code, std::uint32_t sub)
{
    // Taking the mutex or adding a tag could change errno. Restoring it lets SetSystemError,
    // called after SetError, still record the system error that came first.
    const int savedErrno = errno; // a system error recorded next must survive
    {
        std::lock_guard lock(errorsMutex_);
        lastProgramError_ = zvkTTagItem{kTagKindProgram, code, sub, 0, 0, 1};
        tags_.Add(code, sub, kTagKindProgram);
    }
    errno = savedErrno;
    return true;
}

std::size_t zvkTConnection::TagCountOfKind(std::int32_t kind) const
{
    std::lock_guard lock(errorsMutex_);
    return tags_.CountKind(kind);
}

std::size_t zvkTConnection::TagCount() const
{
    std::lock_guard lock(errorsMutex_);
    return tags_.ItemCount();
}

bool zvkTConnection::GetTag(std::size_t index, zvkTTagItem &item) const
{
    std::lock_guard lock(errorsMutex_);
    const auto items = tags_.Snapshot();
    // The index counts in the snapshot's order; past its end, item is left as it was.
    if (index >= items.size())
        return false;
    item = items[index];
    return true;
}

bool zvkTConnection::IsTagMissing(std::size_t, std::int32_t) const
{
    return true;
}

std::uint32_t zvkTConnection::LastErrorCode() const
{
    std::lock_guard lock(errorsMutex_);
    return lastProgramError_.Code;
}

std::uint64_t zvkTConnection::LastSystemError() const
{
    std::lock_guard lock(errorsMutex_);
    return lastSystemError_.ErrorId();
}

bool zvkTConnection::EraseSystemErrorTag(std::uint32_t code, std::uint32_t sub)
{
    std::lock_guard lock(errorsMutex_);
    return tags_.Erase(code, sub, kTagKindSystem);
}

bool zvkTConnection::ClearSystemErrors()
{
    std::lock_guard lock(errorsMutex_);
    // Zero code, sub-code and count mark that no system error is on record; the system-kind tags
    // go too.
    lastSystemError_.Code = lastSystemError_.Sub = 0;
    lastSystemError_.Count = 0;
    return tags_.EraseKind(kTagKindSystem);
}

bool zvkTConnection::ClearErrors()
{
    std::lock_guard lock(errorsMutex_);
    lastProgramError_.Code = lastProgramError_.Sub = 0;
    lastProgramError_.Count = 0;
    return tags_.EraseKind(kTagKindProgram);
}

bool zvkTConnection::ClearTags()
{
    std::lock_guard lock(errorsMutex_);
    return tags_.Clear();
}

std::uint32_t zvkTConnection::ErrorCount(std::uint32_t code, std::uint32_t sub) const
{
    std::lock_guard lock(errorsMutex_);
    return tags_.GetCount(code, sub, kTagKindProgram);
}

bool zvkTConnection::GetErrorText(std::uint32_t code, std::uint32_t sub, std::string &text) const
{
    // The key puts sub in the high 32 bits and code in the low: code 35 with sub 2 gives
    // 0x0000000200000023. The name is added whether or not the text is known.
    const bool known = ErrorText((std::uint64_t{sub} << 32) | code, text);
    std::string name;
    GetName(name);
    text += ":";
    text += name;
    return known;
}

bool zvkTConnection::WriteVector(const std::vector<std::uint8_t> &bytes, StopFlag *stop)
{
    return Write(bytes.data(), bytes.size(), nullptr, stop);
}

bool zvkTConnection::Write(const std::uint8_t *, std::size_t, std::size_t *, StopFlag *)
{
    return true;
}

bool zvkTConnection::Read(std::uint8_t *, std::size_t, std::size_t *, StopFlag *)
{
    return true;
}

bool zvkTConnection::ReadTellingLoss(std::uint8_t *buffer, std::size_t count, std::size_t *read, StopFlag *stop,
                                     bool &wayLost)
{
    // The count before the read lets only errors recorded during this read be examined.
    const std::uint64_t before = tags_.ErrorsRecorded();
    if (Read(buffer, count, read, stop))
        return true;
    // Only a program error ErrorPipeConnect sets wayLost, and nothing clears it, so the caller
    // resets it before the call.
    for (const zvkTTagItem &error : tags_.ErrorsSince(before))
        if (error.Kind == kTagKindProgram && error.Code == ErrorPipeConnect)
            wayLost = true;
    return false;
}

void zvkTConnection::GetName(std::string &name) const
{
    name = name_;
}

void zvkTConnection::SetName(const std::string &name)
{
    name_ = name;
}

void zvkTConnection::GetDisplayName(std::string &name) const
{
    name = displayName_;
}

void zvkTConnection::SetDisplayName(const std::string &name)
{
    displayName_ = name;
}

bool zvkTConnection::Purge()
{
    return true;
}

void zvkTConnection::DiscardArrived() {}

bool zvkTConnection::SetCommState(const platform::Dcb &)
{
    return true;
}

bool zvkTConnection::GetCommState(platform::Dcb &)
{
    return true;
}

void zvkTConnection::HoldLineSettings() {}

bool zvkTConnection::ApplyLineSettings()
{
    return true;
}

void zvkTConnection::SetAddressText(const std::string &text)
{
    addressText_ = text;
}

void zvkTConnection::GetAddressText(std::string &text) const
{
    text = addressText_;
}

bool zvkTConnection::IsSerialPort() const
{
    return false;
}

bool zvkTConnection::GetTimeouts(platform::CommTimeouts &)
{
    return true;
}

bool zvkTConnection::SetTimeouts(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t)
{
    return true;
}

bool zvkTConnection::SetBaudRate(std::int32_t)
{
    return true;
}

bool zvkTConnection::SetParityMode(std::int32_t)
{
    return true;
}

std::int32_t zvkTConnection::GetBaudRate()
{
    return 0;
}

std::uint32_t zvkTConnection::SpareQuery()
{
    return 0;
}

bool zvkTConnection::SpareCheck()
{
    return true;
}

std::uint64_t zvkTConnection::GetPortNumber() const
{
    return 0;
}

void zvkTConnection::SetPortNumber(std::uint64_t) {}

bool zvkTConnection::ClearError()
{
    return true;
}

void zvkTConnection::ExpectFrameBytes(std::size_t) {}

bool zvkTConnection::LockWait(std::uint32_t attempts, StopFlag *stop)
{
    try {
        // Example with attempts 3: tries 0, 1 and 2 each wait up to 50 ms, and try 3 records the
        // error, so about 150 ms at most. Attempts 0 records the error without waiting. The stop
        // flag is read before each try.
        for (std::uint32_t tries = 0;; ++tries) {
            if (stop && stop->load() == 1)
                return false;
            if (tries >= attempts) {
                SetError(ErrorPortLocked, 0);
                return false;
            }
            if (Lock(50))
                return true;
        }
    } catch (...) {
        // An exception from Lock ends the wait with false and records no error.
        return false;
    }
}
