#include "platform/device_identity.h"

#include "platform/pseudo_terminal.h"
#include "platform/serial_port.h"
#include "support/open_descriptors.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <vector>

TEST_F(TempSettingsTest, TwoPathsOfOneDeviceShareItsIdentityAndAnotherDeviceHasItsOwn)
{
    platform::PseudoTerminal first;
    platform::PseudoTerminal second;
    ASSERT_TRUE(first.Open());
    ASSERT_TRUE(second.Open());
    const std::string link = settings.Directory() + "/com7";
    ASSERT_EQ(::symlink(first.SlavePath().c_str(), link.c_str()), 0);

    const auto direct = platform::IdentityOfPath(first.SlavePath());
    ASSERT_TRUE(direct.has_value());
    EXPECT_EQ(platform::IdentityOfPath(link), direct) << "a link names the device it points at";
    EXPECT_NE(platform::IdentityOfPath(second.SlavePath()), direct);

    platform::SerialPort port;
    ASSERT_TRUE(port.Open(link));
    EXPECT_EQ(port.Identity(), direct) << "the open port is the device its path named";
    port.Close();
    EXPECT_FALSE(port.Identity().has_value());

    EXPECT_FALSE(platform::IdentityOfPath(settings.Directory() + "/none").has_value());
    EXPECT_FALSE(platform::IdentityOfPath("").has_value());
}

// The node of an open device tells a device that is gone from a new one
// that took its identity: it stays linked while the device lives, whoever
// closes the port, and is linked nowhere once the pseudo-terminal ended or
// the device file was taken away (an adapter unplugged), whatever now has
// its number.
TEST_F(TempSettingsTest, TheNodeOfAnOpenDeviceIsLinkedUntilTheDeviceIsGone)
{
    platform::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Open());
    platform::SerialPort port;
    ASSERT_TRUE(port.Open(terminal.SlavePath()));
    const platform::DeviceNode node = port.Node();
    ASSERT_TRUE(node.IsHeld());
    port.Close();
    EXPECT_TRUE(node.StillLinked()) << "the port closed, the device lives";
    const auto identity = platform::IdentityOfPath(terminal.SlavePath());
    terminal.Close();
    EXPECT_FALSE(node.StillLinked()) << "the pseudo-terminal ended";
    platform::PseudoTerminal next;
    ASSERT_TRUE(next.Open());
    if (platform::IdentityOfPath(next.SlavePath()) == identity) {
        EXPECT_FALSE(node.StillLinked()) << "a new pseudo-terminal with the old one's number";
    }

    const std::string file = settings.Directory() + "/ttyUSB0";
    const int fd = ::open(file.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    const platform::DeviceNode removed = platform::DeviceNode::OfDescriptor(fd);
    EXPECT_TRUE(removed.StillLinked());
    ASSERT_EQ(::unlink(file.c_str()), 0);
    EXPECT_FALSE(removed.StillLinked()) << "the device file taken away";
    ::close(fd);

    EXPECT_FALSE(platform::DeviceNode::OfDescriptor(-1).IsHeld());
    EXPECT_FALSE(platform::DeviceNode().StillLinked());
}

// A hold never takes a descriptor past the lowest quarter of the program's
// limit, and the descriptors run short once half of it is open.
TEST_F(TempSettingsTest, AHoldTakesOnlyADescriptorTheProgramCanSpare)
{
    constexpr int kLimit = 64;
    platform::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Open());
    platform::SerialPort port;
    ASSERT_TRUE(port.Open(terminal.SlavePath()));
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    struct rlimit low = saved;
    low.rlim_cur = kLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

    std::vector<int> fillers;
    // Fills up to the descriptor before the given one.
    auto fillBelow = [&](int descriptor) {
        for (;;) {
            const int filler = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (filler < 0)
                return false;
            fillers.push_back(filler);
            if (filler + 1 >= descriptor)
                return filler + 1 == descriptor;
        }
    };
    struct Case
    {
        int LowestFree;
        bool Held;
    };
    for (const Case &c : {Case{kLimit / 4 - 1, true}, Case{kLimit / 4, false}, Case{kLimit / 2, false}}) {
        SCOPED_TRACE("lowest free descriptor " + std::to_string(c.LowestFree));
        ASSERT_TRUE(fillBelow(c.LowestFree));
        const platform::DeviceNode node = port.Node();
        EXPECT_EQ(node.IsHeld(), c.Held);
    }
    // One short of half the limit open is not yet short; half is.
    while (OpenDescriptors().size() >= static_cast<std::size_t>(kLimit / 2)) {
        ::close(fillers.back());
        fillers.pop_back();
    }
    ASSERT_EQ(OpenDescriptors().size(), static_cast<std::size_t>(kLimit / 2 - 1));
    EXPECT_FALSE(platform::DescriptorsRunShort());
    fillers.push_back(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    EXPECT_TRUE(platform::DescriptorsRunShort());
    ASSERT_TRUE(fillBelow(kLimit));
    EXPECT_TRUE(platform::DescriptorsRunShort()) << "none free";

    for (const int filler : fillers)
        ::close(filler);
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
}
