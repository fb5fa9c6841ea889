// The route commands against a real kernel table: inside a network namespace
// of its own (unshare -rn), so the machine's routes are never touched.

#include "common/route_plan.h"
#include "platform/network_interfaces.h"
#include "platform/process_launch.h"
#include "support/prerequisites.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr const char *kInsideVariable = "KESTRUNE_ROUTE_TEST_IN_NAMESPACE";

bool InsideNamespace()
{
    const char *value = std::getenv(kInsideVariable);
    return value != nullptr && std::string(value) == "1";
}

// Whether the main table holds the route, made by the given maker.
bool HasRoute(const std::string &device, std::uint32_t network, std::uint32_t mask,
              int protocol = kOwnRouteProtocol)
{
    std::vector<platform::Ipv4Route> routes;
    std::string error;
    EXPECT_TRUE(platform::ListIpv4Routes(routes, error)) << error;
    for (const auto &route : routes) {
        if (route.Interface == device && route.Network == network && route.Mask == mask &&
            route.Protocol == protocol)
            return true;
    }
    return false;
}

} // namespace

namespace {

// The part that runs in the namespace, where this test is root of an empty
// network.
void AddAndDeleteInside()
{
    const std::string ip = platform::IpProgramPath();
    ASSERT_EQ(platform::RunProcess({ip, "link", "set", "lo", "up"}).ExitStatus, 0);

    // The namespace has no card but the loopback one; the plan takes it as
    // the chosen card.
    std::vector<platform::Ipv4Interface> interfaces;
    std::string error;
    ASSERT_TRUE(platform::ListIpv4Interfaces(interfaces, error)) << error;
    ASSERT_FALSE(interfaces.empty());
    for (auto &interface : interfaces)
        interface.Loopback = false;
    const std::string device = interfaces.front().Name;
    const std::string address = interfaces.front().Address;

    const auto plan = [&](const std::string &saved = {}) {
        RoutePlanInput input{"169.254.1.1", "169.254.1.10", saved.empty() ? address : saved, interfaces, {}};
        EXPECT_TRUE(platform::ListIpv4Routes(input.Routes, error)) << error;
        return input;
    };
    RoutePlan add = PlanAddRoutes(plan());
    ASSERT_TRUE(add.Valid);
    ASSERT_EQ(add.Commands.size(), 1u);
    const platform::ProcessResult added = platform::RunProcess(add.Commands[0].Arguments());
    EXPECT_EQ(added.ExitStatus, 0) << added.ErrorOutput;
    EXPECT_TRUE(HasRoute(device, 0xA9FE0000, 0xFFFF0000));
    EXPECT_TRUE(PlanAddRoutes(plan()).Commands.empty()) << "in place: nothing more to run";

    RoutePlan remove = PlanDeleteRoutes(plan());
    ASSERT_EQ(remove.Commands.size(), 1u);
    EXPECT_EQ(platform::RunProcess(remove.Commands[0].Arguments()).ExitStatus, 0);
    EXPECT_FALSE(HasRoute(device, 0xA9FE0000, 0xFFFF0000));

    // The same delete again: the system refuses and says why.
    const platform::ProcessResult again = platform::RunProcess(remove.Commands[0].Arguments());
    EXPECT_TRUE(again.Started);
    EXPECT_NE(again.ExitStatus, 0);
    EXPECT_FALSE(again.ErrorOutput.empty());

    // The card got the kernel's own route of the link-local network (as a
    // link-local address gives it). No plan removes it, with the card chosen,
    // with none chosen, or when the range moves away; and the program's
    // delete, should a plan ever ask for it, is refused by the kernel.
    const platform::ProcessResult kernel =
        platform::RunProcess({ip, "route", "add", "169.254.0.0/16", "dev", device, "proto", "kernel", "scope", "link"});
    ASSERT_EQ(kernel.ExitStatus, 0) << kernel.ErrorOutput;
    ASSERT_TRUE(HasRoute(device, 0xA9FE0000, 0xFFFF0000, platform::kKernelRouteProtocol))
        << "the route list tells the kernel's route from the program's";
    for (const RoutePlan &other : {PlanAddRoutes(plan()), PlanAddRoutes(plan("Нет")), PlanDeleteRoutes(plan())}) {
        EXPECT_TRUE(other.Valid) << other.Refusal;
        for (const RouteCommand &command : other.Commands)
            EXPECT_EQ(platform::RunProcess(command.Arguments()).ExitStatus, 0);
        EXPECT_TRUE(other.Commands.empty());
    }
    const platform::ProcessResult mistaken =
        platform::RunProcess(RouteCommand{RouteAction::Delete, "169.254.0.0/16", device, address}.Arguments());
    EXPECT_NE(mistaken.ExitStatus, 0);
    EXPECT_TRUE(HasRoute(device, 0xA9FE0000, 0xFFFF0000, platform::kKernelRouteProtocol));
}

} // namespace

// The test runs itself again under unshare -rn and does its work there; a
// direct run never touches the machine's routes.
TEST(RouteCommand, AddAndDeleteTouchOnlyTheProgramsOwnRoutesAndFailuresCarryTheSystemsText)
{
    if (InsideNamespace()) {
        AddAndDeleteInside();
        return;
    }
    const platform::ProcessResult ip = platform::RunProcess({platform::IpProgramPath(), "-V"});
    if (!ip.Started || ip.ExitStatus != 0)
        SKIP_FOR_MISSING("no \"ip\" program (iproute2): " + ip.ErrorOutput);
    const platform::ProcessResult probe = platform::RunProcess({"unshare", "-rn", "true"});
    if (!probe.Started || probe.ExitStatus != 0)
        SKIP_FOR_MISSING("no user network namespace (unshare -rn, util-linux): " + probe.ErrorOutput);
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const platform::ProcessResult inside = platform::RunProcess(
        {"unshare", "-rn", "env", std::string(kInsideVariable) + "=1", self,
         "--gtest_filter=RouteCommand.AddAndDeleteTouchOnlyTheProgramsOwnRoutesAndFailuresCarryTheSystemsText"});
    ASSERT_TRUE(inside.Started) << inside.ErrorOutput;
    EXPECT_EQ(inside.ExitStatus, 0) << "the inside part failed; run it with " << kInsideVariable
                                    << "=1 under unshare -rn\n"
                                    << inside.ErrorOutput;
}

TEST(ProcessLaunch, ProgramThatCannotStartSaysWhy)
{
    const platform::ProcessResult result = platform::RunProcess({"/nonexistent/kestrune-no-such-program"});
    EXPECT_FALSE(result.Started);
    EXPECT_FALSE(result.ErrorOutput.empty());
}
