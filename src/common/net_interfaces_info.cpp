/*
 * Reads the computer's IPv4 interfaces and routes through a replaceable System, keeps the
 * non-loopback interfaces in lists whose entry 0 is "Нет", and turns the route plans from
 * route_plan into "ip route" commands that it runs in order. Refresh fills the lists that
 * IndexOfAddress searches and that PlanInput hands to the planners. The add, delete and apply
 * calls each clear LastError and CommandFailed first, so both describe only the latest call.
 */
#include "common/net_interfaces_info.h"

#include "common/settings_keys.h"

#include <utility>

namespace {

// Set up from RealSystem on first use; SetSystem swaps it for the whole process.
TNetInterfacesInfo::System &CurrentSystem()
{
    static TNetInterfacesInfo::System system = TNetInterfacesInfo::RealSystem();
    return system;
}

} // namespace

TNetInterfacesInfo::System TNetInterfacesInfo::RealSystem()
{
    return {&platform::ListIpv4Interfaces, &platform::ListIpv4Routes, &platform::RunProcess};
}

TNetInterfacesInfo::System TNetInterfacesInfo::SetSystem(System system)
{
    // Each empty member is filled from the real system, so a test can replace only ListRoutes and
    // still get the real interface list and runner.
    const System real = RealSystem();
    if (!system.ListInterfaces)
        system.ListInterfaces = real.ListInterfaces;
    if (!system.ListRoutes)
        system.ListRoutes = real.ListRoutes;
    if (!system.Run)
        system.Run = real.Run;
    return std::exchange(CurrentSystem(), std::move(system));
}

bool TNetInterfacesInfo::Refresh()
{
    std::vector<platform::Ipv4Interface> all;
    std::string error;
    if (!CurrentSystem().ListInterfaces(all, error)) {
        lastError_ = error;
        return false;
    }
    interfaces_.clear();
    // Addresses gets the "Нет" entry but Masks and Names do not, so Masks[i] and Names[i] belong
    // to Addresses[i + 1]. With two non-loopback interfaces, Count is 3.
    Addresses = {kNoInterfaceText};
    Masks.clear();
    Names.clear();
    for (auto &interface : all) {
        if (interface.Loopback)
            continue;
        Addresses.push_back(interface.Address);
        Masks.push_back(interface.Mask);
        Names.push_back(interface.Name);
        interfaces_.push_back(std::move(interface));
    }
    Count = static_cast<int>(Addresses.size());
    return true;
}

int TNetInterfacesInfo::IndexOfAddress(const std::string &address)
{
    // Every lookup re-reads the system, so an interface that has gone away is not found.
    if (!Refresh())
        return -1;
    for (int i = 0; i < Count; ++i) {
        if (Addresses[static_cast<std::size_t>(i)] == address)
            return i;
    }
    return -1;
}

bool TNetInterfacesInfo::IsSearchRangeConsistent() const
{
    return ::IsSearchRangeConsistent(Settings::MinFindTcpIpAddress.Read(), Settings::MaxFindTcpIpAddress.Read());
}

RoutePlanInput TNetInterfacesInfo::PlanInput(const std::string &lower, const std::string &upper, std::string &error)
{
    RoutePlanInput input;
    input.Lower = lower;
    input.Upper = upper;
    input.SavedInterface = Settings::NetInterfaceIp.Read();
    // When Refresh fails, Interfaces stays empty and Refresh's text goes to lastError_ rather than
    // to error.
    if (Refresh())
        input.Interfaces = interfaces_;
    // A failed route listing leaves no partial list behind; the caller sees the failure through
    // error.
    if (!CurrentSystem().ListRoutes(input.Routes, error))
        input.Routes.clear();
    return input;
}

bool TNetInterfacesInfo::Run(const RoutePlan &plan)
{
    if (!plan.Valid) {
        lastError_ = plan.Refusal;
        return false;
    }
    // Stops at the first refused command, so later commands in the plan never run. The message is
    // the command line joined by spaces, then the system's error output, or "exit status N" when
    // that output is empty.
    for (const RouteCommand &command : plan.Commands) {
        const platform::ProcessResult result = CurrentSystem().Run(command.Arguments());
        if (!result.Started || result.ExitStatus != 0) {
            std::string text = result.ErrorOutput;
            if (text.empty())
                text = "exit status " + std::to_string(result.ExitStatus);
            std::string line;
            for (const auto &argument : command.Arguments())
                line += (line.empty() ? "" : " ") + argument;
            lastError_ = line + ": " + text;
            commandFailed_ = true;
            return false;
        }
    }
    return true;
}

bool TNetInterfacesInfo::AddRoutes(int)
{
    lastError_.clear();
    commandFailed_ = false;
    std::string error;
    const RoutePlanInput input =
        PlanInput(Settings::MinFindTcpIpAddress.Read(), Settings::MaxFindTcpIpAddress.Read(), error);
    if (!error.empty()) {
        lastError_ = error;
        return false;
    }
    return Run(PlanAddRoutes(input));
}

bool TNetInterfacesInfo::DeleteRoutes()
{
    return DeleteRoutes(Settings::NetInterfaceIp.Read(), Settings::MinFindTcpIpAddress.Read(),
                        Settings::MaxFindTcpIpAddress.Read());
}

bool TNetInterfacesInfo::DeleteRoutes(const std::string &card, const std::string &lower, const std::string &upper)
{
    lastError_.clear();
    commandFailed_ = false;
    if (card == kNoInterfaceText)
        return true;
    std::string error;
    RoutePlanInput input = PlanInput(lower, upper, error);
    // Set after PlanInput so that the card given here replaces the one from the settings.
    input.SavedInterface = card;
    if (!error.empty()) {
        lastError_ = error;
        return false;
    }
    const RoutePlan plan = PlanDeleteRoutes(input);
    // A range that never had a route leaves nothing to delete.
    return !plan.Valid || Run(plan);
}

bool TNetInterfacesInfo::ApplySavedInterface()
{
    lastError_.clear();
    commandFailed_ = false;
    // <= 0 covers both -1 (not found, or Refresh failed) and 0 ("Нет"). AddRoutes then reads the
    // interfaces once more.
    if (IndexOfAddress(Settings::NetInterfaceIp.Read()) <= 0)
        return false;
    return AddRoutes();
}
