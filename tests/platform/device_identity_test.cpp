#include "platform/device_identity.h"

#include "platform/pseudo_terminal.h"
#include "platform/serial_port.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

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
