// The protocol-independent application layer: ownership of the protocol and
// the description table, line parameters, the busy event, the request list
// and the type lists.

#include "devices/core/application_layer.h"

#include "common/baud_rates.h"
#include "description/description_table.h"
#include "description/device_type_core.h"

#include <exception>
#include <utility>

namespace {

// Data structs the data window does not list.
constexpr std::int32_t kHiddenDataStruct = -256;

// The numbers of the table's structs with the marker; false without a table
// or when the table cannot list them.
bool StructNumbers(const zvkTDescriptionTable *table, std::int32_t marker, std::vector<TDescriptionPair> &numbers)
{
    return table != nullptr && table->GetStructNumbers(marker, numbers);
}

} // namespace

zvkTApplicationLayer::zvkTApplicationLayer() : identifier_(platform::Identifier::New()) {}

zvkTApplicationLayer::~zvkTApplicationLayer() = default;

void zvkTApplicationLayer::GetClassName(std::string &name) const
{
    name = ApplicationLayerClassName(GetKind());
}

// ---- Description table ----

zvkTDescriptionTable *zvkTApplicationLayer::GetOwnDescriptionTable() const
{
    return ownTable_.get();
}

bool zvkTApplicationLayer::CreateDeviceTypeCore()
{
    if (GetFamilyCode() != FAMILY_CODE_RV7702)
        return true;
    typeCore_.reset();
    if (!ownTable_)
        return false;
    try {
        if (!CreateGlobalTypeCatalogue())
            return false;
        auto core = std::make_unique<zvkTDeviceTypeCore>();
        // A description naming a type the catalogue lacks throws here: the
        // layer then stays without a core rather than with half of one.
        if (!core->SetGlobalCore(GlobalTypeCatalogue()) || !core->AssignDeviceDescription(*ownTable_))
            return false;
        typeCore_ = std::move(core);
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

bool zvkTApplicationLayer::HasDeviceTypeCore() const
{
    return typeCore_ != nullptr;
}

zvkTDeviceTypeCore *zvkTApplicationLayer::GetDeviceTypeCore() const
{
    return typeCore_.get();
}

zvkTDescriptionTable *zvkTApplicationLayer::GetDescriptionTable() const
{
    if (typeCore_)
        return &typeCore_->GetDescriptionTable();
    return ownTable_.get();
}

void zvkTApplicationLayer::AddStructMarkers()
{
    zvkTDescriptionTable *table = GetDescriptionTable();
    if (table == nullptr)
        return;
    table->AddMarker(STRUCT_MARKER_DATA, 0);
    table->AddMarker(STRUCT_MARKER_JOURNAL, 0);
}

bool zvkTApplicationLayer::CopyDescriptionTable(const zvkTDescriptionTable *other)
{
    const bool hadCore = HasDeviceTypeCore();
    DeleteDescriptionTable();
    ownTable_ = std::make_unique<zvkTDescriptionTable>();
    ownTable_->Assign(other);
    // The copy's sizes come from the catalogue, as the source's did.
    return !hadCore || CreateDeviceTypeCore();
}

// The replaced table is freed here: a table is owned by exactly one layer.
// The core is a copy of the old table and would outlive what it describes.
void zvkTApplicationLayer::DeleteDescriptionTable()
{
    typeCore_.reset();
    ownTable_.reset();
}

// ---- Model name ----

void zvkTApplicationLayer::GetModelName(std::string &name) const
{
    switch (deviceCode_) {
    case 0: name = "Датчик"; break;
    case 4:
    case 6: name = "RV7702-A"; break;
    case 5: name = "RV7702-AM"; break;
    case 18: name = "RV7702-C"; break;
    case 23: name = "RV7702-B"; break;
    case 33: name = "TP90"; break;
    case 4105: name = "KX4105"; break;
    case 4107: name = "KX4107"; break;
    case 4109: name = "KX4109"; break;
    case 4123: name = "KX4123"; break;
    case 4136: name = "KX4136"; break;
    default: name = "Неизвестный Датчик"; break;
    }
}

// ---- Line parameters and protocol ----

bool zvkTApplicationLayer::SetAddress(std::uint64_t address)
{
    address_ = address;
    if (protocol_)
        protocol_->SetAddress(address);
    return true;
}

void zvkTApplicationLayer::SetParityMode(std::int32_t mode)
{
    parityMode_ = mode;
    if (protocol_)
        protocol_->SetParityMode(mode);
}

void zvkTApplicationLayer::SetBaudRate(std::int32_t baud)
{
    baudRate_ = baud;
    // No speed at all (0 for a device without one, as over TCP/IP; -1 for
    // "every speed" of a broadcast walk) is no bad speed code: the protocol
    // keeps its own and the line counts no error.
    // Every speed a device can be given comes from the speed table the
    // protocol checks against; one it refused would be on its record.
    if (protocol_ && baud > 0)
        protocol_->SetBaudRate(baud);
}

void zvkTApplicationLayer::GetIPAddressText(std::string &text) const
{
    text.clear();
    if (protocol_)
        protocol_->GetAddressText(text);
}

void zvkTApplicationLayer::SetIPAddressText(const std::string &text)
{
    if (protocol_)
        protocol_->SetAddressText(text);
}

std::uint32_t zvkTApplicationLayer::GetInterFramePause() const
{
    return protocol_ ? protocol_->InterFramePause() : 0;
}

zvkTProtocol *zvkTApplicationLayer::GetProtocol() const
{
    return protocol_.get();
}

void zvkTApplicationLayer::AttachProtocol(zvkTProtocol *protocol)
{
    if (protocol == nullptr || protocol == protocol_.get())
        return;
    protocol_.reset(protocol);
}

void zvkTApplicationLayer::RequestStop()
{
    if (protocol_)
        protocol_->HoldStop();
}

bool zvkTApplicationLayer::ClearStop()
{
    if (!protocol_)
        return false;
    protocol_->ReleaseStop();
    return true;
}

bool zvkTApplicationLayer::LockPort(std::uint32_t attempts)
{
    return protocol_ && protocol_->OpenAndKeep(attempts);
}

bool zvkTApplicationLayer::UnlockPort()
{
    return protocol_ && protocol_->CloseKept();
}

// ---- Busy event ----

bool zvkTApplicationLayer::Acquire(std::uint32_t ms)
{
    return busy_.Wait(ms);
}

bool zvkTApplicationLayer::Release()
{
    busy_.Set();
    return true;
}

// ---- Request list ----

bool zvkTApplicationLayer::HasStruct(std::int32_t structNumber) const
{
    const zvkTDescriptionTable *table = GetDescriptionTable();
    return table != nullptr && table->HasStruct(structNumber, STRUCT_MARKER_DATA, 0);
}

bool zvkTApplicationLayer::HasDataType(std::int32_t typeId, std::int32_t subId) const
{
    const zvkTDescriptionTable *table = GetDescriptionTable();
    return table != nullptr && table->HasTypeInMarker(typeId, subId, STRUCT_MARKER_DATA);
}

bool zvkTApplicationLayer::AddRawByte(std::uint8_t byte)
{
    requestKinds_.push_back(REQUEST_KIND_RAW_BYTE);
    requestKeys_.push_back(byte);
    return true;
}

bool zvkTApplicationLayer::AddStruct(std::int32_t structNumber)
{
    if (!HasStruct(structNumber))
        return false;
    requestKinds_.push_back(REQUEST_KIND_STRUCT);
    requestKeys_.push_back(static_cast<std::uint64_t>(static_cast<std::int64_t>(structNumber)));
    return true;
}

bool zvkTApplicationLayer::AddDataType(std::int32_t typeId, std::int32_t subId)
{
    if (!HasDataType(typeId, subId))
        return false;
    requestKinds_.push_back(REQUEST_KIND_DATA_TYPE);
    requestKeys_.push_back(static_cast<std::uint32_t>(typeId) |
                           (std::uint64_t{static_cast<std::uint32_t>(subId)} << 32));
    return true;
}

std::size_t zvkTApplicationLayer::GetRequestedTypes(std::vector<std::uint64_t> &keys) const
{
    keys.insert(keys.end(), requestKeys_.begin(), requestKeys_.end());
    return requestKeys_.size();
}

bool zvkTApplicationLayer::ClearRequests()
{
    requestKinds_.clear();
    requestKeys_.clear();
    if (protocol_)
        protocol_->ClearBuffers();
    return true;
}

bool zvkTApplicationLayer::ExecuteRequests()
{
    if (!BuildDataRequest())
        return false;
    const bool result = RunDataRequest();
    ClearRequests();
    return result;
}

// ---- Type lists ----

bool zvkTApplicationLayer::CollectDataTypes(std::vector<TDescriptionPair> &types, bool withHiddenStruct) const
{
    zvkTDescriptionTable *table = GetDescriptionTable();
    std::vector<TDescriptionPair> numbers;
    if (!StructNumbers(table, STRUCT_MARKER_DATA, numbers))
        return false;
    // The walk moves the table's struct cursor; the cursor is not part of
    // what the layer's readers see between two operations.
    for (const TDescriptionPair &number : numbers)
        if (withHiddenStruct || number.TypeId != kHiddenDataStruct)
            table->GetStructTypes(types, number.TypeId, STRUCT_MARKER_DATA, 0);
    return true;
}

bool zvkTApplicationLayer::GetDataTypeList(std::vector<TDescriptionPair> &types) const
{
    return CollectDataTypes(types, false);
}

bool zvkTApplicationLayer::GetAllDataTypeList(std::vector<TDescriptionPair> &types) const
{
    return CollectDataTypes(types, true);
}

bool zvkTApplicationLayer::GetStructList(std::vector<std::int32_t> &structs) const
{
    std::vector<TDescriptionPair> numbers;
    if (!StructNumbers(GetDescriptionTable(), STRUCT_MARKER_DATA, numbers))
        return false;
    for (const TDescriptionPair &number : numbers)
        structs.push_back(number.TypeId);
    return true;
}

// ---- Journals ----

bool zvkTApplicationLayer::HasJournal(std::uint64_t kind) const
{
    if (IsProfilesJournal(kind))
        return false;
    const zvkTDescriptionTable *table = GetDescriptionTable();
    return table != nullptr &&
           table->HasStruct(static_cast<std::int32_t>(kind), STRUCT_MARKER_JOURNAL, 0);
}

void zvkTApplicationLayer::GetJournalKinds(std::vector<std::uint64_t> &kinds) const
{
    std::vector<TDescriptionPair> numbers;
    StructNumbers(GetDescriptionTable(), STRUCT_MARKER_JOURNAL, numbers);
    for (const TDescriptionPair &number : numbers)
        kinds.push_back(static_cast<std::uint64_t>(static_cast<std::int64_t>(number.TypeId)));
}

// ---- Frame times ----

double zvkTApplicationLayer::GetFrameTime(bool /*timeWrite*/) const
{
    return CharTimeMs(baudRate_);
}
