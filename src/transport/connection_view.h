#pragma once

// A view over the connections of one kind, for the device search under a
// selected tree root: 0 the serial ports, 1 the shared TCP/IP connection,
// 2 the ports of other computers.

#include "transport/connection.h"

#include <cstdint>

class zvkTCommonConnectionManager
{
public:
    zvkTCommonConnectionManager() = default;
    virtual ~zvkTCommonConnectionManager() = default;

    // Keeps kinds 0 to 3; any other value selects no kind (-1).
    void SetFilter(std::int32_t kind);
    std::int32_t Filter() const { return filter_; }
    // Kind 0: the ports of ComManager; 1: one; 2: the ports of
    // PipeLinkManager; otherwise none.
    int Count() const;
    // The connection at the index of the filtered kind; null past the end or
    // without a kind. Kind 1 gives the shared TCP/IP connection at any index.
    zvkTConnection *Item(int index) const;

private:
    std::int32_t filter_ = -1;
};
