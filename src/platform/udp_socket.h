#pragma once

// IPv4 UDP datagrams with bounded waits, and the broadcast addresses of the
// computer's network interfaces.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace platform {

class UdpSocket
{
public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(const UdpSocket &) = delete;
    UdpSocket &operator=(const UdpSocket &) = delete;

    // Binds to address:port (port 0: any free one); broadcast sending on.
    [[nodiscard]] bool Bind(const std::string &address, std::uint16_t port);
    bool IsOpen() const { return fd_ >= 0; }
    void Close();
    [[nodiscard]] bool SendTo(const std::string &address, std::uint16_t port, const std::vector<std::uint8_t> &bytes);
    // Waits up to timeout for one datagram (at most 512 bytes kept); the
    // sender's address and port beside it.
    [[nodiscard]] bool ReceiveFrom(std::vector<std::uint8_t> &bytes, std::string &address, std::uint16_t &port,
                     std::chrono::milliseconds timeout, const std::atomic<std::uint8_t> *stop = nullptr);

private:
    int fd_ = -1;
};

// The broadcast address of every IPv4 interface that is up and has one.
std::vector<std::string> BroadcastAddresses();

} // namespace platform
