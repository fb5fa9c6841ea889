#pragma once

// A TCP client to one IPv4 address at a time (the address text), on the
// Modbus TCP port. One object is shared by every TCP/IP device: the caller
// takes its lock, sets the address text and opens; closing disconnects and
// gives the lock back, so every exchange makes its own TCP connection.

#include "platform/socket.h"
#include "transport/connection.h"

#include <chrono>
#include <memory>
#include <string_view>

// The TCP port that Modbus TCP devices listen on; a setting so that tests
// can serve their own loopback ports.
inline constexpr std::string_view kModbusTcpPortKey = "MODBUS_TCP_PORT";
inline constexpr std::int32_t kModbusTcpPortDefault = 502;

class zvkTTCPIPConnection : public zvkTConnection
{
public:
    // How long a connect may take. There is no address-resolution probe on
    // this system: a station that does not answer in this time counts as
    // absent, like one that answers no ARP request.
    static constexpr std::chrono::milliseconds kConnectTimeout{1000};
    // How long one open may try in all, whatever number of attempts the
    // caller gives: a command under the port lock passes up to 200 attempts,
    // and a station that is not there must not hold the window for 200
    // connect time-outs. Three connect time-outs still let a station that
    // drops one connection request in its backlog be reached.
    static constexpr std::chrono::milliseconds kConnectBudget{3 * kConnectTimeout};
    // Waiting for the first reply byte, then for the rest of the count.
    static constexpr std::chrono::milliseconds kReplyWait{100};
    static constexpr std::chrono::milliseconds kReadWait{100};
    static constexpr std::chrono::milliseconds kWriteWait{300};

    zvkTTCPIPConnection() = default;
    ~zvkTTCPIPConnection() override;

    void GetClassName(std::string &name) const override;
    // Connects to the address text; the caller already holds the lock, and
    // a failed open gives it back.
    [[nodiscard]] bool Open(std::uint32_t attempts, StopFlag *stop) override;
    // Disconnects and gives the lock back, also when nothing was connected.
    bool Close() override;
    [[nodiscard]] bool Write(const std::uint8_t *bytes, std::size_t count, std::size_t *written, StopFlag *stop) override;
    [[nodiscard]] bool Read(std::uint8_t *buffer, std::size_t count, std::size_t *read, StopFlag *stop) override;
    // A stream that failed in the middle of a reply holds bytes of unknown
    // worth: the socket is dropped (lock and address stay), and the next
    // write connects anew, so that no late byte passes for the next reply.
    bool Purge() override;
    // A kept connection may hold a reply the station sent twice, or one that
    // came after its time-out, and a station that does not echo transaction
    // identifiers gives no way to tell it from the next reply: it is read
    // and thrown away. A connection the station closed, or one flooded with
    // more than replies could be, is dropped as by Purge, and the next write
    // connects anew.
    void DiscardArrived() override;

    // Tries to connect up to attempts times, 10 ms apart while the station
    // does not answer, within kConnectBudget in all; error 40 when they run
    // out. A refused connection ends at once with false and error 40 (the
    // system's reason beside it).
    [[nodiscard]] bool ConnectSocket(std::uint32_t attempts, StopFlag *stop);

private:
    // Far more than any run of late or repeated replies (each at most 260
    // bytes); more than this is not a Modbus station's doing.
    static constexpr std::size_t kDiscardLimit = 64 * 1024;

    std::unique_ptr<platform::TcpSocket> socket_;
    // Purge dropped the socket of an open connection: the next write
    // connects again.
    bool reconnect_ = false;
};
