#pragma once

// The catalogue tree: named groups of catalogue entries for display, bound
// to one catalogue core. The global core builds the catalogue's tree once; a
// device core copies it and prunes the types it lacks.
//
// Nodes live in a list owned by the tree; an insertion-order vector gives
// each node a position; links between nodes are pointers. The siblings of
// one parent form a doubly linked chain, Child naming the first; the roots
// form a chain of their own.

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

class zvkTDeviceType;
class zvkTDeviceTypeCore;

// Failure texts of the tree.
inline constexpr const char *kTreeSiblingNotFoundMessage = "Не найден сиблинг в дереве типов";
inline constexpr const char *kTreeLastChildHangMessage = "Зависон в дереве типов поиск последнего childa";
inline constexpr const char *kTreeLastRootHangMessage = "Зависон в дереве типов поиск последнего рута";
inline constexpr const char *kTreeLeftLinkMessage = "lf->Left must be == NULL but lf->Left != NULL ";
inline constexpr const char *kTreeLeafNotFoundMessage = "Не найден элемент списка";

// Characters a node's name holds at most; longer names are cut.
inline constexpr std::size_t kTreeLeafNameLimit = 149;
// Steps along a sibling chain at which the chain is taken to be a loop: a
// chain of this many nodes and one more is refused.
inline constexpr int kTreeChainStepLimit = 20000;

// A view that shows the tree: a check tree of the user interface, seen from
// here only through this interface. View nodes are opaque handles of the view.
struct TTypeTreeViewNode;

class TTypeTreeViewSink
{
public:
    virtual ~TTypeTreeViewSink() = default;
    // The first view node, depth first, that carries the key; null.
    virtual TTypeTreeViewNode *FindNodeByKey(std::int32_t key) = 0;
    // A new view node at the end of the parent's children (of the top level
    // for null) with the text and the key; null when the view makes none.
    virtual TTypeTreeViewNode *AddNode(TTypeTreeViewNode *parent, std::string_view text, std::int32_t key) = 0;
};

class zvkTDeviceTypeTreeLeaf
{
public:
    zvkTDeviceTypeTreeLeaf() = default;
    virtual ~zvkTDeviceTypeTreeLeaf() = default;
    zvkTDeviceTypeTreeLeaf(const zvkTDeviceTypeTreeLeaf &) = default;
    zvkTDeviceTypeTreeLeaf &operator=(const zvkTDeviceTypeTreeLeaf &) = default;

    // At most kTreeLeafNameLimit characters are kept.
    void SetName(std::string_view name);
    const std::string &GetName() const { return Name; }

    std::string Name;
    zvkTDeviceTypeTreeLeaf *Parent = nullptr;
    zvkTDeviceTypeTreeLeaf *Left = nullptr;
    zvkTDeviceTypeTreeLeaf *Right = nullptr;
    zvkTDeviceTypeTreeLeaf *Child = nullptr;
    std::int32_t TypeId = -1;
    std::int32_t SubId = -1;
    std::int32_t GroupId = -1;
    std::int32_t Index = -1;
    // Set to 1 by the mark mode of the prune passes: the node is pruned.
    std::int32_t Mark = 0;
    // 0 group, 1 type.
    std::int32_t Kind = 1;
    const zvkTDeviceType *TypeEntry = nullptr;
};

inline constexpr std::int32_t kLeafGroup = 0;
inline constexpr std::int32_t kLeafType = 1;

class zvkTDeviceTypeTree
{
public:
    zvkTDeviceTypeTree() = default;
    virtual ~zvkTDeviceTypeTree();
    // Nodes point at each other; copies go through CopyTo.
    zvkTDeviceTypeTree(const zvkTDeviceTypeTree &) = delete;
    zvkTDeviceTypeTree &operator=(const zvkTDeviceTypeTree &) = delete;

    // Index of every node := its position; true.
    virtual bool Renumber();
    virtual bool Clear();
    virtual bool Reserved3() { return true; }
    // Null for a position outside the tree.
    virtual zvkTDeviceTypeTreeLeaf *GetLeaf(std::size_t position) const;
    virtual zvkTDeviceTypeTreeLeaf *AddGroup(std::int32_t groupId, std::string_view name,
                                             zvkTDeviceTypeTreeLeaf *parent);
    // The node takes the name given, else the name of the catalogue entry the
    // core finds for the pair, else "No Name".
    virtual zvkTDeviceTypeTreeLeaf *AddType(std::int32_t typeId, std::int32_t subId, zvkTDeviceTypeTreeLeaf *parent,
                                            const char *name);
    // After the sibling, or last among the parent's children (of the roots
    // without parent). Throws kTreeSiblingNotFoundMessage, tree unchanged,
    // when there is nothing to insert after.
    virtual zvkTDeviceTypeTreeLeaf *InsertAfter(zvkTDeviceTypeTreeLeaf *parent, zvkTDeviceTypeTreeLeaf *sibling,
                                                std::string_view name);
    // Before the sibling, or first among the parent's children (the first
    // root without parent).
    virtual zvkTDeviceTypeTreeLeaf *InsertBefore(zvkTDeviceTypeTreeLeaf *parent, zvkTDeviceTypeTreeLeaf *sibling,
                                                 std::string_view name);
    virtual zvkTDeviceTypeTreeLeaf *GetLastChild(const zvkTDeviceTypeTreeLeaf *node) const;
    virtual zvkTDeviceTypeTreeLeaf *GetFirstSibling(const zvkTDeviceTypeTreeLeaf *node) const;
    virtual zvkTDeviceTypeTreeLeaf *GetFirstRoot() const;
    virtual zvkTDeviceTypeTreeLeaf *GetLastRoot() const;
    // Over the index built by SortByName / SortByType; null when not built.
    virtual zvkTDeviceTypeTreeLeaf *FindByName(std::string_view name) const;
    virtual zvkTDeviceTypeTreeLeaf *FindByType(const std::uint64_t *pair) const;
    // The target becomes a copy of this tree with the same shape; entries are
    // shared, not copied. True.
    virtual bool CopyTo(zvkTDeviceTypeTree &target) const;
    virtual bool SortByName();
    virtual bool SortByType();
    // Pre-order successor; the first root for null; null after the last node.
    virtual zvkTDeviceTypeTreeLeaf *GetNext(const zvkTDeviceTypeTreeLeaf *node) const;
    // Type nodes whose pair the core lacks are removed (or marked), then the
    // groups left without children (PruneGroups), then Renumber. True.
    virtual bool PruneUnknownTypes(bool remove);
    // Removes (or marks) the groups that have no child left that is kept,
    // deepest first, so a group whose only children were such groups goes
    // too. Groups that keep a child stay. True.
    virtual bool PruneGroups(bool remove);
    // Unlinks and frees the node at the position; the caller removes only
    // nodes without children. Throws kTreeLeafNotFoundMessage for a position
    // outside the tree.
    virtual bool DeleteLeaf(std::size_t position);
    // Every kept node (Mark 0) under its parents; roots show as the parents
    // of the nodes under them. True.
    virtual bool FillTreeView(TTypeTreeViewSink &view) const;
    virtual bool AddTreeViewNode(const zvkTDeviceTypeTreeLeaf *node, TTypeTreeViewSink &view) const;
    virtual bool AddTreeViewParent(const zvkTDeviceTypeTreeLeaf *node, TTypeTreeViewNode *&out,
                                   TTypeTreeViewSink &view) const;
    virtual void SetTypeCore(zvkTDeviceTypeCore *core);

    zvkTDeviceTypeCore *GetTypeCore() const { return Core; }
    std::size_t GetCount() const { return Order.size(); }

private:
    zvkTDeviceTypeTreeLeaf *NewLeaf(zvkTDeviceTypeTreeLeaf *parent, std::string_view name);
    void DropNewLeaf();
    // The only leaf of the tree is its first root, whatever parent was asked.
    zvkTDeviceTypeTreeLeaf *PlaceOnlyLeaf(zvkTDeviceTypeTreeLeaf *leaf);
    bool HasKeptChild(const zvkTDeviceTypeTreeLeaf *group) const;

    zvkTDeviceTypeTreeLeaf *FirstRoot = nullptr;
    std::list<zvkTDeviceTypeTreeLeaf> Leaves;
    std::vector<zvkTDeviceTypeTreeLeaf *> Order;
    std::vector<zvkTDeviceTypeTreeLeaf *> ByName;
    std::vector<zvkTDeviceTypeTreeLeaf *> ByType;
    zvkTDeviceTypeCore *Core = nullptr;
};
