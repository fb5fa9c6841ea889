// The IEC 60870-5-101 layer family: its maps, its protocol hook-up,
// identification by the group-16 interrogation, the model descriptions and
// the operations the link cannot carry.

#include "devices/iec101/iec101_application_layer.h"

#include "common/error_ids.h"
#include "description/description_table.h"
#include "description/header_tables.h"
#include "description/iec_address_maps.h"
#include "devices/descriptions/model_descriptions.h"
#include "transport/iec101_protocol.h"

#include <algorithm>

// ---- ASDU rules ----

bool TIec101LayerAsduRules::Layout(std::int32_t type, iec101::ObjectLayout &layout) const
{
    TASDUObjectDescriptor descriptor;
    if (!descriptor.Lookup(type))
        return false;
    layout.ValueSize = descriptor.ValueSize;
    layout.QualifierSize = descriptor.QualifierSize;
    layout.TimeSize = descriptor.TimeSize;
    return true;
}

void TIec101LayerAsduRules::FirstAsduValues(const std::vector<std::uint8_t> &asdus,
                                            std::vector<std::uint8_t> &out) const
{
    TASDU container;
    container.Assign(asdus);
    if (container.SelectASDU(0))
        container.GetAllValues(out);
}

// ---- Construction and protocol ----

zvkTProtocol101ApplicationLayer::zvkTProtocol101ApplicationLayer()
{
    fcbState_ = 0;
    BuildIoaMaps();
}

zvkTProtocol101ApplicationLayer::~zvkTProtocol101ApplicationLayer()
{
    // The protocol keeps pointers to the rules and the FCB state, which die
    // with this object before the base class frees the protocol.
    if (zvkTProtocol101 *link = Link()) {
        link->SetAsduRules(nullptr);
        link->SetFcbState(nullptr);
    }
}

void zvkTProtocol101ApplicationLayer::AttachProtocol(zvkTProtocol *protocol)
{
    zvkTModbusApplicationLayer::AttachProtocol(protocol);
    if (zvkTProtocol101 *link = Link()) {
        link->SetAsduRules(&asduRules_);
        link->SetFcbState(&fcbState_);
    }
}

zvkTProtocol101 *zvkTProtocol101ApplicationLayer::Link() const
{
    return dynamic_cast<zvkTProtocol101 *>(GetProtocol());
}

bool zvkTProtocol101ApplicationLayer::HoldPort(TExceptionSafeUnlock &unlock)
{
    // Taking the lock again would wait for ourselves and then drop the
    // caller's lock.
    if (GetProtocol() != nullptr && GetProtocol()->IsPortLocked())
        return true;
    // The lock's usual 50 attempts of 50 ms.
    if (!LockPort(50))
        return false;
    unlock.Set([this] { UnlockPort(); });
    return true;
}

// ---- Maps ----

void zvkTProtocol101ApplicationLayer::BuildIoaMaps()
{
    dataMap_.Clear();
    sporadicApertureMap_.Clear();
    periodicApertureMap_.Clear();
    FillIecAddressMaps(dataMap_, sporadicApertureMap_, periodicApertureMap_);
}

zvkTRealTypesTable *zvkTProtocol101ApplicationLayer::GetIoaMap(int map)
{
    switch (map) {
    case kIec101DataMap: return &dataMap_;
    case kIec101SporadicApertureMap: return &sporadicApertureMap_;
    case kIec101PeriodicApertureMap: return &periodicApertureMap_;
    default: return nullptr;
    }
}

std::int64_t zvkTProtocol101ApplicationLayer::GetIoaOfType(std::int32_t typeId, int map)
{
    const zvkTRealTypesTable *table = GetIoaMap(map);
    const zvkTRealTypes *entry = table ? table->FindPendingByTypeId(typeId, 0) : nullptr;
    return entry ? static_cast<std::int64_t>(entry->Address) : -1;
}

std::int64_t zvkTProtocol101ApplicationLayer::GetTypeOfIoa(std::uint64_t address, int map)
{
    const zvkTRealTypesTable *table = GetIoaMap(map);
    if (table == nullptr || address > 0xFFFFFFFFu)
        return -1;
    const zvkTRealTypes *entry = table->FindByAddress(static_cast<std::uint32_t>(address), 0);
    return entry ? entry->TypeId : -1;
}

std::int64_t zvkTProtocol101ApplicationLayer::GetEnabledIoaOfType(std::int32_t typeId, int map)
{
    const zvkTRealTypesTable *table = GetIoaMap(map);
    const zvkTRealTypes *entry = table ? table->FindPendingByTypeId(typeId, 0) : nullptr;
    return entry && entry->Flag != 0 ? static_cast<std::int64_t>(entry->Address) : -1;
}

bool zvkTProtocol101ApplicationLayer::HasAperture(std::int32_t typeId)
{
    const zvkTRealTypes *entry = sporadicApertureMap_.FindPendingByTypeId(typeId, 0);
    return entry != nullptr && entry->Flag != 1;
}

int zvkTProtocol101ApplicationLayer::GetApertureTypeList(std::vector<std::int32_t> &types)
{
    std::vector<TDescriptionPair> all;
    GetAllDataTypeList(all);
    for (const TDescriptionPair &pair : all)
        if (pair.SubId == 0 && HasAperture(pair.TypeId))
            types.push_back(pair.TypeId);
    return static_cast<int>(types.size());
}

std::optional<std::int32_t> zvkTProtocol101ApplicationLayer::GetTypeOfDataIoa(std::uint16_t address) const
{
    const zvkTRealTypes *entry = dataMap_.FindByAddress(address, 0);
    if (entry == nullptr)
        return std::nullopt;
    return entry->TypeId;
}

// ---- Identification ----

bool zvkTProtocol101ApplicationLayer::ReadIdentificationObject(TIec101IdentificationBlock &block)
{
    if (!PrepareObjectRequest(kIec101AsduInterrogation, kNoObjectAddress,
                              {static_cast<std::uint8_t>(20 + kIec101IdentificationGroup)}))
        return false;
    zvkTProtocol101 *link = Link();
    // The identification is asked by the search at every address of its
    // range (mostly silent ones, and again at every speed and parity mode),
    // by the device information and by the reading of the device's code and
    // version. Like every exchange it marks a station that may hold
    // its answer, to be read off before the next exchange there, except
    // where it heard nothing at an address that never answered on this
    // line: a search would pay a second wait at every such address the next
    // time it asks there. What a device there may still have queued is an
    // identification answer, which every other exchange passes over (it
    // names another group than a data interrogation) and which holds what
    // a next identification asks for.
    if (!link->ActivateAndWaitTermination(zvkTProtocol101::SilenceAtNewAddress::LeaveUnmarked))
        return false;
    for (const std::vector<std::uint8_t> &bytes : link->CollectedAsdus()) {
        TASDU asdu;
        asdu.Assign(bytes);
        if (!asdu.SelectASDU(0) || !IsSizable(asdu)) {
            link->SetError(ErrorDataSizeMismatch, 0);
            return false;
        }
    }
    std::vector<std::uint8_t> values;
    link->GetReplyInfo(values);
    if (values.size() < kIec101IdentifyingSize) {
        link->SetError(ErrorReceivedSizeDiffers, 0);
        return false;
    }
    // A field that came only in part would be some bytes of the device's
    // and zeros: it did not come.
    std::size_t taken = std::min(values.size(), block.size());
    taken = kIec101IdentifyingSize + (taken - kIec101IdentifyingSize) / 4 * 4;
    block.fill(0);
    std::copy_n(values.begin(), taken, block.begin());
    return true;
}

bool zvkTProtocol101ApplicationLayer::IsDevicePresent()
{
    TIec101IdentificationBlock block{};
    return ReadIdentificationObject(block);
}

bool zvkTProtocol101ApplicationLayer::ReadDeviceSpecification(IdentitySpec *out)
{
    TIec101IdentificationBlock block{};
    if (!ReadIdentificationObject(block))
        return false;
    if (out) {
        out->DeviceCode = block[4];
        out->Version = block[7];
    }
    return true;
}

namespace {

std::uint64_t Dword(const TIec101IdentificationBlock &block, std::size_t at)
{
    return std::uint64_t{block[at]} | std::uint64_t{block[at + 1]} << 8 | std::uint64_t{block[at + 2]} << 16 |
           std::uint64_t{block[at + 3]} << 24;
}

} // namespace

bool zvkTProtocol101ApplicationLayer::ReadIdentification()
{
    TIec101IdentificationBlock block{};
    if (!ReadIdentificationObject(block)) {
        programChecksum_ = 0;
        metrologyChecksum_ = 0;
        checksumsRead_ = false;
        return false;
    }
    hardwareVersion_ = 0;
    supplyVariant_ = block[5] & 0x0F;
    measuringVariant_ = block[5] >> 4;
    serialNumber_ = Dword(block, 8);
    programChecksum_ = Dword(block, 12);
    metrologyChecksum_ = Dword(block, 16);
    checksumsRead_ = true;
    return true;
}

// ---- Counted from the description ----

std::int32_t zvkTProtocol101ApplicationLayer::GetTUCount()
{
    return CountConsecutiveTypes(5000);
}

std::int32_t zvkTProtocol101ApplicationLayer::GetTSCount()
{
    return CountConsecutiveTypes(5100);
}

// ---- What this link cannot carry ----

bool zvkTProtocol101ApplicationLayer::FixData(std::uint64_t)
{
    return false;
}

bool zvkTProtocol101ApplicationLayer::SetAccessMode(std::uint16_t)
{
    return false;
}

bool zvkTProtocol101ApplicationLayer::DisableSeasons()
{
    return false;
}

bool zvkTProtocol101ApplicationLayer::SynchronizeTime()
{
    return false;
}

// ---- Model descriptions ----

namespace {

bool LoadIecDescription(zvkTApplicationLayer &layer, const TStaticDescription &description)
{
    return layer.CreateDescriptionTable(description.Pairs, description.Count, GlobalTypeDesciptionSizes.data(),
                                        GlobalTypeDesciptionSizes.size());
}

} // namespace

bool zvkTProtocol101ApplicationLayer5::LoadDescription()
{
    return LoadIecDescription(*this, Protocol101Device5Description());
}

zvkTProtocol101ApplicationLayer18::zvkTProtocol101ApplicationLayer18()
    : profileRecordTable_(std::make_unique<zvkTDescriptionTable>())
{
    profileRecordTable_->AddMarker(STRUCT_MARKER_DATA, 0);
    profileRecordTable_->AddMarker(STRUCT_MARKER_JOURNAL, 0);
    profileRecordTable_->AppendDescription(Protocol101Device5Description().AsSpan());
}

zvkTProtocol101ApplicationLayer18::~zvkTProtocol101ApplicationLayer18() = default;

std::int32_t zvkTProtocol101ApplicationLayer18::GetChecksumKind(std::uint64_t kind, std::int32_t occurrence)
{
    if (IsProfilesJournal(kind) && GetJournalDescriptionTable() == nullptr)
        return ChecksumKindIn(profileRecordTable_.get(), kind, occurrence);
    return zvkTProtocol101ApplicationLayer::GetChecksumKind(kind, occurrence);
}

bool zvkTProtocol101ApplicationLayer0x21::LoadDescription()
{
    return LoadIecDescription(*this, Protocol101Device0x21Description());
}

std::unique_ptr<zvkTProtocol101ApplicationLayer> CreateIec101ApplicationLayer(std::uint32_t deviceCode)
{
    switch (deviceCode) {
    case 5: return std::make_unique<zvkTProtocol101ApplicationLayer5>();
    case 18: return std::make_unique<zvkTProtocol101ApplicationLayer18>();
    case 33: return std::make_unique<zvkTProtocol101ApplicationLayer0x21>();
    default: return std::make_unique<zvkTProtocol101ApplicationLayer>();
    }
}
