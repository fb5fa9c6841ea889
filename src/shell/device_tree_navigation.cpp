/*
 * Answers position questions about a QTreeWidget. A node's level comes from counting its parents.
 * Roots are reached by stepping along the top-level items from the first one. A node's position is
 * read from its parent, or from the tree for a root. Port children are matched by the number read
 * from their text.
 */
#include "shell/device_tree_navigation.h"

#include <stdexcept>

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "common/baud_rates.h"

namespace TreeNavigation {

int LevelOf(const QTreeWidgetItem *node)
{
    int level = 0;
    // Counts the ancestors, so a root gives 0 and a device under a port under a root gives 2; a
    // null node also gives 0.
    for (const QTreeWidgetItem *p = node ? node->parent() : nullptr; p != nullptr; p = p->parent())
        ++level;
    return level;
}

QTreeWidgetItem *FirstRoot(const QTreeWidget *tree)
{
    if (tree == nullptr || tree->topLevelItemCount() == 0)
        return nullptr;
    return tree->topLevelItem(0);
}

QTreeWidgetItem *SiblingAt(const QTreeWidget *tree, int index, QTreeWidgetItem *node)
{
    if (node == nullptr || index < 0)
        return nullptr;
    const int at = IndexAmongSiblings(tree, node);
    if (at < 0)
        return nullptr;
    if (QTreeWidgetItem *parent = node->parent())
        return at + index < parent->childCount() ? parent->child(at + index) : nullptr;
    return at + index < tree->topLevelItemCount() ? tree->topLevelItem(at + index) : nullptr;
}

QTreeWidgetItem *Root(const QTreeWidget *tree, int index)
{
    // Offsets from root 0, so index 2 gives the third top-level item and null when the tree has
    // fewer.
    return SiblingAt(tree, index, FirstRoot(tree));
}

QTreeWidgetItem *ChildAt(int index, QTreeWidgetItem *node)
{
    if (node == nullptr || index < 0 || index >= node->childCount())
        return nullptr;
    return node->child(index);
}

int IndexAmongSiblings(const QTreeWidget *tree, QTreeWidgetItem *node)
{
    if (node == nullptr)
        return -1;
    if (QTreeWidgetItem *parent = node->parent())
        return parent->indexOfChild(node);
    return tree != nullptr ? tree->indexOfTopLevelItem(node) : -1;
}

QTreeWidgetItem *RootOfNode(QTreeWidgetItem *node)
{
    if (node == nullptr)
        return nullptr;
    for (QTreeWidgetItem *p = node->parent(); p != nullptr; p = p->parent()) {
        // The first ancestor without a parent is the top-level item; for a root the loop never
        // runs, so the answer is null.
        if (p->parent() == nullptr)
            return p;
    }
    return nullptr;
}

int RootIndexOfNode(const QTreeWidget *tree, QTreeWidgetItem *node)
{
    QTreeWidgetItem *root = RootOfNode(node);
    if (root == nullptr || tree == nullptr)
        return -1;
    return tree->indexOfTopLevelItem(root);
}

bool IsAtOrBelow(QTreeWidgetItem *node, const QTreeWidgetItem *root)
{
    if (node == nullptr || root == nullptr)
        return false;
    for (QTreeWidgetItem *p = node; p != nullptr; p = p->parent()) {
        if (p == root)
            return true;
    }
    return false;
}

QTreeWidgetItem *FindPortChild(QTreeWidgetItem *root, int portNumber)
{
    if (root == nullptr)
        return nullptr;
    for (int i = 0; i < root->childCount(); ++i) {
        QTreeWidgetItem *child = root->child(i);
        // A child whose text makes the parse throw invalid_argument is skipped, and the search
        // goes on to the next child.
        try {
            if (PortNumberFromName(child->text(0).toStdString()) == portNumber)
                return child;
        } catch (const std::invalid_argument &) {
            // "COM" without a number after it names no port.
        }
    }
    return nullptr;
}

QTreeWidgetItem *SelectedNode(const QTreeWidget *tree)
{
    if (tree == nullptr)
        return nullptr;
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    // Reads the selection list rather than the current item, so a tree with nothing selected
    // answers null.
    return selected.isEmpty() ? nullptr : selected.first();
}

} // namespace TreeNavigation
