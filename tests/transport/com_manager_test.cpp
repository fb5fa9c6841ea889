/*
 * Checks the port list kept by zvkTCOMManager and the global ComManager against simulated ports 1,
 * 3, 7 and 21. It covers building connections for enabled ports that open, keeping each disabled
 * port once, and ports held open across a refresh. It also checks how the ConnectionView filter
 * selects and indexes connections. Each test clears the global list on exit.
 */
#include "common/settings_keys.h"
#include "support/simulated_com_port.h"
#include "transport/global_connections.h"

#include <gtest/gtest.h>

namespace {

class ComManagerTest : public TempSettingsTest
{
protected:
    // ComManager is global and outlives the fixture, so its connections are dropped to let the
    // next test start from an empty list.
    ~ComManagerTest() override { ComManager.Clear(); }

    std::uint64_t PortAt(int index) { return ComManager.GetConnection(index)->GetPortNumber(); }

    // Four simulated ports that exist for as long as the fixture does.
    SimulatedComPort com1{1}, com3{3}, com7{7}, com21{21};
};

} // namespace

TEST_F(ComManagerTest, RefreshListsTheEnabledPortsThatOpen)
{
    // With port 3 disabled, the refresh should list only 1 and 7.
    ComManager.EnablePort(3, false);
    ASSERT_TRUE(ComManager.RefreshPorts());
    ASSERT_EQ(ComManager.Count(), 2);
    EXPECT_EQ(PortAt(0), 1u);
    EXPECT_EQ(PortAt(1), 7u); // 21 lies above the scan limit
    // An index one past the end gives null, and so does a negative index through Connection.
    EXPECT_EQ(ComManager.GetConnection(2), nullptr);
    EXPECT_EQ(ComManager.Connection(-1), nullptr);
    ComManager.EnablePort(3, true);
    ASSERT_TRUE(ComManager.RefreshPorts());
    EXPECT_EQ(ComManager.Count(), 3);
}

TEST_F(ComManagerTest, DisabledListKeepsEachPortOnce)
{
    zvkTCOMManager manager;
    manager.EnablePort(5, false);
    manager.EnablePort(5, false);
    manager.EnablePort(9, false);
    EXPECT_EQ(manager.IndexOfDisabled(5), 0);
    EXPECT_EQ(manager.IndexOfDisabled(9), 1);
    manager.EnablePort(5, true);
    EXPECT_EQ(manager.IndexOfDisabled(5), -1);
    EXPECT_TRUE(manager.IsPortEnabled(5));
    EXPECT_FALSE(manager.IsPortEnabled(9));
}

// A port held open by this program's own connection is not found by a scan,
// which is why the shell clears the registry before it rescans.
TEST_F(ComManagerTest, KeptOpenPortsStayOpenAcrossRefresh)
{
    // Marks port 7 as held open; after the refresh its connection, the third, reports IsKeptOpen.
    SetGlobalComState(7, 1);
    ASSERT_TRUE(ComManager.RefreshPorts());
    ASSERT_EQ(ComManager.Count(), 3);
    EXPECT_TRUE(ComManager.GetConnection(2)->IsKeptOpen());
    EXPECT_FALSE(ComManager.GetConnection(0)->IsKeptOpen());

    std::vector<std::uint32_t> found;
    ComManager.ScanPorts(found);
    // Port 7 is skipped while this program's own connection holds it.
    EXPECT_EQ(found, (std::vector<std::uint32_t>{1, 3}));
    ComManager.Clear();
    ComManager.ScanPorts(found);
    EXPECT_EQ(found, (std::vector<std::uint32_t>{1, 3, 7}));
}

TEST_F(ComManagerTest, ConnectionViewByKind)
{
    ASSERT_TRUE(ComManager.RefreshPorts());
    struct Row
    {
        std::int32_t filter;
        std::int32_t kept;
        int count;
    } rows[] = {{0, 0, 3}, {1, 1, 1}, {2, 2, 0}, {3, 3, 0}, {7, -1, 0}, {-5, -1, 0}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.filter);
        ConnectionView.SetFilter(row.filter);
        EXPECT_EQ(ConnectionView.Filter(), row.kept);
        EXPECT_EQ(ConnectionView.Count(), row.count);
    }
    ConnectionView.SetFilter(0);
    EXPECT_EQ(ConnectionView.Item(1), ComManager.GetConnection(1));
    EXPECT_EQ(ConnectionView.Item(3), nullptr);
    ConnectionView.SetFilter(1);
    // Filter 1 shows only the shared TCP/IP connection, whatever index is asked for.
    EXPECT_EQ(ConnectionView.Item(0), &SharedTcpIpConnection);
    EXPECT_EQ(ConnectionView.Item(42), &SharedTcpIpConnection);
    ConnectionView.SetFilter(-1);
    EXPECT_EQ(ConnectionView.Item(0), nullptr);
}
