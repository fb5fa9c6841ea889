#pragma once

// The application layer of every Modbus device. Its request engine turns the
// queued data requests into as few reads as the merging rules allow (requests
// of one function merged when they overlap or lie less than 64 bits apart,
// then cut into reads of at most 2016 bits and sorted), sends them through
// the protocol and cuts the replies back into the description table by bit
// offset. It also names every fixed register of the device family.

#include "devices/core/application_layer.h"
#include "devices/values/time_season.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// One read of a struct: the struct number (for Modbus the read function) and
// the bit range inside the struct.
struct TModbusStructFlowRequest
{
    std::int32_t Function = 0;
    std::uint64_t Start = 0;
    std::uint64_t Length = 0;

    // The first bit after the range.
    std::uint64_t End() const { return Start + Length; }

    friend bool operator==(const TModbusStructFlowRequest &, const TModbusStructFlowRequest &) = default;
};

// Sort order of the sub-requests: function, then start.
bool operator<(const TModbusStructFlowRequest &a, const TModbusStructFlowRequest &b);

// One Modbus request on its way to the protocol.
class TModbusRealRequest
{
public:
    TModbusRealRequest() = default;
    virtual ~TModbusRealRequest() = default;

    std::int32_t Function = 0;
    std::uint16_t Start = 0;    // first coil, input or register
    std::uint16_t Quantity = 0; // coils or inputs, or registers
    std::vector<std::uint8_t> LeadingBytes;  // right after the function code
    std::vector<std::uint8_t> TrailingBytes; // after start and quantity
};

// The largest read the engine sends: 126 registers or 2016 coils.
inline constexpr std::uint64_t kMaxSubRequestBits = 2016;
// Requests of one function closer than this are read as one.
inline constexpr std::uint64_t kMergeGapBits = 64;

class zvkTModbusApplicationLayer : public zvkTApplicationLayer
{
public:
    zvkTModbusApplicationLayer();
    ~zvkTModbusApplicationLayer() override;

    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Modbus; }

    // ---- Request engine ----

    // The base clearing, then the engine's own lists.
    bool ClearRequests() override;
    bool BuildDataRequest() override;
    [[nodiscard]] bool RunDataRequest() override;
    // A Modbus device keeps no sporadic data to poll: nothing is sent and the
    // poll counts as done, so a sporadic step over mixed devices goes on.
    [[nodiscard]] bool ReadSporadicData() override { return true; }
    // Consumes the key at keyIndex (which advances) for one queued request.
    virtual bool AddSubRequest(std::int64_t kind, std::size_t &keyIndex);
    // Merges to the fixed point, then splits and sorts; false without a sub-request.
    virtual bool OptimizeSubRequests();
    // Merges every other sub-request of its function into request; true when
    // anything was merged.
    virtual bool MergeSubRequests(TModbusStructFlowRequest &request);
    // One merging pass: each sub-request in turn takes in what it can and
    // goes to the back; true when anything was merged.
    bool MergeSubRequestsPass();
    // Widens request to cover sub-request index too, which leaves the list.
    void AbsorbSubRequest(TModbusStructFlowRequest &request, std::size_t index);
    // Cuts the reply data into the table along the realised requests (there
    // is at least one), each in its struct; with carryOver an element may go
    // on from one request into the next. The table is reset to its marker.
    void SeparateRealisedReplies(zvkTDescriptionTable &table, bool carryOver);
    [[nodiscard]] virtual bool SendSubRequests();
    [[nodiscard]] virtual bool SendRawCommand();
    virtual bool SeparateReplies();
    virtual bool BuildRealRequest(const TModbusStructFlowRequest &request, TModbusRealRequest &out);
    virtual bool SplitAndSortSubRequests();
    // Cuts the data of realised request index into the table; position is the
    // bit position in the reply data, carry the bits of an element that the
    // previous request already delivered.
    virtual bool SeparateReply(std::size_t index, const std::vector<std::uint8_t> &data, std::uint64_t &position,
                               std::uint64_t &carry);
    // The next realised request continues this one without a gap.
    virtual bool AreContiguous(std::size_t index) const;
    // Bits of reply data before the values.
    virtual std::uint32_t GetReplyHeaderBits(std::int32_t function) const;
    // Bytes after the function code that carry start and quantity.
    virtual std::uint32_t GetCommandChunkSize(std::int32_t function) const;

    const std::vector<TModbusStructFlowRequest> &SubRequests() const { return subRequests_; }
    const std::vector<TModbusStructFlowRequest> &RealisedRequests() const { return realisedRequests_; }
    const std::vector<std::uint8_t> &RawBytes() const { return rawBytes_; }

    // ---- Identification (identification.cpp) ----

    [[nodiscard]] bool ReadDeviceIdentification(TModbusDeviceSpecification &spec, std::int32_t readCode) override;
    [[nodiscard]] bool ReadDeviceSpecification(IdentitySpec *out) override;
    bool IsDevicePresent() override;

    // ---- Register and command exchanges (modbus_register_exchanges.cpp) ----
    // Single requests outside the description table. Each empties the
    // request PDU first, takes no lock and never retries; outputs are written
    // only after a successful exchange.

    virtual bool IsBitCommand(std::int32_t function) const { return function == 1 || function == 2; }
    // Any state other than 1 switches the coil off.
    [[nodiscard]] virtual bool WriteSingleCoil(std::uint16_t coil, std::uint8_t state);
    // At most 63 coils; out gets ceil(count / 8) bytes, the first coil in bit 0
    // (false, nothing sent, when out is shorter).
    [[nodiscard]] virtual bool ReadCoils(std::uint16_t first, std::span<std::uint8_t> out, std::uint16_t count);
    [[nodiscard]] virtual bool WriteSingleRegister(std::uint16_t reg, std::uint16_t value);
    [[nodiscard]] virtual bool ReadInputRegister(std::uint16_t reg, std::int16_t &value);
    // Registers per request when the layer reads or writes a block: a longer
    // block goes in several requests.
    static constexpr std::uint16_t kReadChunk = 125;
    static constexpr std::uint16_t kWriteChunk = 120;
    // values holds 2 * count bytes: little-endian words when numbers is set
    // (each sent high byte first), else a byte block sent as it lies.
    [[nodiscard]] virtual bool WriteMultipleRegisters(std::uint16_t first, std::uint16_t count, const std::uint8_t *values,
                                        bool numbers, std::uint16_t chunk);
    // out gets 2 * count bytes: little-endian words when numbers is set,
    // else the bytes as received (false, nothing sent, when out is shorter).
    // A reply longer than asked never writes past them.
    [[nodiscard]] virtual bool ReadInputRegisters(std::uint16_t first, std::uint16_t count, std::span<std::uint8_t> out,
                                    bool numbers, std::uint16_t chunk);
    // The echoed sub-function; 0 when the exchange failed.
    virtual std::uint16_t Diagnostics(std::uint16_t subFunction, std::uint16_t data);

    // ---- Device parameters and commands (modbus_device_parameters.cpp) ----

    [[nodiscard]] bool WriteDeviceAddress(std::uint64_t address) override;
    [[nodiscard]] bool ReadIPAddress(std::string &text) override;
    [[nodiscard]] bool WriteIPAddress(const std::string &text) override;
    [[nodiscard]] bool ReadNetMask(std::string &text) override;
    [[nodiscard]] bool WriteNetMask(const std::string &text) override;
    [[nodiscard]] bool FixData(std::uint64_t mask) override;
    [[nodiscard]] bool SetAccessMode(std::uint16_t mode) override;
    [[nodiscard]] bool ChangeAddress(std::uint64_t address) override;
    [[nodiscard]] bool ChangeBaudRate(std::int32_t baud) override;
    [[nodiscard]] bool ChangeParity(std::int32_t mode) override;
    [[nodiscard]] bool ChangeProtocol(std::int32_t code) override;
    [[nodiscard]] bool WriteTime(const SYSTEMTIME &time, int layout) override;
    [[nodiscard]] bool ReadTime(SYSTEMTIME &time, int layout) override;
    [[nodiscard]] bool SynchronizeTime() override;
    [[nodiscard]] bool WriteTUOutputs(const std::vector<std::uint8_t> &states, const std::vector<std::uint32_t> &holdSeconds) override;
    [[nodiscard]] bool WriteRelocationTable(const std::vector<std::uint16_t> &entries) override;
    [[nodiscard]] bool ReadRelocationTable(std::vector<std::uint16_t> &entries) override;
    double GetFrameTime(bool timeWrite) const override;
    bool IsTCPIPConnection() const override;
    std::int32_t GetTUCount() override;
    std::int32_t GetTSCount() override;
    std::int32_t GetTwoPosTUCount() override;
    std::int32_t GetTwoPosTCCount() override;

    // ---- Device files and journals (modbus_file_records.cpp) ----
    // Journal records come by Read File Record (function 20, reference type
    // 6) or, with the setting USE_JORNAL_FROM_MEMORY_TABLE, through the
    // register window at REG_FILE_WINDOW_FILE.

    std::uint64_t GetJournalFileNumber(std::uint64_t kind) const override;
    [[nodiscard]] bool ReadJournalHeaderBytes(std::uint64_t fileNumber, JournalHeaderBytes &header) override;
    // The queued ranges of every file request become reads of at most 240
    // bytes; false when a range cannot be read (a record size no read carries).
    virtual bool BuildFileSubRequests();
    // The same 240-byte split applied again to the whole list of reads.
    virtual bool SplitFileSubRequests();
    // Runs the reads, each appending to its journal's records, then checks
    // the record checksums of every journal read (error 36).
    [[nodiscard]] virtual bool ReadFileRecords();
    // One read through the window: the file and first record, then the
    // registers; the bytes go to the kind's records.
    [[nodiscard]] virtual bool ReadFileRecordsViaWindow(std::uint64_t kind, std::uint32_t first, std::uint32_t registerCount);
    // One function-20 request of one sub-request; out gets the record bytes.
    [[nodiscard]] bool ReadFileRecordRegisters(std::uint16_t file, std::uint16_t record, std::uint16_t registers,
                                 std::vector<std::uint8_t> &out);
    const std::vector<TModbusFileFlowRequest> &FileReads() const { return fileReads_; }

    // ---- Journal clearing (modbus_journal_clear.cpp) ----

    [[nodiscard]] bool ClearJournal(std::uint64_t kind, DevicePassword password) override;
    bool CanClearJournal(std::uint64_t kind) override;
    bool JournalClearNeedsPassword(std::uint64_t kind) override;
    // The journal's access code, its header read first when the layer has
    // no request for it yet; 0 when the header cannot be read.
    std::uint64_t GetJournalAccessCode(std::uint64_t kind);

    // ---- Journal texts (journal_texts.cpp) ----

    int PrepareJournal(std::uint64_t kind, std::int32_t subId) override;
    bool GetJournalInfoCaption(std::uint64_t kind, std::int32_t subId, std::int32_t row,
                               std::string &text) const override;
    bool GetJournalInfoValue(std::uint64_t kind, std::int32_t subId, std::int32_t row,
                             std::string &text) const override;
    std::int32_t GetJournalInfoCount() const override;

    // ---- Seasons (modbus_seasons.cpp) ----

    [[nodiscard]] bool DisableSeasons() override;
    [[nodiscard]] bool WriteSeasons(const zvkTTimeSeason &season) override;
    [[nodiscard]] bool ReadSeasons(zvkTTimeSeason &season) override;

    // ---- Passwords and clears (modbus_passwords.cpp) ----

    [[nodiscard]] bool SendSettingsPassword(std::uint32_t password) override;
    [[nodiscard]] bool ChangeSettingsPassword(std::uint32_t oldPassword, std::uint32_t newPassword) override;
    [[nodiscard]] bool SendCounterPassword(std::uint32_t password) override;
    [[nodiscard]] bool ChangeCounterPassword(std::uint32_t oldPassword, std::uint32_t newPassword) override;
    [[nodiscard]] bool SendJournalPassword(std::uint32_t password) override;
    [[nodiscard]] bool ChangeJournalPassword(std::uint32_t oldPassword, std::uint32_t newPassword) override;
    [[nodiscard]] bool ClearTSCounters(DevicePassword password) override;
    [[nodiscard]] bool ClearEnergyCounters(DevicePassword password) override;
    [[nodiscard]] bool ClearTULatch() override;
    [[nodiscard]] bool ClearStateRegister() override;

    // ---- Setpoint type names and identification registers (modbus_setting_type_names.cpp) ----

    // Empty for a layer without names or an index past its table.
    void GetSettingTypeName(std::int32_t index, std::string &name) const override;
    // Hardware version and serial number, then the two checksums (0 when the
    // device does not give them); false when the first block fails.
    [[nodiscard]] virtual bool ReadIdentificationRegisters();
    // Hardware version, variants and serial number from the identification
    // block, then the two checksums (both 0 when the device does not give
    // them); false, nothing changed, when the first block fails.
    [[nodiscard]] bool ReadIdentification() override;

    // ---- Profiles and journal masks (profiles_exchanges.cpp, journal_mask_config.cpp) ----
    // A model without a profile journal keeps other settings at the profile
    // registers (the KX4105 its hold times): nothing is sent to it.

    int ReadProfilesConfig(TProfilesConfig *config) override;
    int WriteProfilesConfig(const TProfilesConfig *config, DevicePassword password) override;
    [[nodiscard]] bool SetProfilesRecording(bool on) override;
    int GetProfilesRecording() override;
    // Written only to models that keep journal masks; read from any.
    [[nodiscard]] bool WriteJournalMaskConfig(int record, const std::vector<std::uint8_t> &bytes) override;
    [[nodiscard]] bool ReadJournalMaskConfig(int record, std::vector<std::uint8_t> &bytes) override;

    // ---- Settings blocks (modbus_settings_blocks.cpp) ----

    [[nodiscard]] bool WriteSettings(const std::vector<TSetting> &settings, const std::vector<TTU> &tus,
                       DevicePassword password) override;
    [[nodiscard]] bool ReadSettings(std::vector<TSetting> &settings, std::vector<TTU> &tus) override;
    virtual void SettingTypeFromDevice(std::uint8_t *item);
    virtual void SettingTypeToDevice(std::uint8_t *item);
    virtual void PackSettingsFormat2(const std::vector<TSetting> &settings, const std::vector<TTU> &tus,
                                     std::uint8_t *block, std::size_t settingCount, std::size_t tuCount);
    virtual void UnpackSettingsFormat2(std::vector<TSetting> &settings, std::vector<TTU> &tus,
                                       const std::uint8_t *block, std::size_t settingCount, std::size_t tuCount);
    [[nodiscard]] virtual bool WriteSettingsFormat1(const std::vector<TSetting> &settings, const std::vector<TTU> &tus,
                                                    DevicePassword password);
    [[nodiscard]] virtual bool WriteSettingsFormat2(const std::vector<TSetting> &settings, const std::vector<TTU> &tus,
                                                    DevicePassword password);
    [[nodiscard]] virtual bool ReadSettingsFormat1(std::vector<TSetting> &settings, std::vector<TTU> &tus);
    [[nodiscard]] virtual bool ReadSettingsFormat2(std::vector<TSetting> &settings, std::vector<TTU> &tus);

    // ---- Register map ----

    virtual std::uint16_t GetRegIdentification() const;
    virtual std::uint16_t GetRegSettingsFormat2() const;
    virtual std::uint16_t GetRegSettingsFormat1() const;
    virtual std::uint16_t GetRegDeviceAddress() const;
    virtual std::uint16_t GetRegBaudRate() const;
    virtual std::uint16_t GetRegFixData() const;
    virtual std::uint16_t GetRegAccessMode() const;
    virtual std::uint16_t GetRegTime() const;
    virtual std::uint16_t GetRegTimeSync() const;
    virtual std::uint16_t GetRegProtocol() const;
    virtual std::uint16_t GetRegTUControl() const;
    virtual std::uint16_t GetRegJournalMasks() const;
    virtual std::uint16_t GetRegSettingsPasswordAlt() const;
    virtual std::uint16_t GetRegSettingsPassword() const;
    virtual int GetSettingsPasswordSize() const;
    virtual std::uint16_t GetRegClearEnergyCounters() const;
    virtual std::uint16_t GetRegClearTSCounters() const;
    virtual std::uint16_t GetRegClearJournal() const;
    virtual std::uint16_t GetRegCounterPassword() const;
    virtual int GetCounterPasswordSize() const;
    virtual std::uint16_t GetRegClearTULatch() const;
    virtual std::uint16_t GetRegClearState() const;
    virtual std::uint16_t GetRegSeasonsWrite() const;
    virtual std::uint16_t GetRegSeasonsRead() const;
    virtual std::uint16_t GetRegParityIP() const;
    virtual std::uint16_t GetRegNetMask() const;
    virtual std::uint16_t GetRegProfilesConfig() const;
    virtual std::uint16_t GetRegProfilesRecording() const;

    // ---- What the device supports (the table of layer_capabilities.cpp) ----

    std::int32_t GetFamilyCode() const override;
    int GetByteOrder() const override;
    bool SupportsJournalMaskConfig() const override;
    bool SupportsTime() const override;
    bool IsTimeSetOnly() const override;
    bool SupportsDeviceInfo() const override;
    bool SettingsNeedPassword() const override;
    bool SupportsCounterPassword() const override;
    bool SupportsTSCounterReset() const override;
    bool SupportsEnergyCounterReset() const override;
    bool Supports2TU() const override;
    std::int32_t GetRelocationTableStart() const override;
    std::int32_t GetRelocationTableSize() const override;
    std::int32_t GetSettingCount() const override;
    std::int32_t GetSettingFormat() const override;
    std::int32_t GetSettingTypeCount() const override;
    bool IsDataWindowDevice() const override;
    int GetTimeLayout() const override;
    bool SupportsSeasons() const override;
    bool SupportsJournalPassword() const override;
    bool TSCounterResetNeedsPassword() const override;
    std::int32_t GetTemperatureTableSize() const override;
    std::int32_t GetTemperatureTableNameLength() const override;
    bool SupportsProfiles() const override;
    bool SupportsApertures() const override;
    bool SupportsParityAndFixData() const override;
    bool ProfilesNeedPassword() const override;
    bool SupportsAsduTypes() const override;

protected:
    // The layer's setpoint and output counts for a format-2 block; false
    // when the records hold fewer.
    bool SettingsFormat2Counts(const std::vector<TSetting> &settings, const std::vector<TTU> &tus,
                               std::size_t &settingCount, std::size_t &tuCount);
    // The access mode, then (when given) the password with the send, then
    // the write; false at the first refusal.
    [[nodiscard]] bool ProtectedWrite(std::uint16_t mode, DevicePassword password, bool (zvkTModbusApplicationLayer::*send)(std::uint32_t),
                        std::uint16_t reg, std::uint16_t value);
    [[nodiscard]] bool WriteIPv4(std::uint16_t reg, const std::string &text);
    [[nodiscard]] bool ReadIPv4(std::uint16_t reg, std::string &text);
    [[nodiscard]] bool WriteWords(std::uint16_t first, const std::vector<std::uint16_t> &words);
    [[nodiscard]] bool ChangePassword(std::uint32_t oldPassword, std::uint32_t newPassword,
                        bool (zvkTModbusApplicationLayer::*send)(std::uint32_t));
    [[nodiscard]] bool SendPassword(std::uint16_t reg, std::uint32_t password);
    // Counts the type ids first, first + 1, ... the description holds.
    std::int32_t CountConsecutiveTypes(std::int32_t first) const;

    // Empties the protocol's request PDU: a transaction that failed before
    // its reply leaves its request there, and the next one would be sent
    // behind it.
    void StartRequestPdu();
    // Starts a request PDU of the function code and two words (an address
    // and a count or value, high byte first).
    void StartWordRequest(std::uint8_t function, std::uint16_t first, std::uint16_t second);
    void AppendSubRequest(const TModbusStructFlowRequest &request);
    // Makes the data struct that holds the type the table's current struct
    // and gives its number; throws when there is no table or no such struct.
    static std::int32_t SelectDataStructOfType(zvkTDescriptionTable *table, std::int32_t typeId);

    std::vector<TModbusStructFlowRequest> subRequests_;
    std::vector<TModbusStructFlowRequest> realisedRequests_;
    std::vector<std::uint8_t> rawBytes_;
    std::vector<TModbusFileFlowRequest> fileReads_;
};
