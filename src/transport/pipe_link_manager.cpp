#include "transport/pipe_link_manager.h"

#include "common/settings_keys.h"
#include "platform/udp_socket.h"

#include <algorithm>

namespace {

// Tries a client gives a server that refuses connections for a moment.
constexpr std::uint32_t kConnectAttempts = 50;
// How long a search waits for servers to answer the broadcast query.
constexpr auto kDiscoveryWait = std::chrono::milliseconds(500);
// The most that listing one server's ports may take: a server answers each
// OPEN in milliseconds, and a busy port costs the half-second re-open window.
constexpr auto kProbeTotal = std::chrono::seconds(10);

} // namespace

std::vector<std::string> zvkTPipeLinkManager::ConfiguredHosts()
{
    std::vector<std::string> hosts;
    std::string current;
    for (char c : Settings::NetPortHosts.Read() + ",") {
        if (c == ',' || c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            if (!current.empty())
                hosts.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    return hosts;
}

std::vector<std::string> zvkTPipeLinkManager::DiscoverServers(const std::vector<std::string> &addresses,
                                                             std::uint16_t port, std::chrono::milliseconds wait,
                                                             StopFlag *stop)
{
    std::vector<std::string> found;
    platform::UdpSocket socket;
    if (addresses.empty() || !socket.Bind("0.0.0.0", 0))
        return found;
    for (const std::string &address : addresses)
        // An address the query cannot reach finds no server, like a silent one.
        (void)socket.SendTo(address, port, netport::DiscoveryQuery());
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left <= std::chrono::milliseconds(0))
            break;
        netport::Bytes answer;
        std::string from;
        std::uint16_t fromPort = 0;
        if (!socket.ReceiveFrom(answer, from, fromPort, left, stop))
            break;
        const auto tcpPort = netport::ParseDiscoveryAnswer(answer);
        if (!tcpPort)
            continue;
        // The port joins the name only when it is not the one of the settings.
        const std::string name = *tcpPort == Settings::NetPortServerPort.Read() ? from
                                                                                 : from + ":" + std::to_string(*tcpPort);
        if (std::find(found.begin(), found.end(), name) == found.end())
            found.push_back(name);
    }
    return found;
}

std::unique_ptr<zvkTPipeConnection> zvkTPipeLinkManager::NewConnection(const std::string &server,
                                                                     std::uint32_t port) const
{
    auto connection = std::make_unique<zvkTPipeConnection>();
    connection->SetServerName(server);
    connection->SetPortNumber(port);
    if (!key_.empty())
        connection->SetKey(key_);
    return connection;
}

bool zvkTPipeLinkManager::FindServers(std::vector<std::string> &servers, StopFlag *stop, const ServerFound &found)
{
    servers.clear();
    std::vector<std::string> candidates = ConfiguredHosts();
    const std::int32_t port = Settings::NetPortServerPort.Read();
    if (port > 0 && port <= 65535 && !(stop && stop->load() == 1)) {
        for (const std::string &found :
             DiscoverServers(discoverySet_ ? discoveryAddresses_ : platform::BroadcastAddresses(),
                             static_cast<std::uint16_t>(port), kDiscoveryWait, stop))
            if (std::find(candidates.begin(), candidates.end(), found) == candidates.end())
                candidates.push_back(found);
    }
    for (const std::string &host : candidates) {
        if (stop && stop->load() == 1)
            break;
        // The stop flag reaches into the test, so that a host that answers
        // the query and then stays silent is left at once on "Стоп".
        if (!NewConnection(host, 0)->TestServer(kConnectAttempts, stop))
            continue;
        servers.push_back(host);
        if (found && !found(host))
            break;
    }
    return true;
}

bool zvkTPipeLinkManager::TestServer(const std::string &server)
{
    return NewConnection(server, 0)->TestServer(kConnectAttempts, nullptr);
}

bool zvkTPipeLinkManager::ProbeRemotePorts(std::vector<std::uint32_t> &ports, const std::string &server,
                                           StopFlag *stop)
{
    ports.clear();
    auto probe = NewConnection(server, 0);
    const auto deadline = std::chrono::steady_clock::now() + kProbeTotal;
    // Every number that a server may share, up to the highest one enabled
    // in its settings.
    for (int n = 1; n <= Settings::ComPortCount; ++n) {
        if (stop && stop->load() == 1)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            break;
        probe->SetPortNumber(static_cast<std::uint64_t>(n));
        if (probe->Open(kConnectAttempts, stop)) {
            ports.push_back(static_cast<std::uint32_t>(n));
            probe->Close();
        } else if (!probe->PortRefused()) {
            // No handshake, or no answer to the OPEN: the next number asks
            // the same server and would wait just as long.
            break;
        }
    }
    return !ports.empty();
}

int zvkTPipeLinkManager::AddPort(const std::string &server, std::uint32_t port)
{
    if (FindPort(server, port))
        return -1;
    ports_.Add(NewConnection(server, port));
    return Count() - 1;
}

bool zvkTPipeLinkManager::FindPort(const std::string &server, std::uint32_t port) const
{
    for (std::size_t i = 0; i < ports_.Count(); ++i) {
        std::string name;
        ports_.At(i)->GetServerName(name);
        if (name == server && ports_.At(i)->GetPortNumber() == port)
            return true;
    }
    return false;
}

int zvkTPipeLinkManager::Count() const
{
    return static_cast<int>(ports_.Count());
}

bool zvkTPipeLinkManager::RefreshPorts()
{
    std::vector<std::string> servers;
    // The servers and ports found before a failure are still there to use;
    // a server that cannot be reached lists none.
    (void)FindServers(servers, nullptr);
    for (const std::string &server : servers) {
        std::vector<std::uint32_t> ports;
        (void)ProbeRemotePorts(ports, server, nullptr);
        for (std::uint32_t port : ports)
            AddPort(server, port);
    }
    return true;
}

zvkTPipeConnection *zvkTPipeLinkManager::GetConnection(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return ports_.At(static_cast<std::size_t>(index));
}

void zvkTPipeLinkManager::Clear()
{
    ports_.Clear();
}
