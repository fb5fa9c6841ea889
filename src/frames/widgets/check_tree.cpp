/*
 * A one-column tree of checkable, auto-tristate items that reports each change of an item's check
 * state by the item's depth-first position. Items come from AddItem with their reported state
 * seeded as unchecked. The itemChanged handler compares the state the filler reads against the one
 * stored in a data role and emits StateChange only when it differs. ItemCount, ItemAt and
 * AbsoluteIndexOf each walk the whole tree in the same order, so indices agree across them.
 */
#include "frames/widgets/check_tree.h"

#include "shell/check_tree_filler.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QTreeWidgetItemIterator>

namespace {

// The state last reported for an item, so that text changes are not reported.
constexpr int kReportedStateRole = Qt::UserRole + 100;

} // namespace

TCheckTree::TCheckTree(QWidget *parent) : QTreeWidget(parent)
{
    setColumnCount(1);
    setHeaderHidden(true);
    setIndentation(19);
    connect(this, &QTreeWidget::itemChanged, this, &TCheckTree::OnItemChanged);
}

QTreeWidgetItem *TCheckTree::AddItem(QTreeWidgetItem *parent, const QString &text)
{
    // Building the item fires itemChanged several times; blocking those signals keeps a new item
    // from being reported as a change.
    const QSignalBlocker blocker(this);
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(this);
    item->setText(0, text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    item->setCheckState(0, Qt::Unchecked);
    // Seeds the reported state, so the first tick is compared against Unchecked and is reported.
    item->setData(0, kReportedStateRole, kUnchecked);
    return item;
}

int TCheckTree::ItemCount() const
{
    int count = 0;
    // Each call walks every item, so the cost grows with the size of the tree.
    for (QTreeWidgetItemIterator it(const_cast<TCheckTree *>(this)); *it; ++it)
        ++count;
    return count;
}

QTreeWidgetItem *TCheckTree::ItemAt(int absoluteIndex) const
{
    if (absoluteIndex < 0)
        return nullptr;
    int index = 0;
    for (QTreeWidgetItemIterator it(const_cast<TCheckTree *>(this)); *it; ++it, ++index)
        if (index == absoluteIndex)
            return *it;
    return nullptr;
}

int TCheckTree::AbsoluteIndexOf(const QTreeWidgetItem *item) const
{
    if (!item)
        return -1;
    int index = 0;
    for (QTreeWidgetItemIterator it(const_cast<TCheckTree *>(this)); *it; ++it, ++index)
        if (*it == item)
            return index;
    return -1;
}

// The state is read through the check-tree filler, so the tree and the data views use the same
// numbers.
int TCheckTree::StateOf(const QTreeWidgetItem *item)
{
    return TDeviceCheckTreeViewFiller::CheckStateOf(item);
}

// Null and any value other than kChecked, kUnchecked or kPartial, kNoState included, are ignored.
void TCheckTree::SetState(QTreeWidgetItem *item, int state)
{
    if (!item)
        return;
    if (state == kChecked)
        item->setCheckState(0, Qt::Checked);
    else if (state == kUnchecked)
        item->setCheckState(0, Qt::Unchecked);
    else if (state == kPartial)
        item->setCheckState(0, Qt::PartiallyChecked);
}

// itemChanged also fires on text and data edits. The stored role filters those out: renaming a
// checked item leaves its state equal to the stored one, so nothing is emitted.
void TCheckTree::OnItemChanged(QTreeWidgetItem *item, int column)
{
    if (column != 0)
        return;
    const int state = StateOf(item);
    if (item->data(0, kReportedStateRole).toInt() == state)
        return;
    {
        // setData fires itemChanged itself, which would run this handler again; the blocker covers
        // only that write.
        const QSignalBlocker blocker(this);
        item->setData(0, kReportedStateRole, state);
    }
    emit StateChange(AbsoluteIndexOf(item));
}
