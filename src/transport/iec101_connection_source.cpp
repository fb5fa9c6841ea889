#include "transport/iec101_connection_source.h"

#include <algorithm>

namespace iec101 {

ConnectionSource::ConnectionSource(zvkTConnection &connection, zvkTConnection::StopFlag &stop,
                                   std::uint32_t firstByteMs)
    : connection_(connection), stop_(stop), firstByteMs_(firstByteMs)
{
}

std::size_t ConnectionSource::Read(std::uint8_t *buffer, std::size_t count, Ft12Wait wait)
{
    const std::uint32_t perByte = wait == Ft12Wait::StartByte ? firstByteMs_ : 60;
    if (!connection_.SetTimeouts(20, perByte, 0, 0, 0))
        return 0;
    // A read that came short still hands over what it got: the bytes of a
    // frame cut short are judged with the rest.
    std::size_t n = 0;
    bool wayLost = false;
    if (!connection_.ReadTellingLoss(buffer, count, &n, &stop_, wayLost))
        n = std::min(n, count);
    replyCutByLoss_ = replyCutByLoss_ || wayLost;
    received_.insert(received_.end(), buffer, buffer + n);
    if (n > 0)
        quietWaits_ = 0;
    else if (wait == Ft12Wait::StartByte)
        ++quietWaits_;
    return n;
}

bool ConnectionSource::StopPending()
{
    return stop_.load() == 1;
}

void ConnectionSource::ExpectBytes(std::size_t count)
{
    connection_.ExpectFrameBytes(count);
}

} // namespace iec101
