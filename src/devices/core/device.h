#pragma once

// One field device as the program knows it: identity (device code, firmware
// version, identifier), line parameters, name, the protocol kinds it may
// speak, and the application layer through which every exchange runs. The
// device owns its layer; the layer owns the protocol and the description
// table; the connection belongs to the port registries.

#include "devices/core/application_layer.h"
#include "platform/identifier.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class zvkTConnection;
struct TDescriptionPair;

// What a device's connection is.
enum class ConnectionKind : int
{
    None = -1,
    Com = 0,
    TcpIp = 1,
    Pipe = 2,
};

// The kind of a connection object, by its exact class; None for null.
ConnectionKind ConnectionKindOf(const zvkTConnection *connection);

class zvkTDevice
{
public:
    // The address of a device that was never given one.
    static constexpr std::uint64_t kUnsetAddress = 0xFFFFFFFFu;
    // How long the device waits for its layer's busy event.
    static constexpr std::uint32_t kBusyWaitMs = 10000;
    // Name holds at most this many characters.
    static constexpr std::size_t kMaxNameLength = 249;

    zvkTDevice();
    virtual ~zvkTDevice();
    zvkTDevice(const zvkTDevice &) = delete;
    zvkTDevice &operator=(const zvkTDevice &) = delete;

    // A snapshot with the source's name, identifier and description; none
    // when the copy cannot be built.
    virtual std::unique_ptr<zvkTDevice> Clone() const;
    // A copy with a new identifier and the layer of its model; none when it
    // cannot be built. No exception leaves it.
    virtual std::unique_ptr<zvkTDevice> CreateCopy() const;

    // ---- Identity and names ----

    virtual std::uint64_t GetDeviceCode() const { return deviceCode_; }
    virtual std::uint32_t GetVersion() const { return version_; }
    void SetDeviceCode(std::uint32_t code) { deviceCode_ = code; }
    void SetVersion(std::uint32_t version) { version_ = version; }
    virtual const platform::Identifier *GetGUID() const { return &guid_; }
    virtual void ResetIdentification();
    virtual void GetName(std::string &name) const { name = name_; }
    // Keeps at most kMaxNameLength characters.
    virtual void SetName(const std::string &name);
    virtual void GetModelName(std::string &name) const;
    virtual void SetNameFromModel();
    // Name, "_", then the IP address text of a TCP/IP device or the address.
    virtual void GetDisplayName(std::string &name) const;
    virtual bool IsSameDevice(const zvkTDevice &other) const;
    // count reads (0 counts as 1); true when all succeed and the last one
    // names this device's code and version.
    [[nodiscard]] virtual bool CheckIdentity(std::uint32_t count, std::uint32_t unused);

    // ---- Line parameters ----

    // False, the value still stored, without a layer.
    virtual bool SetAddress(std::uint64_t address);
    virtual std::uint64_t GetAddress() const { return address_; }
    virtual bool SetBaudRate(std::uint64_t speed);
    virtual std::uint64_t GetBaudRate() const { return speed_; }
    virtual bool SetParityMode(std::uint64_t mode);
    virtual std::uint64_t GetParityMode() const { return parityMode_; }
    virtual bool SetIPAddressText(const std::string &text);
    virtual bool GetIPAddressText(std::string &text) const;
    virtual void ResetProtocolList();
    virtual void SetProtocolList(const std::vector<std::uint32_t> &kinds);
    const std::vector<std::uint32_t> &GetProtocolList() const { return protocolKinds_; }

    // ---- Layer, protocol and connection ----

    // Deletes the current layer and takes the new one; true.
    virtual bool SetApplicationLayer(std::unique_ptr<zvkTApplicationLayer> layer);
    virtual zvkTApplicationLayer *GetApplicationLayer() const { return applicationLayer_.get(); }
    // Builds the protocol and the layer class of the device's model on the
    // connection (the device's own when null); false, nothing changed,
    // without a connection or for a protocol kind that cannot be built.
    virtual bool CreateApplicationLayer(zvkTConnection *connection, std::int32_t protocolKind);
    // Code, version, address and IP text into the layer, the name from the
    // model, then the description.
    virtual bool InitApplicationLayer();
    virtual bool LoadDescription();
    virtual zvkTProtocol *GetProtocol() const;
    virtual zvkTConnection *GetConnection() const;
    virtual std::int32_t GetProtocolKind() const { return protocolKind_; }
    virtual zvkTDescriptionTable *GetOwnDescriptionTable() const;
    virtual void GetConnectionName(std::string &name) const;
    virtual ConnectionKind GetConnectionKind() const;
    virtual bool IsTCPIP() const;
    virtual bool UsesTCPIPConnection() const { return IsTCPIP(); }
    virtual bool CanSetSpeed() const { return !IsTCPIP(); }
    virtual bool CanSetAddress() const { return !IsTCPIP(); }
    virtual bool CanSetProtocol() const { return !IsTCPIP(); }
    // The address in the last reply; -1 without layer, protocol or connection.
    virtual std::int64_t GetReplyAddress() const;

    // ---- Type lists (under the layer's busy event) ----

    virtual bool GetDataTypeList(std::vector<TDescriptionPair> &types);
    virtual bool GetAllDataTypeList(std::vector<TDescriptionPair> &types);

    // ---- Forwarders to the layer ----

    virtual bool HasDataType(std::int32_t typeId, std::int32_t subId) const;
    virtual std::uint32_t GetInterFramePause() const;
    [[nodiscard]] virtual bool ReadSporadicData();
    [[nodiscard]] virtual bool ExecuteRequests();
    // Claims the layer for up to kBusyWaitMs; false when it stayed busy.
    [[nodiscard]] virtual bool Acquire();
    virtual bool Release();
    virtual bool AddRawByte(std::uint8_t byte);
    virtual bool AddStruct(std::int32_t structNumber);
    virtual bool AddDataType(std::int32_t typeId, std::int32_t subId);
    // False, text untouched, without a layer.
    virtual bool FormatValueAsText(std::int32_t typeId, std::int32_t subId, std::string &text);
    virtual bool ClearRequests();
    // The layer's stop: it holds until ClearStop (see zvkTApplicationLayer).
    virtual void RequestStop();
    virtual bool ClearStop();

    // ---- Journals: forwarders to the layer (device_journals.cpp) ----
    // False, or 0, without a layer.

    virtual bool GetJournalRecord(std::uint32_t kind, std::uint32_t record, std::vector<std::uint8_t> &out) const;
    virtual bool GetJournalFieldAsBinary(std::uint32_t kind, std::int32_t field, std::uint32_t record,
                                         std::vector<std::uint8_t> &out);
    virtual bool GetJournalFieldAsString(std::uint32_t kind, std::int32_t field, std::uint32_t record,
                                         std::string &out);
    virtual bool GetJournalFieldAsLong64(std::uint32_t kind, std::int32_t field, std::uint32_t record,
                                         std::uint64_t &out);
    virtual bool GetJournalFieldAsDouble(std::uint32_t kind, std::int32_t field, std::uint32_t record, double &out);
    virtual std::uint32_t GetJournalRecordSize(std::uint32_t kind) const;
    virtual std::uint32_t GetJournalRecordCount(std::uint32_t kind) const;
    [[nodiscard]] virtual bool AddJournalRequest(std::uint32_t kind, std::int32_t occurrence);
    [[nodiscard]] virtual bool AddJournalRecordsRequest(std::uint32_t kind, std::uint32_t first, std::uint32_t count,
                                          std::int32_t occurrence);

private:
    // Runs an operation of the layer while holding its busy event.
    template <class Operation>
    [[nodiscard]] bool WhileClaimed(Operation operation);

    std::vector<std::uint32_t> protocolKinds_{PROTOCOL_KIND_FT3};
    std::uint32_t deviceCode_ = 0;
    std::uint32_t version_ = 0;
    platform::Identifier guid_;
    std::uint64_t address_ = kUnsetAddress;
    std::string name_;
    std::int32_t protocolKind_ = 0;
    std::uint32_t speed_ = 0;
    std::uint32_t parityMode_ = 0;
    std::string ipAddressText_;
    std::unique_ptr<zvkTApplicationLayer> applicationLayer_;
};
