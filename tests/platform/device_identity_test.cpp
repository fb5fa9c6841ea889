#include "platform/device_identity.h"

#include "platform/pseudo_terminal.h"
#include "platform/serial_port.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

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
