#pragma once

#include "shell/check_tree_filler.h"

#include <QTreeWidget>

#include <string>

// A tree with a check box on every item, in which the data views let the
// user tick devices or data types. Ticking an item ticks its whole branch;
// an item with some ticked children shows a partial tick.
//
// Items are also addressed by their absolute index: their position when the
// whole tree is walked depth first from the first root. StateChange reports
// every change of an item's check state with that index, whoever caused it
// (the user, a branch that followed its parent, or code).
class TCheckTree : public QTreeWidget
{
    Q_OBJECT

public:
    // Check states as the data views count them (those of the check-tree
    // filler).
    static constexpr int kNoState = 0;
    static constexpr int kUnchecked = TDeviceCheckTreeViewFiller::kUnchecked;
    static constexpr int kChecked = TDeviceCheckTreeViewFiller::kChecked;
    static constexpr int kPartial = TDeviceCheckTreeViewFiller::kPartial;

    explicit TCheckTree(QWidget *parent = nullptr);

    // A new unchecked item at the end of the parent's children (of the roots
    // for null).
    QTreeWidgetItem *AddItem(QTreeWidgetItem *parent, const QString &text);

    int ItemCount() const;
    // Null for an index outside the tree.
    QTreeWidgetItem *ItemAt(int absoluteIndex) const;
    // -1 for an item of another tree or null.
    int AbsoluteIndexOf(const QTreeWidgetItem *item) const;

    static int StateOf(const QTreeWidgetItem *item);
    // Sets the state as the user would: the branch below and the parents
    // follow.
    static void SetState(QTreeWidgetItem *item, int state);

signals:
    void StateChange(int absoluteIndex);

private:
    void OnItemChanged(QTreeWidgetItem *item, int column);
};
