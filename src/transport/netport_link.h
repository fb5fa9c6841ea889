#pragma once

// One message over a port-sharing connection: the announce frame with the
// length, the echo, then the data frame (see netport_frame.h).

#include "platform/tls_socket.h"
#include "transport/netport_frame.h"

#include <atomic>
#include <chrono>
#include <cstdint>

namespace netport {

using StopFlag = std::atomic<std::uint8_t>;

// Sends the payload: announce, wait for the echo up to timeout, data.
[[nodiscard]] bool SendMessage(platform::TlsStream &stream, const Bytes &payload, std::chrono::milliseconds timeout,
                 const StopFlag *stop);
// Receives one message: the announce within firstWait, then the data frame
// within stepWait. Any bad frame fails the whole exchange.
[[nodiscard]] bool ReceiveMessage(platform::TlsStream &stream, Bytes &payload, std::chrono::milliseconds firstWait,
                    std::chrono::milliseconds stepWait, const StopFlag *stop);

} // namespace netport
