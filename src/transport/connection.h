#pragma once

// The byte-stream connection under every link protocol: the lock that lets
// one exchange at a time use a port, the event counters and last-error
// records, the port's names, the kept-open flag and an identifier. Serial
// ports, TCP/IP and the pipe connections derive from it.

#include "common/tag_collection.h"
#include "platform/auto_reset_event.h"
#include "platform/device_identity.h"
#include "platform/identifier.h"
#include "platform/serial_port.h"
#include "transport/iec101_confirmations.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class zvkTConnection
{
public:
    // The one-byte stop flag that another thread sets to 1 to end an
    // operation; may be null.
    using StopFlag = std::atomic<std::uint8_t>;

    zvkTConnection();
    virtual ~zvkTConnection();
    zvkTConnection(const zvkTConnection &) = delete;
    zvkTConnection &operator=(const zvkTConnection &) = delete;

    // Waits up to ms for the lock; false on time-out, nothing recorded.
    [[nodiscard]] virtual bool Lock(std::uint32_t ms);
    // Gives the lock back; always true.
    virtual bool Unlock();
    virtual zvkTTagCollection *GetTags();
    // The run-time class name that other code compares to tell the kind.
    virtual void GetClassName(std::string &name) const;

    [[nodiscard]] virtual bool Open(std::uint32_t attempts, StopFlag *stop);
    [[nodiscard]] virtual bool OpenGlobal(std::uint32_t attempts, StopFlag *stop);
    // Opens and keeps the port open when "GlobalComState" + port number
    // holds 1; true without doing anything otherwise.
    [[nodiscard]] virtual bool OpenIfGlobal(std::uint32_t attempts, StopFlag *stop);
    virtual bool IsKeptOpen() const;
    // Close, Purge, ClearError and Unlock leave their results to the
    // caller's choice: they run on the ways out of an exchange, where
    // nothing better is left to do, and a failure is on the port's record.
    // Kept open: only gives the lock back. Open: closes, then gives the lock
    // back. Nothing open: touches nothing, not even the lock.
    virtual bool Close();
    // Closes the port whatever the kept-open flag says and clears the flag;
    // the lock is not touched.
    virtual void ForceClose();

    // Records the calling thread's last system error, when there is one.
    virtual void SetSystemError();
    virtual bool SetError(std::uint32_t code, std::uint32_t sub);
    virtual std::size_t TagCountOfKind(std::int32_t kind) const;
    virtual std::size_t TagCount() const;
    virtual bool GetTag(std::size_t index, zvkTTagItem &item) const;
    virtual bool IsTagMissing(std::size_t index, std::int32_t kind) const;
    virtual std::uint32_t LastErrorCode() const;
    // Code (low half) and sub-code (high half) of the last system error.
    virtual std::uint64_t LastSystemError() const;
    virtual bool EraseSystemErrorTag(std::uint32_t code, std::uint32_t sub);
    virtual bool ClearSystemErrors();
    virtual bool ClearErrors();
    virtual bool ClearTags();
    virtual std::uint32_t ErrorCount(std::uint32_t code, std::uint32_t sub) const;
    // The text of the id, then ":" and the port path; the result is whether
    // the id has a text.
    virtual bool GetErrorText(std::uint32_t code, std::uint32_t sub, std::string &text) const;

    [[nodiscard]] virtual bool WriteVector(const std::vector<std::uint8_t> &bytes, StopFlag *stop);
    [[nodiscard]] virtual bool Write(const std::uint8_t *bytes, std::size_t count, std::size_t *written, StopFlag *stop);
    [[nodiscard]] virtual bool Read(std::uint8_t *buffer, std::size_t count, std::size_t *read, StopFlag *stop);
    // Read, telling in wayLost whether a read that failed lost the way to
    // the port in it (a connected program's session ended: error 39
    // recorded meanwhile). What it handed over is then all that will come:
    // bytes cut short by that loss, not by the line. wayLost is left as it
    // was otherwise.
    [[nodiscard]] bool ReadTellingLoss(std::uint8_t *buffer, std::size_t count, std::size_t *read, StopFlag *stop,
                                       bool &wayLost);
    // A notice that the next count bytes read are one frame sent back to
    // back, so that a port may wait for several instead of each one; reads
    // keep their results and time-outs. 0 takes it back. Nothing by default.
    virtual void ExpectFrameBytes(std::size_t count);

    // The line's own time, on which a receive measures the time limits of
    // a reply. A local port's is the steady clock. A connection whose port
    // operations travel to another computer leaves out the time its
    // requests spent on the network: the line sends on meanwhile, but what
    // came in that time is no slower a reply. Never goes back.
    virtual std::chrono::steady_clock::time_point LineNow() { return std::chrono::steady_clock::now(); }
    // How long in all the receive's reads of one byte, each under the
    // read multiplier set, wait for the next byte of an unfinished frame
    // before they take it as ended (0: the frame is done, one read
    // decides). A connection that asks its server for several bytes in
    // one read gives each of them as long, so that a pause the local reads
    // wait out is waited out there too. Given after the time-outs it goes
    // with; other time-outs take it back. Nothing by default.
    virtual void ExpectFramePauses(std::chrono::milliseconds longest) { (void)longest; }

    virtual void GetName(std::string &name) const;
    virtual void SetName(const std::string &name);
    virtual void GetDisplayName(std::string &name) const;
    virtual void SetDisplayName(const std::string &name);

    virtual bool Purge();
    // Throws away what arrived since the last reply was read, before a new
    // request goes out; nothing by default.
    virtual void DiscardArrived();
    [[nodiscard]] virtual bool SetCommState(const platform::Dcb &dcb);
    [[nodiscard]] virtual bool GetCommState(platform::Dcb &dcb);
    // Until ApplyLineSettings, changes of the line settings are only
    // recorded, so that settings built in several steps reach the port once
    // with what is finally asked for; a read or write applies them first.
    // Nothing to hold by default.
    virtual void HoldLineSettings();
    // Applies what was recorded since HoldLineSettings; error 15 (the system
    // error beside it) when the port refuses.
    [[nodiscard]] virtual bool ApplyLineSettings();
    virtual void SetAddressText(const std::string &text);
    virtual void GetAddressText(std::string &text) const;
    virtual bool IsSerialPort() const;
    [[nodiscard]] virtual bool GetTimeouts(platform::CommTimeouts &timeouts);
    [[nodiscard]] virtual bool SetTimeouts(std::uint32_t writeMultiplier, std::uint32_t readMultiplier,
                             std::uint32_t writeConstant, std::uint32_t readConstant, std::uint32_t interval);
    [[nodiscard]] virtual bool SetBaudRate(std::int32_t baud);
    [[nodiscard]] virtual bool SetParityMode(std::int32_t mode);
    virtual std::int32_t GetBaudRate();
    virtual std::uint32_t SpareQuery();
    [[nodiscard]] virtual bool SpareCheck();
    virtual std::uint64_t GetPortNumber() const;
    virtual void SetPortNumber(std::uint64_t number);
    virtual bool ClearError();

    // Takes the lock in up to attempts tries of 50 ms; error 35 when they run
    // out, false without a record when the stop flag holds 1 before a try.
    [[nodiscard]] bool LockWait(std::uint32_t attempts, StopFlag *stop);

    const platform::Identifier *GetGUID() const { return &identifier_; }

    // What a link protocol knows of the station at one link address of this
    // line, beyond any one device object (the data window and the search
    // make their own), at one speed and parity of the line: whether a frame
    // of it ever came, and whether it may hold replies that no exchange
    // took. A device hears nothing at another speed, so what it did at one
    // says nothing of the others: the search asks the same address at every
    // speed. Safe from any thread.
    struct LineSetting
    {
        std::int32_t Speed = 0;
        // The parity byte of the line's record; 0 where the link sets none.
        std::int32_t Parity = 0;
        auto operator<=>(const LineSetting &) const = default;
    };
    struct StationRecord
    {
        bool Answered = false;
        bool MayHoldReplies = false;
        // A stop left a poll's reply unread that may still come in front of
        // a later request's own.
        bool ReplyMayTrail = false;
        // A request's reply did not come in its time (the station silent,
        // or the way to the port lost before it could come): the station
        // may be answering late, and what it still sends for the frames
        // it heard would come in front of a later request's own.
        bool MayAnswerLate = false;
        // Whether the station gives back in its confirmations what it
        // confirms, and the activations whose confirmation may yet come.
        iec101::StationConfirmations Confirmations;
    };
    StationRecord Station(std::uint64_t address, const LineSetting &line) const;
    // Changes the station's record under its lock; a station never
    // recorded gets a record.
    void UpdateStation(std::uint64_t address, const LineSetting &line,
                       const std::function<void(StationRecord &)> &change);
    void RecordStationAnswered(std::uint64_t address, const LineSetting &line);
    void SetStationMayHoldReplies(std::uint64_t address, bool may, const LineSetting &line);
    void SetStationReplyMayTrail(std::uint64_t address, bool may, const LineSetting &line);
    void SetStationMayAnswerLate(std::uint64_t address, bool may, const LineSetting &line);
    // At the start of an exchange on a port that its protocol holds open
    // (and so does not open for the exchange): a connection whose way to
    // the port was lost in an earlier exchange finds a new one here, never
    // in the middle of an exchange. A failure is left for the exchange's
    // first step to meet and tell.
    virtual void ResumeHeld(StopFlag *stop) { (void)stop; }
    // Whether another program (or another connection of this one) may have
    // used the port since this was last asked for the station at the line
    // setting: the station may then hold replies that the other left, which
    // look like answers to this program's requests. Each use by others is
    // told once per station and line setting, like the station's record: a
    // device at one speed hears nothing of an exchange at another. Asked
    // before an exchange, on the exchange's stop flag. Never true on a port
    // that only this connection opens.
    [[nodiscard]] virtual bool UsedByOthersSinceAsked(std::uint64_t address, const LineSetting &line,
                                                      StopFlag *stop);

    // Whether the line hands every request back ahead of its reply, as a
    // two-wire RS-485 adapter without echo suppression does: a fact of the
    // adapter, so every device object on the port shares it, and so does
    // every connection that opens the same device (see AdoptDeviceEcho).
    // The link protocol notes each intact echo (one ahead of a reply
    // teaches a line that has not echoed) and each exchange on an echoing
    // line that saw none; kEchoMissesForgotten of those in a row (the
    // adapter's echo was switched off) and the line is taken for one that
    // does not echo. An exchange that cannot tell notes nothing. Safe from
    // any thread.
    static constexpr int kEchoMissesForgotten = 3;
    struct EchoRecord
    {
        // Exchanges in a row on an echoing line that saw no intact echo; -1
        // while the line is not known to echo.
        std::atomic<int> Misses{-1};
    };
    bool LineEchoes() const { return EchoOfLine()->Misses.load() >= 0; }
    void NoteIntactEcho() { EchoOfLine()->Misses.store(0); }
    void NoteEchoMissed();
    // How many devices' echo records this connection keeps: one per device
    // identity it opened, whatever number of devices had each.
    std::size_t DeviceEchoesKept() const;

protected:
    // Whether an operating-system port is open, and closing it; the base
    // has none.
    virtual bool HasOpenHandle() const { return false; }
    virtual void CloseHandle() {}
    void SetKeptOpen(bool kept) { keptOpen_.store(kept ? 1 : 0); }
    // What a connection whose port others share calls when it learns that
    // another program may have used the port.
    void NoteUsedByOthers();
    // Takes up the echo record of the device just opened (node: the hold on
    // its node), shared by every connection that opens it under any path
    // for as long as its node stays the device's, whatever connections
    // come and go: the device reopened keeps what was learnt of it, and
    // another device (an adapter unplugged and another plugged in, a new
    // pseudo-terminal with an old one's number) starts as one not known to
    // echo. Where the node cannot be held (the system cannot tell it, or
    // the program's descriptors run short), the record lasts while a
    // connection that opened the device lives. Without an identity (the
    // system cannot tell it) the record stays as it was. Each opening and
    // each closing of a port, and an exchange now and then, let go of the
    // holds whose node went.
    void AdoptDeviceEcho(const std::optional<platform::DeviceIdentity> &device, platform::DeviceNode node);
    // Runs the step that opens the port under the lock the caller took; when
    // it fails or throws, the lock is given back so that no failed open
    // keeps the port from others.
    template <class OpenStep>
    bool OpenOrUnlock(OpenStep open)
    {
        try {
            if (open())
                return true;
        } catch (...) {
        }
        Unlock();
        return false;
    }

private:
    platform::AutoResetEvent lock_{true};
    // One mutex over the counters and both last-error records, so that a
    // reader on the user-interface thread always sees a record and its
    // counter agree while a worker records.
    mutable std::mutex errorsMutex_;
    zvkTTagCollection tags_;
    zvkTTagItem lastSystemError_;
    zvkTTagItem lastProgramError_;
    std::string displayName_;
    std::string name_;
    std::atomic<std::uint8_t> keptOpen_{0};
    platform::Identifier identifier_;
    std::string addressText_;
    mutable std::mutex stationsMutex_;
    std::map<std::pair<std::uint64_t, LineSetting>, StationRecord> stations_;
    // Sets one flag of a station's record; a flag cleared on a station
    // never recorded makes no record.
    void SetStationFlag(bool StationRecord::*flag, std::uint64_t address, bool value, const LineSetting &line);
    // The uses by others learnt, and how many of them each station was told
    // at each line setting.
    std::uint64_t usesByOthers_ = 0;
    std::map<std::pair<std::uint64_t, LineSetting>, std::uint64_t> usesByOthersTold_;
    std::shared_ptr<EchoRecord> EchoOfLine() const;
    // The record of the device last opened; the connection's own, for a
    // connection without a device file (TCP/IP, the pipe) or before it
    // opened one.
    mutable std::mutex echoMutex_;
    std::shared_ptr<EchoRecord> echo_ = std::make_shared<EchoRecord>();
    // Every device this connection opened keeps its record while the
    // connection lives, whatever it opened since; a device that took an
    // earlier one's identity (the next pseudo-terminal with a closed one's
    // number) takes its place.
    std::map<platform::DeviceIdentity, std::shared_ptr<EchoRecord>> devicesOpened_;
};
