/*
 * Keeps the selection behind a device data window. A check tree lists either the data types of all
 * devices in GlobalDeviceManager, grouped by visual type group (DeviceMode 0), or the data-window
 * devices (DeviceMode 1). Checking a device changes the columns of both grids at once, while
 * checking a type only schedules SelectionTimer with kRowRebuildDelayMs. Values come from
 * ReadSnapshot and SporadicSnapshot, which are looked up by global device index. Each grid has
 * column 0 for labels and one column per entry of SelectedDevices, in selection order.
 */
#include "frames/data/visual_device_data_director.h"

#include "common/byte_routines.h"
#include "description/description_pair.h"
#include "description/header_tables.h"
#include "description/visual_types.h"
#include "frames/widgets/check_tree.h"
#include "frames/widgets/string_grid.h"

#include <QByteArray>
#include <QTreeWidgetItem>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <cstring>

namespace {

// Group nodes carry their group id as the filler's node key, so the filler
// finds them; type and device nodes keep theirs in roles of their own, so a
// type id never passes for a group id.
constexpr int kGroupKeyRole = TDeviceCheckTreeViewFiller::kNodeKeyRole;
constexpr int kTypeKeyRole = Qt::UserRole + 2;
constexpr int kDeviceGuidRole = Qt::UserRole + 3;
// The head record of the group table: a group whose parent is it is a root.
constexpr std::int32_t kGroupTableHead = -1;
// Blanks after each device name in the sporadic grid's headings.
constexpr const char *kSporadicHeaderSuffix = "       ";

} // namespace

// The timer calls the static OnSelectionTimer with this director as its user pointer.
TVisualDeviceDataDirector::TVisualDeviceDataDirector()
{
    SelectionTimer.Callback = &TVisualDeviceDataDirector::OnSelectionTimer;
    SelectionTimer.User = this;
}

// ---- Binding ----

void TVisualDeviceDataDirector::BindTree(TCheckTree *tree)
{
    // Binding empties the tree; FillTypeTree or FillDeviceTree must run before it shows anything.
    BoundTree = tree;
    CheckFiller.SetTreeView(tree);
    ClearTree();
}

void TVisualDeviceDataDirector::SetDataGrid(TStringGrid *grid)
{
    DataGrid = grid;
    ResetDataGrid();
    SetDataGridHeader();
}

void TVisualDeviceDataDirector::SetSporadicGrid(TStringGrid *grid)
{
    SporadicGrid = grid;
    hasSporadicGrid_ = grid != nullptr;
    if (grid) {
        ResetSporadicGrid();
        SetSporadicGridHeader();
    }
}

// Leaves only the label column, dropping every device column, and writes the heading into cell
// (0,0).
void TVisualDeviceDataDirector::SetDataGridHeader()
{
    if (!DataGrid)
        return;
    DataGrid->SetColCount(1);
    DataGrid->SetCell(0, 0, kDataGridHeaderText);
}

void TVisualDeviceDataDirector::SetSporadicGridHeader()
{
    if (!SporadicGrid)
        return;
    SporadicGrid->SetColCount(1);
    SporadicGrid->SetCell(0, 0, kSporadicGridHeaderText);
}

namespace {

// Shrinks the grid to the heading row plus one empty value row. The first row is fixed and no
// column is.
void ResetGrid(TStringGrid &grid, int columns)
{
    grid.SetRowCount(2);
    grid.SetFixedCols(0);
    grid.SetFixedRows(1);
    grid.SetColCount(columns);
    for (int column = 0; column < grid.ColCount(); ++column)
        grid.SetCell(column, 1, "");
}

} // namespace

void TVisualDeviceDataDirector::ResetDataGrid()
{
    // Example: two selected devices give three columns, the labels plus one per device.
    if (DataGrid)
        ResetGrid(*DataGrid, static_cast<int>(SelectedDevices.size()) + 1);
}

void TVisualDeviceDataDirector::ResetSporadicGrid()
{
    if (SporadicGrid)
        ResetGrid(*SporadicGrid, static_cast<int>(SelectedDevices.size()) + 1);
}

void TVisualDeviceDataDirector::ResetDataColumns()
{
    if (DataGrid)
        DataGrid->SetColCount(1);
}

// ---- Selection ----

void TVisualDeviceDataDirector::ClearSelection()
{
    SelectedTypes.clear();
    SelectedDevices.clear();
}

// Starts a fresh single-device selection in type mode. The GUID stays default when the index names
// no device. With a tree bound, the type tree is refilled from every device and the grid is reset
// to the new column layout.
void TVisualDeviceDataDirector::SelectSingleDevice(int index)
{
    DeviceMode = 0;
    SelectedSporadicTypes.clear();
    SelectedTypes.clear();
    SelectedDevices.clear();
    zvTTreeDeviceInfo entry;
    if (const zvkTDevice *device = GlobalDeviceManager.GetDevice(index))
        entry.DeviceGUID = *device->GetGUID();
    entry.DeviceIndex = index;
    SelectedDevices.push_back(entry);
    if (BoundTree) {
        BuildDataColumns();
        FillTypeTree();
        ResetDataGrid();
    }
}

// Returns false and changes nothing when a probe holding only this index matches a listed entry.
// The GUID is looked up only for a new entry.
bool TVisualDeviceDataDirector::AddDevice(int index)
{
    zvTTreeDeviceInfo entry;
    entry.DeviceIndex = index;
    if (std::find(SelectedDevices.begin(), SelectedDevices.end(), entry) != SelectedDevices.end())
        return false;
    if (const zvkTDevice *device = GlobalDeviceManager.GetDevice(index))
        entry.DeviceGUID = *device->GetGUID();
    SelectedDevices.push_back(entry);
    return true;
}

bool TVisualDeviceDataDirector::RemoveDevice(int index)
{
    zvTTreeDeviceInfo entry;
    entry.DeviceIndex = index;
    const auto found = std::find(SelectedDevices.begin(), SelectedDevices.end(), entry);
    if (found == SelectedDevices.end())
        return false;
    SelectedDevices.erase(found);
    return true;
}

// Returns false for a node whose text names no visual type and for a key already in the list, so a
// repeated check adds no second row.
bool TVisualDeviceDataDirector::AddNodeType(int item, std::vector<std::uint64_t> &list)
{
    const std::uint64_t key = GetItemTypeId(item);
    if (key == kNoTypeKey || std::find(list.begin(), list.end(), key) != list.end())
        return false;
    list.push_back(key);
    return true;
}

bool TVisualDeviceDataDirector::RemoveNodeType(int item, std::vector<std::uint64_t> &list)
{
    const std::uint64_t key = GetItemTypeId(item);
    if (key == kNoTypeKey)
        return false;
    const auto found = std::find(list.begin(), list.end(), key);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

// The key comes from the node's displayed text through FindVisualTypeByName, not from the key
// stored under kTypeKeyRole. Group and device nodes whose text names no type give kNoTypeKey.
std::uint64_t TVisualDeviceDataDirector::GetItemTypeId(int item) const
{
    std::string text;
    if (!GetNodeText(item, text))
        return kNoTypeKey;
    const TDesciptionVisualType *type = FindVisualTypeByName(text);
    if (!type)
        return kNoTypeKey;
    return MakeTypeKey(type->Id, type->SubId);
}

// In device mode a check edits SelectedDevices and rebuilds both grids' columns at once, and a
// node that maps to no current device (-1) is ignored. In type mode the timer is scheduled only
// when the selection actually changed.
void TVisualDeviceDataDirector::OnNodeChange(int item)
{
    if (!BoundTree)
        return;
    const bool checked = TCheckTree::StateOf(BoundTree->ItemAt(item)) == TCheckTree::kChecked;
    if (DeviceMode == 1) {
        const int index = GetDeviceIndexByNodeIndex(item);
        if (index == -1)
            return;
        const bool changed = checked ? AddDevice(index) : RemoveDevice(index);
        if (changed) {
            BuildDataColumns();
            BuildSporadicColumns();
        }
        return;
    }
    const bool changed = checked ? AddNodeType(item, SelectedTypes) : RemoveNodeType(item, SelectedTypes);
    if (changed)
        SelectionTimer.Schedule(kRowRebuildDelayMs);
}

// Sporadic types are edited in their own list whatever DeviceMode is.
void TVisualDeviceDataDirector::OnSporadicNodeChange(int item)
{
    if (!BoundTree)
        return;
    const bool checked = TCheckTree::StateOf(BoundTree->ItemAt(item)) == TCheckTree::kChecked;
    const bool changed =
        checked ? AddNodeType(item, SelectedSporadicTypes) : RemoveNodeType(item, SelectedSporadicTypes);
    if (changed)
        SelectionTimer.Schedule(kRowRebuildDelayMs);
}

void TVisualDeviceDataDirector::CheckAll(bool checked)
{
    CheckFiller.CheckAllRoots(checked);
}

// Visits every item index below ItemCount and unchecks only the checked items, so items without a
// state keep none. DeviceMode goes to 0 even with no tree bound.
void TVisualDeviceDataDirector::ResetTypes()
{
    DeviceMode = 0;
    SelectedTypes.clear();
    if (!BoundTree)
        return;
    for (int i = 0, count = BoundTree->ItemCount(); i < count; ++i) {
        QTreeWidgetItem *item = BoundTree->ItemAt(i);
        if (TCheckTree::StateOf(item) == TCheckTree::kChecked)
            TCheckTree::SetState(item, TCheckTree::kUnchecked);
    }
    ResetDataGrid();
}

// ---- Trees ----

bool TVisualDeviceDataDirector::ClearTree()
{
    CheckFiller.ClearTree();
    return true;
}

namespace {

// A device over TCP/IP has no line address of its own (it reads as the
// largest number): it goes by its IP address, as the grid's header names it.
std::string DeviceListName(const zvkTDevice &device)
{
    std::string name;
    // Otherwise a device named N at address 7 is listed as N-7.
    if (device.IsTCPIP()) {
        device.GetDisplayName(name);
        return name;
    }
    device.GetName(name);
    return name + "-" + std::to_string(device.GetAddress());
}

} // namespace

// Only devices whose application layer reports IsDataWindowDevice get a node. DeviceMode switches
// to 1 after the fill, even when no device qualifies.
bool TVisualDeviceDataDirector::FillDeviceTree()
{
    ClearTree();
    const int count = GlobalDeviceManager.GetCount();
    for (int index = 0; index < count; ++index) {
        const zvkTDevice *device = GlobalDeviceManager.GetDevice(index);
        if (!device || !device->GetApplicationLayer() || !device->GetApplicationLayer()->IsDataWindowDevice())
            continue;
        AddDeviceRootNode(DeviceListName(*device), index);
    }
    DeviceMode = 1;
    return true;
}

namespace {

// Appends one key per description pair the device reports, in the device's order.
void AppendTypeKeys(zvkTDevice &device, std::vector<std::uint64_t> &keys)
{
    std::vector<TDescriptionPair> pairs;
    device.GetDataTypeList(pairs);
    for (const TDescriptionPair &pair : pairs)
        keys.push_back(MakeTypeKey(pair.TypeId, pair.SubId));
}

} // namespace

// Rebuilds AllTypes from scratch over every device with an application layer, merging each
// device's keys through MergeUniqueIds.
bool TVisualDeviceDataDirector::CollectTypes()
{
    AllTypes.clear();
    const int count = GlobalDeviceManager.GetCount();
    for (int index = 0; index < count; ++index) {
        zvkTDevice *device = GlobalDeviceManager.GetDevice(index);
        if (!device || !device->GetApplicationLayer())
            continue;
        std::vector<std::uint64_t> keys;
        AppendTypeKeys(*device, keys);
        MergeUniqueIds(AllTypes, keys);
    }
    return true;
}

// The steps run in order: clear the tree, rebuild AllTypes, then add one node per key. DeviceMode
// returns to 0 at the end.
bool TVisualDeviceDataDirector::FillTypeTree()
{
    if (!ClearTree())
        return false;
    CollectTypes();
    AddAllTypeNodes();
    DeviceMode = 0;
    return true;
}

// A key whose node cannot be made is skipped; the result is true regardless.
bool TVisualDeviceDataDirector::AddAllTypeNodes()
{
    for (std::uint64_t key : AllTypes)
        AddTypeNode(key);
    return true;
}

// Fails and adds nothing when the type or its group is unknown. The group node is found by its id
// through the filler, or made together with any missing ancestors by AddGroupNode, so the types of
// one group share one node.
bool TVisualDeviceDataDirector::AddTypeNode(std::uint64_t typeKey)
{
    if (!BoundTree)
        return false;
    const TDesciptionVisualType *type = FindVisualType(static_cast<std::uint32_t>(TypeIdOfKey(typeKey)),
                                                      static_cast<std::uint32_t>(SubIdOfKey(typeKey)));
    if (!type)
        return false;
    const TDesciptionVisualGroup *group = FindVisualGroup(type->GroupId);
    if (!group)
        return false;
    QTreeWidgetItem *groupNode = nullptr;
    if (!CheckFiller.FindNodeByData(group->Id, &groupNode) && !AddGroupNode(*group, groupNode))
        return false;
    if (!groupNode)
        return false;
    QTreeWidgetItem *node = BoundTree->AddItem(groupNode, QString::fromUtf8(type->Name.data(),
                                                                            static_cast<int>(type->Name.size())));
    node->setData(0, kTypeKeyRole, QVariant::fromValue<qulonglong>(MakeTypeKey(type->Id, type->SubId)));
    return true;
}

// A parent missing from the table is accepted only when ParentId is kGroupTableHead. In that case,
// or when the parent is the head record itself, parentNode stays null and the group becomes a
// root. Otherwise the parent's node is found or made first, recursively, so every ancestor exists
// before its children.
bool TVisualDeviceDataDirector::AddGroupNode(const TDesciptionVisualGroup &group, QTreeWidgetItem *&node)
{
    if (!BoundTree)
        return false;
    const TDesciptionVisualGroup *parent = FindVisualGroup(group.ParentId);
    if (!parent && group.ParentId != kGroupTableHead)
        return false;
    QTreeWidgetItem *parentNode = nullptr;
    if (parent && parent->Id != kGroupTableHead) {
        if (!CheckFiller.FindNodeByData(parent->Id, &parentNode) && !AddGroupNode(*parent, parentNode))
            return false;
        if (!parentNode)
            return false;
    }
    node = BoundTree->AddItem(parentNode, QString::fromUtf8(group.Name.data(), static_cast<int>(group.Name.size())));
    node->setData(0, kGroupKeyRole, group.Id);
    return true;
}

// The node is added at the top level with the list name as its text; false, with nothing added,
// when the index names no device.
bool TVisualDeviceDataDirector::AddDeviceRootNode(const std::string &text, int index)
{
    if (!BoundTree)
        return false;
    const zvkTDevice *device = GlobalDeviceManager.GetDevice(index);
    if (!device)
        return false;
    QTreeWidgetItem *node = BoundTree->AddItem(nullptr, QString::fromStdString(text));
    // The node keeps the device's identifier, not the object: a device that
    // is deleted later is then simply not found.
    const platform::Identifier &guid = *device->GetGUID();
    node->setData(0, kDeviceGuidRole,
                  QByteArray(reinterpret_cast<const char *>(guid.Bytes.data()), static_cast<int>(guid.Bytes.size())));
    return true;
}

// Maps a device node back to the device's current index through its stored GUID, so the node still
// finds its device after the global list has changed. A node without a stored GUID of the
// identifier's size gives -1; otherwise the result is whatever IndexOfGUID returns.
int TVisualDeviceDataDirector::GetDeviceIndexByNodeIndex(int item) const
{
    if (!BoundTree)
        return -1;
    const QTreeWidgetItem *node = BoundTree->ItemAt(item);
    if (!node)
        return -1;
    const QByteArray bytes = node->data(0, kDeviceGuidRole).toByteArray();
    platform::Identifier guid;
    if (bytes.size() != static_cast<int>(guid.Bytes.size()))
        return -1;
    std::memcpy(guid.Bytes.data(), bytes.constData(), guid.Bytes.size());
    return GlobalDeviceManager.IndexOfGUID(&guid);
}

// text is cleared first, so every failure leaves it empty.
bool TVisualDeviceDataDirector::GetNodeText(int item, std::string &text) const
{
    text.clear();
    if (!BoundTree)
        return false;
    const QTreeWidgetItem *node = BoundTree->ItemAt(item);
    if (!node)
        return false;
    text = node->text(0).toStdString();
    return true;
}

// Walks the whole tree in the iterator's order and counts every item. It appends the index of each
// item that has any check state, checked or unchecked, and appends to items without clearing it.
void TVisualDeviceDataDirector::GetCheckedNodes(std::vector<int> &items) const
{
    if (!BoundTree)
        return;
    int index = 0;
    for (QTreeWidgetItemIterator it(BoundTree); *it; ++it, ++index)
        if (TCheckTree::StateOf(*it) != TCheckTree::kNoState)
            items.push_back(index);
}

// ---- Grids ----

bool TVisualDeviceDataDirector::GetTypeName(std::uint64_t typeKey, std::string &text) const
{
    // Only the type id goes into the lookup, so keys that differ only in sub id get the same
    // label.
    return GetVisualTypeName(TypeIdOfKey(typeKey), text);
}

// A device the global manager no longer knows gets an empty heading. Every value cell is then
// emptied, because the columns now stand for other devices.
void TVisualDeviceDataDirector::BuildDataColumns()
{
    if (!DataGrid)
        return;
    DataGrid->SetColCount(static_cast<int>(SelectedDevices.size()) + 1);
    for (std::size_t i = 0; i < SelectedDevices.size(); ++i) {
        std::string name;
        if (const zvkTDevice *device = GlobalDeviceManager.GetDevice(SelectedDevices[i].DeviceIndex))
            device->GetDisplayName(name);
        DataGrid->SetCell(static_cast<int>(i) + 1, 0, name);
    }
    for (int column = 1; column < DataGrid->ColCount(); ++column)
        ClearDataColumnCells(column);
    AutoSizeGridColumns(*DataGrid, false, ExtraColumnWidth);
    AutoSizeGridColumns(*DataGrid, false, ExtraColumnWidth);
}

void TVisualDeviceDataDirector::BuildSporadicColumns()
{
    if (!SporadicGrid)
        return;
    SporadicGrid->SetColCount(static_cast<int>(SelectedDevices.size()) + 1);
    for (std::size_t i = 0; i < SelectedDevices.size(); ++i) {
        std::string name;
        if (const zvkTDevice *device = GlobalDeviceManager.GetDevice(SelectedDevices[i].DeviceIndex))
            device->GetDisplayName(name);
        SporadicGrid->SetCell(static_cast<int>(i) + 1, 0, name + kSporadicHeaderSuffix);
    }
    for (int column = 1; column < SporadicGrid->ColCount(); ++column)
        ClearSporadicColumnCells(column);
    AutoSizeGridColumns(*SporadicGrid, false, ExtraColumnWidth);
    AutoSizeGridColumns(*SporadicGrid, false, ExtraColumnWidth);
}

void TVisualDeviceDataDirector::ClearRow(TStringGrid &grid, int row)
{
    for (int column = 0; column < grid.ColCount(); ++column)
        grid.SetCell(column, row, "");
}

// The row count is one heading row plus one row per type. Example: three types give four rows; if
// the second type has no name, only row 1 is labelled and rows 2 and 3 are left as they were.
void TVisualDeviceDataDirector::LabelRows(TStringGrid &grid, const std::vector<std::uint64_t> &types)
{
    // No type: one empty row under the header.
    if (types.empty()) {
        grid.SetRowCount(2);
        ClearRow(grid, 1);
        return;
    }
    grid.SetRowCount(static_cast<int>(types.size()) + 1);
    for (std::size_t k = 0; k < types.size(); ++k) {
        std::string name;
        // A type without a display name ends the labelling.
        if (!GetTypeName(types[k], name))
            break;
        grid.SetCell(0, static_cast<int>(k) + 1, name);
    }
}

void TVisualDeviceDataDirector::BuildDataRows()
{
    if (DataGrid)
        LabelRows(*DataGrid, SelectedTypes);
}

void TVisualDeviceDataDirector::BuildSporadicRows()
{
    if (SporadicGrid)
        LabelRows(*SporadicGrid, SelectedSporadicTypes);
}

// Used only when no sporadic type is selected; the rows then follow ShownSporadicTypes, the types
// the sporadic copies were asked for.
void TVisualDeviceDataDirector::BuildAllSporadicRows()
{
    if (SporadicGrid && SelectedSporadicTypes.empty())
        LabelRows(*SporadicGrid, ShownSporadicTypes);
}

// DeviceTypeLists is indexed by global device index and its lists must already exist. The keys of
// SelectedTypes that the device describes are appended to whatever the list holds; indexes outside
// the manager or the lists give false.
bool TVisualDeviceDataDirector::BuildDeviceTypeList(int index)
{
    if (index < 0 || index >= GlobalDeviceManager.GetCount() ||
        static_cast<std::size_t>(index) >= DeviceTypeLists.Count())
        return false;
    zvkTDevice *device = GlobalDeviceManager.GetDevice(index);
    if (!device || !device->GetApplicationLayer())
        return false;
    std::vector<std::uint64_t> &list = DeviceTypeLists.At(static_cast<std::size_t>(index))->Types;
    for (std::uint64_t key : SelectedTypes)
        if (device->HasDataType(TypeIdOfKey(key), SubIdOfKey(key)))
            list.push_back(key);
    return true;
}

void TVisualDeviceDataDirector::BuildDeviceTypeLists()
{
    for (const zvTTreeDeviceInfo &entry : SelectedDevices)
        BuildDeviceTypeList(entry.DeviceIndex);
}

zvkTDevice *TVisualDeviceDataDirector::SnapshotDevice(const zvkTDeviceManager &snapshot, int index)
{
    zvkTDevice *device = snapshot.DeviceAt(index);
    return device && device->GetApplicationLayer() ? device : nullptr;
}

// Returns true when there is no grid or no rows, and false when a formatting call throws, keeping
// the cells written so far. Column i + 1 is SelectedDevices[i] and row j + 1 is SelectedTypes[j];
// the sporadic grid is filled after the data grid in the same call.
bool TVisualDeviceDataDirector::FillDataGridValues()
{
    if (!DataGrid || DataGrid->RowCount() == 0)
        return true;
    try {
        for (std::size_t i = 0; i < SelectedDevices.size(); ++i) {
            // A device whose read failed keeps no value in its cells: what
            // its copy holds came from no answer of this read.
            zvkTDevice *device = ReadFailed(SelectedDevices[i].DeviceIndex)
                                     ? nullptr
                                     : SnapshotDevice(ReadSnapshot, SelectedDevices[i].DeviceIndex);
            for (std::size_t j = 0; j < SelectedTypes.size(); ++j) {
                const std::int32_t typeId = TypeIdOfKey(SelectedTypes[j]);
                const std::int32_t subId = SubIdOfKey(SelectedTypes[j]);
                std::string text = kNotAvailableText;
                if (device && device->HasDataType(typeId, subId))
                    device->FormatValueAsText(typeId, subId, text);
                DataGrid->SetCell(static_cast<int>(i) + 1, static_cast<int>(j) + 1, text);
            }
        }
        FillSporadicGridValues();
    } catch (...) {
        return false;
    }
    return true;
}

// ShownSporadicTypes is rebuilt on every call. It holds the selected sporadic types or, with none
// selected, the requested types of every device in SporadicSnapshot gathered by GetRequestedTypes.
// Only in the second case are the row labels rebuilt from it.
void TVisualDeviceDataDirector::FillSporadicGridValues()
{
    if (!SporadicGrid)
        return;
    try {
        ShownSporadicTypes.clear();
        if (!SelectedSporadicTypes.empty()) {
            ShownSporadicTypes = SelectedSporadicTypes;
        } else {
            for (int index = 0, count = SporadicSnapshot.GetCount(); index < count; ++index)
                if (zvkTDevice *device = SnapshotDevice(SporadicSnapshot, index))
                    device->GetApplicationLayer()->GetRequestedTypes(ShownSporadicTypes);
        }
        ClearSporadicTypeLists();
        AddAllSporadicTypesToDevices();
        BuildAllSporadicRows();
        if (SporadicGrid->RowCount() == 0)
            return;
        for (std::size_t i = 0; i < SelectedDevices.size(); ++i) {
            // A device whose poll failed may have lost events its reply
            // carried: what its copy holds is no longer the device's state.
            const int index = SelectedDevices[i].DeviceIndex;
            const bool pollFailed = SporadicPollFailed(index);
            zvkTDevice *device = pollFailed ? nullptr : SnapshotDevice(SporadicSnapshot, index);
            for (std::size_t k = 0; k < ShownSporadicTypes.size(); ++k) {
                // A failed poll shows kNotAvailableText. Otherwise the text starts empty and
                // FormatValueAsText is called without a HasDataType check, and a throw ends the
                // fill.
                std::string text = pollFailed ? kNotAvailableText : "";
                if (device)
                    device->FormatValueAsText(TypeIdOfKey(ShownSporadicTypes[k]), SubIdOfKey(ShownSporadicTypes[k]),
                                              text);
                SporadicGrid->SetCell(static_cast<int>(i) + 1, static_cast<int>(k) + 1, text);
            }
        }
    } catch (...) {
        // The fill ends where it failed; the cells keep what they got.
    }
}

// Makes one empty list per device of the global manager, so the lists line up with global device
// indexes.
void TVisualDeviceDataDirector::ClearSporadicTypeLists()
{
    DeviceSporadicTypeLists.Clear();
    for (int index = 0, count = GlobalDeviceManager.GetCount(); index < count; ++index)
        DeviceSporadicTypeLists.AddNew();
}

// Appends to the list; FillSporadicGridValues empties all lists through ClearSporadicTypeLists
// right before.
bool TVisualDeviceDataDirector::AddAllSporadicTypesToDevice(int index)
{
    if (index < 0 || index >= GlobalDeviceManager.GetCount() ||
        static_cast<std::size_t>(index) >= DeviceSporadicTypeLists.Count())
        return false;
    std::vector<std::uint64_t> &list = DeviceSporadicTypeLists.At(static_cast<std::size_t>(index))->Types;
    list.insert(list.end(), ShownSporadicTypes.begin(), ShownSporadicTypes.end());
    return true;
}

// With sporadic types selected, the per-device lists stay empty.
void TVisualDeviceDataDirector::AddAllSporadicTypesToDevices()
{
    if (!SelectedSporadicTypes.empty())
        return;
    for (const zvTTreeDeviceInfo &entry : SelectedDevices)
        AddAllSporadicTypesToDevice(entry.DeviceIndex);
}

void TVisualDeviceDataDirector::ClearDataColumnCells(int column)
{
    if (!DataGrid)
        return;
    // Row 0, the device heading, is kept.
    for (int row = 1; row < DataGrid->RowCount(); ++row)
        DataGrid->SetCell(column, row, "");
}

void TVisualDeviceDataDirector::ClearSporadicColumnCells(int column)
{
    if (!SporadicGrid)
        return;
    for (int row = 1; row < SporadicGrid->RowCount(); ++row)
        SporadicGrid->SetCell(column, row, "");
}
