#include "transport/tcpip_connection.h"

#include "common/error_ids.h"
#include "common/settings_store.h"

#include <algorithm>
#include <cerrno>
#include <thread>

zvkTTCPIPConnection::~zvkTTCPIPConnection()
{
    socket_.reset();
}

void zvkTTCPIPConnection::GetClassName(std::string &name) const
{
    name = "zvkTTCPIPConnection";
}

bool zvkTTCPIPConnection::Open(std::uint32_t attempts, StopFlag *stop)
{
    reconnect_ = false;
    return OpenOrUnlock([&] { return ConnectSocket(attempts, stop); });
}

bool zvkTTCPIPConnection::ConnectSocket(std::uint32_t attempts, StopFlag *stop)
{
    std::string address;
    GetAddressText(address);
    const std::int32_t port = GetMainRegistry()->ReadInteger("", kModbusTcpPortKey, kModbusTcpPortDefault);
    if (port <= 0 || port > 65535) {
        errno = EINVAL;
        SetSystemError();
        SetError(ErrorTcpIpOpen, 0);
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + kConnectBudget;
    for (std::uint32_t tries = 0;; ++tries) {
        if (stop && stop->load() == 1)
            return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (tries >= attempts || left.count() <= 0) {
            SetSystemError();
            SetError(ErrorTcpIpOpen, 0);
            return false;
        }
        if (!socket_)
            socket_ = std::make_unique<platform::TcpSocket>();
        if (socket_->Connect(address, static_cast<std::uint16_t>(port), std::min(kConnectTimeout, left), stop))
            return true;
        // A station that is there and refuses (or an address that is no
        // address) ends the open at once, with its reason on the port's
        // record; a silent one is tried again.
        if (errno != ETIMEDOUT && errno != EHOSTUNREACH && errno != ENETUNREACH && errno != ECANCELED) {
            SetSystemError();
            SetError(ErrorTcpIpOpen, 0);
            return false;
        }
        const int error = errno;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        errno = error;
    }
}

bool zvkTTCPIPConnection::Close()
{
    reconnect_ = false;
    socket_.reset();
    Unlock();
    return true;
}

bool zvkTTCPIPConnection::Purge()
{
    if (socket_ && socket_->IsOpen()) {
        socket_.reset();
        reconnect_ = true;
    }
    return true;
}

void zvkTTCPIPConnection::DiscardArrived()
{
    if (socket_ && socket_->IsOpen() && !socket_->DiscardArrived(kDiscardLimit))
        Purge();
}

bool zvkTTCPIPConnection::Write(const std::uint8_t *bytes, std::size_t count, std::size_t *written, StopFlag *stop)
{
    if (reconnect_) {
        // Dropped by a purge: one attempt, as a transaction of its own makes.
        if (!ConnectSocket(1, stop))
            return false;
        reconnect_ = false;
    }
    if (!socket_ || !socket_->IsOpen())
        return false;
    std::size_t sent = 0;
    const bool whole = socket_->Send(bytes, count, sent, kWriteWait) && sent == count;
    if (written)
        *written = sent;
    if (!whole) {
        // The station would take the next frame for the rest of this one:
        // the connection starts anew with the next exchange.
        Purge();
        SetError(ErrorWrite, 0);
    }
    return whole;
}

bool zvkTTCPIPConnection::Read(std::uint8_t *buffer, std::size_t count, std::size_t *read, StopFlag *stop)
{
    if (!socket_ || !socket_->IsOpen())
        return false;
    // The wait for the first byte sees the stop flag too, so a station that
    // accepted and stays silent does not hold a stop back.
    // The receive below waits on its own and tells the time-out.
    (void)socket_->WaitReadable(kReplyWait, stop);
    std::size_t received = 0;
    if (!socket_->Receive(buffer, count, received, kReadWait, stop))
        return false;
    if (read)
        *read = count;
    return true;
}
