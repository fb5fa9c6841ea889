#pragma once

// The bytes of a connection as the IEC 60870-5-101 link's receive reads
// them: each read with the wait its kind asks (the device's time to start a
// reply for a start byte, a frame's own pace for the bytes behind it), on
// the exchange's stop flag.

#include "transport/connection.h"
#include "transport/iec101_frame.h"

namespace iec101 {

class ConnectionSource : public Ft12ByteSource
{
public:
    ConnectionSource(zvkTConnection &connection, zvkTConnection::StopFlag &stop, std::uint32_t firstByteMs);

    std::size_t Read(std::uint8_t *buffer, std::size_t count, Ft12Wait wait) override;
    bool StopPending() override;
    void ExpectBytes(std::size_t count) override;
    // The bytes the reads handed over, in order.
    const Bytes &Received() const { return received_; }
    // How many waits for a start byte in a row passed in silence since the
    // last byte came (or since the first read, when none came).
    int QuietWaitsAtEnd() const { return quietWaits_; }
    // Whether a read failed because the way to the port was lost in it:
    // the reply awaited, or the frame whose bytes came, was cut short by
    // that loss, not by the line or the station.
    bool ReplyCutByLoss() const { return replyCutByLoss_; }

private:
    zvkTConnection &connection_;
    zvkTConnection::StopFlag &stop_;
    std::uint32_t firstByteMs_;
    Bytes received_;
    int quietWaits_ = 0;
    bool replyCutByLoss_ = false;
};

} // namespace iec101
