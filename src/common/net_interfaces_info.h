#pragma once

// The computer's IPv4 interfaces for the TCP/IP search settings, and the
// route of the search network through the chosen one. A route is changed
// only when the plan is valid and differs from the routes present; each
// command runs as "ip route ..." with an argument vector and is awaited.

#include "common/route_plan.h"
#include "platform/process_launch.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The text of entry 0: no interface.
inline constexpr const char *kNoInterfaceText = "Нет";

class TNetInterfacesInfo
{
public:
    using CommandRunner = std::function<platform::ProcessResult(const std::vector<std::string> &arguments)>;

    TNetInterfacesInfo() = default;

    // Re-reads the interfaces; false when the system list cannot be read
    // (the lists then keep what they held).
    bool Refresh();
    // Refresh, then the index of the first entry equal to the text (0 for
    // "Нет"); -1 when none or when Refresh failed.
    int IndexOfAddress(const std::string &address);
    // The route through the saved interface, none through the others. False
    // when the range is refused or a command failed (LastError says why).
    bool AddRoutes(int unused = 0);
    // No route of the program's own through the saved interface for the
    // stored range, or through the card given for the range given.
    bool DeleteRoutes();
    bool DeleteRoutes(const std::string &card, const std::string &lower, const std::string &upper);
    // AddRoutes when the saved interface is present and not "Нет".
    bool ApplySavedInterface();
    bool IsSearchRangeConsistent() const;

    int Count = 0;
    std::vector<std::string> Addresses;
    std::vector<std::string> Masks;
    // The system's name of each interface, in the order of Masks.
    std::vector<std::string> Names;

    // What went wrong last, for the user: the system's text of a failed
    // command, or why the plan was refused; empty when all went well.
    const std::string &LastError() const { return lastError_; }
    // The last failure was a route command the system refused (as opposed
    // to a plan that was not run).
    bool CommandFailed() const { return commandFailed_; }

    // What the class asks of the system; a test puts its own in place.
    struct System
    {
        std::function<bool(std::vector<platform::Ipv4Interface> &, std::string &)> ListInterfaces;
        std::function<bool(std::vector<platform::Ipv4Route> &, std::string &)> ListRoutes;
        CommandRunner Run;
    };
    // The system's own: getifaddrs, the kernel's route table, "ip" by its
    // absolute path.
    static System RealSystem();
    // Returns the one used before; an empty member means the real one.
    static System SetSystem(System system);

private:
    RoutePlanInput PlanInput(const std::string &lower, const std::string &upper, std::string &error);
    bool Run(const RoutePlan &plan);

    std::vector<platform::Ipv4Interface> interfaces_;
    std::string lastError_;
    bool commandFailed_ = false;
};
