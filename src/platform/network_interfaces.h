#pragma once

// The computer's IPv4 interfaces and the IPv4 routes of its main table.

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

struct Ipv4Interface
{
    std::string Name;    // the system's interface name, as "ip" takes it
    std::string Address; // dotted text
    std::string Mask;    // dotted text
    bool Loopback = false;
};

// Every IPv4 address of every interface, in the system's order, however
// many there are. False, with the system's text, when the list cannot be read.
[[nodiscard]] bool ListIpv4Interfaces(std::vector<Ipv4Interface> &interfaces, std::string &error);

struct Ipv4Route
{
    std::string Interface;
    std::uint32_t Network = 0; // host order
    std::uint32_t Mask = 0;    // host order
    // Who made the route, as the kernel records it ("proto" of "ip route"):
    // 2 for the kernel's own connected routes, other values for the tools
    // and daemons that add routes.
    int Protocol = 0;
};

inline constexpr int kKernelRouteProtocol = 2;

// The unicast routes of the main table, with their makers. False, with the
// system's text, when they cannot be read.
[[nodiscard]] bool ListIpv4Routes(std::vector<Ipv4Route> &routes, std::string &error);

// The absolute path of the "ip" program of the system, found among the
// system's own program directories only (never through the search path).
std::string IpProgramPath();

} // namespace platform
