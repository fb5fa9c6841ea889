#include "common/route_plan.h"

#include "common/ipv4.h"

#include <algorithm>
#include <bit>

namespace {

bool ToNumber(const std::string &text, std::uint32_t &number)
{
    IPv4Address address{};
    std::string copy = text;
    if (!TextToIPv4(address, copy))
        return false;
    number = IPv4ToNumber(address);
    return true;
}

std::string ToText(std::uint32_t number)
{
    return IPv4ToText(IPv4Address{static_cast<std::uint8_t>(number >> 24), static_cast<std::uint8_t>(number >> 16),
                                  static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number)});
}

std::uint32_t RangeMaskNumber(std::uint32_t upper, std::uint32_t lower)
{
    std::uint32_t mask = 0;
    for (int bit = 31; bit >= 16; --bit) {
        const std::uint32_t b = 1u << bit;
        if ((upper & b) != (lower & b))
            break;
        mask |= b;
    }
    return mask;
}

struct Target
{
    std::uint32_t Network = 0;
    std::uint32_t Mask = 0;
    std::string Destination;
};

// The search network, or the refusal.
bool SearchNetwork(const RoutePlanInput &input, Target &target, std::string &refusal)
{
    std::uint32_t lower = 0;
    std::uint32_t upper = 0;
    if (!ToNumber(input.Lower, lower) || !ToNumber(input.Upper, upper)) {
        refusal = "the search range is no pair of IPv4 addresses";
        return false;
    }
    if (IsSearchRangeConsistent(input.Lower, input.Upper)) {
        target.Mask = RangeMaskNumber(upper, lower);
        target.Network = lower & target.Mask;
    }
    const int prefix = std::popcount(target.Mask);
    target.Destination = ToText(target.Network) + "/" + std::to_string(prefix);
    if (prefix < kShortestRoutedPrefix) {
        refusal = "the search range " + input.Lower + " - " + input.Upper + " would route " + target.Destination;
        return false;
    }
    return true;
}

// A route of the search network through the device; with ownOnly, one the
// program itself added.
bool HasRoute(const RoutePlanInput &input, const Target &target, const std::string &device, bool ownOnly)
{
    for (const auto &route : input.Routes) {
        if (route.Interface == device && route.Network == target.Network && route.Mask == target.Mask &&
            (!ownOnly || route.Protocol == kOwnRouteProtocol))
            return true;
    }
    return false;
}

RouteCommand Command(RouteAction action, const Target &target, const platform::Ipv4Interface &interface)
{
    return {action, target.Destination, interface.Name, interface.Address};
}

// A plan for the search network, valid and aimed at it; false leaves the
// plan refused.
bool StartPlan(const RoutePlanInput &input, Target &target, RoutePlan &plan)
{
    if (!SearchNetwork(input, target, plan.Refusal))
        return false;
    plan.Valid = true;
    plan.Destination = target.Destination;
    return true;
}

} // namespace

std::string RangeMask(const std::string &upper, const std::string &lower)
{
    std::uint32_t u = 0;
    std::uint32_t l = 0;
    if (!ToNumber(upper, u) || !ToNumber(lower, l))
        return {};
    return ToText(RangeMaskNumber(u, l));
}

std::string NetworkAddress(const std::string &address, const std::string &mask)
{
    std::uint32_t a = 0;
    std::uint32_t m = 0;
    if (!ToNumber(address, a) || !ToNumber(mask, m))
        return {};
    return ToText(a & m);
}

bool IsSearchRangeConsistent(const std::string &lower, const std::string &upper)
{
    std::uint32_t l = 0;
    std::uint32_t u = 0;
    if (!ToNumber(lower, l) || !ToNumber(upper, u))
        return false;
    return ((l >> 24) & 1u) == ((u >> 24) & 1u);
}

std::vector<std::string> RouteCommand::Arguments() const
{
    // "add" never takes the place of another route of the same network, as
    // "replace" would; "proto" marks the route as the program's, and on a
    // delete lets the kernel remove only such a route.
    return {platform::IpProgramPath(), "route", Action == RouteAction::Add ? "add" : "del", Destination, "dev",
            Device, "proto", std::to_string(kOwnRouteProtocol)};
}

RoutePlan PlanAddRoutes(const RoutePlanInput &input)
{
    RoutePlan plan;
    Target target;
    if (!StartPlan(input, target, plan))
        return plan;
    // One interface may carry several addresses: the route belongs to the
    // device, so each device gets at most one command.
    std::string savedDevice;
    for (const auto &interface : input.Interfaces) {
        if (!interface.Loopback && interface.Address == input.SavedInterface)
            savedDevice = interface.Name;
    }
    // No card chosen: the user wants the search without a route of its own,
    // and nothing on the computer is touched.
    if (savedDevice.empty())
        return plan;
    std::vector<std::string> seen;
    const platform::Ipv4Interface *chosen = nullptr;
    for (const auto &interface : input.Interfaces) {
        if (interface.Loopback || interface.Name.empty() || std::ranges::find(seen, interface.Name) != seen.end())
            continue;
        seen.push_back(interface.Name);
        if (interface.Name == savedDevice)
            chosen = &interface;
        else if (HasRoute(input, target, interface.Name, true))
            plan.Commands.push_back(Command(RouteAction::Delete, target, interface));
    }
    // The old card's route goes first, so that the new one is not refused
    // as a second route of the same network.
    if (chosen != nullptr && !HasRoute(input, target, savedDevice, false))
        plan.Commands.push_back(Command(RouteAction::Add, target, *chosen));
    return plan;
}

RoutePlan PlanDeleteRoutes(const RoutePlanInput &input)
{
    RoutePlan plan;
    Target target;
    if (!StartPlan(input, target, plan))
        return plan;
    for (const auto &interface : input.Interfaces) {
        if (interface.Loopback || interface.Address != input.SavedInterface)
            continue;
        if (HasRoute(input, target, interface.Name, true))
            plan.Commands.push_back(Command(RouteAction::Delete, target, interface));
        break;
    }
    return plan;
}
