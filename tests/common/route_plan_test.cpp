// The route of the search network: masks, the plan's commands against the
// routes present, and the ranges that are never routed.

#include "common/route_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::Ipv4Interface;
using platform::Ipv4Route;

// Three interfaces; kLoopback is the only one with true in the last field and never appears in any
// expected command.
const Ipv4Interface kOffice{"eth0", "192.168.0.5", "255.255.255.0", false};
const Ipv4Interface kDevices{"eth1", "169.254.7.20", "255.255.0.0", false};
const Ipv4Interface kLoopback{"lo", "127.0.0.1", "255.0.0.0", true};

// A route the program added, unless another maker is given.
Ipv4Route Route(const char *device, std::uint32_t network, std::uint32_t mask, int protocol = kOwnRouteProtocol)
{
    return {device, network, mask, protocol};
}

RouteCommand Add(const char *destination, const Ipv4Interface &interface)
{
    // A command names the destination, the interface and the interface's address.
    return {RouteAction::Add, destination, interface.Name, interface.Address};
}

RouteCommand Delete(const char *destination, const Ipv4Interface &interface)
{
    return {RouteAction::Delete, destination, interface.Name, interface.Address};
}

} // namespace

TEST(RouteMask, SharedLeadingBitsOfTheFirstTwoOctets)
{
    struct Row
    {
        const char *lower;
        const char *upper;
        const char *mask;
        const char *network;
        bool consistent;
    };
    const std::vector<Row> rows = {
        {"169.254.1.1", "169.254.1.10", "255.255.0.0", "169.254.0.0", true},
        {"10.1.0.1", "10.1.255.254", "255.255.0.0", "10.1.0.0", true},
        {"10.1.0.1", "10.3.0.1", "255.252.0.0", "10.0.0.0", true},
        {"10.0.0.1", "11.0.0.1", "254.0.0.0", "10.0.0.0", false},
        {"", "169.254.1.10", "", "", false},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::string(row.lower) + " - " + row.upper);
        // RangeMask takes the upper bound first and the lower bound second.
        const std::string mask = RangeMask(row.upper, row.lower);
        EXPECT_EQ(mask, row.mask);
        EXPECT_EQ(NetworkAddress(row.lower, mask), row.network);
        EXPECT_EQ(IsSearchRangeConsistent(row.lower, row.upper), row.consistent);
    }
}

TEST(RoutePlan, AddCommandsChangeOnlyWhatIsNotInPlace)
{
    const std::uint32_t linkLocal = 0xA9FE0000;
    const std::uint32_t slash16 = 0xFFFF0000;
    struct Row
    {
        const char *name;
        std::string lower;
        std::string upper;
        std::string saved;
        std::vector<Ipv4Route> routes;
        bool valid;
        std::vector<RouteCommand> commands;
    };
    // The saved value chooses the card by its address; a value that matches no card means no card
    // is chosen.
    const std::vector<Row> rows = {
        {"fresh: a route through the chosen card", "169.254.1.1", "169.254.1.10", "169.254.7.20", {}, true,
         {Add("169.254.0.0/16", kDevices)}},
        {"the other card's route goes", "169.254.1.1", "169.254.1.10", "169.254.7.20",
         {Route("eth0", linkLocal, slash16)}, true,
         {Delete("169.254.0.0/16", kOffice), Add("169.254.0.0/16", kDevices)}},
        {"the old card's route goes before the new one comes, whatever the cards' order", "169.254.1.1",
         "169.254.1.10", "192.168.0.5", {Route("eth1", linkLocal, slash16)}, true,
         {Delete("169.254.0.0/16", kDevices), Add("169.254.0.0/16", kOffice)}},
        {"in place: nothing runs", "169.254.1.1", "169.254.1.10", "169.254.7.20",
         {Route("eth1", linkLocal, slash16)}, true, {}},
        {"no card chosen: nothing is touched, not even the program's own routes", "169.254.1.1", "169.254.1.10",
         "Нет", {Route("eth0", linkLocal, slash16), Route("eth1", linkLocal, slash16)}, true, {}},
        {"the kernel's connected route of another card stays", "169.254.1.1", "169.254.1.10", "169.254.7.20",
         {Route("eth0", linkLocal, slash16, platform::kKernelRouteProtocol)}, true,
         {Add("169.254.0.0/16", kDevices)}},
        {"the chosen card's own connected route serves: nothing added", "169.254.1.1", "169.254.1.10",
         "169.254.7.20", {Route("eth1", linkLocal, slash16, platform::kKernelRouteProtocol)}, true, {}},
        {"an administrator's static route stays", "169.254.1.1", "169.254.1.10", "169.254.7.20",
         {Route("eth0", linkLocal, slash16, 4), Route("eth1", linkLocal, slash16)}, true, {}},
        {"a route of another network stays", "169.254.1.1", "169.254.1.10", "169.254.7.20",
         {Route("eth0", 0xC0A80000, 0xFFFFFF00)}, true, {Add("169.254.0.0/16", kDevices)}},
        {"mask of 14 bits", "10.1.0.1", "10.3.0.1", "169.254.7.20", {}, true, {Add("10.0.0.0/14", kDevices)}},
        {"first octets of different parity: the default route, refused", "10.0.0.1", "11.0.0.1", "169.254.7.20",
         {}, false, {}},
        {"shorter than /8, refused", "1.0.0.1", "3.0.0.1", "169.254.7.20", {}, false, {}},
        {"a bound that is no address, refused", "", "169.254.1.10", "169.254.7.20", {}, false, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The plan is built from the bounds, the saved address, the interfaces and the routes
        // present now.
        const RoutePlan plan =
            PlanAddRoutes({row.lower, row.upper, row.saved, {kLoopback, kOffice, kDevices}, row.routes});
        EXPECT_EQ(plan.Valid, row.valid);
        EXPECT_EQ(plan.Commands, row.commands);
        // A refusal text is present exactly when the plan is invalid.
        EXPECT_EQ(plan.Refusal.empty(), row.valid);
    }
}

TEST(RoutePlan, DeleteTouchesOnlyTheChosenCardsOwnRoute)
{
    const std::vector<Ipv4Route> both = {Route("eth0", 0xA9FE0000, 0xFFFF0000), Route("eth1", 0xA9FE0000, 0xFFFF0000)};
    // Both cards hold a route the program added, yet only the chosen card's route is deleted.
    RoutePlan plan = PlanDeleteRoutes({"169.254.1.1", "169.254.1.10", "169.254.7.20", {kOffice, kDevices}, both});
    ASSERT_TRUE(plan.Valid);
    EXPECT_EQ(plan.Commands, (std::vector<RouteCommand>{Delete("169.254.0.0/16", kDevices)}));

    // With no routes present the plan is valid and has nothing to do.
    plan = PlanDeleteRoutes({"169.254.1.1", "169.254.1.10", "169.254.7.20", {kOffice, kDevices}, {}});
    EXPECT_TRUE(plan.Valid);
    EXPECT_TRUE(plan.Commands.empty());

    // The card's link-local address gave it the kernel's own route.
    const std::vector<Ipv4Route> kernels = {
        Route("eth1", 0xA9FE0000, 0xFFFF0000, platform::kKernelRouteProtocol)};
    // A kernel route is never deleted, even on the chosen card.
    plan = PlanDeleteRoutes({"169.254.1.1", "169.254.1.10", "169.254.7.20", {kOffice, kDevices}, kernels});
    EXPECT_TRUE(plan.Commands.empty());
}

// Two addresses on one card: one route, and no delete of it through the
// card's other address.
TEST(RoutePlan, OneCommandPerCard)
{
    // A second address on the same card; the plan must give one add through the first address
    // listed for that card.
    const Ipv4Interface second{"eth1", "169.254.9.9", "255.255.0.0", false};
    const RoutePlan plan =
        PlanAddRoutes({"169.254.1.1", "169.254.1.10", "169.254.7.20", {kDevices, second, kOffice}, {}});
    EXPECT_EQ(plan.Commands, (std::vector<RouteCommand>{Add("169.254.0.0/16", kDevices)}));
}

TEST(RoutePlan, CommandIsAnArgumentVectorForIpByItsPathWithTheProgramsMark)
{
    const std::vector<std::string> add = Add("169.254.0.0/16", kDevices).Arguments();
    ASSERT_FALSE(add.empty());
    // The program is named by an absolute path, so it is never looked up on the search path.
    EXPECT_EQ(add.front().front(), '/') << add.front() << ": never looked up on the search path";
    EXPECT_EQ(std::vector<std::string>(add.begin() + 1, add.end()),
              (std::vector<std::string>{"route", "add", "169.254.0.0/16", "dev", "eth1", "proto", "177"}));
    // A delete uses "del" and the same device and mark layout as an add.
    const std::vector<std::string> del = Delete("10.0.0.0/14", kOffice).Arguments();
    EXPECT_EQ(std::vector<std::string>(del.begin() + 1, del.end()),
              (std::vector<std::string>{"route", "del", "10.0.0.0/14", "dev", "eth0", "proto", "177"}));
}
