#pragma once

// The device tree of the device window and every question asked of it.
//
// Layout (roots are found by position):
//   root 0  "COM Порты"        – one node per port of ComManager, each with
//                                the nodes of the devices found on it;
//   root 1  "Ethernet TCP/IP"  – the nodes of the TCP/IP devices;
//   root 2  "Сетевые порты"    – only while network ports are allowed: one
//                                node per port of another computer, each
//                                with its devices.
// A port node carries its connection; a device node carries a copy of its
// device's identifier, so a node never points into a device that is gone.
// Port nodes keep the order of their manager, so a port node's position
// among its siblings is its connection's index there.
//
// The truth behind the tree lives in ComManager, ConnectionView and
// GlobalDeviceManager; the filler holds only the tree it works on.
// User-interface thread only.

#include <cstdint>
#include <string>

#include <QPointer>
#include <Qt>

#include "platform/identifier.h"
#include "shell/mdi_image_list.h"

class QTreeWidget;
class QTreeWidgetItem;
class zvkTConnection;
class zvkTDevice;

// The index in GlobalDeviceManager of the device whose frame the device
// window shows: set by the device window and by every device frame's
// SelectDevice; -1 after a COM rescan, 0 after the current device's node was
// deleted.
extern int CurrentDevice;

// Texts of the roots.
inline constexpr const char *kComRootText = "COM Порты";         // Latin "COM", Cyrillic "Порты"
inline constexpr const char *kComRootTextCyrillic = "CОМ Порты"; // О and М Cyrillic
inline constexpr const char *kTcpIpRootText = "Ethernet TCP/IP";
inline constexpr const char *kNetPortsRootText = "Сетевые порты";

class TDeviceTreeViewFiller
{
public:
    // What an item carries, in the roles of its first column.
    static constexpr int kDeviceIdRole = Qt::UserRole + 1;     // QByteArray of the 16 identifier bytes
    static constexpr int kConnectionRole = Qt::UserRole + 2;   // quintptr of the zvkTConnection
    static constexpr int kImageRole = Qt::UserRole + 3;        // index in the shared image list
    static constexpr int kSelectedImageRole = Qt::UserRole + 4;
    static constexpr int kStateImageRole = Qt::UserRole + 5; // -1: none

    // Pictures of the shared image list.
    static constexpr int kRootImage = MdiImageList::kTreeRoot;
    static constexpr int kRootSelectedImage = MdiImageList::kTreeRootOpen;
    static constexpr int kDeviceImage = MdiImageList::kDeviceNode;
    static constexpr int kDeviceSelectedImage = MdiImageList::kDeviceNodeSelected;
    static constexpr int kNoStateImage = -1;

    TDeviceTreeViewFiller() = default;
    virtual ~TDeviceTreeViewFiller();
    TDeviceTreeViewFiller(const TDeviceTreeViewFiller &) = delete;
    TDeviceTreeViewFiller &operator=(const TDeviceTreeViewFiller &) = delete;

    // Operations that take "node or none" look at the selected node for none.

    // The selection is root 0 itself or root 2 itself.
    virtual bool IsPortRootSelected() const;
    // First node in item order (depth first, all levels) with the text.
    virtual QTreeWidgetItem *FindNodeByText(const std::string &text) const;
    virtual QTreeWidgetItem *FindNodeByDeviceId(const platform::Identifier *id) const;
    // First device node whose identifier starts with the 32-bit value (in
    // the identifier's byte order of the machine).
    virtual QTreeWidgetItem *FindNodeByData(std::int32_t value) const;
    virtual void SetTreeView(QTreeWidget *tree);
    QTreeWidget *TreeView() const;
    virtual void GetDeviceDisplayName(int deviceIndex, std::string &text) const;
    // The device's node gets the device's current display name.
    virtual void RenameDeviceNode(int deviceIndex);
    virtual int GetDeviceIndex(QTreeWidgetItem *node = nullptr) const;
    // -1 for no node and for any node that is no device node.
    virtual int GetDeviceIndexOfNode(QTreeWidgetItem *node) const;
    virtual QTreeWidgetItem *GetNodeOfDevice(int deviceIndex) const;
    virtual bool IsDeviceNode(QTreeWidgetItem *node = nullptr) const;
    virtual void ClearTree();
    virtual void ClearCOMPorts();
    virtual void DeleteChildrenOfRoot(int rootIndex);
    // Ports scanned once per run (again only while none was found), their
    // nodes, then the nodes of the devices found before.
    virtual void FillInitial();
    // Drops every TCP/IP and COM device, scans the ports again and rebuilds
    // root 0; root 0 ends up selected and CurrentDevice is -1.
    virtual void RescanCOMPorts();
    virtual void AddAllDeviceNodes();
    virtual QTreeWidgetItem *AddRoot(const std::string &text, int image, int selectedImage,
                                     zvkTConnection *connection = nullptr);
    virtual QTreeWidgetItem *AddChildByText(const std::string &parentText, const std::string &text, int image,
                                            int selectedImage, zvkTConnection *connection = nullptr);
    virtual QTreeWidgetItem *AddCOMPortsRoot();
    virtual void AddCOMPortNode(int portIndex);
    // A TCP/IP device goes under root 1, any other under its port's node;
    // a device whose port has no node gets none. True when the device has
    // a node now.
    virtual bool AddDeviceNode(int deviceIndex);
    virtual void FullExpand();
    // Removes the device's node and the device; false when it has no node.
    virtual bool DeleteDeviceNode(int deviceIndex);
    virtual bool DeleteDeviceNodeByNode(QTreeWidgetItem *node);
    // Selects the node; the device window's selection handler runs.
    virtual void SelectNode(QTreeWidgetItem *node);
    virtual QTreeWidgetItem *FindCOMPortNode(int portNumber) const;
    virtual int GetSelectedCOMPortIndex() const;
    virtual bool IsUnderCOMRoot(QTreeWidgetItem *node = nullptr) const;
    virtual bool IsUnderTCPIPRoot(QTreeWidgetItem *node = nullptr) const;
    virtual bool IsUnderNetPortsRoot(QTreeWidgetItem *node = nullptr) const;
    virtual QTreeWidgetItem *GetSelectedNode() const;
    virtual QTreeWidgetItem *GetRootOfSelection() const;
    // The root above the node; none for a root itself.
    virtual QTreeWidgetItem *GetRootOfNode(QTreeWidgetItem *node) const;
    virtual int GetSelectionRootIndex() const;
    virtual QTreeWidgetItem *GetRoot(int index) const;
    virtual QTreeWidgetItem *DeleteChildrenOfChild(int index, QTreeWidgetItem *node);
    virtual QTreeWidgetItem *GetChildAt(int index, QTreeWidgetItem *node) const;
    virtual int GetIndexAmongSiblings(QTreeWidgetItem *node) const;
    virtual QTreeWidgetItem *GetSiblingAt(int index, QTreeWidgetItem *node) const;
    // Index of the root above the node; -1 for a root itself and for none.
    virtual int GetRootIndexOfNode(QTreeWidgetItem *node) const;
    virtual bool IsFirstRoot(QTreeWidgetItem *node) const;
    virtual bool IsFirstRootSelected() const;
    virtual QTreeWidgetItem *GetFirstRoot() const;
    // "EnabledCOM1" to "EnabledCOM20" into ComManager.
    virtual void ApplyEnabledCOMPorts();
    virtual void AddNetPortsRoot();
    // Root 2 with its nodes, the devices on network ports and the network
    // ports themselves go.
    virtual void RemoveNetPortsRoot();
    virtual void ClearNetPorts();
    virtual void RebuildNetPorts();
    virtual void AddNetPortNode(int portIndex);
    virtual bool ReservedNetPortCheck() const;
    virtual bool IsNetPortsRootSelected() const;
    virtual int GetSelectedNetPortIndex() const;
    virtual QTreeWidgetItem *GetNetPortsRoot() const;
    virtual QTreeWidgetItem *GetTCPIPRoot() const;
    virtual void DropTCPIPDevices();
    virtual bool AddDeviceUnderPort(int deviceIndex);
    virtual bool AddDeviceUnderTCPIP(int deviceIndex);

    bool IsPortNode(QTreeWidgetItem *node) const;
    // 0 under root 0, 1 under root 1, 2 under root 2, else -1.
    int GetSelectionKind() const;
    // The port of the selected port node or of the selected device node's
    // port; the shared TCP/IP connection for root 1 itself; none otherwise.
    // Never a new object: the caller owns nothing.
    zvkTConnection *GetSelectionConnection() const;
    bool IsTreeEmpty() const;
    bool NoNetPorts() const;

    // Helpers for the tree's items.
    static int LevelOf(const QTreeWidgetItem *node);
    static bool HasDeviceId(const QTreeWidgetItem *node);
    static platform::Identifier DeviceIdOf(const QTreeWidgetItem *node);
    static zvkTConnection *ConnectionOf(const QTreeWidgetItem *node);

    // How the network ports are emptied when root 2 goes: the pipe link
    // manager's list of the ports of other computers unless set otherwise.
    using ClearNetworkPortsFunction = void (*)();
    static void SetClearNetworkPorts(ClearNetworkPortsFunction function);

private:
    // Expands every node, then updates and repaints the tree.
    void Refresh();
    bool AddDeviceUnder(int deviceIndex, const std::string &parentText);
    // A port's node under its root, carrying the port's connection.
    void AddPortNode(QTreeWidgetItem *root, zvkTConnection *connection);
    QTreeWidgetItem *NewNode(QTreeWidgetItem *parent, const std::string &text, int image, int selectedImage,
                             int stateImage);
    // Deletes the node; when the selection is the node or lies below it,
    // root 0 is selected first, so the selection never lands on a node
    // that is about to go.
    void DeleteNode(QTreeWidgetItem *node);
    // Removes devices of a connection kind and keeps CurrentDevice on the
    // device it named.
    void RemoveDevicesOfKind(int kind);
    bool IsUnderRoot(QTreeWidgetItem *node, int rootIndex) const;
    // The selection's position among the port nodes of the root; -1 when
    // it is no port node of that root.
    int SelectedPortIndexUnder(int rootIndex) const;
    QTreeWidgetItem *NodeOrSelection(QTreeWidgetItem *node) const;

    QPointer<QTreeWidget> tree_;
};

// The filler of the device window's tree, for the whole run.
extern TDeviceTreeViewFiller DeviceTreeFiller;
