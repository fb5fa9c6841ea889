#pragma once

// Shows a catalogue tree in a data-selection check tree: the view side of
// zvkTDeviceTypeTree::FillTreeView. Each view node carries the tree node's
// group id in the filler's key role, by which the tree finds the parents.
// User-interface thread only.

#include "description/device_type_tree.h"
#include "frames/widgets/check_tree.h"
#include "shell/check_tree_filler.h"

class TTypeTreeCheckView : public TTypeTreeViewSink
{
public:
    explicit TTypeTreeCheckView(TCheckTree &tree);

    TTypeTreeViewNode *FindNodeByKey(std::int32_t key) override;
    TTypeTreeViewNode *AddNode(TTypeTreeViewNode *parent, std::string_view text, std::int32_t key) override;

    static QTreeWidgetItem *ItemOf(TTypeTreeViewNode *node);

private:
    TCheckTree &Tree;
    TDeviceCheckTreeViewFiller Filler;
};
