#pragma once

// Walking a tree of roots, port nodes and device nodes by position, shared
// by the device tree and the data-selection check trees. Every function
// answers none or -1 for a missing tree, node or position.

class QTreeWidget;
class QTreeWidgetItem;

namespace TreeNavigation {

// 0 for a root.
int LevelOf(const QTreeWidgetItem *node);
QTreeWidgetItem *FirstRoot(const QTreeWidget *tree);
// The node index steps along the next siblings (the node itself for 0).
QTreeWidgetItem *SiblingAt(const QTreeWidget *tree, int index, QTreeWidgetItem *node);
QTreeWidgetItem *Root(const QTreeWidget *tree, int index);
QTreeWidgetItem *ChildAt(int index, QTreeWidgetItem *node);
// The node's own position among its parent's children (among the roots
// for a root). Two siblings may carry the same text, so no text decides.
int IndexAmongSiblings(const QTreeWidget *tree, QTreeWidgetItem *node);
// The root above the node; none for a root itself.
QTreeWidgetItem *RootOfNode(QTreeWidgetItem *node);
// Index of the root above the node; -1 for a root itself.
int RootIndexOfNode(const QTreeWidget *tree, QTreeWidgetItem *node);
// The node is the root or lies below it.
bool IsAtOrBelow(QTreeWidgetItem *node, const QTreeWidgetItem *root);
// The first child of the root whose text names COM port portNumber.
QTreeWidgetItem *FindPortChild(QTreeWidgetItem *root, int portNumber);
// The first selected node; none.
QTreeWidgetItem *SelectedNode(const QTreeWidget *tree);

} // namespace TreeNavigation
