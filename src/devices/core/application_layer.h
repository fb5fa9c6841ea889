#pragma once

// The protocol-independent application layer through which a device reads and
// writes its data. It owns the device's link protocol and its description
// table, keeps the device's address, line settings and identification, queues
// data requests and runs them. Most operations are virtual with a constant
// answer here; the Modbus layer and the per-model classes override them.
//
// A layer is used by one thread at a time (the readers work on clones of the
// devices); the busy event is the claim between threads, the port lock belongs
// to the connection. RequestStop may come from another thread.

#include "common/director.h"
#include "common/setpoint_records.h"
#include "devices/core/device_specification.h"
#include "devices/journals/file_request.h"
#include "devices/core/layer_kind.h"
#include "devices/journals/profiles_config.h"
#include "platform/auto_reset_event.h"
#include "platform/identifier.h"
#include "platform/local_time.h"
#include "transport/protocol.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class zvkTDescriptionTable;
class zvkTDeviceTypeCore;
class zvkTTimeSeason;
class zvkTRealTypesTable;
class zvkTSporadicApperture;
struct TDescriptionPair;
struct TTypeDesciptionSize;

// Kinds of the queued requests.
inline constexpr std::int64_t REQUEST_KIND_STRUCT = -1;    // key: struct number
inline constexpr std::int64_t REQUEST_KIND_DATA_TYPE = -3; // key: type id, sub id in the high half
inline constexpr std::int64_t REQUEST_KIND_RAW_BYTE = -4;  // key: one command byte
inline constexpr std::int64_t REQUEST_KIND_IEC_OBJECT = -6; // one IEC 60870-5-101 information object

// The profiles journal among the journal kinds.
inline constexpr std::uint64_t JOURNAL_KIND_PROFILES = 16;

// The model family whose layers work through the shared RV7702 catalogue.
inline constexpr std::int32_t FAMILY_CODE_RV7702 = 7702;

// A device password as the user entered it, or none when the user gave
// none. It is handed to the one command that needs it and not kept: a
// missing password is never replaced by a built-in or sentinel value.
using DevicePassword = std::optional<std::uint32_t>;

// A number entered as a password: only 0 to 4294967295 is one (the device
// keeps 32 bits, so a larger entry would set another password); false for
// anything else, out unchanged.
bool PasswordFromEntry(std::int64_t entered, DevicePassword &out);

// Protocol codes of the device's protocol register and of the device object.
inline constexpr std::int32_t PROTOCOL_CODE_FT3 = 1;
inline constexpr std::int32_t PROTOCOL_CODE_MODBUS = 2;
inline constexpr std::int32_t PROTOCOL_CODE_IEC101 = 3;

// The code a device's speed parameter takes for a line speed; 0 for a speed
// the devices do not know.
std::uint16_t DeviceSpeedCode(std::int32_t baud);

class zvkTApplicationLayer
{
public:
    zvkTApplicationLayer();
    virtual ~zvkTApplicationLayer();
    zvkTApplicationLayer(const zvkTApplicationLayer &) = delete;
    zvkTApplicationLayer &operator=(const zvkTApplicationLayer &) = delete;

    // ---- Class ----

    virtual ApplicationLayerKind GetKind() const { return ApplicationLayerKind::Base; }
    // The class name of GetKind.
    void GetClassName(std::string &name) const;

    // ---- Description table ----

    virtual zvkTDescriptionTable *GetOwnDescriptionTable() const;
    // For the layers of family 7702: builds the shared catalogue on first
    // use and a catalogue core over a copy of the own table, whose table is
    // then the one in use. True at once for every other family; false when
    // the catalogue or the core cannot be built (no core is then bound).
    virtual bool CreateDeviceTypeCore();
    virtual bool HasDeviceTypeCore() const;
    // The bound catalogue core; null for every family but 7702.
    zvkTDeviceTypeCore *GetDeviceTypeCore() const;
    virtual std::int32_t GetFamilyCode() const { return 0; }
    // 1: the bytes of every 16-bit word are swapped; 0: as received.
    virtual int GetByteOrder() const { return 1; }
    // The table that requests, replies and values use: the bound core's
    // table, else the own table.
    virtual zvkTDescriptionTable *GetDescriptionTable() const;
    // Enters the data and journal markers into the table in use.
    virtual void AddStructMarkers();
    // Replaces the own table by a new one built from a static description
    // and the type-size records. (identification.cpp)
    virtual bool CreateDescriptionTable(const TDescriptionPair *pairs, std::size_t pairCount,
                                        const TTypeDesciptionSize *sizes, std::size_t sizeCount);
    // Replaces the own table by a copy of the other; a layer that had a
    // catalogue core gets a new one over the copy. False only when that
    // core cannot be built.
    virtual bool CopyDescriptionTable(const zvkTDescriptionTable *other);
    // Frees the own table and the catalogue core built over it.
    virtual void DeleteDescriptionTable();
    // Loads the model's static description; the base loads nothing.
    virtual bool LoadDescription() { return true; }

    // ---- Model name ----

    // The model name of the layer's device code; cannot fail.
    virtual void GetModelName(std::string &name) const;

    // ---- Identification texts and device information (device_information.cpp) ----

    // The model name, "/", then the input and supply variants in decimal
    // with nothing between them ("RV7702-A/31").
    virtual void GetDeviceNameText(std::string &text) const;
    // Ratings of the variants the identification read; 0 for a variant
    // outside the known ones.
    virtual int GetPulsesPerKWh() const;
    virtual int GetPhaseCount() const;
    virtual int GetNominalInputVoltage() const;
    virtual int GetNominalInputCurrent() const;
    virtual int GetSupplyVoltage() const;
    virtual int GetSupplyType() const;
    // Rows of the device-information list; the getters leave the text alone
    // and return false for a row outside 0 .. count - 1.
    virtual int GetDeviceInfoCount() const;
    virtual bool GetDeviceInfoValue(int row, std::string &text);
    virtual bool GetDeviceInfoCaption(int row, std::string &text) const;

    // ---- Line parameters and protocol ----

    // Stores the address and passes it to the protocol; true.
    virtual bool SetAddress(std::uint64_t address);
    virtual void SetParityMode(std::int32_t mode);
    virtual void SetBaudRate(std::int32_t baud);
    // The IPv4 address text that the protocol uses for a TCP/IP device.
    virtual void GetIPAddressText(std::string &text) const;
    virtual void SetIPAddressText(const std::string &text);
    // The protocol's pause between two frames; 0 without a protocol.
    virtual std::uint32_t GetInterFramePause() const;
    virtual zvkTProtocol *GetProtocol() const;
    // Takes ownership and deletes the previous protocol; null is ignored.
    virtual void AttachProtocol(zvkTProtocol *protocol);
    // Aborts the exchange in progress and every later one until ClearStop:
    // the worker that uses the layer may start its next exchange before it
    // sees its own stop flag. Safe from another thread.
    virtual void RequestStop();
    // Ends the stop, before the layer is used again; false without a protocol.
    virtual bool ClearStop();

    // The port lock: opens the connection through the protocol and keeps it
    // open (and its lock taken) until UnlockPort. False without a protocol.
    [[nodiscard]] bool LockPort(std::uint32_t attempts);
    bool UnlockPort();

    // ---- Busy event ----

    // True only when the event was taken within ms; a timeout leaves the
    // layer unclaimed and must not be followed by Release.
    [[nodiscard]] virtual bool Acquire(std::uint32_t ms);
    virtual bool Release();

    // ---- Request list ----

    virtual bool HasStruct(std::int32_t structNumber) const;
    virtual bool HasDataType(std::int32_t typeId, std::int32_t subId) const;
    virtual bool AddRawByte(std::uint8_t byte);
    // False, nothing queued, when the table in use lacks the struct or type.
    virtual bool AddStruct(std::int32_t structNumber);
    virtual bool AddDataType(std::int32_t typeId, std::int32_t subId);
    // Appends the request keys in queue order; the number of keys.
    virtual std::size_t GetRequestedTypes(std::vector<std::uint64_t> &keys) const;
    // Whether the last read that asked for the type delivered it, so that
    // its bytes are a value of that read. A read that succeeds delivers
    // every type it asked for unless the protocol lets a reply leave some
    // out; the numeric getters do not ask, their callers must.
    virtual bool WasDelivered(std::int32_t /*typeId*/, std::int32_t /*subId*/) const { return true; }
    virtual bool ClearRequests();
    // Builds, runs and clears the queued requests; a failed build leaves the
    // queue as it is. Exceptions of the build or the run pass through.
    [[nodiscard]] virtual bool ExecuteRequests();
    virtual bool BuildDataRequest() { return false; }
    [[nodiscard]] virtual bool RunDataRequest() { return true; }
    [[nodiscard]] virtual bool ReadSporadicData() { return false; }
    [[nodiscard]] virtual bool ReadCyclicData() { return false; }

    // ---- Type lists ----

    // Appends the non-filler pairs of every data struct except struct -256;
    // false, nothing appended, without a data struct.
    virtual bool GetDataTypeList(std::vector<TDescriptionPair> &types) const;
    // The same including struct -256.
    virtual bool GetAllDataTypeList(std::vector<TDescriptionPair> &types) const;
    // Appends the data struct numbers; true when there is one.
    virtual bool GetStructList(std::vector<std::int32_t> &structs) const;

    // ---- Journals (constant parts) ----

    virtual bool IsProfilesJournal(std::uint64_t kind) const { return kind == JOURNAL_KIND_PROFILES; }
    // False for the profiles journal; else whether a journal layout of the kind exists.
    virtual bool HasJournal(std::uint64_t kind) const;
    // Appends the journal kinds of the description, in order.
    virtual void GetJournalKinds(std::vector<std::uint64_t> &kinds) const;
    virtual int GetJournalLayout(std::uint64_t /*kind*/, std::int32_t /*subId*/) const { return 0; }
    virtual int PrepareJournal(std::uint64_t /*kind*/, std::int32_t /*subId*/) { return 1; }
    virtual std::uint64_t GetJournalFileNumber(std::uint64_t /*kind*/) const { return 0; }
    // The password, when given, is sent first for a journal whose clearing
    // needs one.
    [[nodiscard]] virtual bool ClearJournal(std::uint64_t /*kind*/, DevicePassword /*password*/) { return false; }
    virtual bool CanClearJournal(std::uint64_t /*kind*/) { return false; }
    virtual bool JournalClearNeedsPassword(std::uint64_t /*kind*/) { return false; }

    // ---- Journals and device files (journals.cpp) ----
    // Each journal kind has one file request: its header numbers, the record
    // ranges queued and the records read. Texts of the records: journal_texts.cpp.

    // Index of the kind's request; -1.
    virtual std::int64_t FindFileRequest(std::uint64_t kind) const;
    // Index of the found or newly appended request.
    virtual std::int64_t AddFileRequest(std::uint64_t kind);
    virtual void ClearFileRequests();
    // Null for an index outside the list.
    const zvkTFileRequest *GetFileRequest(std::int64_t index) const;
    std::size_t GetFileRequestCount() const { return fileRequests_.Count(); }
    virtual bool HasJournals() const;
    // The whole journal: AddJournalRecordsRequest with first 0 and count 0.
    [[nodiscard]] virtual bool AddJournalRequest(std::uint64_t kind, std::int32_t occurrence);
    // Queues records first to first + count - 1 (count 0 with first 0: all
    // available), reading the header on the kind's first use.
    [[nodiscard]] virtual bool AddJournalRecordsRequest(std::uint64_t kind, std::uint32_t first, std::uint32_t count,
                                          std::int32_t occurrence);
    // Whether a header record size of 0 means "not told yet" and takes the
    // described size (a link whose header comes from the first segment of a
    // journal that may have none); otherwise 0 differs like any other size.
    virtual bool TakesDescribedRecordSize() const { return false; }
    // Copies one record (record-size bytes); false when the kind has no
    // request or the record was not read.
    virtual bool GetJournalRecord(std::uint64_t kind, std::uint32_t record, std::vector<std::uint8_t> &out) const;
    // The field's type id with its bytes (as stored, first byte lowest); -1
    // when the kind has no request, the record was not read or the field is
    // not in the record struct.
    virtual std::int32_t GetJournalFieldBytes(std::uint64_t kind, std::int32_t field, std::uint32_t record,
                                              std::vector<std::uint8_t> &out);
    virtual bool GetJournalFieldAsBinary(std::uint64_t kind, std::int32_t field, std::uint32_t record,
                                         std::vector<std::uint8_t> &out);
    virtual bool GetJournalFieldAsString(std::uint64_t kind, std::int32_t field, std::uint32_t record,
                                         std::string &out);
    virtual bool GetJournalFieldAsLong64(std::uint64_t kind, std::int32_t field, std::uint32_t record,
                                         std::uint64_t &out);
    virtual bool GetJournalFieldAsShort(std::uint64_t kind, std::int32_t field, std::uint32_t record,
                                        std::uint16_t &out);
    virtual bool GetJournalFieldAsInt(std::uint64_t kind, std::int32_t field, std::uint32_t record,
                                      std::uint32_t &out);
    virtual bool GetJournalFieldAsDateTime(std::uint64_t kind, std::int32_t field, std::uint32_t record,
                                           SYSTEMTIME &out);
    // Sign-extended from the type's width; throws for a field above 8 bytes.
    virtual bool GetJournalFieldAsDouble(std::uint64_t kind, std::int32_t field, std::uint32_t record,
                                         double &out);
    virtual std::uint32_t GetJournalRecordSize(std::uint64_t kind) const;
    virtual std::uint32_t GetJournalRecordCount(std::uint64_t kind) const;
    // Checks the records of the request and stores its checksum kind.
    virtual bool CheckJournalRecords(std::int64_t requestIndex);
    // Byte offset of the record checksum; past every record when the struct has none.
    virtual std::uint64_t GetChecksumOffset(std::int64_t requestIndex);
    // 1: a checksum byte (type 104), 2: a 16-bit checksum (type 256), 0: none.
    virtual std::int32_t GetChecksumKind(std::uint64_t kind, std::int32_t occurrence);
    virtual bool HasChecksum(std::uint64_t kind, std::int32_t occurrence);
    // Reads the kind's header into its request; the request's index, -1 on
    // a failed exchange or a header checksum error (error 38). With out, the
    // request is copied into it.
    virtual std::int64_t ReadJournalHeader(std::uint64_t kind, zvkTFileRequest *out);
    // The raw header of a journal file as the device sends it; the layers
    // with a file service supply it. False here.
    [[nodiscard]] virtual bool ReadJournalHeaderBytes(std::uint64_t /*fileNumber*/, JournalHeaderBytes & /*header*/)
    {
        return false;
    }
    // The table that lays out the journal record structs.
    virtual zvkTDescriptionTable *GetJournalDescriptionTable() const { return GetDescriptionTable(); }
    // The record size the description gives the kind's struct, in bytes; 0
    // when the struct or one of its type sizes is unknown.
    std::uint32_t GetDescribedRecordSize(std::uint64_t kind, std::int32_t occurrence) const;

    // ---- Journal texts (journal_texts.cpp) ----

    virtual bool GetJournalName(std::uint64_t kind, std::int32_t subId, std::string &text) const;
    virtual bool GetJournalColumnCaption(std::uint64_t kind, std::int32_t subId, std::int32_t column,
                                         std::string &text) const;
    virtual bool GetJournalCellText(std::uint64_t kind, std::int32_t subId, std::int32_t column,
                                    std::uint32_t record, std::string &text);
    virtual std::int32_t GetJournalColumnCount(std::uint64_t kind, std::int32_t subId) const;
    virtual bool GetJournalInfoCaption(std::uint64_t /*kind*/, std::int32_t /*subId*/, std::int32_t /*row*/,
                                       std::string &text) const
    {
        text.clear();
        return false;
    }
    virtual bool GetJournalInfoValue(std::uint64_t /*kind*/, std::int32_t /*subId*/, std::int32_t /*row*/,
                                     std::string & /*text*/) const
    {
        return false;
    }
    virtual std::int32_t GetJournalInfoCount() const { return 0; }
    virtual void GetEventCodeText(std::uint32_t code, std::string &text) const;
    virtual void GetEventValueText(std::uint32_t value, std::string &text) const;

    // ---- Identification (Modbus bodies in identification.cpp) ----

    virtual bool IsDevicePresent() { return true; }
    [[nodiscard]] virtual bool ReadDeviceSpecification(IdentitySpec * /*out*/) { return true; }
    [[nodiscard]] virtual bool ReadDeviceIdentification(TModbusDeviceSpecification & /*spec*/, std::int32_t /*readCode*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool ReadIdentification() { return false; }

    // ---- Value texts and engineering values (value_texts.cpp) ----

    // True with the value's text; false with "N/A".
    virtual bool FormatValueAsText(std::int32_t typeId, std::int32_t subId, std::string &text);
    virtual double GetPreciseCurrent(std::int32_t typeId, std::int32_t subId);
    virtual double GetPreciseVoltage(std::int32_t typeId, std::int32_t subId);
    virtual double GetPrecisePower(std::int32_t typeId, std::int32_t subId);
    virtual double GetAngle(std::int32_t typeId, std::int32_t subId);
    virtual double GetCosPhi(std::int32_t typeId, std::int32_t subId);
    virtual double GetCurrent(std::int32_t typeId, std::int32_t subId);
    virtual double GetVoltage(std::int32_t typeId, std::int32_t subId);
    virtual double GetPower(std::int32_t typeId, std::int32_t subId);
    virtual double GetTotalPower(std::int32_t typeId, std::int32_t subId);
    virtual int GetBitValue(std::int32_t typeId, std::int32_t subId);
    virtual double GetSumPower(std::int32_t typeId, std::int32_t subId);
    virtual double GetLinearVoltage(std::int32_t typeId, std::int32_t subId);
    virtual double GetUnsignedTenths(std::int32_t typeId, std::int32_t subId);
    virtual double GetSequenceCurrent(std::int32_t typeId, std::int32_t subId);
    virtual double GetUnsignedTenths2(std::int32_t typeId, std::int32_t subId);
    virtual double GetSignedThousandths(std::int32_t typeId, std::int32_t subId);
    virtual double GetTemperature(std::int32_t typeId, std::int32_t subId);
    virtual double GetFrequency(std::int32_t typeId, std::int32_t subId);
    virtual double GetEnergy(std::int32_t typeId, std::int32_t subId);
    virtual void GetValueAsDateTime(SYSTEMTIME &time, std::int32_t typeId, std::int32_t subId);
    virtual bool GetValueAsDateTimeText(std::string &text, std::int32_t typeId, std::int32_t subId, int layout);
    // bank 0: current state, any other: fixed (latched) state.
    virtual int GetTUState(int output, int bank);
    virtual int GetTSState(int input, int bank);
    virtual void GetValueAsHexText(std::string &text, std::int32_t typeId, std::int32_t subId, int bits);
    virtual void GetValueAsBitPairText(std::string &text, std::int32_t typeId, std::int32_t subId);

    // ---- What the device supports (constant answers of the classes) ----

    virtual bool SupportsJournalMaskConfig() const { return false; }
    virtual bool SupportsTime() const { return false; }
    // The clock can be set but not read.
    virtual bool IsTimeSetOnly() const { return false; }
    virtual bool SupportsDeviceInfo() const { return false; }
    virtual bool SettingsNeedPassword() const { return false; }
    virtual bool SupportsCounterPassword() const { return false; }
    virtual bool SupportsTSCounterReset() const { return false; }
    virtual bool SupportsEnergyCounterReset() const { return false; }
    virtual bool Supports2TU() const { return false; }
    virtual std::int32_t GetRelocationTableStart() const { return -1; }
    virtual std::int32_t GetRelocationTableSize() const { return 0; }
    virtual std::int32_t GetRelocationDefaultEntry() const { return 513; }
    virtual std::int32_t GetTUCount() { return 0; }
    virtual std::int32_t GetTSCount() { return 0; }
    virtual std::int32_t GetSettingCount() const { return 0; }
    virtual std::int32_t GetSettingFormat() const { return 0; }
    virtual void GetSettingTypeName(std::int32_t /*index*/, std::string &name) const { name.clear(); }
    virtual std::int32_t GetSettingTypeCount() const { return 0; }
    virtual bool IsDataWindowDevice() const { return true; }
    // 1: the device's time record has the KX4107/KX4109 layout.
    virtual int GetTimeLayout() const { return 0; }
    virtual bool SupportsSeasons() const { return false; }
    virtual bool SupportsJournalPassword() const { return true; }
    virtual bool TSCounterResetNeedsPassword() const { return true; }
    virtual std::int32_t GetTemperatureTableSize() const { return 0; }
    virtual std::int32_t GetTemperatureTableNameLength() const { return 0; }
    virtual bool SupportsProfiles() const { return false; }
    virtual bool SupportsApertures() const { return false; }
    virtual bool SupportsParityAndFixData() const { return true; }
    virtual bool ProfilesNeedPassword() const { return true; }
    virtual bool SupportsAsduTypes() const { return false; }
    virtual std::int32_t GetMax2TUCount() const { return 2; }

    // ---- Commands: no exchange here, so none succeeds ----

    [[nodiscard]] virtual bool WriteDeviceAddress(std::uint64_t /*address*/) { return false; }
    [[nodiscard]] virtual bool ReadIPAddress(std::string & /*text*/) { return false; }
    [[nodiscard]] virtual bool WriteIPAddress(const std::string & /*text*/) { return false; }
    [[nodiscard]] virtual bool ReadNetMask(std::string & /*text*/) { return false; }
    [[nodiscard]] virtual bool WriteNetMask(const std::string & /*text*/) { return false; }
    [[nodiscard]] virtual bool DisableSeasons() { return false; }
    [[nodiscard]] virtual bool WriteSeasons(const zvkTTimeSeason & /*season*/) { return false; }
    [[nodiscard]] virtual bool ReadSeasons(zvkTTimeSeason & /*season*/) { return false; }
    [[nodiscard]] virtual bool FixData(std::uint64_t /*mask*/) { return false; }
    [[nodiscard]] virtual bool SetAccessMode(std::uint16_t /*mode*/) { return false; }
    [[nodiscard]] virtual bool ChangeAddress(std::uint64_t /*address*/) { return false; }
    [[nodiscard]] virtual bool ChangeBaudRate(std::int32_t /*baud*/) { return false; }
    [[nodiscard]] virtual bool ChangeParity(std::int32_t /*mode*/) { return false; }
    [[nodiscard]] virtual bool ChangeProtocol(std::int32_t /*code*/) { return false; }
    // Clears the link, before a clock write is lined up with the second, of
    // whatever an abandoned exchange may have left there, so that the write
    // leaves as soon as it is sent. False when the port failed or a stop
    // came; true with nothing to clear.
    [[nodiscard]] virtual bool ClearLinkBeforeTimedWrite() { return true; }
    [[nodiscard]] virtual bool WriteTime(const SYSTEMTIME & /*time*/, int /*layout*/) { return false; }
    [[nodiscard]] virtual bool ReadTime(SYSTEMTIME & /*time*/, int /*layout*/) { return false; }
    [[nodiscard]] virtual bool SynchronizeTime() { return false; }
    [[nodiscard]] virtual bool WriteTUOutputs(const std::vector<std::uint8_t> & /*states*/,
                                const std::vector<std::uint32_t> & /*holdSeconds*/)
    {
        return false;
    }
    // The password, when given, is sent as the settings password before the
    // block on layers whose settings need one.
    [[nodiscard]] virtual bool WriteSettings(const std::vector<TSetting> & /*settings*/, const std::vector<TTU> & /*tus*/,
                               DevicePassword /*password*/)
    {
        return false;
    }
    [[nodiscard]] virtual bool ReadSettings(std::vector<TSetting> & /*settings*/, std::vector<TTU> & /*tus*/) { return false; }
    [[nodiscard]] virtual bool WriteRelocationTable(const std::vector<std::uint16_t> & /*entries*/) { return false; }
    [[nodiscard]] virtual bool ReadRelocationTable(std::vector<std::uint16_t> & /*entries*/) { return false; }
    // The counter password is sent first only when one is given.
    [[nodiscard]] virtual bool ClearTSCounters(DevicePassword /*password*/) { return false; }
    [[nodiscard]] virtual bool ClearEnergyCounters(DevicePassword /*password*/) { return false; }
    [[nodiscard]] virtual bool ClearTULatch() { return false; }
    [[nodiscard]] virtual bool ClearStateRegister() { return false; }

    // ---- Frame times and point counts ----

    // Transfer time of a frame in ms: one character at the layer's speed here.
    virtual double GetFrameTime(bool timeWrite) const;
    // How much earlier the clock write is sent.
    virtual double GetTimeSendDelay() const { return GetFrameTime(true); }
    virtual bool IsTCPIPConnection() const { return false; }
    virtual std::int32_t GetTwoPosTUCount() { return 0; }
    virtual std::int32_t GetTwoPosTCCount() { return 0; }

    // ---- Passwords ----

    [[nodiscard]] virtual bool SendSettingsPassword(std::uint32_t /*password*/) { return false; }
    [[nodiscard]] virtual bool ChangeSettingsPassword(std::uint32_t /*oldPassword*/, std::uint32_t /*newPassword*/) { return false; }
    [[nodiscard]] virtual bool SendCounterPassword(std::uint32_t /*password*/) { return false; }
    [[nodiscard]] virtual bool ChangeCounterPassword(std::uint32_t /*oldPassword*/, std::uint32_t /*newPassword*/) { return false; }
    [[nodiscard]] virtual bool SendJournalPassword(std::uint32_t /*password*/) { return false; }
    [[nodiscard]] virtual bool ChangeJournalPassword(std::uint32_t /*oldPassword*/, std::uint32_t /*newPassword*/) { return false; }

    // ---- Setpoint values ----

    // The engineering value of a raw setpoint of the type; 0 for a type
    // without a conversion.
    virtual double SettingRawToValue(std::int32_t type, double raw) const;
    // raw comes preset; false when the type has no conversion (both left as
    // they were) or the value had to be brought into range (both corrected).
    virtual bool SettingValueToRaw(std::int32_t type, double &value, double &raw) const;

    // ---- Protocol names ----

    // 1, 2 or 3 for "FT.3", "Modbus" or "МЭК 60870-101" exactly; else 0.
    static std::int32_t GetProtocolCode(const std::string &name);
    // The name of selection-list entry index; false and an empty text past the list.
    static bool GetProtocolName(std::int32_t index, std::string &name);
    // The name of the attached protocol object; false and an empty text for
    // any other protocol or none.
    bool GetCurrentProtocolName(std::string &name) const;

    // ---- Sporadic mode and IEC 60870-5-101 settings (constant answers here) ----

    virtual void SetSporadicMode(std::int32_t mode) { sporadicMode_ = mode; }
    virtual std::int32_t GetSporadicMode() const { return sporadicMode_; }
    // The switching delay of two-position TU channel 0 or 1.
    [[nodiscard]] virtual bool Set2TUTimeout(std::int32_t /*channel*/, std::uint32_t /*timeout*/) { return false; }
    [[nodiscard]] virtual bool Get2TUTimeout(std::int32_t /*channel*/, std::uint32_t & /*timeout*/) { return false; }
    // Switches two-position TU channel on (state bit 0 set) or off.
    [[nodiscard]] virtual bool Write2TU(std::int32_t /*channel*/, std::int32_t /*state*/) { return false; }
    [[nodiscard]] virtual bool Write2TUInverse(std::int32_t /*channel*/, std::int32_t /*state*/) { return false; }
    [[nodiscard]] virtual bool Set2TUCount(std::uint32_t /*count*/) { return false; }
    [[nodiscard]] virtual bool Get2TUCount(std::uint32_t &count)
    {
        count = 0;
        return true;
    }
    [[nodiscard]] virtual bool Set2TCCount(std::uint32_t /*count*/) { return false; }
    [[nodiscard]] virtual bool Get2TCCount(std::uint32_t &count)
    {
        count = 0;
        return true;
    }
    [[nodiscard]] virtual bool SetSporadicEnergyTime(std::uint32_t /*time*/) { return false; }
    [[nodiscard]] virtual bool GetSporadicEnergyTime(std::uint32_t &time)
    {
        time = 0;
        return true;
    }
    virtual zvkTRealTypesTable *GetIoaMap(int /*map*/) { return nullptr; }
    virtual std::int64_t GetIoaOfType(std::int32_t /*typeId*/, int /*map*/) { return -1; }
    virtual std::int64_t GetTypeOfIoa(std::uint64_t /*address*/, int /*map*/) { return -1; }
    virtual std::int64_t GetEnabledIoaOfType(std::int32_t /*typeId*/, int /*map*/) { return -1; }
    virtual bool HasAperture(std::int32_t /*typeId*/) { return false; }
    virtual int GetApertureTypeList(std::vector<std::int32_t> & /*types*/) { return 0; }
    // The aperture's key names the information object of the aperture.
    [[nodiscard]] virtual bool WriteAperture(const zvkTSporadicApperture & /*aperture*/) { return false; }
    [[nodiscard]] virtual bool ReadAperture(zvkTSporadicApperture & /*aperture*/) { return false; }
    [[nodiscard]] virtual bool SetPeriodicInterval(std::uint32_t /*interval*/) { return false; }
    [[nodiscard]] virtual bool GetPeriodicInterval(std::uint32_t & /*interval*/) { return false; }
    [[nodiscard]] virtual bool SetSporadicDiscreteAsduType(std::uint32_t /*type*/) { return false; }
    [[nodiscard]] virtual bool GetSporadicDiscreteAsduType(std::uint32_t & /*type*/) { return false; }
    [[nodiscard]] virtual bool SetSporadicMeasuredAsduType(std::uint32_t /*type*/) { return false; }
    [[nodiscard]] virtual bool GetSporadicMeasuredAsduType(std::uint32_t & /*type*/) { return false; }
    [[nodiscard]] virtual bool SetSporadicCounterAsduType(std::uint32_t /*type*/) { return false; }
    [[nodiscard]] virtual bool GetSporadicCounterAsduType(std::uint32_t & /*type*/) { return false; }
    [[nodiscard]] virtual bool SetPeriodicDiscreteAsduType(std::uint32_t /*type*/) { return false; }
    [[nodiscard]] virtual bool GetPeriodicDiscreteAsduType(std::uint32_t & /*type*/) { return false; }
    [[nodiscard]] virtual bool SetPeriodicMeasuredAsduType(std::uint32_t /*type*/) { return false; }
    [[nodiscard]] virtual bool GetPeriodicMeasuredAsduType(std::uint32_t & /*type*/) { return false; }
    [[nodiscard]] virtual bool SetPeriodicCounterAsduType(std::uint32_t /*type*/) { return false; }
    [[nodiscard]] virtual bool GetPeriodicCounterAsduType(std::uint32_t & /*type*/) { return false; }

    // ---- Model data (members of the KX41xx classes; constant answers here) ----

    virtual void GetOutputStates(std::vector<std::uint8_t> & /*states*/) const {}
    virtual void SetOutputStates(const std::vector<std::uint8_t> & /*states*/) {}
    virtual void GetHoldTimes(std::vector<std::uint32_t> & /*times*/) const {}
    virtual void SetHoldTimes(const std::vector<std::uint32_t> & /*times*/) {}
    virtual std::uint32_t GetOutputMask() const { return 0; }
    virtual std::uint32_t SetOutputMask(std::uint32_t /*mask*/) { return 0; }
    virtual std::uint32_t GetHoldTimeDiscreteness() const { return 0; }
    virtual std::uint32_t SetHoldTimeDiscreteness(std::uint32_t /*value*/) { return 0; }
    virtual std::uint32_t GetHoldTimeUnit() const { return 0; }
    virtual std::uint32_t SetHoldTimeUnit(std::uint32_t /*value*/) { return 0; }
    virtual std::uint32_t GetStateWord() const { return 0; }
    virtual double GetMeasuredValue() const { return 0.0; }
    virtual std::int32_t GetADCModeIndex() const { return 0; }

    // The TU command of the output module: the output states through the
    // output mask operation. Takes the port lock itself.
    [[nodiscard]] virtual bool WriteOutputs() { return false; }
    // The hold times with their unit and discreteness; take the port lock.
    [[nodiscard]] virtual bool WriteHoldTimes() { return false; }
    [[nodiscard]] virtual bool ReadHoldTimes() { return false; }
    // Contact-bounce times of the inputs and the reading method; the caller
    // holds the port lock. The read appends the times.
    [[nodiscard]] virtual bool ReadBounceConfig(std::vector<std::uint32_t> & /*times*/, std::uint32_t & /*method*/) { return false; }
    [[nodiscard]] virtual bool WriteBounceConfig(const std::vector<std::uint32_t> & /*times*/, std::uint16_t /*method*/)
    {
        return false;
    }
    // Which inputs' changes the journal records; the caller holds the port lock.
    [[nodiscard]] virtual bool ReadInputMask(std::uint32_t & /*mask*/) { return false; }
    [[nodiscard]] virtual bool WriteInputMask(std::uint16_t /*mask*/) { return false; }

    // ---- Profiles ----

    virtual void SetProfilesConfig(const TProfilesConfig &config) { profilesConfig_ = config; }
    virtual void GetProfilesConfig(TProfilesConfig &config) const { config = profilesConfig_; }
    // Results of ReadProfilesConfig and WriteProfilesConfig; a null config
    // stands for the layer's own. (profiles_exchanges.cpp)
    static constexpr int kProfilesDone = 0;
    static constexpr int kProfilesWriteFailed = 1; // also: the read failed
    static constexpr int kProfilesReadBackFailed = 2;
    static constexpr int kProfilesReadBackDiffers = 3;
    static constexpr int kProfilesPasswordRefused = 4;
    virtual int ReadProfilesConfig(TProfilesConfig * /*config*/) { return kProfilesWriteFailed; }
    // The password, when given, is sent as the journal password before the
    // block on layers whose profile writes need one.
    virtual int WriteProfilesConfig(const TProfilesConfig * /*config*/, DevicePassword /*password*/)
    {
        return kProfilesWriteFailed;
    }
    [[nodiscard]] virtual bool SetProfilesRecording(bool /*on*/) { return false; }
    // 1 recording, 0 stopped (or what else the device reports); -1 unreadable.
    virtual int GetProfilesRecording() { return 0; }

    // Columns and fields of the profile journal, decoded with the layer's
    // own configuration (profiles_exchanges.cpp).
    virtual int GetProfileColumnCount() const;
    virtual void GetProfileChannelNames(std::vector<std::string> &names) const;
    virtual void GetProfileColumnCaptions(std::vector<std::string> &captions) const;
    virtual bool GetProfileColumnCaption(int column, std::string &text) const;
    virtual void FirstProfileField(std::span<const std::uint8_t> record);
    virtual std::int32_t NextProfileField();
    virtual std::int32_t SeekProfileField(int n, std::span<const std::uint8_t> record);
    virtual bool GetProfileFieldBytes(std::vector<std::uint8_t> &bytes) const;
    [[nodiscard]] virtual bool GetProfileFieldText(std::string &text) const;
    [[nodiscard]] virtual bool GetProfileFieldValue(double &value) const;
    virtual void GetProfileFieldGeometry(std::int32_t &kind, std::int32_t &size) const;
    // Text and value of field n of record r of the profile journal as read,
    // decoded with the layer's own configuration. False, the output
    // untouched, when the journal was not read, the record is past the data
    // or the field past the record's last. The value stays unchanged for
    // the fields that have no number (time, states, incompleteness byte).
    [[nodiscard]] virtual bool GetProfileValueText(std::uint32_t record, int field, std::string &text);
    [[nodiscard]] virtual bool GetProfileValue(std::uint32_t record, int field, double &value);

    // ---- Journal masks (Modbus bodies in journal_mask_config.cpp) ----

    // The four bytes of a TJournalMaskConfig; the record number is unused.
    // The base layer has no exchange for them and reports failure.
    [[nodiscard]] virtual bool WriteJournalMaskConfig(int /*record*/, const std::vector<std::uint8_t> & /*bytes*/) { return false; }
    // Appends the four bytes; nothing on failure.
    [[nodiscard]] virtual bool ReadJournalMaskConfig(int /*record*/, std::vector<std::uint8_t> & /*bytes*/) { return false; }

    // ---- Identity fields ----

    const platform::Identifier *GetGUID() const { return &identifier_; }
    std::uint64_t GetAddress() const { return address_; }
    std::int32_t GetBaudRate() const { return baudRate_; }
    std::int32_t GetParityMode() const { return parityMode_; }
    std::int32_t GetDeviceCode() const { return deviceCode_; }
    void SetDeviceCode(std::int32_t code) { deviceCode_ = code; }
    std::int32_t GetFirmwareVersion() const { return firmwareVersion_; }
    void SetFirmwareVersion(std::int32_t version) { firmwareVersion_ = version; }
    std::int32_t GetHardwareVersion() const { return hardwareVersion_; }
    std::int32_t GetSupplyVariant() const { return supplyVariant_; }
    std::int32_t GetMeasuringVariant() const { return measuringVariant_; }
    std::uint64_t GetSerialNumber() const { return serialNumber_; }
    std::uint64_t GetProgramChecksum() const { return programChecksum_; }
    std::uint64_t GetMetrologyChecksum() const { return metrologyChecksum_; }
    // A checksum as shown: eight hexadecimal digits, or "N/A" when the
    // device did not give its checksums.
    std::string ChecksumText(std::uint64_t checksum) const;
    // Reply data of the last raw command.
    const std::vector<std::uint8_t> &GetRawReply() const { return rawReply_; }

protected:
    // GetChecksumKind of a journal struct in this table (none: 0).
    static std::int32_t ChecksumKindIn(zvkTDescriptionTable *table, std::uint64_t kind, std::int32_t occurrence);

    const std::vector<std::int64_t> &RequestKinds() const { return requestKinds_; }
    const std::vector<std::uint64_t> &RequestKeys() const { return requestKeys_; }

    std::uint64_t address_ = 0;
    std::string netMaskText_;
    TProfilesConfig profilesConfig_;
    std::vector<std::uint64_t> requestKeys_;
    std::vector<std::int64_t> requestKinds_;
    platform::AutoResetEvent busy_{true};
    // Handed to an IEC 60870-5-101 protocol so that its frame-count bit lives
    // as long as the layer.
    std::int32_t fcbState_ = 0;
    std::int32_t baudRate_ = 0;
    std::int32_t parityMode_ = 0;
    std::int32_t deviceCode_ = 0;
    std::int32_t firmwareVersion_ = 0;
    std::int32_t hardwareVersion_ = 0;
    std::int32_t supplyVariant_ = 0;
    std::int32_t measuringVariant_ = 0;
    std::uint64_t serialNumber_ = 0;
    std::uint64_t metrologyChecksum_ = 0;
    std::uint64_t programChecksum_ = 0;
    // The checksums above came from the device's last identification.
    bool checksumsRead_ = false;
    std::unique_ptr<zvkTDescriptionTable> ownTable_;
    // Family 7702 only: the catalogue core over a copy of the own table.
    std::unique_ptr<zvkTDeviceTypeCore> typeCore_;
    std::vector<std::uint8_t> rawReply_;
    // The concatenated reply data of the sub-requests of one run.
    std::vector<std::uint8_t> replyData_;
    std::unique_ptr<zvkTProtocol> protocol_;
    platform::Identifier identifier_;
    std::int32_t sporadicMode_ = 0;
    zvkTDirector<zvkTFileRequest> fileRequests_;

    // Records an error id on the protocol, when there is one.
    void RecordProtocolError(std::uint32_t error);
    // How a profiles write that reached the device ends: the configuration
    // read back and compared with what was written (profiles_exchanges.cpp).
    int ReadBackProfilesConfig(const TProfilesConfig &written);
    zvkTFileRequest *FileRequestAt(std::int64_t index) const;

private:
    // The pairs of the data structs, with or without struct -256.
    bool CollectDataTypes(std::vector<TDescriptionPair> &types, bool withHiddenStruct) const;
};
