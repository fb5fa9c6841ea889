// The catalogue tree: its shape, insertion and deletion, copies pruned to a
// device's types, and what a view is shown.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "description/device_type_catalogue.h"
#include "description/device_type_core.h"
#include "table_builders.h"
#include "thrown_message.h"

namespace
{

zvkTDeviceTypeCore &Global()
{
    // Throws instead of returning null when the catalogue cannot be created. A test that uses it
    // then fails with that message rather than dereferencing null.
    if (!CreateGlobalTypeCatalogue() || GlobalTypeCatalogue() == nullptr)
        throw std::runtime_error("no global catalogue");
    return *GlobalTypeCatalogue();
}

// A type node by its id, any other node by its name.
std::string Label(const zvkTDeviceTypeTreeLeaf *node)
{
    // Type nodes have a TypeId other than -1. Groups and plain named nodes have -1 and are shown
    // by their name.
    return node->TypeId != -1 ? std::to_string(node->TypeId) : node->Name;
}

// "name" per node in pre-order, a group's name followed by its children in brackets.
std::string Shape(const zvkTDeviceTypeTree &tree)
{
    // The lambda is held in a std::function so that it can call itself for each child list. Each
    // list is walked along Right from its first node. If a child list's first node does not point
    // back to its parent, or has a Left neighbour, the whole list it sits in is replaced by
    // "(broken links)", so any link error fails the shape comparison.
    std::function<std::string(const zvkTDeviceTypeTreeLeaf *)> chain = [&](const zvkTDeviceTypeTreeLeaf *first) {
        std::string text;
        for (const zvkTDeviceTypeTreeLeaf *node = first; node != nullptr; node = node->Right)
        {
            if (!text.empty())
                text += ' ';
            text += Label(node);
            if (node->Child != nullptr)
            {
                if (node->Child->Parent != node || node->Child->Left != nullptr)
                    return std::string("(broken links)");
                text += '[' + chain(node->Child) + ']';
            }
        }
        return text;
    };
    return chain(tree.GetFirstRoot());
}

std::vector<const zvkTDeviceTypeTreeLeaf *> PreOrder(const zvkTDeviceTypeTree &tree)
{
    std::vector<const zvkTDeviceTypeTreeLeaf *> nodes;
    // GetNext(nullptr) gives the first node, and each later call gives the next one until it
    // returns null. Collecting them shows which nodes the walk can reach.
    for (const zvkTDeviceTypeTreeLeaf *node = tree.GetNext(nullptr); node != nullptr; node = tree.GetNext(node))
        nodes.push_back(node);
    return nodes;
}

// Every type node of the catalogue tree but those listed.
std::vector<int32_t> TreeTypesExcept(std::initializer_list<int32_t> left)
{
    // A type listed in more than one group is collected once per group.
    std::vector<int32_t> types;
    for (const TDeviceTypeGroup &group : GlobalDeviceTypeGroups())
        for (const int32_t type : group.Types)
            if (std::find(left.begin(), left.end(), type) == left.end())
                types.push_back(type);
    return types;
}

void LoadDevice(zvkTDeviceTypeCore &device, const std::vector<int32_t> &types)
{
    zvkTDescriptionTable table;
    // One data struct, numbered 4, lists the types.
    LoadTable(table, Describe({{STRUCT_MARKER_DATA, 4, types}}));
    // The device is linked to the global core before its description is assigned. The tree it then
    // holds is the global tree cut down to the listed types. ASSERT_TRUE in this void helper ends
    // only the helper, so the calling test goes on.
    device.SetGlobalCore(&Global());
    ASSERT_TRUE(device.AssignDeviceDescription(table));
}

// A view that records what it is given, in the order given.
class RecordingView : public TTypeTreeViewSink
{
public:
    struct Node
    {
        int Parent;
        std::string Text;
        std::int32_t Key;
    };

    // Returns the first recorded node with the key, or null.
    TTypeTreeViewNode *FindNodeByKey(std::int32_t key) override
    {
        for (std::size_t i = 0; i < Nodes.size(); ++i)
            if (Nodes[i].Key == key)
                return Handle(i);
        return nullptr;
    }

    TTypeTreeViewNode *AddNode(TTypeTreeViewNode *parent, std::string_view text, std::int32_t key) override
    {
        // Handles are an index plus one, so the null parent never collides with node 0.
        // Subtracting one recovers the parent's index, and a null parent becomes -1.
        const int parentIndex = parent == nullptr ? -1 : static_cast<int>(reinterpret_cast<std::uintptr_t>(parent)) - 1;
        Nodes.push_back(Node{parentIndex, std::string(text), key});
        return Handle(Nodes.size() - 1);
    }

    // "parent text > text" per node.
    std::vector<std::string> Lines() const
    {
        std::vector<std::string> lines;
        for (const Node &node : Nodes)
            lines.push_back((node.Parent < 0 ? std::string() : Nodes[static_cast<std::size_t>(node.Parent)].Text + " > ") +
                            node.Text);
        return lines;
    }

    std::vector<Node> Nodes;

private:
    static TTypeTreeViewNode *Handle(std::size_t index)
    {
        // The handle is never dereferenced; it only carries the index through the sink interface.
        return reinterpret_cast<TTypeTreeViewNode *>(static_cast<std::uintptr_t>(index + 1));
    }
};

} // namespace

TEST(TypeTree, CatalogueTreeShape)
{
    const zvkTDeviceTypeTree &tree = Global().GetTree();
    // The catalogue tree holds 103 nodes, 8 of them groups, and the count must agree with the
    // pre-order walk.
    ASSERT_EQ(tree.GetCount(), 103u);
    const std::vector<const zvkTDeviceTypeTreeLeaf *> nodes = PreOrder(tree);
    ASSERT_EQ(nodes.size(), 103u);
    int groups = 0;
    for (const zvkTDeviceTypeTreeLeaf *node : nodes)
        groups += node->Kind == kLeafGroup ? 1 : 0;
    EXPECT_EQ(groups, 8);

    // A single root has no siblings. In pre-order, its first group is at position 1, that group's
    // first type (id 1) at 2, and the node named "Интегрированные" at 27.
    const zvkTDeviceTypeTreeLeaf *root = tree.GetFirstRoot();
    EXPECT_EQ(root->Name, "Нефиксированые");
    EXPECT_EQ(root->Right, nullptr);
    EXPECT_EQ(nodes[1]->Name, "Мгновенные");
    EXPECT_EQ(nodes[2]->TypeId, 1);
    EXPECT_EQ(nodes[27]->Name, "Интегрированные");
    EXPECT_EQ(tree.GetLastChild(root)->Name, "Другие");
    EXPECT_EQ(tree.GetLastChild(root)->GroupId, 6);

    struct Named
    {
        std::int32_t Type;
        const char *Name;
    };
    // Names come from the catalogue, and each type node's TypeEntry carries the same name as the
    // node.
    const Named named[] = {
        {6, "Мгн. напряжение B,C"},                     // the catalogue's name, not the dictionary's
        {46, "Активная возвращенная энергия,Вт*час"}, // the later of the two rows
        {5000, "ТУ_1"},
        {5215, "Уст_16"},
    };
    for (const Named &n : named)
    {
        // Only type nodes are matched, so a group with the same number is never taken for the
        // type.
        const auto found = std::find_if(nodes.begin(), nodes.end(), [&n](const zvkTDeviceTypeTreeLeaf *node) {
            return node->Kind == kLeafType && node->TypeId == n.Type;
        });
        ASSERT_NE(found, nodes.end()) << n.Type;
        EXPECT_EQ((*found)->Name, n.Name);
        ASSERT_NE((*found)->TypeEntry, nullptr);
        EXPECT_EQ((*found)->TypeEntry->Name, n.Name);
    }
}

TEST(TypeTree, InsertingAndDeleting)
{
    zvkTDeviceTypeTree tree;
    // With a null parent, AddGroup appends a root after the last one and links Left and Right both
    // ways.
    zvkTDeviceTypeTreeLeaf *first = tree.AddGroup(1, "first", nullptr);
    EXPECT_EQ(tree.GetFirstRoot(), first);
    zvkTDeviceTypeTreeLeaf *second = tree.AddGroup(2, "second", nullptr);
    EXPECT_EQ(first->Right, second);
    EXPECT_EQ(second->Left, first);
    // A type added with a null name shows in the shape by its id.
    tree.AddType(10, 0, first, nullptr);
    zvkTDeviceTypeTreeLeaf *b = tree.AddType(11, 0, first, "b");
    tree.AddType(12, 0, first, "c");
    // With a null sibling, InsertBefore puts the node first among the parent's children, or first
    // among the roots when the parent is also null. InsertAfter puts the node right after the
    // given sibling.
    tree.InsertBefore(first, nullptr, "a0");
    tree.InsertAfter(first, b, "b1");
    tree.InsertBefore(nullptr, nullptr, "zero");
    tree.AddType(13, 0, second, nullptr);
    EXPECT_EQ(Shape(tree), "zero first[a0 10 11 b1 12] second[13]");
    // With no core set, a type node's name falls back to "No Name", while Label still shows it by
    // id.
    EXPECT_EQ(tree.GetLeaf(2)->Name, "No Name") << "a type the (absent) core does not know";

    struct Deletion
    {
        const char *Name;
        const char *Node;
        const char *Expected;
    };
    const Deletion deletions[] = {
        {"the second of several", "b1", "zero first[a0 10 11 12] second[13]"},
        {"a first child", "a0", "zero first[10 11 12] second[13]"},
        {"the only child", "13", "zero first[10 11 12] second"},
        {"the first root", "zero", "first[10 11 12] second"},
        {"the last child", "12", "first[10 11] second"},
    };
    for (const Deletion &d : deletions)
    {
        SCOPED_TRACE(d.Name);
        // Each deletion finds the node's position by its label through GetLeaf and deletes by that
        // position. The cases cover a middle sibling, a first child, an only child (its group
        // stays, now empty), the first root and a last child.
        std::size_t position = 0;
        while (position < tree.GetCount() && Label(tree.GetLeaf(position)) != d.Node)
            ++position;
        ASSERT_LT(position, tree.GetCount());
        tree.DeleteLeaf(position);
        EXPECT_EQ(Shape(tree), d.Expected);
    }
    // A position equal to the count is past the end and throws kTreeLeafNotFoundMessage.
    EXPECT_EQ(MessageOf([&] { tree.DeleteLeaf(tree.GetCount()); }), kTreeLeafNotFoundMessage);
}

TEST(TypeTree, LongChainsAndNames)
{
    zvkTDeviceTypeTree tree;
    // Each insertion goes to the front of the roots, so after 100 insertions the last root is "0".
    for (int i = 0; i < 100; ++i)
        tree.InsertBefore(nullptr, nullptr, std::to_string(i));
    EXPECT_EQ(tree.GetLastRoot()->Name, "0");
    // The root chain grows to one more than kTreeChainStepLimit, and walking it to the end then
    // throws instead of taking more steps.
    for (int i = 100; i < kTreeChainStepLimit + 1; ++i)
        tree.InsertBefore(nullptr, nullptr, "r");
    EXPECT_EQ(MessageOf([&] { tree.GetLastRoot(); }), kTreeLastRootHangMessage);
    const std::size_t count = tree.GetCount();
    // AddGroup with a null parent needs the last root, so it throws as well, and the unchanged
    // count shows nothing was added.
    EXPECT_EQ(MessageOf([&] { tree.AddGroup(1, "one more", nullptr); }), kTreeLastRootHangMessage);
    EXPECT_EQ(tree.GetCount(), count) << "a failed insertion leaves the tree as it was";

    zvkTDeviceTypeTree named;
    auto repeated = [](std::size_t times) {
        std::string text;
        for (std::size_t i = 0; i < times; ++i)
            text += "Ж";
        return text;
    };
    // Cut by characters, never inside one.
    EXPECT_EQ(named.AddGroup(1, repeated(200), nullptr)->Name, repeated(kTreeLeafNameLimit));
    EXPECT_EQ(named.AddGroup(2, repeated(kTreeLeafNameLimit), nullptr)->Name, repeated(kTreeLeafNameLimit));
}

TEST(TypeTree, SortedSearches)
{
    zvkTDeviceTypeTree tree;
    Global().GetTree().CopyTo(tree);
    // The copy has no name index, so FindByName finds nothing until SortByName has run.
    EXPECT_EQ(tree.FindByName("Энергия"), nullptr) << "no index yet";
    tree.SortByName();
    tree.SortByType();
    ASSERT_NE(tree.FindByName("Энергия"), nullptr);
    EXPECT_EQ(tree.FindByName("Энергия")->GroupId, 5);
    // Names must match whole; a prefix finds nothing.
    EXPECT_EQ(tree.FindByName("Энерги"), nullptr);
    // FindByType takes a pointer to the 64-bit id built from the type and its sub id.
    const std::uint64_t pair = DeviceTypePairId(5100, 0);
    ASSERT_NE(tree.FindByType(&pair), nullptr);
    EXPECT_EQ(tree.FindByType(&pair)->Name, "ТC_1");
    const std::uint64_t absent = DeviceTypePairId(7, 0);
    EXPECT_EQ(tree.FindByType(&absent), nullptr);
    // Deleting keeps the indexes free of the freed node.
    tree.DeleteLeaf(tree.FindByName("ТC_1")->Index);
    EXPECT_EQ(tree.FindByType(&pair), nullptr);
}

TEST(TypeTree, PrunedToADevice)
{
    struct Case
    {
        const char *Name;
        std::vector<int32_t> Types;
        const char *Shape;
    };
    // Only the groups that still hold a listed type stay, in catalogue order and nesting, each
    // with only those types. A device with none of its types in the tree gets an empty tree.
    const Case cases[] = {
        {"a few types",
         {1, 46, 47, 45, 5100},
         "Нефиксированые[Мгновенные[1] Энергия[46 47] TC[5100] Другие[45]]"},
        {"one type", {5000}, "Нефиксированые[ТУ[5000]]"},
        {"no tree type at all", {50, 105}, ""},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.Name);
        zvkTDeviceTypeCore device;
        LoadDevice(device, c.Types);
        const zvkTDeviceTypeTree &tree = device.GetTree();
        EXPECT_EQ(Shape(tree), c.Shape);
        const std::vector<const zvkTDeviceTypeTreeLeaf *> nodes = PreOrder(tree);
        EXPECT_EQ(nodes.size(), tree.GetCount()) << "every node left is reachable";
        // Positions are renumbered after pruning, so each node's Index equals its GetLeaf
        // position.
        for (std::size_t i = 0; i < tree.GetCount(); ++i)
            EXPECT_EQ(tree.GetLeaf(i)->Index, static_cast<std::int32_t>(i));
    }
    // The global tree is untouched by its copies.
    EXPECT_EQ(Global().GetTree().GetCount(), 103u);
}

TEST(TypeTree, PruningRemovesExactlyTheMissingTypes)
{
    zvkTDeviceTypeCore device;
    // Every tree type but two is listed, so exactly two nodes go and no group is emptied: 103
    // becomes 101.
    LoadDevice(device, TreeTypesExcept({256, 257}));
    const zvkTDeviceTypeTree &tree = device.GetTree();
    EXPECT_EQ(tree.GetCount(), 101u);
    const std::string shape = Shape(tree);
    // The search checks the run of children left at the start of the group "Другие".
    EXPECT_NE(shape.find("Другие[45 5200 5201"), std::string::npos) << shape;
    EXPECT_EQ(PreOrder(tree).size(), 101u);
}

TEST(TypeTree, MarkModeHidesThePrunedNodes)
{
    zvkTDeviceTypeCore device;
    LoadDevice(device, {5000, 5001});
    zvkTDeviceTypeTree marked;
    Global().GetTree().CopyTo(marked);
    marked.SetTypeCore(&device);
    // With false, the unknown types stay in the copy and all 103 nodes remain. FillTreeView still
    // leaves them out, so its view matches that of the device whose tree had them deleted.
    marked.PruneUnknownTypes(false);
    EXPECT_EQ(marked.GetCount(), 103u);

    RecordingView fromMarked;
    marked.FillTreeView(fromMarked);
    RecordingView fromDeleted;
    device.FillTypeTreeView(fromDeleted);
    const std::vector<std::string> expected{"Нефиксированые", "Нефиксированые > ТУ", "ТУ > ТУ_1", "ТУ > ТУ_2"};
    EXPECT_EQ(fromMarked.Lines(), expected);
    EXPECT_EQ(fromDeleted.Lines(), expected);
}

TEST(TypeTree, WholeCatalogueInAView)
{
    RecordingView view;
    ASSERT_TRUE(Global().FillTypeTreeView(view));
    const std::vector<std::string> lines = view.Lines();
    // The root shows as the parent of its groups; groups sharing an id show
    // their children under the first of them.
    ASSERT_EQ(lines.size(), 103u);
    EXPECT_EQ(lines[0], "Нефиксированые");
    EXPECT_EQ(lines[1], "Нефиксированые > Мгновенные");
    EXPECT_EQ(lines[2], "Мгновенные > Мгн. ток A,A");
    EXPECT_EQ(lines[83], "Нефиксированые > Другие");
    EXPECT_EQ(lines[84], "TC > Частота,Гц");
    // The group node is added with key 2 and the type node with key -1.
    EXPECT_EQ(view.Nodes[1].Key, 2);
    EXPECT_EQ(view.Nodes[2].Key, -1);
}
