// The navigator of the data-selection check trees: selection questions,
// keys found depth first, check marks read and set through the tree.

#include <gtest/gtest.h>

#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "shell/check_tree_filler.h"

namespace {

QTreeWidgetItem *AddItem(QTreeWidget &tree, QTreeWidgetItem *parent, const char *text, int key = -1)
{
    auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(&tree);
    item->setText(0, QString::fromUtf8(text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    item->setCheckState(0, Qt::Unchecked);
    if (key >= 0)
        item->setData(0, TDeviceCheckTreeViewFiller::kNodeKeyRole, key);
    return item;
}

// Devices under the first root, by port; two group roots with type nodes.
class CheckTreeFillerTest : public ::testing::Test
{
protected:
    CheckTreeFillerTest()
    {
        devices = AddItem(tree, nullptr, "Устройства");
        com1 = AddItem(tree, devices, "COM1");
        device = AddItem(tree, com1, "RV7702-A_1");
        com4 = AddItem(tree, devices, "COM4");
        fixed = AddItem(tree, nullptr, "Фиксированные", 10001);
        current = AddItem(tree, fixed, "Ток A", 300);
        states = AddItem(tree, nullptr, "Состояние", 10004);
        deep = AddItem(tree, AddItem(tree, states, "ТС"), "ТС1", 300);
        filler.SetTreeView(&tree);
    }

    QTreeWidget tree;
    TDeviceCheckTreeViewFiller filler;
    QTreeWidgetItem *devices, *com1, *device, *com4, *fixed, *current, *states, *deep;
};

} // namespace

TEST_F(CheckTreeFillerTest, SelectionQueries)
{
    struct Case
    {
        const char *name;
        QTreeWidgetItem *node;
        int rootIndex, comPortIndex;
        QTreeWidgetItem *comPortNode; // FindCOMPortNode(4)
        bool deviceNode, firstRootSelected;
    };
    const Case cases[] = {
        // Unlike the device tree, the first root itself counts as port 0.
        {"first root", devices, 0, 0, com4, false, true},
        {"port", com4, 0, 1, com4, false, false},
        {"device", device, 0, 0, com4, true, false},
        {"group root", fixed, -1, -1, nullptr, false, false},
        {"type", current, 1, -1, nullptr, false, false},
        {"type two levels down", deep, 2, -1, nullptr, false, false},
        {"none", nullptr, -1, -1, nullptr, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tree.setCurrentItem(c.node);
        if (c.node == nullptr)
            tree.clearSelection();
        EXPECT_EQ(filler.GetSelectedNode(), c.node);
        EXPECT_EQ(filler.GetSelectionRootIndex(), c.rootIndex);
        EXPECT_EQ(filler.GetSelectedCOMPortIndex(), c.comPortIndex);
        EXPECT_EQ(filler.FindCOMPortNode(4), c.comPortNode);
        EXPECT_EQ(filler.IsDeviceNode(c.node), c.deviceNode);
        EXPECT_EQ(filler.IsFirstRootSelected(), c.firstRootSelected);
    }
    EXPECT_EQ(filler.GetRoot(2), states);
    EXPECT_EQ(filler.GetRoot(3), nullptr);
    EXPECT_EQ(filler.GetRootOfNode(deep), states);
    EXPECT_EQ(filler.GetRootOfNode(states), nullptr);
}

// Keys are found at any depth, the first in depth-first order; a missing
// key, or an empty tree, finds nothing.
TEST_F(CheckTreeFillerTest, FindNodeByData)
{
    QTreeWidgetItem *found = nullptr;
    EXPECT_TRUE(filler.FindNodeByData(300, &found));
    EXPECT_EQ(found, current);
    EXPECT_TRUE(filler.FindNodeByData(10004));
    EXPECT_FALSE(filler.FindNodeByData(301, &found));
    EXPECT_EQ(found, current);
    filler.ClearTree();
    EXPECT_EQ(tree.topLevelItemCount(), 0);
    EXPECT_FALSE(filler.FindNodeByData(300, &found));
}

// Checking every root passes the state to the branches (the tree cascades);
// IsItemChecked counts items depth first; unchecking leaves every root
// unchecked; an empty tree is left alone.
TEST_F(CheckTreeFillerTest, CheckAllRootsAndItemStates)
{
    filler.CheckAllRoots(true);
    for (QTreeWidgetItem *item : {devices, device, com4, fixed, current, states, deep})
        EXPECT_EQ(TDeviceCheckTreeViewFiller::CheckStateOf(item), TDeviceCheckTreeViewFiller::kChecked);
    EXPECT_TRUE(filler.IsItemChecked(2)); // device
    EXPECT_FALSE(filler.IsItemChecked(99));

    deep->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(TDeviceCheckTreeViewFiller::CheckStateOf(states), TDeviceCheckTreeViewFiller::kUnchecked);
    current->setCheckState(0, Qt::Unchecked);
    AddItem(tree, fixed, "Ток B")->setCheckState(0, Qt::Checked);
    EXPECT_EQ(TDeviceCheckTreeViewFiller::CheckStateOf(fixed), TDeviceCheckTreeViewFiller::kPartial);
    EXPECT_FALSE(filler.IsItemChecked(4)); // fixed: partly

    filler.CheckAllRoots(false);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(TDeviceCheckTreeViewFiller::CheckStateOf(filler.GetRoot(i)), TDeviceCheckTreeViewFiller::kUnchecked);

    filler.DeleteChildrenOfRoot(0);
    EXPECT_EQ(devices->childCount(), 0);
    filler.ClearTree();
    filler.CheckAllRoots(true);
    EXPECT_EQ(tree.topLevelItemCount(), 0);
}
