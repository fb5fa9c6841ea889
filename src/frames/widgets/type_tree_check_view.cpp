/*
 * Adapts a TCheckTree to the catalogue tree's sink. Each node is a tree item under another pointer
 * type. AddNode creates it through the tree and stores its key in the filler's key role, and
 * FindNodeByKey has the filler search that role.
 */
#include "frames/widgets/type_tree_check_view.h"

#include <QString>
#include <QTreeWidgetItem>

namespace
{

// The catalogue tree hands our own items back to us; it never looks inside.
TTypeTreeViewNode *NodeOf(QTreeWidgetItem *item)
{
    return reinterpret_cast<TTypeTreeViewNode *>(item);
}

} // namespace

TTypeTreeCheckView::TTypeTreeCheckView(TCheckTree &tree) : Tree(tree)
{
    // Binds the filler to the same tree, so its search sees the items AddNode creates.
    Filler.SetTreeView(&tree);
}

QTreeWidgetItem *TTypeTreeCheckView::ItemOf(TTypeTreeViewNode *node)
{
    return reinterpret_cast<QTreeWidgetItem *>(node);
}

TTypeTreeViewNode *TTypeTreeCheckView::FindNodeByKey(std::int32_t key)
{
    QTreeWidgetItem *item = nullptr;
    // An unknown key gives nullptr.
    if (!Filler.FindNodeByData(key, &item))
        return nullptr;
    return NodeOf(item);
}

TTypeTreeViewNode *TTypeTreeCheckView::AddNode(TTypeTreeViewNode *parent, std::string_view text, std::int32_t key)
{
    // The explicit size means the text need not be null-terminated.
    QTreeWidgetItem *item =
        Tree.AddItem(ItemOf(parent), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    if (item == nullptr)
        return nullptr;
    item->setData(0, TDeviceCheckTreeViewFiller::kNodeKeyRole, key);
    return NodeOf(item);
}
