#pragma once

// The RV7702 type catalogue core: typed entries with sorted indexes over
// them, a second list of entries, the catalogue tree, four address maps and
// the description tables of one device.
//
// Two kinds of core exist. The global core (CreateGlobalTypeCatalogue) holds
// the catalogue rows and tree; it is built once and never changes afterwards,
// since trees and tables everywhere point into it. A device core belongs to
// one application layer: it copies the layer's description, takes copies of
// the global entries of every type the description names and a tree pruned
// to them, and is used on the layer's thread only.
//
// Indexes are sorted copies refreshed by the Sort calls. Of several entries
// with one pair (or one name) a lookup returns the last in catalogue order,
// whether it searches an index or walks the list: the catalogue's two rows
// of id 46 give the row keyed "EaReturn".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "description/description_pair.h"
#include "description/description_table.h"
#include "description/device_type.h"
#include "description/device_type_tree.h"
#include "description/real_types_table.h"

inline constexpr const char *kTypeCoreUnknownTypeMessage = "TypeCore:Неизвестный тип";
inline constexpr const char *kTypeCoreUnknownDeviceTypeMessage = "TypeCore Неизвестный тип";
inline constexpr const char *kTypeCoreTypeNotFoundPrefix = "Не найден тип ";

class zvkTDeviceTypeCore
{
public:
    zvkTDeviceTypeCore();
    virtual ~zvkTDeviceTypeCore();
    zvkTDeviceTypeCore(const zvkTDeviceTypeCore &) = delete;
    zvkTDeviceTypeCore &operator=(const zvkTDeviceTypeCore &) = delete;

    // The catalogue rows, then the id and name indexes; true.
    virtual bool FillTypeCatalogue();
    virtual int Reserved2() { return 0; }
    virtual int Reserved3() { return 0; }
    // BuildTypeListFromDescription, then the id and name indexes.
    virtual bool BuildDeviceTypeList();
    virtual zvkTRealTypesTable &GetRealTypesTable1() { return RealTypes1; }
    virtual zvkTRealTypesTable &GetRealTypesTable2() { return RealTypes2; }
    virtual zvkTRealTypesTable &GetRealTypesTable3() { return RealTypes3; }
    virtual void SetAuxValues(int a, int ignored, int c);
    virtual bool BuildDeviceTypes();
    // FillTypeCatalogue, then BuildCatalogueTree.
    virtual bool InitCatalogue();
    // The catalogue's groups and type nodes.
    virtual bool BuildCatalogueTree();
    // A copy of the global core's tree pruned to this core's types.
    virtual bool BuildDeviceTree();
    virtual bool ReserveCatalogue(std::size_t count);
    virtual bool ReserveDeviceTypes(std::size_t count);
    virtual bool SetGlobalCore(zvkTDeviceTypeCore *core);
    virtual zvkTDeviceTypeCore *GetGlobalCore() const { return GlobalCore; }
    virtual void SetByteOrder(int order) { ByteOrder = order; }
    virtual int GetByteOrder() const { return ByteOrder; }
    virtual void SetUseStoredValues(int flag) { UseStoredValues = flag; }
    virtual int GetUseStoredValues() const { return UseStoredValues; }
    virtual zvkTDescriptionTable &GetDescriptionTable() { return DeviceDescription; }
    virtual zvkTDescriptionTable &GetPlainDescriptionTable() { return PlainDescription; }
    // The caller keeps the position inside the list.
    virtual zvkTDeviceType &GetCatalogueType(std::size_t index);
    virtual bool AddCatalogueType(const zvkTDeviceType &entry);
    // A copy of the global core's entry of the pair; false when it has none.
    virtual bool AddGlobalType(std::int32_t typeId, std::int32_t subId);
    virtual zvkTDeviceType *FindType(std::int32_t typeId, std::int32_t subId);
    virtual zvkTDeviceType *FindTypeByName(std::string_view name);
    virtual zvkTDeviceType *FindTypeById3(std::int32_t typeId, std::int32_t subId);
    virtual zvkTDeviceType *FindTypeById2(std::int32_t typeId, std::int32_t subId);
    virtual bool SortCatalogueById();
    virtual bool SortCatalogueByName();
    virtual bool SortCatalogueById2();
    virtual bool SortCatalogueById3();
    virtual int GetCatalogueCount() const;
    virtual void ClearCatalogue();
    // A valued copy of the global entry appended to the ValueCopies of this
    // core's entry of (type id, sub id); false when either is missing.
    virtual bool SetCatalogueTypeValue(std::int32_t typeId, std::int32_t subId, std::int32_t globalTypeId,
                                       std::int32_t globalSubId, std::span<const std::uint8_t> source,
                                       std::uint64_t bitCount);
    virtual std::string GetTypeValueText(std::int32_t typeId, std::int32_t subId);
    virtual double GetTypeValue(std::int32_t typeId, std::int32_t subId);
    // From the values stored in the entry (useStored != 0) or read from the
    // device description first. Throws kTypeCoreUnknownTypeMessage.
    virtual std::string GetTypeValueTextEx(std::int32_t typeId, std::int32_t subId, int useStored);
    virtual double GetTypeValueEx(std::int32_t typeId, std::int32_t subId, int useStored);
    virtual zvkTDeviceType &GetDeviceType(std::size_t index);
    virtual int GetDeviceTypeCount() const;
    virtual bool AddDeviceType(const zvkTDeviceType &entry);
    virtual bool AddDeviceGlobalType(std::int32_t typeId, std::int32_t subId);
    virtual bool AddDeviceTypeWithValue(std::int32_t typeId, std::int32_t subId, std::span<const std::uint8_t> source,
                                        std::uint64_t bitCount);
    virtual bool ClearDeviceTypes();
    virtual zvkTDeviceType *FindDeviceType(std::int32_t typeId, std::int32_t subId);
    virtual zvkTDeviceType *FindDeviceTypeByName(std::string_view name);
    virtual bool SortDeviceTypesById();
    virtual bool SortDeviceTypesByName();
    // Throws kTypeCoreUnknownDeviceTypeMessage for a position outside the list.
    virtual std::string GetDeviceTypeValueText(std::size_t index);
    // Throws kTypeCoreUnknownTypeMessage for a position outside the list.
    virtual double GetDeviceTypeValue(std::size_t index);
    virtual bool SetDeviceTypeValue(std::size_t index, std::int32_t globalTypeId, std::int32_t globalSubId,
                                    std::span<const std::uint8_t> source, std::uint64_t bitCount);
    virtual bool LoadDeviceDescription(std::span<const TDescriptionPair> pairs);
    // The device description becomes a copy of the table bound to this core,
    // then BuildDeviceTypes. Throws "Не найден тип <id>" for a type the
    // global core lacks.
    virtual bool AssignDeviceDescription(const zvkTDescriptionTable &table);
    virtual bool LoadPlainDescription(std::span<const TDescriptionPair> pairs);
    virtual bool BuildTypeListFromDescription();
    virtual bool FillTypeTreeView(TTypeTreeViewSink &view) const;

    zvkTDeviceTypeTree &GetTree() { return Tree; }
    const zvkTDeviceTypeTree &GetTree() const { return Tree; }
    const std::vector<zvkTDeviceType> &GetCatalogue() const { return Catalogue; }

private:
    zvkTDeviceType *ReadValue(std::int32_t typeId, std::int32_t subId, int useStored);

    std::vector<zvkTDeviceType> Catalogue;
    std::vector<zvkTDeviceType> CatalogueById;
    std::vector<zvkTDeviceType> CatalogueById2;
    std::vector<zvkTDeviceType> CatalogueById3;
    std::vector<zvkTDeviceType> CatalogueByName;
    std::vector<zvkTDeviceType> DeviceTypes;
    std::vector<zvkTDeviceType> DeviceTypesById;
    std::vector<zvkTDeviceType> DeviceTypesByName;
    zvkTRealTypesTable RealTypes1;
    zvkTRealTypesTable RealTypes2;
    zvkTRealTypesTable RealTypes3;
    zvkTRealTypesTable RealTypes4;
    zvkTDescriptionTable DeviceDescription;
    zvkTDescriptionTable PlainDescription;
    zvkTDescriptionTable SpareDescription;
    zvkTDeviceTypeCore *GlobalCore = nullptr;
    int UseStoredValues = 0;
    zvkTDeviceTypeTree Tree;
    int AuxValues[3] = {0, 0, 0};
    int ByteOrder = 0;
};

// Builds the global catalogue core once, from whichever thread asks first;
// later calls wait for that build and give its result. False when the build
// failed (the global core then stays null).
bool CreateGlobalTypeCatalogue();
// The global core; null before CreateGlobalTypeCatalogue or after a failed build.
zvkTDeviceTypeCore *GlobalTypeCatalogue();
