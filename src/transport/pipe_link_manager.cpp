#include "transport/pipe_link_manager.h"

#include "common/settings_keys.h"

namespace {

// Tries a client gives a server that refuses connections for a moment.
constexpr std::uint32_t kConnectAttempts = 50;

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

bool zvkTPipeLinkManager::FindServers(std::vector<std::string> &servers, StopFlag *stop)
{
    servers.clear();
    for (const std::string &host : ConfiguredHosts()) {
        if (stop && stop->load() == 1)
            break;
        if (TestServer(host))
            servers.push_back(host);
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
    // Every number that a server may share, up to the highest one enabled
    // in its settings.
    for (int n = 1; n <= Settings::ComPortCount; ++n) {
        if (stop && stop->load() == 1)
            return true;
        probe->SetPortNumber(static_cast<std::uint64_t>(n));
        if (probe->Open(kConnectAttempts, nullptr)) {
            ports.push_back(static_cast<std::uint32_t>(n));
            probe->Close();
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
    FindServers(servers, nullptr);
    for (const std::string &server : servers) {
        std::vector<std::uint32_t> ports;
        ProbeRemotePorts(ports, server, nullptr);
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
