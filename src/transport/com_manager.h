#pragma once

// The registry of the local serial ports that opened at the last scan, in
// ascending port order, and the ports the user switched off.

#include "common/director.h"
#include "transport/com_connection.h"

#include <cstdint>
#include <vector>

class zvkTCOMManager
{
public:
    zvkTCOMManager() = default;
    // Deletes every port object, which closes its port.
    virtual ~zvkTCOMManager();

    // Index of the port in the disabled list; -1 when absent.
    int IndexOfDisabled(std::uint32_t port) const;
    bool IsPortEnabled(std::uint32_t port) const;
    // Enabling removes the port from the disabled list; disabling adds it once.
    void EnablePort(std::uint32_t port, bool enable);
    // The enabled ports of 1 to the scan limit that open in one attempt, after
    // the serial devices plugged in since the last scan were given numbers.
    bool ScanPorts(std::vector<std::uint32_t> &ports);
    // Rebuilds the port objects from a scan; a port that the settings keep
    // open is opened and kept open.
    bool RefreshPorts();
    bool Clear();
    int Count() const;
    // Null for an index past the end.
    zvkTCOMConnection *GetConnection(int index) const;
    zvkTCOMConnection *Connection(int index) const { return GetConnection(index); }

    // The highest port number scanned.
    std::int32_t ScanLimit() const { return scanLimit_; }

private:
    zvkTDirector<zvkTCOMConnection> ports_;
    std::vector<std::uint32_t> disabled_;
    std::int32_t scanLimit_ = 20;
};
