/*
 * Wraps the TreeNavigation helpers around one tree held through a QPointer, so a deleted tree
 * reads as null and the methods that test it do nothing or return false. Most lookups pass the
 * tree straight to a helper; this class adds the rule that port lookups work only under the first
 * root, the mapping of Qt check states onto the 1/2/3 counting, and depth-first searches by
 * position or by key.
 */
#include "shell/check_tree_filler.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>

#include "shell/device_tree_navigation.h"

TDeviceCheckTreeViewFiller::~TDeviceCheckTreeViewFiller() = default;

void TDeviceCheckTreeViewFiller::SetTreeView(QTreeWidget *tree)
{
    tree_ = tree;
}

QTreeWidget *TDeviceCheckTreeViewFiller::TreeView() const
{
    return tree_.data();
}

bool TDeviceCheckTreeViewFiller::IsDeviceNode(QTreeWidgetItem *node) const
{
    // Both tests are needed: level 2 alone would also match grandchildren of the other roots.
    return node != nullptr && TreeNavigation::LevelOf(node) == 2 &&
           TreeNavigation::IsAtOrBelow(node, GetFirstRoot());
}

void TDeviceCheckTreeViewFiller::ClearTree()
{
    if (tree_ != nullptr && tree_->topLevelItemCount() > 0)
        tree_->clear();
}

void TDeviceCheckTreeViewFiller::FullExpand()
{
    if (tree_ != nullptr)
        tree_->expandAll();
}

void TDeviceCheckTreeViewFiller::DeleteChildrenOfRoot(int rootIndex)
{
    QTreeWidgetItem *root = GetRoot(rootIndex);
    // Nothing happens when GetRoot finds no root at that index.
    if (root == nullptr)
        return;
    // takeChildren detaches every child before it is deleted, so the root keeps no pointer to a
    // freed item.
    for (QTreeWidgetItem *child : root->takeChildren())
        delete child;
}

QTreeWidgetItem *TDeviceCheckTreeViewFiller::FindCOMPortNode(int portNumber) const
{
    // A port is looked up only while the selection lies in the first root's branch; anything else
    // gives null.
    if (GetSelectionRootIndex() != 0)
        return nullptr;
    return TreeNavigation::FindPortChild(GetFirstRoot(), portNumber);
}

int TDeviceCheckTreeViewFiller::GetSelectedCOMPortIndex() const
{
    if (GetSelectionRootIndex() != 0)
        return -1;
    QTreeWidgetItem *selection = GetSelectedNode();
    // After the check above, a level-0 selection can only be the first root, which counts as index
    // 0.
    if (TreeNavigation::LevelOf(selection) == 0)
        return 0;
    return GetIndexAmongSiblings(selection);
}

QTreeWidgetItem *TDeviceCheckTreeViewFiller::GetSelectedNode() const
{
    return TreeNavigation::SelectedNode(tree_.data());
}

QTreeWidgetItem *TDeviceCheckTreeViewFiller::GetRootOfSelection() const
{
    return GetRootOfNode(GetSelectedNode());
}

QTreeWidgetItem *TDeviceCheckTreeViewFiller::GetRootOfNode(QTreeWidgetItem *node) const
{
    return TreeNavigation::RootOfNode(node);
}

int TDeviceCheckTreeViewFiller::GetSelectionRootIndex() const
{
    // The first root is tested directly before the helper is asked for the selection's root index.
    if (IsFirstRootSelected())
        return 0;
    return GetRootIndexOfNode(GetSelectedNode());
}

QTreeWidgetItem *TDeviceCheckTreeViewFiller::GetRoot(int index) const
{
    return TreeNavigation::Root(tree_.data(), index);
}

QTreeWidgetItem *TDeviceCheckTreeViewFiller::GetChildAt(int index, QTreeWidgetItem *node) const
{
    return TreeNavigation::ChildAt(index, node);
}

int TDeviceCheckTreeViewFiller::GetIndexAmongSiblings(QTreeWidgetItem *node) const
{
    return TreeNavigation::IndexAmongSiblings(tree_.data(), node);
}

QTreeWidgetItem *TDeviceCheckTreeViewFiller::GetSiblingAt(int index, QTreeWidgetItem *node) const
{
    return TreeNavigation::SiblingAt(tree_.data(), index, node);
}

int TDeviceCheckTreeViewFiller::GetRootIndexOfNode(QTreeWidgetItem *node) const
{
    return TreeNavigation::RootIndexOfNode(tree_.data(), node);
}

bool TDeviceCheckTreeViewFiller::IsFirstRoot(QTreeWidgetItem *node) const
{
    return node != nullptr && node == GetFirstRoot();
}

bool TDeviceCheckTreeViewFiller::IsFirstRootSelected() const
{
    return IsFirstRoot(GetSelectedNode());
}

QTreeWidgetItem *TDeviceCheckTreeViewFiller::GetFirstRoot() const
{
    return TreeNavigation::FirstRoot(tree_.data());
}

int TDeviceCheckTreeViewFiller::CheckStateOf(const QTreeWidgetItem *node)
{
    // An item without a check box gives 0 even though Qt still stores a state for it.
    if (node == nullptr || !(node->flags() & Qt::ItemIsUserCheckable))
        return 0;
    switch (node->checkState(0)) {
    case Qt::Unchecked:
        return kUnchecked;
    case Qt::Checked:
        return kChecked;
    case Qt::PartiallyChecked:
        return kPartial;
    }
    // Reached only for a value outside the three Qt states.
    return 0;
}

bool TDeviceCheckTreeViewFiller::IsItemChecked(int itemIndex) const
{
    if (tree_ == nullptr || itemIndex < 0)
        return false;
    int index = 0;
    // The iterator walks depth first across all roots, and the index counts every item, whether it
    // has a check box or not: index 0 is the first root and index 1 its first child, if it has
    // one.
    for (QTreeWidgetItemIterator it(tree_.data()); *it; ++it, ++index) {
        if (index == itemIndex)
            return CheckStateOf(*it) == kChecked;
    }
    return false;
}

bool TDeviceCheckTreeViewFiller::FindNodeByData(std::int32_t key, QTreeWidgetItem **node) const
{
    if (tree_ == nullptr)
        return false;
    for (QTreeWidgetItemIterator it(tree_.data()); *it; ++it) {
        const QVariant data = (*it)->data(0, kNodeKeyRole);
        // The validity test keeps nodes without a key from matching key 0, which is what toInt
        // gives for an empty variant.
        if (data.isValid() && data.toInt() == key) {
            // A null out-pointer lets a caller only ask whether the key exists.
            if (node != nullptr)
                *node = *it;
            return true;
        }
    }
    return false;
}

void TDeviceCheckTreeViewFiller::CheckAllRoots(bool checked)
{
    // The loop has no bound of its own: it stops at the first index for which GetRoot gives null.
    for (int i = 0;; ++i) {
        QTreeWidgetItem *root = GetRoot(i);
        if (root == nullptr)
            return;
        root->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
    }
}
