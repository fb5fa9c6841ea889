#pragma once

// The registry of the serial ports of other computers (one pipe connection
// per server and remote port), and the search for servers and their shared
// ports.

#include "common/director.h"
#include "transport/pipe_connection.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class zvkTPipeLinkManager
{
public:
    using StopFlag = zvkTConnection::StopFlag;

    zvkTPipeLinkManager() = default;
    virtual ~zvkTPipeLinkManager() = default;

    // Told of each server as soon as it answered; false ends the search.
    using ServerFound = std::function<bool(const std::string &server)>;

    // Asks every server of the settings' host list, then those that answer
    // the discovery query on the interfaces' broadcast addresses; the names
    // of those that answer an authenticated hello. The stop flag ends every
    // wait; found, when given, hears of each server before the next host is
    // asked, so that what answered is kept however long the others stall.
    [[nodiscard]] virtual bool FindServers(std::vector<std::string> &servers, StopFlag *stop, const ServerFound &found = {});
    // Connect, authenticated hello, close.
    [[nodiscard]] virtual bool TestServer(const std::string &server);
    // The ports of 1 to 20 that the server opens for us; the stop flag ends
    // every wait, and the listing ends early when the server stops
    // answering or takes longer than a bound. True when any was found.
    [[nodiscard]] virtual bool ProbeRemotePorts(std::vector<std::uint32_t> &ports, const std::string &server, StopFlag *stop);
    // The index of the new connection; -1 when the pair is registered.
    virtual int AddPort(const std::string &server, std::uint32_t port);
    // Compares the server text exactly.
    virtual bool FindPort(const std::string &server, std::uint32_t port) const;
    virtual int Count() const;
    // Finds the servers and registers each port they share.
    virtual bool RefreshPorts();

    zvkTPipeConnection *GetConnection(int index) const;
    zvkTPipeConnection *Connection(int index) const { return GetConnection(index); }
    void Clear();

    // The key that new connections use; empty: the key file beside the
    // settings.
    void SetKey(const platform::PresharedKey &key) { key_ = key; }

    // Sends the discovery query to each address on the TCP port of the
    // settings (or the one given) and gathers the servers that answer
    // within wait, as server names.
    static std::vector<std::string> DiscoverServers(const std::vector<std::string> &addresses, std::uint16_t port,
                                                    std::chrono::milliseconds wait, StopFlag *stop);

    // Where FindServers sends the discovery query; the interfaces'
    // broadcast addresses unless set.
    void SetDiscoveryAddresses(std::vector<std::string> addresses)
    {
        discoveryAddresses_ = std::move(addresses);
        discoverySet_ = true;
    }

    // The host list of the settings, split at commas and blanks.
    static std::vector<std::string> ConfiguredHosts();

private:
    std::unique_ptr<zvkTPipeConnection> NewConnection(const std::string &server, std::uint32_t port) const;

    zvkTDirector<zvkTPipeConnection> ports_;
    platform::PresharedKey key_;
    std::vector<std::string> discoveryAddresses_;
    bool discoverySet_ = false;
};
