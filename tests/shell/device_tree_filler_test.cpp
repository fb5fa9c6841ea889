// The device tree: what every selection question answers for every kind of
// node, adding and deleting device nodes, and the COM rescan.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <QIcon>
#include <QImage>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "common/settings_keys.h"
#include "devices/core/device_manager.h"
#include "devices/core/layer_kind.h"
#include "shell/device_tree_filler.h"
#include "shell/mdi_image_list.h"
#include "support/scripted_ui_services.h"
#include "support/simulated_com_port.h"
#include "transport/global_connections.h"

namespace {

// A port of another computer as the tree shows it: neither a local serial
// port nor the TCP/IP connection.
class NetworkPortStandIn : public zvkTConnection
{
public:
    explicit NetworkPortStandIn(const std::string &name) { SetDisplayName(name); }
};

std::unique_ptr<zvkTDevice> MakeDevice(zvkTConnection *connection, std::uint32_t code, std::uint64_t address,
                                       const std::string &ip = {})
{
    auto device = std::make_unique<zvkTDevice>();
    device->SetDeviceCode(code);
    device->SetAddress(address);
    if (!ip.empty())
        device->SetIPAddressText(ip);
    EXPECT_TRUE(device->CreateApplicationLayer(connection, PROTOCOL_KIND_MODBUS));
    device->InitApplicationLayer();
    return device;
}

// A picture as a tree row shows it, comparable pixel by pixel.
QImage PictureOf(const QIcon &icon, QIcon::Mode mode)
{
    return icon.pixmap(QSize(MdiImageList::kSize, MdiImageList::kSize), 1.0, mode)
        .toImage()
        .convertToFormat(QImage::Format_ARGB32);
}

std::vector<std::string> Texts(QTreeWidgetItem *parent)
{
    std::vector<std::string> texts;
    for (int i = 0; parent != nullptr && i < parent->childCount(); ++i)
        texts.push_back(parent->child(i)->text(0).toStdString());
    return texts;
}

// A tree as the device window builds it: COM2 and COM5 on simulated lines,
// the TCP/IP root, the network-ports root with one port.
class DeviceTreeFillerTest : public TempSettingsTest
{
protected:
    DeviceTreeFillerTest()
    {
        SetComPortEnabled(3, false); // on a line, but switched off
        GlobalDeviceManager.Clear();
        ComManager.Clear();
        CurrentDevice = -1;
        DeviceTreeFiller.SetTreeView(&tree);
        DeviceTreeFiller.AddRoot(kComRootText, 7, 18);
        DeviceTreeFiller.AddRoot(kTcpIpRootText, 7, 18);
        DeviceTreeFiller.FillInitial();
        DeviceTreeFiller.AddNetPortsRoot();
        netPortNode = DeviceTreeFiller.AddChildByText(kNetPortsRootText, "\\\\HOST\\COM7", 7, 18, &netPort);
        SharedTcpIpConnection.SetDisplayName("");
    }
    ~DeviceTreeFillerTest() override
    {
        DeviceTreeFiller.SetTreeView(nullptr);
        GlobalDeviceManager.Clear();
        ComManager.Clear();
        CurrentDevice = -1;
    }

    // Lists the device and gives it its node; its index.
    int AddDevice(zvkTConnection *connection, std::uint32_t code, std::uint64_t address, const std::string &ip = {})
    {
        const int index = GlobalDeviceManager.Append(MakeDevice(connection, code, address, ip));
        DeviceTreeFiller.AddDeviceNode(index);
        return index;
    }

    QTreeWidgetItem *Root(int i) { return DeviceTreeFiller.GetRoot(i); }

    ScriptedUiServices ui;
    ScopedUiServices installUi{ui};
    SimulatedComPort com2{2};
    SimulatedComPort com3{3};
    SimulatedComPort com5{5};
    NetworkPortStandIn netPort{"\\\\HOST\\COM7"};
    QTreeWidget tree;
    QTreeWidgetItem *netPortNode = nullptr;
};

} // namespace

TEST_F(DeviceTreeFillerTest, BuildsRootsPortsAndDeviceNodes)
{
    ASSERT_EQ(ComManager.Count(), 2);
    EXPECT_EQ(Texts(Root(0)), (std::vector<std::string>{"COM2", "COM5"}));
    EXPECT_EQ(Root(0)->text(0), "COM Порты");
    EXPECT_EQ(Root(2)->text(0), "Сетевые порты");
    EXPECT_EQ(TDeviceTreeViewFiller::ConnectionOf(Root(0)->child(1)), ComManager.GetConnection(1));

    const int onCom5 = AddDevice(ComManager.GetConnection(1), 6, 12);
    const int onTcp = AddDevice(&SharedTcpIpConnection, 4107, 1, "127.0.0.9");
    const int onNet = AddDevice(&netPort, 4105, 3);
    EXPECT_EQ(Texts(Root(0)->child(1)), (std::vector<std::string>{"RV7702-A_12"}));
    EXPECT_EQ(Texts(Root(1)), (std::vector<std::string>{"KX4107_127.0.0.9"}));
    EXPECT_EQ(Texts(netPortNode), (std::vector<std::string>{"KX4105_3"}));

    QTreeWidgetItem *node = DeviceTreeFiller.GetNodeOfDevice(onCom5);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->data(0, TDeviceTreeViewFiller::kImageRole).toInt(), 16);
    EXPECT_EQ(node->data(0, TDeviceTreeViewFiller::kSelectedImageRole).toInt(), 19);
    EXPECT_EQ(node->data(0, TDeviceTreeViewFiller::kStateImageRole).toInt(), 16);
    EXPECT_EQ(DeviceTreeFiller.GetDeviceIndexOfNode(node), onCom5);
    EXPECT_EQ(DeviceTreeFiller.GetDeviceIndexOfNode(DeviceTreeFiller.GetNodeOfDevice(onTcp)), onTcp);
    EXPECT_EQ(DeviceTreeFiller.GetDeviceIndexOfNode(DeviceTreeFiller.GetNodeOfDevice(onNet)), onNet);

    // Twice the same device: one node. A device whose port has no node
    // (COM3 is switched off) stays listed without one.
    EXPECT_TRUE(DeviceTreeFiller.AddDeviceNode(onCom5));
    EXPECT_EQ(Root(0)->child(1)->childCount(), 1);
    zvkTCOMConnection com3Port;
    com3Port.SetPortNumber(3);
    const int orphan = GlobalDeviceManager.Append(MakeDevice(&com3Port, 6, 1));
    EXPECT_FALSE(DeviceTreeFiller.AddDeviceNode(orphan));
    EXPECT_EQ(DeviceTreeFiller.GetNodeOfDevice(orphan), nullptr);
    EXPECT_EQ(GlobalDeviceManager.GetCount(), 4);
    GlobalDeviceManager.DeleteDevice(orphan);

    // The node's text follows the device's name.
    GlobalDeviceManager.GetDevice(onCom5)->SetName("Щит 3");
    DeviceTreeFiller.RenameDeviceNode(onCom5);
    EXPECT_EQ(node->text(0), "Щит 3_12");

    // Look-ups by identifier and by its first 32 bits.
    const platform::Identifier *id = GlobalDeviceManager.GetDevice(onNet)->GetGUID();
    EXPECT_EQ(DeviceTreeFiller.FindNodeByDeviceId(id), DeviceTreeFiller.GetNodeOfDevice(onNet));
    std::int32_t head = 0;
    std::memcpy(&head, id->Bytes.data(), sizeof head);
    EXPECT_EQ(DeviceTreeFiller.FindNodeByData(head), DeviceTreeFiller.GetNodeOfDevice(onNet));
    EXPECT_EQ(DeviceTreeFiller.FindNodeByText("COM5"), Root(0)->child(1));
}

// A device node shows a device, selected or not; the pictures of the
// port-sharing commands and states mean something else and must not stand
// for a device.
TEST_F(DeviceTreeFillerTest, DeviceNodesShowADeviceSelectedOrNot)
{
    const int index = AddDevice(ComManager.GetConnection(1), 6, 12);
    const QIcon icon = DeviceTreeFiller.GetNodeOfDevice(index)->icon(0);
    const QImage normal = PictureOf(icon, QIcon::Normal);
    const QImage selected = PictureOf(icon, QIcon::Selected);
    ASSERT_FALSE(normal.isNull());
    ASSERT_FALSE(selected.isNull());

    // One device either way: only its display changes when selected.
    int changed = 0;
    for (int y = 0; y < normal.height(); ++y)
        for (int x = 0; x < normal.width(); ++x)
            changed += normal.pixel(x, y) != selected.pixel(x, y) ? 1 : 0;
    EXPECT_LT(changed, normal.width() * normal.height() / 4) << "selecting turns the device into another picture";

    const struct
    {
        const char *name;
        int index;
    } sharing[] = {
        {"server on", MdiImageList::kServerOn},
        {"server off", MdiImageList::kServerOff},
        {"attach network ports", MdiImageList::kAttachNetPorts},
        {"server captured", MdiImageList::kServerCaptured},
        {"server not captured", MdiImageList::kServerNotCaptured},
        {"detach network ports", MdiImageList::kDetachNetPorts},
        {"server node", MdiImageList::kNetServer},
    };
    for (const auto &picture : sharing) {
        const QImage shown = PictureOf(MdiImageList::Icon(picture.index), QIcon::Normal);
        ASSERT_FALSE(shown.isNull()) << picture.name;
        EXPECT_NE(normal, shown) << "a device shows " << picture.name;
        EXPECT_NE(selected, shown) << "a selected device shows " << picture.name;
    }
}

// Every question about the selection, for every kind of node.
TEST_F(DeviceTreeFillerTest, SelectionQueriesForEveryNodeKind)
{
    const int onCom5 = AddDevice(ComManager.GetConnection(1), 6, 12);
    const int onTcp = AddDevice(&SharedTcpIpConnection, 4107, 1, "127.0.0.9");
    const int onNet = AddDevice(&netPort, 4105, 3);
    zvkTConnection *com2 = ComManager.GetConnection(0);
    zvkTConnection *com5 = ComManager.GetConnection(1);

    struct Case
    {
        const char *name;
        QTreeWidgetItem *node;
        bool device, port, portRootSelected, netRootSelected, firstRootSelected;
        bool underCom, underTcp, underNet;
        int kind, rootIndex, comPortIndex, netPortIndex, deviceIndex;
        zvkTConnection *connection;
        int rootOfSelection; // index of GetRootOfSelection, -1 for none
    };
    const Case cases[] = {
        {"no selection", nullptr, false, false, false, false, false, false, false, false, -1, -1, -1, -1, -1, nullptr, -1},
        {"COM root", Root(0), false, false, true, false, true, true, false, false, 0, 0, -1, -1, -1, nullptr, -1},
        {"COM2 port", Root(0)->child(0), false, true, false, false, false, true, false, false, 0, 0, 0, -1, -1, com2, 0},
        {"COM5 port", Root(0)->child(1), false, true, false, false, false, true, false, false, 0, 0, 1, -1, -1, com5, 0},
        {"device on COM5", DeviceTreeFiller.GetNodeOfDevice(onCom5), true, false, false, false, false, true, false,
         false, 0, 0, -1, -1, onCom5, com5, 0},
        {"TCP/IP root", Root(1), false, false, false, false, false, false, true, false, 1, -1, -1, -1, -1,
         &SharedTcpIpConnection, -1},
        {"TCP/IP device", DeviceTreeFiller.GetNodeOfDevice(onTcp), true, false, false, false, false, false, true,
         false, 1, 1, -1, -1, onTcp, nullptr, 1},
        {"network-ports root", Root(2), false, false, true, true, false, false, false, true, 2, -1, -1, -1, -1,
         nullptr, -1},
        {"network port", netPortNode, false, true, false, false, false, false, false, true, 2, 2, -1, 0, -1, &netPort,
         2},
        {"device on network port", DeviceTreeFiller.GetNodeOfDevice(onNet), true, false, false, false, false, false,
         false, true, 2, 2, -1, -1, onNet, &netPort, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tree.setCurrentItem(c.node);
        if (c.node == nullptr)
            tree.clearSelection();
        ASSERT_EQ(DeviceTreeFiller.GetSelectedNode(), c.node);
        EXPECT_EQ(DeviceTreeFiller.IsDeviceNode(), c.device);
        EXPECT_EQ(DeviceTreeFiller.IsPortNode(c.node), c.port);
        EXPECT_EQ(DeviceTreeFiller.IsPortRootSelected(), c.portRootSelected);
        EXPECT_EQ(DeviceTreeFiller.IsNetPortsRootSelected(), c.netRootSelected);
        EXPECT_EQ(DeviceTreeFiller.IsFirstRootSelected(), c.firstRootSelected);
        EXPECT_EQ(DeviceTreeFiller.IsUnderCOMRoot(), c.underCom);
        EXPECT_EQ(DeviceTreeFiller.IsUnderTCPIPRoot(), c.underTcp);
        EXPECT_EQ(DeviceTreeFiller.IsUnderNetPortsRoot(), c.underNet);
        EXPECT_EQ(DeviceTreeFiller.GetSelectionKind(), c.kind);
        EXPECT_EQ(DeviceTreeFiller.GetSelectionRootIndex(), c.rootIndex);
        EXPECT_EQ(DeviceTreeFiller.GetSelectedCOMPortIndex(), c.comPortIndex);
        EXPECT_EQ(DeviceTreeFiller.GetSelectedNetPortIndex(), c.netPortIndex);
        EXPECT_EQ(DeviceTreeFiller.GetDeviceIndex(), c.deviceIndex);
        EXPECT_EQ(DeviceTreeFiller.GetSelectionConnection(), c.connection);
        EXPECT_EQ(DeviceTreeFiller.GetRootOfSelection(), c.rootOfSelection < 0 ? nullptr : Root(c.rootOfSelection));
        EXPECT_EQ(DeviceTreeFiller.FindCOMPortNode(5), c.rootIndex == 0 ? Root(0)->child(1) : nullptr);
    }
    EXPECT_FALSE(DeviceTreeFiller.NoNetPorts());
    EXPECT_FALSE(DeviceTreeFiller.IsTreeEmpty());
    EXPECT_EQ(DeviceTreeFiller.GetSiblingAt(1, Root(0)), Root(1));
    EXPECT_EQ(DeviceTreeFiller.GetSiblingAt(3, Root(0)), nullptr);
    EXPECT_EQ(DeviceTreeFiller.GetChildAt(1, Root(0)), Root(0)->child(1));
    EXPECT_EQ(DeviceTreeFiller.GetChildAt(2, Root(0)), nullptr);
}

// Deleting the selected device's node: the selection goes to root 0 before
// the node goes (the tree never offers the neighbour as the new selection),
// CurrentDevice becomes 0; deleting another device keeps CurrentDevice on
// the device it named.
TEST_F(DeviceTreeFillerTest, DeletingDeviceNodes)
{
    const int first = AddDevice(ComManager.GetConnection(0), 6, 1);
    const int second = AddDevice(ComManager.GetConnection(0), 6, 2);
    const int third = AddDevice(ComManager.GetConnection(0), 6, 3);
    std::vector<QTreeWidgetItem *> selections;
    QObject::connect(&tree, &QTreeWidget::currentItemChanged,
                     [&](QTreeWidgetItem *current) { selections.push_back(current); });

    tree.setCurrentItem(DeviceTreeFiller.GetNodeOfDevice(second));
    CurrentDevice = second;
    selections.clear();
    EXPECT_TRUE(DeviceTreeFiller.DeleteDeviceNode(second));
    EXPECT_EQ(selections, (std::vector<QTreeWidgetItem *>{Root(0)}));
    EXPECT_EQ(CurrentDevice, 0);
    EXPECT_TRUE(DeviceTreeFiller.IsFirstRootSelected());
    EXPECT_EQ(Texts(Root(0)->child(0)), (std::vector<std::string>{"RV7702-A_1", "RV7702-A_3"}));
    EXPECT_EQ(GlobalDeviceManager.GetCount(), 2);

    // The device at index 1 now is the former third one.
    CurrentDevice = 1;
    EXPECT_TRUE(DeviceTreeFiller.DeleteDeviceNode(first));
    EXPECT_EQ(CurrentDevice, 0);
    std::string name;
    GlobalDeviceManager.GetDevice(CurrentDevice)->GetDisplayName(name);
    EXPECT_EQ(name, "RV7702-A_3");
    static_cast<void>(third);

    // Not a device node, or a device without node: nothing goes.
    EXPECT_FALSE(DeviceTreeFiller.DeleteDeviceNodeByNode(Root(0)->child(0)));
    EXPECT_FALSE(DeviceTreeFiller.DeleteDeviceNode(5));
    EXPECT_TRUE(DeviceTreeFiller.DeleteDeviceNodeByNode(Root(0)->child(0)->child(0)));
    EXPECT_EQ(GlobalDeviceManager.GetCount(), 0);
    EXPECT_EQ(CurrentDevice, 0);
}

// The rescan drops the TCP/IP and COM devices with their nodes, keeps the
// devices on network ports with theirs, selects root 0 and sets CurrentDevice
// to -1; the ports are scanned again (a port switched off meanwhile loses
// its node).
TEST_F(DeviceTreeFillerTest, RescanKeepsNetworkPortDevices)
{
    AddDevice(ComManager.GetConnection(0), 6, 1);
    AddDevice(ComManager.GetConnection(1), 4105, 2);
    AddDevice(&SharedTcpIpConnection, 4107, 1, "127.0.0.9");
    const int onNet = AddDevice(&netPort, 4136, 4);
    tree.setCurrentItem(DeviceTreeFiller.GetNodeOfDevice(1));
    CurrentDevice = 1;
    SetComPortEnabled(5, false);

    DeviceTreeFiller.RescanCOMPorts();

    EXPECT_EQ(CurrentDevice, -1);
    EXPECT_TRUE(DeviceTreeFiller.IsFirstRootSelected());
    EXPECT_EQ(Texts(Root(0)), (std::vector<std::string>{"COM2"}));
    EXPECT_EQ(Root(0)->child(0)->childCount(), 0);
    EXPECT_EQ(Root(1)->childCount(), 0);
    ASSERT_EQ(GlobalDeviceManager.GetCount(), 1);
    EXPECT_EQ(Texts(netPortNode), (std::vector<std::string>{"KX4136_4"}));
    EXPECT_EQ(DeviceTreeFiller.GetDeviceIndexOfNode(netPortNode->child(0)), 0);
    static_cast<void>(onNet);

    // Root 2 goes with its nodes.
    DeviceTreeFiller.RemoveNetPortsRoot();
    EXPECT_EQ(DeviceTreeFiller.GetNetPortsRoot(), nullptr);
    EXPECT_TRUE(DeviceTreeFiller.NoNetPorts());
}
