// The catalogue tree: insertion, navigation, copying, pruning and display.

#include "description/device_type_tree.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <unordered_map>

#include "description/device_type.h"
#include "description/device_type_core.h"

namespace
{

// Names compare byte by byte as unsigned characters, a prefix first.
bool NameLess(const zvkTDeviceTypeTreeLeaf *a, const zvkTDeviceTypeTreeLeaf *b)
{
    // SortByName sorts with this function, and FindByName's lower_bound compares the same way, so
    // the binary search agrees with the sort.
    return a->Name < b->Name;
}

std::uint64_t PairOf(const zvkTDeviceTypeTreeLeaf *leaf)
{
    // SortByType and FindByType both order by this one key, so a lookup finds what the sort
    // placed. Every group node has TypeId and SubId -1, so all groups share one key.
    return DeviceTypePairId(leaf->TypeId, leaf->SubId);
}

// The last leaf of the chain of right siblings that starts at leaf (null for
// none); a chain longer than the step limit is a loop, and throws.
zvkTDeviceTypeTreeLeaf *LastOfChain(zvkTDeviceTypeTreeLeaf *leaf, const char *hangMessage)
{
    if (leaf == nullptr)
        return nullptr;
    // steps counts the moves made. With the limit 20000, a chain of 20000 nodes ends after 19999
    // moves. A 20001st node makes the count reach the limit, and the call throws.
    for (int steps = 0; leaf->Right != nullptr;)
    {
        if (++steps >= kTreeChainStepLimit)
            throw std::runtime_error(hangMessage);
        leaf = leaf->Right;
    }
    return leaf;
}

} // namespace

void zvkTDeviceTypeTreeLeaf::SetName(std::string_view name)
{
    // Cut at a character boundary, never inside a character.
    std::size_t characters = 0;
    std::size_t end = 0;
    while (end < name.size())
    {
        // A byte of the form 10xxxxxx continues a UTF-8 character. Every other byte starts a
        // character and is counted.
        if ((static_cast<unsigned char>(name[end]) & 0xC0u) != 0x80u)
        {
            // The loop stops at the start of the 150th character, so all continuation bytes of the
            // 149th are kept. For example, 200 two-byte characters are cut at byte 298.
            if (characters == kTreeLeafNameLimit)
                break;
            ++characters;
        }
        ++end;
    }
    Name.assign(name.substr(0, end));
}

zvkTDeviceTypeTree::~zvkTDeviceTypeTree()
{
    // The qualified call runs this class's Clear, and the list then frees the nodes.
    zvkTDeviceTypeTree::Clear();
}

bool zvkTDeviceTypeTree::Renumber()
{
    // Index matches the position in Order only until a deletion shifts later nodes down, so passes
    // that delete end with this call.
    for (std::size_t i = 0; i < Order.size(); ++i)
        Order[i]->Index = static_cast<std::int32_t>(i);
    return true;
}

bool zvkTDeviceTypeTree::Clear()
{
    // The pointer vectors are emptied together with the list that owns their targets, so none is
    // left dangling. Core stays bound.
    Order.clear();
    ByName.clear();
    ByType.clear();
    Leaves.clear();
    FirstRoot = nullptr;
    return true;
}

zvkTDeviceTypeTreeLeaf *zvkTDeviceTypeTree::GetLeaf(std::size_t position) const
{
    return position < Order.size() ? Order[position] : nullptr;
}

zvkTDeviceTypeTreeLeaf *zvkTDeviceTypeTree::NewLeaf(zvkTDeviceTypeTreeLeaf *parent, std::string_view name)
{
    // A std::list keeps each node at one address while other nodes are added or erased, so the
    // pointers in Order, in the indexes and in the links stay valid.
    zvkTDeviceTypeTreeLeaf &leaf = Leaves.emplace_back();
    // Leaves and Order grow together, so the new node's Index equals its position in Order.
    leaf.Index = static_cast<std::int32_t>(Leaves.size() - 1);
    Order.push_back(&leaf);
    leaf.SetName(name);
    leaf.Parent = parent;
    return &leaf;
}

void zvkTDeviceTypeTree::DropNewLeaf()
{
    // This undoes the latest NewLeaf, which is the last element of both containers. The node must
    // not be linked to others yet, or their links would point at freed memory.
    Order.pop_back();
    Leaves.pop_back();
}

zvkTDeviceTypeTreeLeaf *zvkTDeviceTypeTree::PlaceOnlyLeaf(zvkTDeviceTypeTreeLeaf *leaf)
{
    leaf->Parent = nullptr;
    FirstRoot = leaf;
    return leaf;
}

zvkTDeviceTypeTreeLeaf *zvkTDeviceTypeTree::InsertAfter(zvkTDeviceTypeTreeLeaf *parent,
                                                        zvkTDeviceTypeTreeLeaf *sibling, std::string_view name)
{
    // The places are found before the node exists, so a failure leaves the tree as it was.
    zvkTDeviceTypeTreeLeaf *lastRoot = nullptr;
    zvkTDeviceTypeTreeLeaf *lastChild = nullptr;
    if (!Order.empty())
    {
        // Without a parent, the node goes after the last root. With a parent that has children and
        // no sibling given, it goes after the last child. A childless parent needs no place.
        if (parent == nullptr)
            lastRoot = GetLastRoot();
        else if (parent->Child != nullptr && sibling == nullptr)
        {
            lastChild = GetLastChild(parent);
            if (lastChild == nullptr)
                throw std::runtime_error(kTreeSiblingNotFoundMessage);
        }
    }
    zvkTDeviceTypeTreeLeaf *leaf = NewLeaf(parent, name);
    // A count of one means the tree was empty before this node.
    if (Order.size() == 1)
        return PlaceOnlyLeaf(leaf);
    if (parent == nullptr)
    {
        // No root could be found although the tree has nodes, so the new node becomes the first
        // root.
        if (lastRoot == nullptr)
        {
            FirstRoot = leaf;
            return leaf;
        }
        leaf->Left = lastRoot;
        lastRoot->Right = leaf;
        return leaf;
    }
    if (parent->Child == nullptr)
    {
        parent->Child = leaf;
        return leaf;
    }
    // Example: with children A<->B and sibling A, the node links as A<->node<->B, and B's Left
    // moves to the node.
    zvkTDeviceTypeTreeLeaf *after = sibling != nullptr ? sibling : lastChild;
    leaf->Left = after;
    leaf->Right = after->Right;
    if (after->Right != nullptr)
        after->Right->Left = leaf;
    after->Right = leaf;
    return leaf;
}

zvkTDeviceTypeTreeLeaf *zvkTDeviceTypeTree::InsertBefore(zvkTDeviceTypeTreeLeaf *parent,
                                                         zvkTDeviceTypeTreeLeaf *sibling, std::string_view name)
{
    // Without a sibling, the node goes before the first root, or before the parent's first child.
    zvkTDeviceTypeTreeLeaf *before = sibling;
    if (before == nullptr)
        before = parent == nullptr ? GetFirstRoot() : parent->Child;
    // This check comes before NewLeaf, so the throw leaves the tree unchanged. A parent with no
    // children gives no sibling and no throw.
    if (before == nullptr && !Order.empty() && parent == nullptr)
        throw std::runtime_error(kTreeSiblingNotFoundMessage);
    zvkTDeviceTypeTreeLeaf *leaf = NewLeaf(parent, name);
    if (Order.size() == 1)
        return PlaceOnlyLeaf(leaf);
    // This is reached only with a childless parent, and the node becomes its only child.
    if (before == nullptr)
    {
        parent->Child = leaf;
        return leaf;
    }
    leaf->Right = before;
    leaf->Left = before->Left;
    if (before->Left != nullptr)
        before->Left->Right = leaf;
    before->Left = leaf;
    // A node placed before the head of a chain becomes the new head, both for a parent's children
    // and for the roots.
    if (parent != nullptr && parent->Child == before)
        parent->Child = leaf;
    if (parent == nullptr && GetFirstRoot() == before)
        FirstRoot = leaf;
    return leaf;
}

zvkTDeviceTypeTreeLeaf *zvkTDeviceTypeTree::AddGroup(std::int32_t groupId, std::string_view name,
                                                     zvkTDeviceTypeTreeLeaf *parent)
{
    zvkTDeviceTypeTreeLeaf *leaf = InsertAfter(parent, nullptr, name);
    // Groups carry the pair -1/-1 and a group id, and types the reverse. The view keys and the
    // type index depend on which of the two is set.
    leaf->GroupId = groupId;
    leaf->Kind = kLeafGroup;
    leaf->TypeId = -1;
    leaf->SubId = -1;
    leaf->Mark = 0;
    return leaf;
}

zvkTDeviceTypeTreeLeaf *zvkTDeviceTypeTree::AddType(std::int32_t typeId, std::int32_t subId,
                                                    zvkTDeviceTypeTreeLeaf *parent, const char *name)
{
    // The entry pointer belongs to the core. It is null without a core, or when the core lacks the
    // pair.
    const zvkTDeviceType *entry = Core != nullptr ? Core->FindType(typeId, subId) : nullptr;
    std::string_view text = "No Name";
    if (name != nullptr)
        text = name;
    else if (entry != nullptr)
        text = entry->Name;
    zvkTDeviceTypeTreeLeaf *leaf = InsertAfter(parent, nullptr, text);
    leaf->TypeEntry = entry;
    leaf->GroupId = -1;
    leaf->TypeId = typeId;
    leaf->SubId = subId;
    leaf->Kind = kLeafType;
    leaf->Mark = 0;
    return leaf;
}

zvkTDeviceTypeTreeLeaf *zvkTDeviceTypeTree::GetLastChild(const zvkTDeviceTypeTreeLeaf *node) const
{
    // Null asks for the roots, whose chain has no parent to hold its head.
    if (node == nullptr)
        return GetLastRoot();
    return LastOfChain(node->Child, kTreeLastChildHangMessage);
}

zvkTDeviceTypeTreeLeaf *zvkTDeviceTypeTree::GetFirstSibling(const zvkTDeviceTypeTreeLeaf *node) const
{
    // A parent's Child names the head of its children's chain.
    if (node != nullptr && node->Parent != nullptr)
        return node->Parent->Child;
    return GetFirstRoot();
}

zvkTDeviceTypeTreeLeaf *zvkTDeviceTypeTree::GetFirstRoot() const
{
    // FirstRoot is null after Clear or once the node it named was deleted. The scan then takes the
    // earliest parentless node in Order that has no left neighbour.
    if (FirstRoot != nullptr)
        return FirstRoot;
    for (zvkTDeviceTypeTreeLeaf *leaf : Order)
        if (leaf->Parent == nullptr && leaf->Left == nullptr)
            return leaf;
    return nullptr;
}

zvkTDeviceTypeTreeLeaf *zvkTDeviceTypeTree::GetLastRoot() const
{
    return LastOfChain(GetFirstRoot(), kTreeLastRootHangMessage);
}

zvkTDeviceTypeTreeLeaf *zvkTDeviceTypeTree::FindByName(std::string_view name) const
{
    // The search is valid only over ByName as SortByName left it, and nodes inserted after the
    // sort are not in it. lower_bound gives the first of equal names, which is the earliest
    // inserted, because the sort is stable.
    const auto found = std::lower_bound(ByName.begin(), ByName.end(), name,
                                        [](const zvkTDeviceTypeTreeLeaf *leaf, std::string_view key) {
                                            return std::string_view(leaf->Name) < key;
                                        });
    return found != ByName.end() && (*found)->Name == name ? *found : nullptr;
}

zvkTDeviceTypeTreeLeaf *zvkTDeviceTypeTree::FindByType(const std::uint64_t *pair) const
{
    // A null pair means no key and finds nothing.
    if (pair == nullptr)
        return nullptr;
    const auto found = std::lower_bound(ByType.begin(), ByType.end(), *pair,
                                        [](const zvkTDeviceTypeTreeLeaf *leaf, std::uint64_t key) {
                                            return PairOf(leaf) < key;
                                        });
    return found != ByType.end() && PairOf(*found) == *pair ? *found : nullptr;
}

bool zvkTDeviceTypeTree::CopyTo(zvkTDeviceTypeTree &target) const
{
    // Copying onto itself would clear the source first.
    if (&target == this)
        return true;
    target.Clear();
    target.Order.reserve(Order.size() + 1000);
    // Positions are taken from the order itself, so stale Index values after
    // deletions do not matter.
    std::unordered_map<const zvkTDeviceTypeTreeLeaf *, zvkTDeviceTypeTreeLeaf *> copyOf;
    // In this first pass every copy is made before any link is set, so links pointing either way
    // can be resolved.
    for (const zvkTDeviceTypeTreeLeaf *leaf : Order)
    {
        zvkTDeviceTypeTreeLeaf &copy = target.Leaves.emplace_back(*leaf);
        // The copied links still point into this tree, so they are cleared here and rebuilt below.
        // TypeEntry and the other fields stay as copied.
        copy.Parent = copy.Left = copy.Right = copy.Child = nullptr;
        target.Order.push_back(&copy);
        copyOf.emplace(leaf, &copy);
    }
    auto mapped = [&copyOf](const zvkTDeviceTypeTreeLeaf *link) -> zvkTDeviceTypeTreeLeaf * {
        if (link == nullptr)
            return nullptr;
        const auto found = copyOf.find(link);
        // A link to a node outside Order becomes null in the copy.
        return found == copyOf.end() ? nullptr : found->second;
    };
    for (std::size_t k = 0; k < Order.size(); ++k)
    {
        zvkTDeviceTypeTreeLeaf *copy = target.Order[k];
        copy->Parent = mapped(Order[k]->Parent);
        copy->Child = mapped(Order[k]->Child);
        copy->Right = mapped(Order[k]->Right);
        copy->Left = mapped(Order[k]->Left);
    }
    // The target's ByName and ByType stay empty after Clear, so FindByName and FindByType need a
    // new sort on the target. The target's Core stays as it was.
    target.FirstRoot = mapped(FirstRoot);
    target.Renumber();
    return true;
}

bool zvkTDeviceTypeTree::SortByName()
{
    // A fresh snapshot of Order is taken, so nodes added since the last sort are included.
    // stable_sort keeps equal names in insertion order.
    ByName = Order;
    std::stable_sort(ByName.begin(), ByName.end(), NameLess);
    return true;
}

bool zvkTDeviceTypeTree::SortByType()
{
    // This works like SortByName but is keyed by the pair. All groups share one key and keep their
    // insertion order among themselves.
    ByType = Order;
    std::stable_sort(ByType.begin(), ByType.end(),
                     [](const zvkTDeviceTypeTreeLeaf *a, const zvkTDeviceTypeTreeLeaf *b) {
                         return PairOf(a) < PairOf(b);
                     });
    return true;
}

zvkTDeviceTypeTreeLeaf *zvkTDeviceTypeTree::GetNext(const zvkTDeviceTypeTreeLeaf *node) const
{
    if (node == nullptr)
        return GetFirstRoot();
    if (node->Child != nullptr)
        return node->Child;
    if (node->Right != nullptr)
        return node->Right;
    // The loop climbs to the nearest ancestor with a right sibling. Example: root R holds group G
    // with types T1 and T2, and R2 follows R. After T2 there is no child and no right sibling; G
    // has no Right but R does, so R2 comes next.
    for (const zvkTDeviceTypeTreeLeaf *up = node->Parent; up != nullptr; up = up->Parent)
        if (up->Right != nullptr)
            return up->Right;
    return nullptr;
}

bool zvkTDeviceTypeTree::PruneUnknownTypes(bool remove)
{
    for (std::size_t i = 0; i < Order.size();)
    {
        zvkTDeviceTypeTreeLeaf *leaf = Order[i];
        // Without a core, every type node counts as unknown. Group nodes are never unknown here.
        const bool unknown =
            leaf->Kind == kLeafType && (Core == nullptr || Core->FindType(leaf->TypeId, leaf->SubId) == nullptr);
        if (unknown && remove)
        {
            DeleteLeaf(i); // the next node moves to this position
            continue;
        }
        if (unknown)
            leaf->Mark = 1;
        ++i;
    }
    // This runs after the types, so the groups they emptied go too.
    PruneGroups(remove);
    // Index values are stale after deletions.
    Renumber();
    return true;
}

bool zvkTDeviceTypeTree::HasKeptChild(const zvkTDeviceTypeTreeLeaf *group) const
{
    int steps = 0;
    // Counts the children passed; a chain that reaches the limit is taken as a loop.
    for (const zvkTDeviceTypeTreeLeaf *child = group->Child; child != nullptr; child = child->Right)
    {
        if (child->Mark == 0)
            return true;
        if (++steps >= kTreeChainStepLimit)
            throw std::runtime_error(kTreeLastChildHangMessage);
    }
    return false;
}

bool zvkTDeviceTypeTree::PruneGroups(bool remove)
{
    // A group emptied by this pass may empty its own parent in turn: repeat
    // until a whole pass changes nothing. Only childless groups are removed,
    // so no node is ever left pointing at a freed parent.
    bool changed = true;
    while (changed)
    {
        changed = false;
        // Walking from the end means DeleteLeaf(i) shifts only positions already visited. Nodes
        // later in Order, such as children added after their group, are seen first.
        for (std::size_t i = Order.size(); i-- > 0;)
        {
            zvkTDeviceTypeTreeLeaf *leaf = Order[i];
            // A group already marked is skipped, so in mark mode each group changes at most once
            // and the loop ends.
            if (leaf->Kind != kLeafGroup || leaf->Mark != 0 || HasKeptChild(leaf))
                continue;
            if (remove)
                DeleteLeaf(i);
            else
                leaf->Mark = 1;
            changed = true;
        }
    }
    return true;
}

bool zvkTDeviceTypeTree::DeleteLeaf(std::size_t position)
{
    if (position >= Order.size())
        throw std::runtime_error(kTreeLeafNotFoundMessage);
    zvkTDeviceTypeTreeLeaf *leaf = Order[position];
    // The head of a parent's chain must have no left neighbour. The parent then takes the next
    // sibling as its head.
    if (leaf->Parent != nullptr && leaf->Parent->Child == leaf)
    {
        if (leaf->Left != nullptr)
            throw std::runtime_error(kTreeLeftLinkMessage);
        leaf->Parent->Child = leaf->Right;
    }
    if (leaf->Left != nullptr)
        leaf->Left->Right = leaf->Right;
    if (leaf->Right != nullptr)
        leaf->Right->Left = leaf->Left;
    // GetFirstRoot then scans Order for a root.
    if (FirstRoot == leaf)
        FirstRoot = nullptr;
    // The sorted indexes would hold the freed node.
    std::erase(ByName, leaf);
    std::erase(ByType, leaf);
    Order.erase(Order.begin() + static_cast<std::ptrdiff_t>(position));
    // Leaves holds the nodes in the same order as Order, so the same position names this node, and
    // erasing it frees the node.
    Leaves.erase(std::next(Leaves.begin(), static_cast<std::ptrdiff_t>(position)));
    return true;
}

bool zvkTDeviceTypeTree::FillTreeView(TTypeTreeViewSink &view) const
{
    // The walk is pre-order, so a parent is met before its children.
    for (const zvkTDeviceTypeTreeLeaf *leaf = GetNext(nullptr); leaf != nullptr; leaf = GetNext(leaf))
        if (leaf->Mark == 0)
            AddTreeViewNode(leaf, view);
    return true;
}

bool zvkTDeviceTypeTree::AddTreeViewNode(const zvkTDeviceTypeTreeLeaf *node, TTypeTreeViewSink &view) const
{
    // Roots are never added here. A root appears only through AddTreeViewParent, when a node under
    // it is added, so a root with no shown nodes stays hidden.
    if (node == nullptr || node->Parent == nullptr)
        return false;
    // View nodes are looked up by GroupId, and type nodes all carry -1.
    TTypeTreeViewNode *parentView = view.FindNodeByKey(node->Parent->GroupId);
    // The second test guards against a true return that yields no node.
    if (parentView == nullptr && (!AddTreeViewParent(node->Parent, parentView, view) || parentView == nullptr))
        return false;
    return view.AddNode(parentView, node->Name, node->GroupId) != nullptr;
}

bool zvkTDeviceTypeTree::AddTreeViewParent(const zvkTDeviceTypeTreeLeaf *node, TTypeTreeViewNode *&out,
                                           TTypeTreeViewSink &view) const
{
    out = nullptr;
    if (node == nullptr)
        return false;
    TTypeTreeViewNode *parentView = nullptr;
    // The recursion climbs to the root first, so ancestors are added top down. A root goes at the
    // top level, with a null view parent.
    if (node->Parent != nullptr)
    {
        parentView = view.FindNodeByKey(node->Parent->GroupId);
        if (parentView == nullptr && (!AddTreeViewParent(node->Parent, parentView, view) || parentView == nullptr))
            return false;
    }
    out = view.AddNode(parentView, node->Name, node->GroupId);
    return out != nullptr;
}

void zvkTDeviceTypeTree::SetTypeCore(zvkTDeviceTypeCore *core)
{
    // Existing TypeEntry pointers are not re-resolved. The next PruneUnknownTypes asks this core.
    Core = core;
}
