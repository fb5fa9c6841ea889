#pragma once

// A serial port of another computer, used like a local one: every port
// operation travels as a request to the port-sharing server there, over TLS
// with the pre-shared key. Each Open makes a new session (a connection, the
// handshake and the OPEN of the remote port); Close ends it. A port kept
// open keeps its session between exchanges, and the next Open makes a new
// one where it ended.

#include "platform/tls_socket.h"
#include "transport/com_connection.h"
#include "transport/netport_frame.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// What the sharing server spends at its port on one request: nothing for
// one that waits on no line; up to as long as the bytes take to leave for a
// write (a port that buffers them takes less), up to the time-outs for a
// read (which ends as soon as its bytes came).
struct RemotePortTime
{
    std::chrono::steady_clock::duration Longest{};
    bool UpTo = false;
};

class zvkTPipeConnection : public zvkTCOMConnection
{
public:
    zvkTPipeConnection();
    ~zvkTPipeConnection() override;

    void GetClassName(std::string &name) const override;

    // Connects and opens the remote port; error 14 when that fails.
    [[nodiscard]] bool OpenPort(std::uint32_t attempts, StopFlag *stop) override;
    // The lock, then a session: a port kept open keeps its session while
    // it lasts, and one that ended (the server away or restarted, the
    // network cut for a moment, a session idle too long) is opened anew,
    // as a port not kept open opens one for every exchange. Error 14 when
    // that fails; the port stays kept open, and the next Open tries again.
    [[nodiscard]] bool Open(std::uint32_t attempts, StopFlag *stop) override;

    [[nodiscard]] bool Write(const std::uint8_t *bytes, std::size_t count, std::size_t *written, StopFlag *stop) override;
    // A stop flag that becomes 1 while the reply is awaited ends the session
    // at once; the remote read then ends on its own time-outs. A read that
    // ends short fails, and leaves the bytes it got in the buffer, their
    // number in *read, as a local port's read does.
    [[nodiscard]] bool Read(std::uint8_t *buffer, std::size_t count, std::size_t *read, StopFlag *stop) override;
    // The rest of a frame that is announced is asked of the server in one
    // request, and its bytes are handed out from here: a request per byte
    // would make a long reply take the relay's round trip once a byte. The
    // bytes already fetched ahead count towards it.
    void ExpectFrameBytes(std::size_t count) override;
    // The steady clock less the time this connection's requests spent on
    // the network: each request costs the server's time at the port and
    // the network's round trips (three for a request answered: the
    // length, its confirmation, the message; and the reply likewise). Each
    // answered request tells at least how long the network took for it:
    // its time less the longest the server could have spent at the port
    // (nothing for a request that waits on no line, a read's time-outs
    // for a read, the bytes' time for a write). The network's part of a
    // request is taken as the most the recent requests of this session
    // told, and half the spread of those that told all of theirs (a few
    // requests fall short of the top of the spread), and never less than
    // the quickest of them took in all: so a network that slowed counts as
    // slow at once, one that varies counts at the top of its spread, a
    // steady one as it is, and a new session starts anew. A request that took longer counts the rest as the line's, so
    // the line's time is never less than what the server's waits took.
    // Past the requests an exchange needs after its write, the network's
    // time counts as the line's again.
    std::chrono::steady_clock::time_point LineNow() override;
    // A read of an unfinished frame asks the server to wait for each byte
    // as long as the receive's own reads of one byte would in all; the
    // reads of that byte that follow a failed one fail at once, since the
    // server already waited their time.
    void ExpectFramePauses(std::chrono::milliseconds longest) override;
    // Left for the next request: a write purges the port on the server
    // before it writes, so a purge right ahead of a write is not sent.
    bool Purge() override;
    [[nodiscard]] bool SetCommState(const platform::Dcb &dcb) override;
    [[nodiscard]] bool GetCommState(platform::Dcb &dcb) override;
    // Until ApplyLineSettings, settings are only recorded, and the server
    // hears what is finally asked in one request, none when it holds that
    // already. Error 15 when the server refuses.
    void HoldLineSettings() override;
    [[nodiscard]] bool ApplyLineSettings() override;
    [[nodiscard]] bool GetTimeouts(platform::CommTimeouts &timeouts) override;
    // Recorded, and sent ahead of the next read or write when the server
    // does not hold them already.
    [[nodiscard]] bool SetTimeouts(std::uint32_t writeMultiplier, std::uint32_t readMultiplier, std::uint32_t writeConstant,
                     std::uint32_t readConstant, std::uint32_t interval) override;
    // Sent as it is: the server checks the speed table.
    [[nodiscard]] bool SetBaudRate(std::int32_t baud) override;
    // -1 when the exchange fails.
    std::int32_t GetBaudRate() override;
    // Requests sent to the server since the connection was made.
    std::uint64_t RequestsSent() const { return requestsSent_; }
    std::uint64_t GetPortNumber() const override;
    void SetPortNumber(std::uint64_t number) override;
    void GetDisplayName(std::string &name) const override;
    bool ClearError() override { return true; }
    void ResumeHeld(StopFlag *stop) override;
    // The server numbers the openings of its port, its own program's
    // included: a new session whose handle does not follow this
    // connection's last one (or the first session of this connection) tells
    // that another program may have used the port in between. A session that ended while idle is opened again
    // first, so that the answer is about the port as the exchange finds it.
    [[nodiscard]] bool UsedByOthersSinceAsked(std::uint64_t address, const LineSetting &line,
                                              StopFlag *stop) override;

    // The server: a host name or IPv4 address, with ":port" when it does not
    // listen on the port of the settings.
    virtual void SetServerName(const std::string &name);
    virtual void GetServerName(std::string &name) const;
    // The key of the server; the key file beside the settings when none.
    void SetKey(const platform::PresharedKey &key) { key_ = key; }

    // Connects and completes the handshake, up to attempts times.
    [[nodiscard]] virtual bool ConnectPipe(std::uint32_t attempts, StopFlag *stop);
    // Connect, an authenticated BYE, and close.
    [[nodiscard]] virtual bool TestServer(std::uint32_t attempts, StopFlag *stop);
    // Connect, then OPEN up to attempts + 1 times (and for a short window
    // while the port is busy; not again once the server said it does not
    // share the port). The stop flag ends every wait.
    [[nodiscard]] virtual bool ConnectAndOpen(std::uint32_t attempts, StopFlag *stop);
    // Whether the last ConnectPipe completed a handshake with the server.
    bool ReachedServer() const { return reachedServer_; }
    // Whether the server answered the last ConnectAndOpen's OPEN with a
    // refusal (rather than not answering at all).
    bool PortRefused() const { return portRefused_; }
    [[nodiscard]] virtual bool RequestOpen();
    virtual bool RequestClose();
    // The closing request; a stop flag that is or becomes 1 ends its wait
    // for a server that no longer answers.
    virtual bool SendBye(StopFlag *stop = nullptr);
    virtual bool ClosePipe();

protected:
    bool HasOpenHandle() const override;
    void CloseHandle() override;

private:
    // Sends the request and, when expectReply, receives the reply into
    // response_; false when any frame fails, which also ends the session.
    // The server answers after its port operation, which its clamped
    // time-outs bound well below this.
    static constexpr std::chrono::milliseconds kReplyTimeout{30000};
    [[nodiscard]] bool Exchange(const netport::Bytes &request, bool expectReply, StopFlag *stop = nullptr,
                                std::chrono::milliseconds replyTimeout = kReplyTimeout,
                                RemotePortTime portTime = RemotePortTime{});
    // Counts a request's time on the network (see LineNow).
    void CountNetworkTime(bool answered, std::chrono::steady_clock::duration took, RemotePortTime portTime);
    bool Usable() const;
    // The port was opened through a session of this connection and not
    // closed since, whether that session still stands or not.
    bool HoldsPort() const;
    // Usable, and the session still there: a server ends a session that
    // sends no request for a short while, which a port held open between
    // exchanges (a page that waits for the next second) runs into. Such a
    // session is opened again (connect, handshake, OPEN) before the request.
    // One whose exchange got no answer is lost (the server gone for a
    // moment, or too strict for a busy machine), and with it that exchange:
    // only the start of the next one opens it again (resumeLost), so that no
    // exchange goes on in a new session with what the lost one left undone.
    bool Ready(StopFlag *stop, bool resumeLost = false);
    // Hands out bytes fetched ahead; how many.
    std::size_t TakeFetched(std::uint8_t *buffer, std::size_t count);
    // Sends what was left for the next request: a purge (not ahead of a
    // write, whose own purge it would repeat), then the time-outs, with
    // the read multiplier and interval made as long as the frame's pauses
    // ask.
    [[nodiscard]] bool SendLeft(bool forWrite);
    [[nodiscard]] bool SendTimeouts(const platform::CommTimeouts &timeouts);
    [[nodiscard]] bool SendCommState(const platform::Dcb &dcb);

    platform::TlsStream stream_;
    platform::PresharedKey key_;
    std::uint32_t remoteHandle_ = netport::kNoHandle;
    std::string serverName_;
    std::uint64_t remotePort_ = 0;
    StopFlag *openStop_ = nullptr;
    bool reachedServer_ = false;
    bool portRefused_ = false;
    netport::Bytes response_;
    // What this session last set or read on the remote port, which only it
    // can change while it holds the port: a request that would change or
    // ask nothing is not sent again. Forgotten with the session.
    std::optional<platform::CommTimeouts> knownTimeouts_;
    std::optional<std::int32_t> knownBaud_;
    std::optional<platform::Dcb> knownDcb_;
    // The time-outs last asked for, sent ahead of the next read or write;
    // what is held between HoldLineSettings and ApplyLineSettings; and a
    // purge still to send.
    std::optional<platform::CommTimeouts> wantedTimeouts_;
    bool holding_ = false;
    std::optional<platform::Dcb> heldDcb_;
    bool purgeDue_ = false;
    // The notice of ExpectFramePauses, and whether a read under it failed
    // since (the server waited the byte's whole time).
    std::chrono::milliseconds framePauses_{0};
    bool frameWaitedOut_ = false;
    // The time requests spent on the network, and the least network time
    // each of this session's recent answered requests tells, and whether
    // that is all of it (see LineNow).
    std::chrono::steady_clock::duration networkTime_{};
    struct NetworkSample
    {
        std::chrono::steady_clock::duration AtLeast{};
        std::chrono::steady_clock::duration Took{};
        bool Whole = false;
    };
    static constexpr std::size_t kRecentRequests = 16;
    std::array<NetworkSample, kRecentRequests> recentNetwork_{};
    std::size_t recentCount_ = 0;
    std::size_t recentNext_ = 0;
    std::uint32_t requestsSinceWrite_ = 0;
    std::uint64_t requestsSent_ = 0;
    // Bytes of the announced frame still to ask the server for (past those
    // fetched ahead), and those fetched ahead.
    std::size_t frameRest_ = 0;
    netport::Bytes fetched_;
    // When the last exchange ended.
    std::chrono::steady_clock::time_point lastExchange_{};
    void Forget();
};

// Host and TCP port of a server name ("host" or "host:port"); the port of
// the settings when the name has none. False for an empty host or a bad port.
bool SplitServerName(const std::string &name, std::string &host, std::uint16_t &port);
