// The numbering of a device's openings in this program: one sequence per
// device, whatever the opener, and a record that is still there while the
// program ends.

#include "transport/netport_frame.h"
#include "transport/port_openings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Devices no test opens: identities that no device file of this machine has.
constexpr platform::DeviceIdentity kFirst{~0ull, 1};
constexpr platform::DeviceIdentity kSecond{~0ull, 2};
constexpr platform::DeviceIdentity kAtExit{~0ull, 3};

// A connection or a server that a static's destructor closes numbers its
// last opening after main returned, when every static made after the
// record's first use is gone already.
struct NumbersAnOpeningAtExit
{
    ~NumbersAnOpeningAtExit()
    {
        if (first == 0)
            return;
        const PortOpening last = NumberPortOpening(kAtExit, PortOpener::Host);
        if (!netport::HandleFollows(first, last.Number))
            std::abort();
    }
    // Numbered by the test; 0 where it did not run.
    std::uint32_t first = 0;
} numbersAtExit;

} // namespace

// Openings of one device follow each other, whoever opens it; another
// device's openings between them do not count; the device counts as shared
// from a session's opening on. A device without an identity follows no
// record: its opening counts as shared, so that its users read it off.
TEST(PortOpenings, EachDeviceHasOneSequence)
{
    const PortOpening host = NumberPortOpening(kFirst, PortOpener::Host);
    EXPECT_NE(host.Number & netport::kNumberedHandle, 0u);
    EXPECT_FALSE(host.SharedBefore);
    const PortOpening other = NumberPortOpening(kSecond, PortOpener::Session);
    const PortOpening session = NumberPortOpening(kFirst, PortOpener::Session);
    EXPECT_TRUE(netport::HandleFollows(host.Number, session.Number));
    EXPECT_FALSE(session.SharedBefore);
    const PortOpening next = NumberPortOpening(kFirst, PortOpener::Host);
    EXPECT_TRUE(netport::HandleFollows(session.Number, next.Number));
    EXPECT_TRUE(next.SharedBefore);
    EXPECT_TRUE(netport::HandleFollows(other.Number, NumberPortOpening(kSecond, PortOpener::Host).Number));

    const PortOpening unnamed = NumberPortOpening(std::nullopt, PortOpener::Host);
    EXPECT_NE(unnamed.Number & netport::kNumberedHandle, 0u);
    EXPECT_TRUE(unnamed.SharedBefore);

    // The record of the device numbered at exit, made after the static
    // that numbers it then.
    numbersAtExit.first = NumberPortOpening(kAtExit, PortOpener::Host).Number;
}
