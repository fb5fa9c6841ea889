#pragma once

// The route for the devices' search network through the chosen interface,
// as pure functions: from the search range, the interfaces and the routes
// present, the "ip route" commands that bring the routes where they belong.

#include "platform/network_interfaces.h"

#include <cstdint>
#include <string>
#include <vector>

// The mask of the leading bits that the two bounds share within their first
// two octets (octets 2 and 3 stay 0), as dotted text; empty when a bound is
// no IPv4 text.
std::string RangeMask(const std::string &upper, const std::string &lower);
// The address AND the mask, as dotted text; empty when either is no IPv4 text.
std::string NetworkAddress(const std::string &address, const std::string &mask);
// Both bounds are IPv4 texts and the lowest bits of their first octets agree.
bool IsSearchRangeConsistent(const std::string &lower, const std::string &upper);

enum class RouteAction
{
    Add,
    Delete,
};

// The maker's mark the program puts on the routes it adds ("proto" of
// "ip route"), a value no kernel, tool or routing daemon uses. Only routes
// with this mark are ever deleted: the kernel's connected route of a card
// with a link-local address, or a route the administrator set, stay.
inline constexpr int kOwnRouteProtocol = 177;

struct RouteCommand
{
    RouteAction Action = RouteAction::Add;
    std::string Destination; // "169.254.0.0/16"
    std::string Device;      // interface name
    std::string Address;     // the interface's address, for messages

    // The argument vector of the "ip" program, started by its absolute path.
    std::vector<std::string> Arguments() const;
    bool operator==(const RouteCommand &) const = default;
};

struct RoutePlanInput
{
    std::string Lower;
    std::string Upper;
    // The chosen interface's address, or the text for none.
    std::string SavedInterface;
    std::vector<platform::Ipv4Interface> Interfaces;
    std::vector<platform::Ipv4Route> Routes;
};

struct RoutePlan
{
    // False: no command may run; Refusal says why.
    bool Valid = false;
    std::string Refusal;
    std::string Destination;
    // Only what changes the routes present: empty when all is in place.
    std::vector<RouteCommand> Commands;
};

// A network wider than this many leading bits is never routed: a mistyped
// range must not take over the default route or a large part of the net.
inline constexpr int kShortestRoutedPrefix = 8;

// A route through the saved interface unless one is there already, and none
// of the program's own through the others. With no interface chosen nothing
// changes.
RoutePlan PlanAddRoutes(const RoutePlanInput &input);
// No route of the program's own through the saved interface (the range about
// to change).
RoutePlan PlanDeleteRoutes(const RoutePlanInput &input);
