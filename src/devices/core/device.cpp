// The device object: identity, names, line parameters, copies, and the
// operations it passes on to its application layer.

#include "devices/core/device.h"

#include "description/description_table.h"
#include "transport/com_connection.h"
#include "transport/connection.h"
#include "transport/pipe_connection.h"
#include "transport/tcpip_connection.h"

#include <typeinfo>

namespace {

// The number of bytes of the first count characters of a UTF-8 text.
std::size_t Utf8PrefixBytes(const std::string &text, std::size_t count)
{
    // Counts characters by their lead bytes, skipping UTF-8 continuation bytes (10xxxxxx), and
    // stops at the lead byte of character count+1, so the result spans exactly count characters.
    // For "héllo" and count 2: 'h' makes 1, the 0xC3 of 'é' makes 2, 0xA9 is skipped, and 'l'
    // breaks the loop at byte 3. A shorter text gives its full size.
    std::size_t bytes = 0;
    std::size_t characters = 0;
    while (bytes < text.size()) {
        if ((static_cast<unsigned char>(text[bytes]) & 0xC0) != 0x80) {
            if (characters == count)
                break;
            ++characters;
        }
        ++bytes;
    }
    return bytes;
}

std::uint64_t PortNumberOf(const zvkTConnection *connection)
{
    // A missing connection counts as port 0, so two unconnected devices match on this field in
    // IsSameDevice.
    return connection ? connection->GetPortNumber() : 0;
}

} // namespace

ConnectionKind ConnectionKindOf(const zvkTConnection *connection)
{
    if (connection == nullptr)
        return ConnectionKind::None;
    // The exact class counts: a class derived from one of these is another kind.
    const std::type_info &type = typeid(*connection);
    if (type == typeid(zvkTTCPIPConnection))
        return ConnectionKind::TcpIp;
    if (type == typeid(zvkTCOMConnection))
        return ConnectionKind::Com;
    // Without this, the devices on network ports would survive the removal
    // of those ports and keep pointing at deleted connections.
    if (type == typeid(zvkTPipeConnection))
        return ConnectionKind::Pipe;
    return ConnectionKind::None;
}

// Every construction draws a fresh identifier; Clone overwrites it with the source's.
zvkTDevice::zvkTDevice() : guid_(platform::Identifier::New()) {}

zvkTDevice::~zvkTDevice() = default;

// ---- Copies ----

std::unique_ptr<zvkTDevice> zvkTDevice::CreateCopy() const
{
    // Allocation, layer building and description loading may throw; all of it is turned into a
    // null result.
    try {
        auto copy = std::make_unique<zvkTDevice>();
        copy->deviceCode_ = deviceCode_;
        copy->version_ = version_;
        copy->protocolKinds_ = protocolKinds_;
        // The copy has no layer yet, so these setters only store their values (SetAddress returns
        // false here). The address reaches the layer later through InitApplicationLayer.
        copy->SetBaudRate(speed_);
        copy->SetParityMode(parityMode_);
        copy->SetAddress(address_);
        copy->ipAddressText_ = ipAddressText_;
        // The source's connection is null when it has no layer or protocol, and then no copy is
        // built.
        if (!copy->CreateApplicationLayer(GetConnection(), protocolKind_))
            return nullptr;
        // This also renames the copy after its model, which Clone then overrides with the source's
        // name.
        if (!copy->InitApplicationLayer())
            return nullptr;
        return copy;
    } catch (...) {
        return nullptr;
    }
}

std::unique_ptr<zvkTDevice> zvkTDevice::Clone() const
{
    std::unique_ptr<zvkTDevice> copy = CreateCopy();
    if (!copy)
        return nullptr;
    // Name and identifier are taken over, so the clone stands for the same device rather than a
    // new one.
    copy->name_ = name_;
    copy->guid_ = guid_;
    try {
        // The copy's layer exists at this point because CreateCopy succeeded. The table is copied
        // only when the source has its own.
        if (const zvkTDescriptionTable *table = GetOwnDescriptionTable())
            copy->applicationLayer_->CopyDescriptionTable(table);
    } catch (...) {
        return nullptr;
    }
    return copy;
}

// ---- Identity and names ----

void zvkTDevice::ResetIdentification()
{
    deviceCode_ = 0;
    version_ = 0;
}

void zvkTDevice::SetName(const std::string &name)
{
    // Cutting by characters rather than bytes keeps a multibyte character from being split at the
    // limit.
    name_ = name.substr(0, Utf8PrefixBytes(name, kMaxNameLength));
}

void zvkTDevice::GetModelName(std::string &name) const
{
    name.clear();
    if (applicationLayer_)
        applicationLayer_->GetModelName(name);
}

void zvkTDevice::SetNameFromModel()
{
    std::string name;
    GetModelName(name);
    SetName(name);
}

void zvkTDevice::GetDisplayName(std::string &name) const
{
    // For name "Meter" at address 5 on a serial port this gives "Meter_5". A TCP/IP device shows
    // its IP text instead, even when that text is empty.
    name = name_ + "_" + (IsTCPIP() ? ipAddressText_ : std::to_string(address_));
}

bool zvkTDevice::IsSameDevice(const zvkTDevice &other) const
{
    std::string ownPort;
    std::string otherPort;
    GetConnectionName(ownPort);
    other.GetConnectionName(otherPort);
    // Both the port's display name and its number must agree, and the IP text is compared only for
    // TCP/IP devices.
    return ownPort == otherPort && deviceCode_ == other.deviceCode_ && version_ == other.version_ &&
           protocolKind_ == other.protocolKind_ && address_ == other.address_ &&
           PortNumberOf(GetConnection()) == PortNumberOf(other.GetConnection()) &&
           GetBaudRate() == other.GetBaudRate() && (!IsTCPIP() || ipAddressText_ == other.ipAddressText_);
}

bool zvkTDevice::CheckIdentity(std::uint32_t count, std::uint32_t /*unused*/)
{
    if (!applicationLayer_)
        return false;
    IdentitySpec spec;
    // A count of 0 still makes one read. Any failed read ends with false, and only the spec of the
    // last read is compared.
    for (std::uint32_t i = 0; i < (count == 0 ? 1u : count); ++i)
        if (!applicationLayer_->ReadDeviceSpecification(&spec))
            return false;
    // The stored 32-bit code is widened to match the 64-bit code in the read spec.
    return spec.DeviceCode == std::uint64_t{deviceCode_} && spec.Version == version_;
}

// ---- Line parameters ----

bool zvkTDevice::SetAddress(std::uint64_t address)
{
    // The value is stored before the layer check, so a device without a layer keeps it and
    // InitApplicationLayer sends it on later.
    address_ = address;
    if (!applicationLayer_)
        return false;
    applicationLayer_->SetAddress(address);
    return true;
}

bool zvkTDevice::SetBaudRate(std::uint64_t speed)
{
    // The speed keeps only its low 32 bits and reaches the layer as a signed 32-bit value.
    speed_ = static_cast<std::uint32_t>(speed);
    if (applicationLayer_)
        applicationLayer_->SetBaudRate(static_cast<std::int32_t>(speed_));
    return true;
}

bool zvkTDevice::SetParityMode(std::uint64_t mode)
{
    parityMode_ = static_cast<std::uint32_t>(mode);
    if (applicationLayer_)
        applicationLayer_->SetParityMode(static_cast<std::int32_t>(parityMode_));
    return true;
}

bool zvkTDevice::SetIPAddressText(const std::string &text)
{
    ipAddressText_ = text;
    return true;
}

bool zvkTDevice::GetIPAddressText(std::string &text) const
{
    text = ipAddressText_;
    return true;
}

void zvkTDevice::ResetProtocolList()
{
    // The list is left with a single FT3 entry.
    protocolKinds_.assign(1, PROTOCOL_KIND_FT3);
}

void zvkTDevice::SetProtocolList(const std::vector<std::uint32_t> &kinds)
{
    protocolKinds_ = kinds;
}

// ---- Layer, protocol and connection ----

bool zvkTDevice::SetApplicationLayer(std::unique_ptr<zvkTApplicationLayer> layer)
{
    // Any previous layer is destroyed here, together with what it owns.
    applicationLayer_ = std::move(layer);
    return true;
}

bool zvkTDevice::InitApplicationLayer()
{
    // There is no null check: a layer must already exist, as CreateCopy ensures by calling
    // CreateApplicationLayer first.
    applicationLayer_->SetDeviceCode(static_cast<std::int32_t>(deviceCode_));
    applicationLayer_->SetFirmwareVersion(static_cast<std::int32_t>(version_));
    // SetAddress is used so that the stored address and the layer's agree.
    SetAddress(address_);
    applicationLayer_->SetIPAddressText(ipAddressText_);
    SetNameFromModel();
    return LoadDescription();
}

bool zvkTDevice::LoadDescription()
{
    // The device-type core is built only when the description loaded.
    return applicationLayer_->LoadDescription() && applicationLayer_->CreateDeviceTypeCore();
}

zvkTProtocol *zvkTDevice::GetProtocol() const
{
    return applicationLayer_ ? applicationLayer_->GetProtocol() : nullptr;
}

zvkTConnection *zvkTDevice::GetConnection() const
{
    const zvkTProtocol *protocol = GetProtocol();
    return protocol ? protocol->GetConnection() : nullptr;
}

zvkTDescriptionTable *zvkTDevice::GetOwnDescriptionTable() const
{
    return applicationLayer_ ? applicationLayer_->GetOwnDescriptionTable() : nullptr;
}

void zvkTDevice::GetConnectionName(std::string &name) const
{
    name.clear();
    if (const zvkTConnection *connection = GetConnection())
        connection->GetDisplayName(name);
}

ConnectionKind zvkTDevice::GetConnectionKind() const
{
    return ConnectionKindOf(GetConnection());
}

bool zvkTDevice::IsTCPIP() const
{
    return GetConnectionKind() == ConnectionKind::TcpIp;
}

std::int64_t zvkTDevice::GetReplyAddress() const
{
    const zvkTProtocol *protocol = GetProtocol();
    // A protocol without a connection also yields -1, so callers can tell that no reply can have
    // arrived.
    if (protocol == nullptr || protocol->GetConnection() == nullptr)
        return -1;
    return static_cast<std::int64_t>(protocol->GetReplyAddress());
}

// ---- Type lists ----

// A layer that stays busy is not entered: giving back an event that another
// thread holds would let a third one in beside it.
template <class Operation>
bool zvkTDevice::WhileClaimed(Operation operation)
{
    // Returns false without running the operation when there is no layer or the event stays busy
    // for kBusyWaitMs.
    if (!applicationLayer_ || !applicationLayer_->Acquire(kBusyWaitMs))
        return false;
    // The guard is built only after a successful Acquire. Release then runs on every exit from the
    // operation, including an exception.
    struct ReleaseOnExit
    {
        zvkTApplicationLayer *layer;
        ~ReleaseOnExit() { layer->Release(); }
    } release{applicationLayer_.get()};
    return operation(*applicationLayer_);
}

bool zvkTDevice::GetDataTypeList(std::vector<TDescriptionPair> &types)
{
    return WhileClaimed([&](zvkTApplicationLayer &layer) { return layer.GetDataTypeList(types); });
}

bool zvkTDevice::GetAllDataTypeList(std::vector<TDescriptionPair> &types)
{
    return WhileClaimed([&](zvkTApplicationLayer &layer) { return layer.GetAllDataTypeList(types); });
}

// ---- Forwarders ----

bool zvkTDevice::HasDataType(std::int32_t typeId, std::int32_t subId) const
{
    // This and the forwarders below, except FormatValueAsText, dereference the layer unchecked:
    // the device must have one.
    return applicationLayer_->HasDataType(typeId, subId);
}

std::uint32_t zvkTDevice::GetInterFramePause() const
{
    return applicationLayer_->GetInterFramePause();
}

bool zvkTDevice::ReadSporadicData()
{
    return applicationLayer_->ReadSporadicData();
}

bool zvkTDevice::ExecuteRequests()
{
    return applicationLayer_->ExecuteRequests();
}

bool zvkTDevice::Acquire()
{
    return applicationLayer_->Acquire(kBusyWaitMs);
}

bool zvkTDevice::Release()
{
    return applicationLayer_->Release();
}

bool zvkTDevice::AddRawByte(std::uint8_t byte)
{
    return applicationLayer_->AddRawByte(byte);
}

bool zvkTDevice::AddStruct(std::int32_t structNumber)
{
    return applicationLayer_->AddStruct(structNumber);
}

bool zvkTDevice::AddDataType(std::int32_t typeId, std::int32_t subId)
{
    return applicationLayer_->AddDataType(typeId, subId);
}

bool zvkTDevice::FormatValueAsText(std::int32_t typeId, std::int32_t subId, std::string &text)
{
    return applicationLayer_ && applicationLayer_->FormatValueAsText(typeId, subId, text);
}

bool zvkTDevice::ClearRequests()
{
    return applicationLayer_->ClearRequests();
}

void zvkTDevice::RequestStop()
{
    // The stop stays in force until ClearStop is called.
    applicationLayer_->RequestStop();
}

bool zvkTDevice::ClearStop()
{
    return applicationLayer_->ClearStop();
}
