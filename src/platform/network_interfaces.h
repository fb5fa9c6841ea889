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
bool ListIpv4Interfaces(std::vector<Ipv4Interface> &interfaces, std::string &error);

struct Ipv4Route
{
    std::string Interface;
    std::uint32_t Network = 0; // host order
    std::uint32_t Mask = 0;    // host order
};

// The routes of the main table. False, with the system's text, when they
// cannot be read.
bool ListIpv4Routes(std::vector<Ipv4Route> &routes, std::string &error);

} // namespace platform
