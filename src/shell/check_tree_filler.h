#pragma once

// The navigator of a data-selection check tree: the tree with check boxes
// in which the user ticks the devices and the data types that a data view
// reads. The data director that owns the tree fills it itself and uses the
// filler to clear it, to find nodes and to read and set check marks.
//
// Layout it assumes: roots at level 0, their children at level 1, the
// device entries at level 2 below the first root. A node may carry a
// 32-bit key (a visual-group or data-type id) in kNodeKeyRole of its first
// column. Check states follow the check tree of the data views: 1
// unchecked, 2 checked, 3 partially checked (set by the tree itself).
// User-interface thread only.

#include <cstdint>

#include <QPointer>
#include <Qt>

class QTreeWidget;
class QTreeWidgetItem;

class TDeviceCheckTreeViewFiller
{
public:
    // The role of a node's key.
    static constexpr int kNodeKeyRole = Qt::UserRole + 1;
    static constexpr int kUnchecked = 1;
    static constexpr int kChecked = 2;
    static constexpr int kPartial = 3;

    TDeviceCheckTreeViewFiller() = default;
    // Leaves the tree as it is.
    virtual ~TDeviceCheckTreeViewFiller();
    TDeviceCheckTreeViewFiller(const TDeviceCheckTreeViewFiller &) = delete;
    TDeviceCheckTreeViewFiller &operator=(const TDeviceCheckTreeViewFiller &) = delete;

    virtual void SetTreeView(QTreeWidget *tree);
    QTreeWidget *TreeView() const;
    // Level 2 and below the first root.
    virtual bool IsDeviceNode(QTreeWidgetItem *node) const;
    virtual void ClearTree();
    virtual void FullExpand();
    virtual void DeleteChildrenOfRoot(int rootIndex);
    // None unless the selection lies under the first root; else its first
    // child whose text names the port.
    virtual QTreeWidgetItem *FindCOMPortNode(int portNumber) const;
    // -1 unless the selection lies under the first root (or is it); 0 for the
    // first root itself; else the selection's position among its siblings.
    virtual int GetSelectedCOMPortIndex() const;
    virtual QTreeWidgetItem *GetSelectedNode() const;
    virtual QTreeWidgetItem *GetRootOfSelection() const;
    virtual QTreeWidgetItem *GetRootOfNode(QTreeWidgetItem *node) const;
    virtual int GetSelectionRootIndex() const;
    virtual QTreeWidgetItem *GetRoot(int index) const;
    virtual QTreeWidgetItem *GetChildAt(int index, QTreeWidgetItem *node) const;
    virtual int GetIndexAmongSiblings(QTreeWidgetItem *node) const;
    virtual QTreeWidgetItem *GetSiblingAt(int index, QTreeWidgetItem *node) const;
    virtual int GetRootIndexOfNode(QTreeWidgetItem *node) const;
    virtual bool IsFirstRoot(QTreeWidgetItem *node) const;
    virtual bool IsFirstRootSelected() const;
    virtual QTreeWidgetItem *GetFirstRoot() const;
    // The item at that position of the whole tree (depth first) is checked.
    virtual bool IsItemChecked(int itemIndex) const;
    // Depth first from the first root: the first node carrying the key.
    virtual bool FindNodeByData(std::int32_t key, QTreeWidgetItem **node = nullptr) const;

    // Every root checked or unchecked as the user would do it, so the tree
    // passes the state on to the branches below.
    void CheckAllRoots(bool checked);

    // The check state of a node in the counting above; 0 for none.
    static int CheckStateOf(const QTreeWidgetItem *node);

private:
    QPointer<QTreeWidget> tree_;
};
