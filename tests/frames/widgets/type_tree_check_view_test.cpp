// The catalogue tree shown in a data-selection check tree: groups and types
// under their parents, with check boxes that follow the branches.

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QTreeWidgetItem>

#include <stdexcept>
#include <vector>

#include "description/device_type_core.h"
#include "frames/widgets/check_tree.h"
#include "frames/widgets/type_tree_check_view.h"

namespace
{

zvkTDeviceTypeCore &Global()
{
    if (!CreateGlobalTypeCatalogue() || GlobalTypeCatalogue() == nullptr)
        throw std::runtime_error("no global catalogue");
    return *GlobalTypeCatalogue();
}

// One line per item, depth first, indented by level.
QStringList Lines(const TCheckTree &tree)
{
    QStringList lines;
    for (int i = 0; i < tree.ItemCount(); ++i)
    {
        const QTreeWidgetItem *item = tree.ItemAt(i);
        int level = 0;
        for (const QTreeWidgetItem *up = item->parent(); up != nullptr; up = up->parent())
            ++level;
        lines << QString(level * 2, QLatin1Char(' ')) + item->text(0);
    }
    return lines;
}

// A device core over one data struct, its tree pruned to these types.
void LoadDevice(zvkTDeviceTypeCore &device, const std::vector<TDescriptionPair> &types)
{
    zvkTDescriptionTable table;
    table.AddMarker(STRUCT_MARKER_DATA, 0);
    table.AddMarker(STRUCT_MARKER_JOURNAL, 0);
    std::vector<TDescriptionPair> pairs{{STRUCT_MARKER_DATA, 0}, {4, 0}};
    pairs.insert(pairs.end(), types.begin(), types.end());
    table.AppendDescription(pairs);
    device.SetGlobalCore(&Global());
    device.AssignDeviceDescription(table);
}

} // namespace

TEST(TypeTreeCheckView, DeviceTreeShowsItsKeptNodes)
{
    zvkTDeviceTypeCore device;
    LoadDevice(device, {{1, 0}, {3000, 0}, {2, 0}, {46, 0}, {5000, 0}, {45, 0}, {5100, 0}});
    TCheckTree tree;
    TTypeTreeCheckView view(tree);
    ASSERT_TRUE(device.FillTypeTreeView(view));

    // "TC" and "Другие" share a group id: the children of the second appear
    // under the first.
    const QStringList expected{
        QStringLiteral("Нефиксированые"),
        QStringLiteral("  Мгновенные"),
        QStringLiteral("    Мгн. ток A,A"),
        QStringLiteral("    Мгн. ток B,A"),
        QStringLiteral("  Энергия"),
        QStringLiteral("    Активная возвращенная энергия,Вт*час"),
        QStringLiteral("  TC"),
        QStringLiteral("    ТC_1"),
        QStringLiteral("    Частота,Гц"),
        QStringLiteral("  ТУ"),
        QStringLiteral("    ТУ_1"),
        QStringLiteral("  Другие"),
    };
    EXPECT_EQ(Lines(tree), expected);

    QTreeWidgetItem *energy = tree.ItemAt(4);
    ASSERT_NE(energy, nullptr);
    EXPECT_EQ(energy->data(0, TDeviceCheckTreeViewFiller::kNodeKeyRole).toInt(), 5);
    // The items are check-tree items: ticking a group ticks its types.
    TCheckTree::SetState(energy, TCheckTree::kChecked);
    EXPECT_EQ(TCheckTree::StateOf(tree.ItemAt(5)), TCheckTree::kChecked);
    EXPECT_EQ(TCheckTree::StateOf(tree.ItemAt(0)), TCheckTree::kPartial);
}

TEST(TypeTreeCheckView, WholeCatalogue)
{
    TCheckTree tree;
    TTypeTreeCheckView view(tree);
    ASSERT_TRUE(Global().FillTypeTreeView(view));
    EXPECT_EQ(tree.ItemCount(), 103);
    EXPECT_EQ(tree.topLevelItemCount(), 1);
    EXPECT_EQ(tree.topLevelItem(0)->childCount(), 7);
    EXPECT_EQ(tree.topLevelItem(0)->child(0)->childCount(), 25);
    EXPECT_EQ(tree.topLevelItem(0)->child(4)->childCount(), 8 + 19);
}
