/*
 * Fills and queries the device tree widget, whose top-level roots are taken by position: root 0
 * holds COM ports, root 1 TCP/IP, root 2 network ports. Port nodes sit at level 1 under roots 0
 * and 2 and carry a raw connection pointer in kConnectionRole. Device nodes carry the device's
 * 16-byte identifier in kDeviceIdRole and are matched to GlobalDeviceManager indices through that
 * identifier. The delete and rescan methods keep the global CurrentDevice naming the same device
 * as the manager's list shifts, and they move the selection to root 0 before a selected node is
 * removed. The widget must be bound with SetTreeView first; while it is unbound, most methods
 * return null, -1 or false, or do nothing.
 */
#include "shell/device_tree_filler.h"

#include <cstring>

#include <QApplication>
#include <QByteArray>
#include <QIcon>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>

#include "common/settings_keys.h"
#include "devices/core/device_manager.h"
#include "shell/device_tree_navigation.h"
#include "shell/mdi_image_list.h"
#include "transport/global_connections.h"

// Index into GlobalDeviceManager of the current device, -1 for none; the delete, remove and rescan
// methods below adjust it.
int CurrentDevice = -1;
// The one filler the program uses.
TDeviceTreeViewFiller DeviceTreeFiller;

namespace {

// The default for g_clearNetworkPorts: it empties PipeLinkManager.
void ClearPipeLinks()
{
    PipeLinkManager.Clear();
}

// Called by ClearNetPorts and RemoveNetPortsRoot once the pipe devices are gone.
// SetClearNetworkPorts replaces it, and a null function makes both skip the call.
TDeviceTreeViewFiller::ClearNetworkPortsFunction g_clearNetworkPorts = &ClearPipeLinks;

QString ToQString(const std::string &text)
{
    return QString::fromStdString(text);
}

// A picture of the shared list; the style's picture of a device where the
// list has none.
QIcon ImageOf(int index)
{
    QIcon icon = MdiImageList::Icon(index);
    if (icon.isNull() && QApplication::style() != nullptr)
        icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
    return icon;
}

// The picture of a node: its own image, the selected one while it is selected.
QIcon NodeIcon(int image, int selectedImage)
{
    QIcon icon;
    const QIcon normal = ImageOf(image);
    const QIcon selected = ImageOf(selectedImage);
    // Each size the normal image offers is copied into Normal mode, and each size of the selected
    // image into Selected mode, so the view swaps pictures by itself on selection. A null image
    // adds no pixmaps.
    for (const QSize &size : normal.availableSizes())
        icon.addPixmap(normal.pixmap(size), QIcon::Normal);
    for (const QSize &size : selected.availableSizes())
        icon.addPixmap(selected.pixmap(size), QIcon::Selected);
    return icon;
}

} // namespace

TDeviceTreeViewFiller::~TDeviceTreeViewFiller() = default;

void TDeviceTreeViewFiller::SetClearNetworkPorts(ClearNetworkPortsFunction function)
{
    g_clearNetworkPorts = function;
}

// ---- Items ----

int TDeviceTreeViewFiller::LevelOf(const QTreeWidgetItem *node)
{
    return TreeNavigation::LevelOf(node);
}

bool TDeviceTreeViewFiller::HasDeviceId(const QTreeWidgetItem *node)
{
    // Only nodes holding exactly 16 bytes in kDeviceIdRole count as carrying a device; roots and
    // ports store nothing there.
    return node != nullptr && node->data(0, kDeviceIdRole).toByteArray().size() == 16;
}

platform::Identifier TDeviceTreeViewFiller::DeviceIdOf(const QTreeWidgetItem *node)
{
    platform::Identifier id;
    // A node without an identifier yields a default-constructed identifier.
    if (!HasDeviceId(node))
        return id;
    const QByteArray bytes = node->data(0, kDeviceIdRole).toByteArray();
    // Copies as many bytes as the identifier holds from the stored array, whose length of 16
    // HasDeviceId has just checked.
    std::memcpy(id.Bytes.data(), bytes.constData(), id.Bytes.size());
    return id;
}

zvkTConnection *TDeviceTreeViewFiller::ConnectionOf(const QTreeWidgetItem *node)
{
    if (node == nullptr)
        return nullptr;
    // The pointer is stored as a quintptr, and the node does not own it. A node without the role
    // reads as 0, giving null.
    return reinterpret_cast<zvkTConnection *>(node->data(0, kConnectionRole).value<quintptr>());
}

QTreeWidgetItem *TDeviceTreeViewFiller::NewNode(QTreeWidgetItem *parent, const std::string &text, int image,
                                                int selectedImage, int stateImage)
{
    // A null parent makes the node a top-level item of the tree.
    auto *node = parent != nullptr ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree_.data());
    node->setText(0, ToQString(text));
    node->setIcon(0, NodeIcon(image, selectedImage));
    // The image indices are also kept in roles so they can be read back from the node.
    node->setData(0, kImageRole, image);
    node->setData(0, kSelectedImageRole, selectedImage);
    node->setData(0, kStateImageRole, stateImage);
    return node;
}

void TDeviceTreeViewFiller::Refresh()
{
    if (tree_ == nullptr)
        return;
    // Refresh expands every node and then repaints the view.
    tree_->expandAll();
    tree_->viewport()->update();
}

QTreeWidgetItem *TDeviceTreeViewFiller::NodeOrSelection(QTreeWidgetItem *node) const
{
    // Throughout the class, a null node stands for the current selection.
    return node != nullptr ? node : GetSelectedNode();
}

// ---- Binding and look-ups ----

void TDeviceTreeViewFiller::SetTreeView(QTreeWidget *tree)
{
    tree_ = tree;
}

QTreeWidget *TDeviceTreeViewFiller::TreeView() const
{
    return tree_.data();
}

QTreeWidgetItem *TDeviceTreeViewFiller::FindNodeByText(const std::string &text) const
{
    if (tree_ == nullptr)
        return nullptr;
    const QString wanted = ToQString(text);
    // The walk is depth-first from the top. With duplicate texts, the earliest node in that order
    // wins, which is the one AddChildByText and AddDeviceUnder attach to.
    for (QTreeWidgetItemIterator it(tree_.data()); *it; ++it) {
        if ((*it)->text(0) == wanted)
            return *it;
    }
    return nullptr;
}

QTreeWidgetItem *TDeviceTreeViewFiller::FindNodeByDeviceId(const platform::Identifier *id) const
{
    if (tree_ == nullptr || id == nullptr)
        return nullptr;
    for (QTreeWidgetItemIterator it(tree_.data()); *it; ++it) {
        if (HasDeviceId(*it) && DeviceIdOf(*it) == *id)
            return *it;
    }
    return nullptr;
}

QTreeWidgetItem *TDeviceTreeViewFiller::FindNodeByData(std::int32_t value) const
{
    if (tree_ == nullptr)
        return nullptr;
    for (QTreeWidgetItemIterator it(tree_.data()); *it; ++it) {
        if (!HasDeviceId(*it))
            continue;
        std::int32_t head = 0;
        // Compares the first four identifier bytes, read as an int32 in host byte order, with
        // value. On a little-endian host, value 7 matches an identifier starting 07 00 00 00.
        std::memcpy(&head, DeviceIdOf(*it).Bytes.data(), sizeof head);
        if (head == value)
            return *it;
    }
    return nullptr;
}

void TDeviceTreeViewFiller::GetDeviceDisplayName(int deviceIndex, std::string &text) const
{
    // An unknown index leaves the text empty.
    text.clear();
    if (const zvkTDevice *device = GlobalDeviceManager.GetDevice(deviceIndex))
        device->GetDisplayName(text);
}

void TDeviceTreeViewFiller::RenameDeviceNode(int deviceIndex)
{
    QTreeWidgetItem *node = GetNodeOfDevice(deviceIndex);
    if (node == nullptr)
        return;
    std::string text;
    GetDeviceDisplayName(deviceIndex, text);
    node->setText(0, ToQString(text));
}

int TDeviceTreeViewFiller::GetDeviceIndex(QTreeWidgetItem *node) const
{
    return GetDeviceIndexOfNode(NodeOrSelection(node));
}

int TDeviceTreeViewFiller::GetDeviceIndexOfNode(QTreeWidgetItem *node) const
{
    // Needs a node that is a device node by its position and that also carries an identifier;
    // otherwise the result is -1.
    if (node == nullptr || !IsDeviceNode(node) || !HasDeviceId(node))
        return -1;
    const platform::Identifier id = DeviceIdOf(node);
    return GlobalDeviceManager.IndexOfGUID(&id);
}

QTreeWidgetItem *TDeviceTreeViewFiller::GetNodeOfDevice(int deviceIndex) const
{
    const zvkTDevice *device = GlobalDeviceManager.GetDevice(deviceIndex);
    return device != nullptr ? FindNodeByDeviceId(device->GetGUID()) : nullptr;
}

// ---- Node kinds ----

bool TDeviceTreeViewFiller::IsUnderRoot(QTreeWidgetItem *node, int rootIndex) const
{
    // True for the root node itself as well as for everything below it.
    return TreeNavigation::IsAtOrBelow(node, GetRoot(rootIndex));
}

bool TDeviceTreeViewFiller::IsDeviceNode(QTreeWidgetItem *node) const
{
    node = NodeOrSelection(node);
    if (node == nullptr)
        return false;
    // Roots are level 0. TCP/IP devices hang straight off root 1 at level 1, while COM and network
    // devices sit under a port at level 2; level-1 nodes under roots 0 and 2 are ports.
    const int level = LevelOf(node);
    return (level == 1 && IsUnderRoot(node, 1)) || (level == 2 && IsUnderRoot(node, 0)) ||
           (level == 2 && IsUnderRoot(node, 2));
}

bool TDeviceTreeViewFiller::IsPortNode(QTreeWidgetItem *node) const
{
    if (node == nullptr || LevelOf(node) != 1)
        return false;
    QTreeWidgetItem *parent = node->parent();
    return parent != nullptr && (parent == GetRoot(0) || parent == GetRoot(2));
}

bool TDeviceTreeViewFiller::IsUnderCOMRoot(QTreeWidgetItem *node) const
{
    return IsUnderRoot(NodeOrSelection(node), 0);
}

bool TDeviceTreeViewFiller::IsUnderTCPIPRoot(QTreeWidgetItem *node) const
{
    return IsUnderRoot(NodeOrSelection(node), 1);
}

bool TDeviceTreeViewFiller::IsUnderNetPortsRoot(QTreeWidgetItem *node) const
{
    return IsUnderRoot(NodeOrSelection(node), 2);
}

bool TDeviceTreeViewFiller::IsPortRootSelected() const
{
    QTreeWidgetItem *selection = GetSelectedNode();
    if (selection == nullptr)
        return false;
    return selection == GetRoot(2) || selection == GetRoot(0);
}

bool TDeviceTreeViewFiller::IsNetPortsRootSelected() const
{
    QTreeWidgetItem *root = GetRoot(2);
    return root != nullptr && root == GetSelectedNode();
}

// Kind 0 is COM, 1 TCP/IP and 2 network ports; -1 when nothing is selected or the selection lies
// under none of the three roots.
int TDeviceTreeViewFiller::GetSelectionKind() const
{
    QTreeWidgetItem *selection = GetSelectedNode();
    if (IsUnderRoot(selection, 0))
        return 0;
    if (IsUnderRoot(selection, 1))
        return 1;
    if (IsUnderRoot(selection, 2))
        return 2;
    return -1;
}

// ---- Selection ----

QTreeWidgetItem *TDeviceTreeViewFiller::GetSelectedNode() const
{
    return TreeNavigation::SelectedNode(tree_.data());
}

QTreeWidgetItem *TDeviceTreeViewFiller::GetRootOfSelection() const
{
    return GetRootOfNode(GetSelectedNode());
}

QTreeWidgetItem *TDeviceTreeViewFiller::GetRootOfNode(QTreeWidgetItem *node) const
{
    return TreeNavigation::RootOfNode(node);
}

int TDeviceTreeViewFiller::GetRootIndexOfNode(QTreeWidgetItem *node) const
{
    return TreeNavigation::RootIndexOfNode(tree_.data(), node);
}

int TDeviceTreeViewFiller::GetSelectionRootIndex() const
{
    QTreeWidgetItem *selection = GetSelectedNode();
    if (selection != nullptr && IsFirstRoot(selection))
        return 0;
    return GetRootIndexOfNode(selection);
}

int TDeviceTreeViewFiller::SelectedPortIndexUnder(int rootIndex) const
{
    // The port index is the selection's position among its siblings. It is given only when the
    // selection is a level-1 node under the wanted root, so roots and device nodes yield -1.
    if (GetSelectionRootIndex() != rootIndex)
        return -1;
    QTreeWidgetItem *selection = GetSelectedNode();
    if (LevelOf(selection) != 1)
        return -1;
    return GetIndexAmongSiblings(selection);
}

int TDeviceTreeViewFiller::GetSelectedCOMPortIndex() const
{
    return SelectedPortIndexUnder(0);
}

int TDeviceTreeViewFiller::GetSelectedNetPortIndex() const
{
    return SelectedPortIndexUnder(2);
}

QTreeWidgetItem *TDeviceTreeViewFiller::FindCOMPortNode(int portNumber) const
{
    // A COM port node is looked up only while the selection lies in the COM root.
    if (GetSelectionRootIndex() != 0)
        return nullptr;
    return TreeNavigation::FindPortChild(GetRoot(0), portNumber);
}

zvkTConnection *TDeviceTreeViewFiller::GetSelectionConnection() const
{
    QTreeWidgetItem *selection = GetSelectedNode();
    if (selection == nullptr)
        return nullptr;
    const int kind = GetSelectionKind();
    if (kind < 0)
        return nullptr;
    // A device's connection is its parent's. For a TCP/IP device that parent is root 1, which
    // carries a connection only if AddRoot was given one.
    if (IsDeviceNode(selection)) {
        ConnectionView.SetFilter(kind);
        return ConnectionOf(selection->parent());
    }
    if (kind == 1)
        return selection == GetRoot(1) ? &SharedTcpIpConnection : nullptr;
    const int index = kind == 0 ? GetSelectedCOMPortIndex() : GetSelectedNetPortIndex();
    if (index < 0)
        return nullptr;
    // The node carries the connection at that index of its manager; the
    // view keeps the kind selected for whoever walks it next.
    ConnectionView.SetFilter(kind);
    return ConnectionOf(selection);
}

// ---- Structure ----

QTreeWidgetItem *TDeviceTreeViewFiller::GetFirstRoot() const
{
    return TreeNavigation::FirstRoot(tree_.data());
}

bool TDeviceTreeViewFiller::IsFirstRoot(QTreeWidgetItem *node) const
{
    return node != nullptr && node == GetFirstRoot();
}

bool TDeviceTreeViewFiller::IsFirstRootSelected() const
{
    return IsFirstRoot(GetSelectedNode());
}

QTreeWidgetItem *TDeviceTreeViewFiller::GetRoot(int index) const
{
    // Roots are addressed by their position among the top-level items, counted from the first
    // root.
    return GetSiblingAt(index, GetFirstRoot());
}

QTreeWidgetItem *TDeviceTreeViewFiller::GetNetPortsRoot() const
{
    return GetRoot(2);
}

QTreeWidgetItem *TDeviceTreeViewFiller::GetTCPIPRoot() const
{
    return GetRoot(1);
}

QTreeWidgetItem *TDeviceTreeViewFiller::GetSiblingAt(int index, QTreeWidgetItem *node) const
{
    return TreeNavigation::SiblingAt(tree_.data(), index, node);
}

QTreeWidgetItem *TDeviceTreeViewFiller::GetChildAt(int index, QTreeWidgetItem *node) const
{
    return TreeNavigation::ChildAt(index, node);
}

int TDeviceTreeViewFiller::GetIndexAmongSiblings(QTreeWidgetItem *node) const
{
    return TreeNavigation::IndexAmongSiblings(tree_.data(), node);
}

QTreeWidgetItem *TDeviceTreeViewFiller::DeleteChildrenOfChild(int index, QTreeWidgetItem *node)
{
    QTreeWidgetItem *child = GetChildAt(index, node);
    if (child == nullptr)
        return nullptr;
    // Children are removed from the last one back, so each remaining child keeps its index while
    // the loop runs.
    while (child->childCount() > 0)
        DeleteNode(child->child(child->childCount() - 1));
    return child;
}

bool TDeviceTreeViewFiller::IsTreeEmpty() const
{
    return GetFirstRoot() == nullptr;
}

bool TDeviceTreeViewFiller::NoNetPorts() const
{
    QTreeWidgetItem *root = GetRoot(2);
    return root == nullptr || root->childCount() == 0;
}

void TDeviceTreeViewFiller::FullExpand()
{
    if (tree_ != nullptr)
        tree_->expandAll();
}

void TDeviceTreeViewFiller::SelectNode(QTreeWidgetItem *node)
{
    if (tree_ == nullptr || node == nullptr)
        return;
    tree_->setCurrentItem(node);
}

// ---- Deleting ----

void TDeviceTreeViewFiller::DeleteNode(QTreeWidgetItem *node)
{
    if (node == nullptr || tree_ == nullptr)
        return;
    // Deleting the current item makes the tree move its selection to a
    // neighbour and report that as a new selection; root 0 is chosen first
    // instead, so no frame is ever shown for a node on its way out.
    if (TreeNavigation::IsAtOrBelow(tree_->currentItem(), node)) {
        QTreeWidgetItem *root0 = GetRoot(0);
        if (root0 != nullptr && root0 != node)
            SelectNode(root0);
        else
            tree_->setCurrentItem(nullptr);
    }
    // Deleting a QTreeWidgetItem detaches it from its parent and deletes its whole subtree.
    delete node;
}

void TDeviceTreeViewFiller::ClearTree()
{
    if (tree_ == nullptr)
        return;
    // The current item is cleared first, so that the tree moves no selection onto items while they
    // are being cleared.
    tree_->setCurrentItem(nullptr);
    tree_->clear();
}

void TDeviceTreeViewFiller::DeleteChildrenOfRoot(int rootIndex)
{
    QTreeWidgetItem *root = GetRoot(rootIndex);
    if (root == nullptr)
        return;
    while (root->childCount() > 0)
        DeleteNode(root->child(root->childCount() - 1));
}

void TDeviceTreeViewFiller::ClearCOMPorts()
{
    DeleteChildrenOfRoot(0);
}

void TDeviceTreeViewFiller::RemoveDevicesOfKind(int kind)
{
    // Removing devices moves the later ones down the list: CurrentDevice
    // keeps naming the device it named, or -1 when that one went too.
    const zvkTDevice *current = GlobalDeviceManager.GetDevice(CurrentDevice);
    const bool hadCurrent = current != nullptr;
    const platform::Identifier currentId = hadCurrent ? *current->GetGUID() : platform::Identifier::Null();
    GlobalDeviceManager.RemoveByConnectionKind(static_cast<ConnectionKind>(kind));
    if (hadCurrent)
        CurrentDevice = GlobalDeviceManager.IndexOfGUID(&currentId);
}

bool TDeviceTreeViewFiller::DeleteDeviceNode(int deviceIndex)
{
    // The node is found through the device's identifier, so this lookup must happen before
    // DeleteDevice drops the device.
    QTreeWidgetItem *node = GetNodeOfDevice(deviceIndex);
    if (node == nullptr)
        return false;
    DeleteNode(node);
    GlobalDeviceManager.DeleteDevice(deviceIndex);
    if (deviceIndex == CurrentDevice) {
        // Deleting the current device makes device 0 current and selects root 0. Deleting index 2
        // while CurrentDevice is 4 makes it 3.
        CurrentDevice = 0;
        SelectNode(GetRoot(0));
    } else if (deviceIndex < CurrentDevice) {
        // The current device moved down by one; keep naming it.
        --CurrentDevice;
    }
    Refresh();
    return true;
}

bool TDeviceTreeViewFiller::DeleteDeviceNodeByNode(QTreeWidgetItem *node)
{
    if (node == nullptr || !IsDeviceNode(node))
        return false;
    // The index is read from the node before anything is deleted. A node whose identifier the
    // manager does not know yields -1, and then only the tree node goes.
    const int index = GetDeviceIndexOfNode(node);
    DeleteNode(node);
    if (index >= 0)
        GlobalDeviceManager.DeleteDevice(index);
    if (index >= 0 && index == CurrentDevice)
        CurrentDevice = 0;
    else if (index >= 0 && index < CurrentDevice)
        --CurrentDevice;
    // Root 0 is selected after every deletion, whether or not the deleted node was selected.
    SelectNode(GetRoot(0));
    return true;
}

// ---- Adding ----

QTreeWidgetItem *TDeviceTreeViewFiller::AddRoot(const std::string &text, int image, int selectedImage,
                                                zvkTConnection *connection)
{
    if (tree_ == nullptr)
        return nullptr;
    QTreeWidgetItem *node = NewNode(nullptr, text, image, selectedImage, kNoStateImage);
    // Roots made without a connection carry none, so ConnectionOf returns null for them.
    if (connection != nullptr)
        node->setData(0, kConnectionRole, QVariant::fromValue(reinterpret_cast<quintptr>(connection)));
    Refresh();
    return node;
}

QTreeWidgetItem *TDeviceTreeViewFiller::AddChildByText(const std::string &parentText, const std::string &text,
                                                       int image, int selectedImage, zvkTConnection *connection)
{
    if (tree_ == nullptr)
        return nullptr;
    // When no node has parentText, FindNodeByText returns null and the new node becomes a
    // top-level item.
    QTreeWidgetItem *parent = FindNodeByText(parentText);
    QTreeWidgetItem *node = NewNode(parent, text, image, selectedImage, kNoStateImage);
    if (connection != nullptr)
        node->setData(0, kConnectionRole, QVariant::fromValue(reinterpret_cast<quintptr>(connection)));
    Refresh();
    return node;
}

QTreeWidgetItem *TDeviceTreeViewFiller::AddCOMPortsRoot()
{
    return AddRoot(kComRootTextCyrillic, kRootImage, kRootSelectedImage);
}

void TDeviceTreeViewFiller::AddPortNode(QTreeWidgetItem *root, zvkTConnection *connection)
{
    if (root == nullptr || connection == nullptr)
        return;
    std::string text;
    // A port node is labelled with its connection's display name, which is the text that
    // AddDeviceUnderPort later looks for.
    connection->GetDisplayName(text);
    QTreeWidgetItem *node = NewNode(root, text, kRootImage, kRootSelectedImage, kNoStateImage);
    node->setData(0, kConnectionRole, QVariant::fromValue(reinterpret_cast<quintptr>(connection)));
    Refresh();
}

void TDeviceTreeViewFiller::AddCOMPortNode(int portIndex)
{
    AddPortNode(GetRoot(0), ComManager.GetConnection(portIndex));
}

void TDeviceTreeViewFiller::AddNetPortsRoot()
{
    AddRoot(kNetPortsRootText, kRootImage, kRootSelectedImage);
}

void TDeviceTreeViewFiller::AddNetPortNode(int portIndex)
{
    // The view is filtered to pipe connections, so portIndex counts only pipe connections.
    ConnectionView.SetFilter(static_cast<std::int32_t>(ConnectionKind::Pipe));
    AddPortNode(GetRoot(2), ConnectionView.Item(portIndex));
}

bool TDeviceTreeViewFiller::AddDeviceUnder(int deviceIndex, const std::string &parentText)
{
    const zvkTDevice *device = GlobalDeviceManager.GetDevice(deviceIndex);
    if (device == nullptr)
        return false;
    std::string text;
    GetDeviceDisplayName(deviceIndex, text);
    // A device already in the tree is not added a second time, and this counts as success; a
    // missing parent node counts as failure.
    if (FindNodeByDeviceId(device->GetGUID()) != nullptr)
        return true;
    QTreeWidgetItem *parent = FindNodeByText(parentText);
    if (parent == nullptr)
        return false;
    QTreeWidgetItem *node = NewNode(parent, text, kDeviceImage, kDeviceSelectedImage, kDeviceImage);
    const platform::Identifier &id = *device->GetGUID();
    // The identifier's bytes are stored whole, which is what HasDeviceId and DeviceIdOf read back.
    node->setData(0, kDeviceIdRole,
                  QByteArray(reinterpret_cast<const char *>(id.Bytes.data()), static_cast<int>(id.Bytes.size())));
    Refresh();
    return true;
}

bool TDeviceTreeViewFiller::AddDeviceUnderPort(int deviceIndex)
{
    const zvkTDevice *device = GlobalDeviceManager.GetDevice(deviceIndex);
    if (device == nullptr)
        return false;
    std::string connectionName;
    // The device's connection name must equal the text of a node, normally the port node labelled
    // by AddPortNode.
    device->GetConnectionName(connectionName);
    return AddDeviceUnder(deviceIndex, connectionName);
}

bool TDeviceTreeViewFiller::AddDeviceUnderTCPIP(int deviceIndex)
{
    return AddDeviceUnder(deviceIndex, kTcpIpRootText);
}

bool TDeviceTreeViewFiller::AddDeviceNode(int deviceIndex)
{
    const zvkTDevice *device = GlobalDeviceManager.GetDevice(deviceIndex);
    if (device == nullptr)
        return false;
    // For a TCP/IP device placed here, the call that follows finds the node by its identifier and
    // returns true without adding a second node. If the TCP/IP root was not found, that call tries
    // the connection name instead.
    if (device->UsesTCPIPConnection())
        AddDeviceUnderTCPIP(deviceIndex);
    return AddDeviceUnderPort(deviceIndex);
}

void TDeviceTreeViewFiller::AddAllDeviceNodes()
{
    for (int i = 0; i < GlobalDeviceManager.GetCount(); ++i)
        AddDeviceNode(i);
}

// ---- Ports ----

void TDeviceTreeViewFiller::ApplyEnabledCOMPorts()
{
    // COM ports are numbered from 1 to ComPortCount, each enabled or disabled as the settings say.
    for (int n = 1; n <= Settings::ComPortCount; ++n)
        ComManager.EnablePort(static_cast<std::uint32_t>(n), IsComPortEnabled(n));
}

void TDeviceTreeViewFiller::FillInitial()
{
    // Ports are enumerated only when the manager holds none; otherwise its existing connections
    // are shown again as they are.
    if (ComManager.Count() == 0) {
        ComManager.Clear();
        ApplyEnabledCOMPorts();
        ComManager.RefreshPorts();
    }
    for (int i = 0; i < ComManager.Count(); ++i)
        AddCOMPortNode(i);
    AddAllDeviceNodes();
}

void TDeviceTreeViewFiller::DropTCPIPDevices()
{
    RemoveDevicesOfKind(static_cast<int>(ConnectionKind::TcpIp));
    DeleteChildrenOfRoot(1);
}

void TDeviceTreeViewFiller::RescanCOMPorts()
{
    // Order matters: TCP/IP devices and their nodes go first, then the COM port nodes, then the
    // COM devices. After that the manager is refilled and every device still known is re-added;
    // AddDeviceUnder skips devices already in the tree.
    DropTCPIPDevices();
    ClearCOMPorts();
    RemoveDevicesOfKind(static_cast<int>(ConnectionKind::Com));
    ComManager.Clear();
    ApplyEnabledCOMPorts();
    SelectNode(GetRoot(0));
    // Every device index is re-placed by the rescan, so none stays current.
    CurrentDevice = -1;
    ComManager.RefreshPorts();
    for (int i = 0; i < ComManager.Count(); ++i)
        AddCOMPortNode(i);
    AddAllDeviceNodes();
}

// Keeps root 2 and empties it. RemoveNetPortsRoot also removes the root itself.
void TDeviceTreeViewFiller::ClearNetPorts()
{
    DeleteChildrenOfRoot(2);
    RemoveDevicesOfKind(static_cast<int>(ConnectionKind::Pipe));
    if (g_clearNetworkPorts != nullptr)
        g_clearNetworkPorts();
}

void TDeviceTreeViewFiller::RemoveNetPortsRoot()
{
    if (QTreeWidgetItem *root = GetRoot(2)) {
        DeleteChildrenOfRoot(2);
        DeleteNode(root);
    }
    RemoveDevicesOfKind(static_cast<int>(ConnectionKind::Pipe));
    if (g_clearNetworkPorts != nullptr)
        g_clearNetworkPorts();
    Refresh();
}

void TDeviceTreeViewFiller::RebuildNetPorts()
{
    RemoveNetPortsRoot();
    SelectNode(GetRoot(0));
    // No device stays current once the network ports are gone.
    CurrentDevice = -1;
}

bool TDeviceTreeViewFiller::ReservedNetPortCheck() const
{
    // Always true; nothing is checked.
    return true;
}
