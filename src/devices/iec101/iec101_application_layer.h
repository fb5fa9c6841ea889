#pragma once

// The application layer of every device reached over IEC 60870-5-101. It
// keeps the Modbus layer's request engine, description table and value texts,
// but speaks to the device in ASDUs through a zvkTProtocol101: a read on
// request becomes one interrogation per group (the struct number of a data
// struct is its group), a polled read takes class 1 and class 2 data and maps
// every object through the data map, and identification is the interrogation
// of group 16. Three maps from data types to information object addresses
// are built once at construction.
//
// Commands, parameters, apertures, counter resets and the clock travel as
// one-object ASDUs (iec101_commands.cpp), settings blocks as 4-byte
// parameters (iec101_settings_blocks.cpp); journals are files of the link's
// file transfer (iec101_files.cpp). Operations the family cannot carry out
// over this link (seasons, time synchronisation, access mode, passwords)
// fail without sending anything: their Modbus forms would go out in an FT1.2
// frame that the device does not understand, and the caller would take the
// silence for success.

#include "description/real_types_table.h"
#include "devices/iec101/asdu.h"
#include "devices/iec101/iec101_file_info.h"
#include "common/scope_guards.h"
#include "devices/modbus/modbus_application_layer.h"
#include "transport/iec101_asdu_rules.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

class zvkTProtocol101;
class zvkTSporadicApperture;

// The type table of the ASDU container, as the link procedures need it.
class TIec101LayerAsduRules : public iec101::AsduRules
{
public:
    bool Layout(std::int32_t type, iec101::ObjectLayout &layout) const override;
    void FirstAsduValues(const std::vector<std::uint8_t> &asdus, std::vector<std::uint8_t> &out) const override;
};

// The twenty bytes that the interrogation of group 16 delivers; the first
// eight (device code in byte 4, version in byte 7) are enough to identify.
inline constexpr std::size_t kIec101IdentificationSize = 20;
inline constexpr std::size_t kIec101IdentifyingSize = 8;
using TIec101IdentificationBlock = std::array<std::uint8_t, kIec101IdentificationSize>;

// Groups and their interrogation commands.
inline constexpr std::int32_t kIec101IdentificationGroup = 16;
inline constexpr std::int32_t kIec101AsduInterrogation = 100;
inline constexpr std::int32_t kIec101AsduCounterInterrogation = 101;
// The map kinds of GetIoaMap and its kin.
inline constexpr int kIec101DataMap = 0;
inline constexpr int kIec101SporadicApertureMap = 1;
inline constexpr int kIec101PeriodicApertureMap = 2;
// A directory longer than this many replies is taken for a device that
// never sets the last-file bit.
inline constexpr int kIec101MaxDirectoryReplies = 256;

class zvkTProtocol101ApplicationLayer : public zvkTModbusApplicationLayer
{
public:
    zvkTProtocol101ApplicationLayer();
    ~zvkTProtocol101ApplicationLayer() override;

    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Iec101; }

    // Hands the protocol the layer's ASDU rules and frame-count state.
    void AttachProtocol(zvkTProtocol *protocol) override;

    // ---- Maps ----

    zvkTRealTypesTable *GetIoaMap(int map) override;
    std::int64_t GetIoaOfType(std::int32_t typeId, int map) override;
    std::int64_t GetTypeOfIoa(std::uint64_t address, int map) override;
    std::int64_t GetEnabledIoaOfType(std::int32_t typeId, int map) override;
    // Whether the type has a measured-value entry in the sporadic aperture map.
    bool HasAperture(std::int32_t typeId) override;
    // Appends, in the order of the device's types, those with apertures; their number.
    int GetApertureTypeList(std::vector<std::int32_t> &types) override;
    // The type of a data-map address; nullopt when the map lacks it.
    virtual std::optional<std::int32_t> GetTypeOfDataIoa(std::uint16_t address) const;
    virtual void BuildIoaMaps();

    // ---- Identification ----

    // The group-16 interrogation. The block gets the first eight bytes and
    // each of the 4-byte fields after them (serial number, checksums) that
    // came whole; a field that did not is 0. False, the block left as it
    // was, on a failed exchange, with error 27 for an object the type table
    // cannot size and with error 20 when fewer than eight bytes came.
    [[nodiscard]] virtual bool ReadIdentificationObject(TIec101IdentificationBlock &block);
    bool IsDevicePresent() override;
    [[nodiscard]] bool ReadDeviceSpecification(IdentitySpec *out) override;
    [[nodiscard]] bool ReadIdentification() override;

    // ---- Data reading ----

    // 100 for groups 1 to 16, 101 for groups 17 to 20; nullopt for any other.
    virtual std::optional<std::int32_t> GetInterrogationAsduType(std::int32_t group) const;
    bool AddSubRequest(std::int64_t kind, std::size_t &keyIndex) override;
    // Merges the sub-requests of each group into one range; no split, no sort.
    bool OptimizeSubRequests() override;
    bool MergeSubRequests(TModbusStructFlowRequest &request) override;
    // Byte-aligned range of the struct.
    bool BuildRealRequest(const TModbusStructFlowRequest &request, TModbusRealRequest &out) override;
    // One interrogation per group; false, the table untouched and every
    // object asked for not read, when one fails or when a group delivers
    // none of its objects (error 20). An object a group left out (or lost
    // with a damaged frame) keeps its bytes and is not read, with error 20.
    [[nodiscard]] bool SendSubRequests() override;
    // Lays the groups over the data record without clearing the rest of it.
    bool SeparateReplies() override;
    // False while the last read that asked for the type did not deliver it;
    // its text is then "N/A" whatever bytes the table keeps.
    bool WasDelivered(std::int32_t typeId, std::int32_t subId) const override;
    // Class 1 data first (class 2 when the first poll has none).
    [[nodiscard]] bool ReadSporadicData() override;
    [[nodiscard]] bool ReadCyclicData() override;
    // Maps every object of the ASDUs to its data type and queues it.
    virtual bool CollectAsduObjects(TASDU &asdus);
    // Lays the polled values over the table; 0 when there was nothing.
    virtual int SeparateAsduReplies();

    // ---- Time tags of polled objects ----

    virtual bool StoreSporadicTime(std::uint64_t address, const std::array<std::uint8_t, 3> &time);
    virtual bool StoreSporadicTime7(std::uint64_t address, const std::array<std::uint8_t, 7> &time);
    virtual bool GetSporadicTime(std::int32_t typeId, std::int32_t subId, std::array<std::uint8_t, 3> &time) const;
    virtual bool GetSporadicTime7(std::int32_t typeId, std::int32_t subId, std::array<std::uint8_t, 7> &time) const;
    // The value's text, then the time tags the object came with.
    bool FormatValueAsText(std::int32_t typeId, std::int32_t subId, std::string &text) override;
    // These devices send the temperature in tenths of a degree and the
    // frequency in mHz, whatever the model (value_texts.cpp).
    double GetTemperature(std::int32_t typeId, std::int32_t subId) override;
    double GetFrequency(std::int32_t typeId, std::int32_t subId) override;

    // ---- Counted from the description ----

    std::int32_t GetTUCount() override;
    std::int32_t GetTSCount() override;

    // ---- File transfer (journals are files named by their kind) ----

    // Calls the directory until an entry carries the last-file bit and
    // appends the entries in order; false on a failed exchange, on a reply
    // without a single entry and after kIec101MaxDirectoryReplies replies.
    [[nodiscard]] virtual bool ReadFileDirectory(std::vector<TFileInfo101> &out);
    // The directory entry of the file; false when the directory cannot be
    // read or lacks the file.
    virtual bool GetDirectoryEntry(std::uint16_t file, TFileInfo101 &out);
    // Select, then request the file; false on a failed exchange and when the
    // device refuses the file or the section.
    [[nodiscard]] virtual bool SelectFile(std::uint16_t file);
    // Selects the file and asks for its first section; length gets the
    // length of the first segment (0 on failure).
    [[nodiscard]] virtual bool CallSection(std::uint16_t file, std::int32_t &length);
    // The journal header of the file from its directory entry and its first
    // segment; false when the directory lacks the file or the call of the
    // first segment fails. A file the device says holds no segment gives
    // record size 0 and capacity 0.
    [[nodiscard]] virtual bool ReadFileHeader(std::uint16_t file, TIec101FileHeader &header);
    // Reads the whole file, segment after segment, through the last segment
    // and the acknowledgements, under the port lock; bytes gets the file.
    // False (bytes untouched) on any failure or when the device sends more
    // than the file length it announced.
    [[nodiscard]] virtual bool ReadWholeFile(std::uint16_t file, std::vector<std::uint8_t> &bytes);
    // Deletes the journal's file; false on a negative confirmation. This
    // link carries no password, so none is asked for or sent.
    [[nodiscard]] bool ClearJournal(std::uint64_t kind, DevicePassword password) override;
    bool JournalClearNeedsPassword(std::uint64_t) override { return false; }

    // ---- Journals as files (the journal kind names the file) ----

    // The journal's request with the header derived from the directory
    // entry and the first segment: one record per segment, no record
    // written, clearing without password; -1 when the directory cannot be
    // read or lacks the file, or the first segment's call fails.
    std::int64_t ReadJournalHeader(std::uint64_t kind, zvkTFileRequest *out) override;
    // The record types of these journals are the link's own and the type
    // catalogue copies only those of the data structs: the description's
    // own size records lay the records out, bound catalogue or not.
    zvkTDescriptionTable *GetJournalDescriptionTable() const override;
    // No header file exists on this link.
    [[nodiscard]] bool ReadJournalHeaderBytes(std::uint64_t, JournalHeaderBytes &) override { return false; }
    // A journal over this link is always read whole: every request with
    // queued ranges gives one read of the whole file.
    bool BuildFileSubRequests() override;
    // A journal the device says holds no segment (an empty file) has a
    // header record size of 0: it takes the described size and reads empty.
    bool TakesDescribedRecordSize() const override { return true; }
    bool SplitFileSubRequests() override { return true; }
    // Reads each queued journal's file whole, appends it to the journal's
    // records and checks them (error 36); a journal without records (no
    // record size or no capacity told) reads nothing.
    [[nodiscard]] bool ReadFileRecords() override;
    // The register window is a Modbus service.
    [[nodiscard]] bool ReadFileRecordsViaWindow(std::uint64_t, std::uint32_t, std::uint32_t) override { return false; }

    // ---- Commands and parameters ----

    // Select, then execute a single command on TU output n (state bit 0);
    // false, nothing sent, when the data map lacks the output.
    [[nodiscard]] virtual bool ExecuteTUCommand(std::int32_t output, std::int32_t state);
    // The read command of the object; the value bytes are appended.
    [[nodiscard]] virtual bool ReadParameter(std::uint16_t address, std::vector<std::uint8_t> &bytes);
    // Select, then execute a set-point command of the bytes under the port lock.
    [[nodiscard]] virtual bool WriteParameter(std::uint16_t address, const std::vector<std::uint8_t> &bytes);
    [[nodiscard]] virtual bool WriteParameterWord(std::uint16_t address, std::uint16_t value);

    // Every output is tried; false when any failed (each failure recorded
    // as error 1500 + its index). The hold times are not sent.
    [[nodiscard]] bool WriteTUOutputs(const std::vector<std::uint8_t> &states,
                        const std::vector<std::uint32_t> &holdSeconds) override;
    [[nodiscard]] bool Write2TU(std::int32_t channel, std::int32_t state) override;
    [[nodiscard]] bool Write2TUInverse(std::int32_t channel, std::int32_t state) override;
    [[nodiscard]] bool ChangeAddress(std::uint64_t address) override;
    [[nodiscard]] bool ChangeBaudRate(std::int32_t baud) override;
    // Parameter 2050. The device switches protocol as soon as it carries out
    // the execute, so an execute that goes unanswered still counts; a select
    // that was not confirmed, or an execute refused, is false.
    [[nodiscard]] bool ChangeProtocol(std::int32_t code) override;
    [[nodiscard]] bool SetPeriodicInterval(std::uint32_t interval) override;
    [[nodiscard]] bool GetPeriodicInterval(std::uint32_t &interval) override;
    [[nodiscard]] bool SetSporadicEnergyTime(std::uint32_t time) override;
    [[nodiscard]] bool GetSporadicEnergyTime(std::uint32_t &time) override;
    [[nodiscard]] bool SetSporadicDiscreteAsduType(std::uint32_t type) override;
    [[nodiscard]] bool GetSporadicDiscreteAsduType(std::uint32_t &type) override;
    [[nodiscard]] bool SetSporadicMeasuredAsduType(std::uint32_t type) override;
    [[nodiscard]] bool GetSporadicMeasuredAsduType(std::uint32_t &type) override;
    [[nodiscard]] bool SetSporadicCounterAsduType(std::uint32_t type) override;
    [[nodiscard]] bool GetSporadicCounterAsduType(std::uint32_t &type) override;
    [[nodiscard]] bool SetPeriodicDiscreteAsduType(std::uint32_t type) override;
    [[nodiscard]] bool GetPeriodicDiscreteAsduType(std::uint32_t &type) override;
    [[nodiscard]] bool SetPeriodicMeasuredAsduType(std::uint32_t type) override;
    [[nodiscard]] bool GetPeriodicMeasuredAsduType(std::uint32_t &type) override;
    [[nodiscard]] bool SetPeriodicCounterAsduType(std::uint32_t type) override;
    [[nodiscard]] bool GetPeriodicCounterAsduType(std::uint32_t &type) override;
    [[nodiscard]] bool Set2TUCount(std::uint32_t count) override;
    [[nodiscard]] bool Get2TUCount(std::uint32_t &count) override;
    [[nodiscard]] bool Set2TCCount(std::uint32_t count) override;
    [[nodiscard]] bool Get2TCCount(std::uint32_t &count) override;
    [[nodiscard]] bool Set2TUTimeout(std::int32_t channel, std::uint32_t timeout) override;
    [[nodiscard]] bool Get2TUTimeout(std::int32_t channel, std::uint32_t &timeout) override;
    [[nodiscard]] bool WriteAperture(const zvkTSporadicApperture &aperture) override;
    [[nodiscard]] bool ReadAperture(zvkTSporadicApperture &aperture) override;
    // Counter interrogation with reset of group 2 (TS) or 1 (energy); no
    // password travels on this link, the one given is not used.
    [[nodiscard]] bool ClearTSCounters(DevicePassword password) override;
    [[nodiscard]] bool ClearEnergyCounters(DevicePassword password) override;
    // Reads off what the device may hold from an abandoned exchange.
    [[nodiscard]] bool ClearLinkBeforeTimedWrite() override;
    // Clock synchronisation; the time the device confirms is kept for ReadTime.
    [[nodiscard]] bool WriteTime(const SYSTEMTIME &time, int layout) override;
    // The time the device last confirmed; false while none was confirmed.
    [[nodiscard]] bool ReadTime(SYSTEMTIME &time, int layout) override;
    // One 11-bit character at the layer's speed (10 ms at speed 0).
    double GetFrameTime(bool timeWrite) const override;
    double GetTimeSendDelay() const override { return 0.1; }

    // ---- What this link cannot carry ----

    // The Modbus family's register exchanges would go out through this link
    // as frames no IEC 60870-5-101 device understands: each fails with
    // nothing sent until the link has a command of its own for it.
    [[nodiscard]] bool FixData(std::uint64_t mask) override;
    [[nodiscard]] bool SetAccessMode(std::uint16_t mode) override;
    [[nodiscard]] bool DisableSeasons() override;
    [[nodiscard]] bool SynchronizeTime() override;
    [[nodiscard]] bool SendSettingsPassword(std::uint32_t) override { return false; }
    [[nodiscard]] bool ChangeSettingsPassword(std::uint32_t, std::uint32_t) override { return false; }
    [[nodiscard]] bool SendCounterPassword(std::uint32_t) override { return false; }
    [[nodiscard]] bool ChangeCounterPassword(std::uint32_t, std::uint32_t) override { return false; }
    [[nodiscard]] bool SendJournalPassword(std::uint32_t) override { return false; }
    [[nodiscard]] bool ChangeJournalPassword(std::uint32_t, std::uint32_t) override { return false; }
    [[nodiscard]] bool ClearTULatch() override { return false; }
    [[nodiscard]] bool ClearStateRegister() override { return false; }
    [[nodiscard]] bool WriteIPAddress(const std::string &) override { return false; }
    [[nodiscard]] bool ChangeParity(std::int32_t) override { return false; }
    [[nodiscard]] bool WriteRelocationTable(const std::vector<std::uint16_t> &) override { return false; }
    [[nodiscard]] bool ReadRelocationTable(std::vector<std::uint16_t> &) override { return false; }
    [[nodiscard]] bool WriteSeasons(const zvkTTimeSeason &) override { return false; }
    [[nodiscard]] bool ReadSeasons(zvkTTimeSeason &) override { return false; }
    // The journal masks travel as a parameter (object 2112) of code 5 only;
    // codes 18 and 33 have no such object, and a success without an
    // exchange would pass for a write.
    [[nodiscard]] bool WriteJournalMaskConfig(int, const std::vector<std::uint8_t> &) override { return false; }
    [[nodiscard]] bool ReadJournalMaskConfig(int, std::vector<std::uint8_t> &) override { return false; }
    // The profile configuration as three 32-bit parameters (2113 to 2115)
    // and the recording switch as a single command on 2116, for every model
    // of the family that records profiles (iec101_profiles.cpp). No password
    // exists on this link.
    int ReadProfilesConfig(TProfilesConfig *config) override;
    int WriteProfilesConfig(const TProfilesConfig *config, DevicePassword password) override;
    [[nodiscard]] bool SetProfilesRecording(bool on) override;
    int GetProfilesRecording() override;

    // A single command (type 45, persistent output) on the execute object
    // with the state in bit 0, after a select of the select object when the
    // select object or key is not -1; false when the select or the execute
    // is not confirmed (no execute follows a failed select).
    [[nodiscard]] virtual bool SendObjectCommand(std::int64_t selectObject, std::int64_t selectKey, std::uint16_t executeObject,
                                   std::int32_t unused, std::int32_t state);

    // ---- Settings blocks (iec101_settings_blocks.cpp) ----

    // The format-2 block as two 4-byte parameters per item (type 51 with
    // activation, confirmed), setpoints from 2144, TU outputs from 2192; no
    // access mode and no password exist on this link.
    [[nodiscard]] bool WriteSettingsFormat2(const std::vector<TSetting> &settings, const std::vector<TTU> &tus,
                                            DevicePassword password) override;
    // The same parameters read back; the records change only when every one
    // of them was read whole.
    [[nodiscard]] bool ReadSettingsFormat2(std::vector<TSetting> &settings, std::vector<TTU> &tus) override;
    // No layer of this family has a format-1 block: nothing is sent.
    [[nodiscard]] bool WriteSettingsFormat1(const std::vector<TSetting> &, const std::vector<TTU> &,
                                            DevicePassword) override
    {
        return false;
    }
    [[nodiscard]] bool ReadSettingsFormat1(std::vector<TSetting> &, std::vector<TTU> &) override { return false; }

protected:
    zvkTProtocol101 *Link() const;
    // Whether the type table sizes the current ASDU's objects and the ASDU
    // lies wholly in the bytes: without the sizes nothing in it can be told
    // apart.
    static bool IsSizable(const TASDU &asdus);
    // Interrogations, clock synchronisation and file calls name no
    // information object.
    static constexpr std::uint16_t kNoObjectAddress = 0;
    // Clears the request information, sets the given bytes, hands over the
    // FCB state and restarts the request as one object of the type at the
    // address.
    bool PrepareObjectRequest(std::int32_t type, std::uint16_t address, const std::vector<std::uint8_t> &information);
    // The poll loop shared by the two polled reads. It ends after
    // zvkTProtocol101::kMaxGroupAsdus replies with data or kGroupTimeLimit
    // (error 20): a device may keep answering with data for ever.
    [[nodiscard]] bool PolledRead(bool classOne);
    // Time tags of polled objects and the types that came, stored only
    // with the values they came with.
    struct PendingTimes
    {
        std::vector<TSporadicTimeChunk> Short;
        std::vector<TSporadicModbusTimeChunk> Long;
        std::vector<std::int32_t> Types;
    };
    enum class PolledReplyResult
    {
        Taken,
        Refused, // an object not mapped: nothing of the reply taken
        Partly,  // an object the type table cannot size: what came before it taken
    };
    // Parses, maps and queues one polled reply with its time tags.
    PolledReplyResult TakePolledReply(const std::vector<std::uint8_t> &reply, PendingTimes &times);
    // Lays the objects of a group's interrogation replies over the group's
    // byte range (from byte begin of the struct) by their addresses, marking
    // in came each byte an object filled; false, with an error id recorded,
    // for an object the type table cannot size or whose address the group
    // does not hold.
    bool PlaceGroupObjects(const std::vector<std::vector<std::uint8_t>> &asdus, std::int32_t group,
                           std::uint64_t begin, std::vector<std::uint8_t> &range, std::vector<bool> &came);

    // Sends one one-object ASDU of the type to the address with the
    // information bytes (and the qualifier when given) as activation and
    // waits for its confirmation.
    bool ActivateObject(std::int32_t type, std::uint16_t address, const std::vector<std::uint8_t> &information,
                        std::optional<std::uint8_t> qualifier);
    // A parameter word read from the first two reply bytes.
    [[nodiscard]] bool ReadParameterWord(std::uint16_t address, std::uint32_t &value);
    // A file service request: F_SC_NA_1 with the name of file, section and
    // qualifier, exchanged for a reply of the type with the cause.
    [[nodiscard]] bool ExchangeFileRequest(std::uint16_t file, std::uint8_t section, std::uint8_t qualifier, std::uint8_t cause,
                             std::int32_t replyType);
    // Double command on the channel's object of the map type.
    [[nodiscard]] bool DoubleCommand(std::int32_t mapType, bool on);
    // Takes the port lock unless the caller already holds it, and arms the
    // guard to give back only a lock taken here; false when it cannot be had.
    [[nodiscard]] bool HoldPort(TExceptionSafeUnlock &unlock);
    // SelectFile that also gives the file length the device announced. A
    // refusal of the file or of its section fails with error 45.
    [[nodiscard]] bool SelectFileOfLength(std::uint16_t file, std::uint32_t &length);
    // What the call of a file's first section told: a segment (its length
    // in length), the device's word that the file holds none (the last
    // segment in its place), or nothing to go by, with the error id of what
    // went wrong.
    enum class FirstSection
    {
        Segment,
        NoSegment,
        Failed,
    };
    FirstSection CallFirstSection(std::uint16_t file, std::int32_t &length);
    // One 4-byte bitstring parameter written with activation and confirmed.
    [[nodiscard]] bool WriteBitstringParameter(std::uint16_t address, std::span<const std::uint8_t> bytes);

    // Types asked for by the last read that did not deliver them.
    std::set<std::int32_t> notDelivered_;
    std::optional<SYSTEMTIME> confirmedTime_;
    TIec101LayerAsduRules asduRules_;
    std::vector<TSporadicTimeChunk> sporadicTimes_;
    std::vector<TSporadicModbusTimeChunk> sporadicTimes7_;
    zvkTRealTypesTable dataMap_;
    zvkTRealTypesTable sporadicApertureMap_;
    zvkTRealTypesTable periodicApertureMap_;
};

// RV7702-AM, device code 5: family 7702, whose sizes and value texts come
// from the shared RV7702 type catalogue once CreateDeviceTypeCore has run.
class zvkTProtocol101ApplicationLayer5 : public zvkTProtocol101ApplicationLayer
{
public:
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Iec101_5; }
    bool LoadDescription() override;
    // The journal's file is named by its kind.
    std::uint64_t GetJournalFileNumber(std::uint64_t kind) const override { return kind; }

    // The journal masks as one 32-bit parameter (object 2112,
    // iec101_profiles.cpp). No access mode and no password exist on this link.
    [[nodiscard]] bool WriteJournalMaskConfig(int record, const std::vector<std::uint8_t> &bytes) override;
    [[nodiscard]] bool ReadJournalMaskConfig(int record, std::vector<std::uint8_t> &bytes) override;
};

// RV7702-C, device code 18: no description of its own. Its profile records
// are those of code 5, the same device family: the profile journal takes
// its checksum from code 5's description of that journal.
class zvkTProtocol101ApplicationLayer18 : public zvkTProtocol101ApplicationLayer
{
public:
    zvkTProtocol101ApplicationLayer18();
    ~zvkTProtocol101ApplicationLayer18() override;
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Iec101_18; }
    std::uint64_t GetJournalFileNumber(std::uint64_t kind) const override { return kind; }
    std::int32_t GetChecksumKind(std::uint64_t kind, std::int32_t occurrence) override;

private:
    // Code 5's description; the layer's own, as reads select structs in it.
    std::unique_ptr<zvkTDescriptionTable> profileRecordTable_;
};

// TP90, device code 33.
class zvkTProtocol101ApplicationLayer0x21 : public zvkTProtocol101ApplicationLayer
{
public:
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Iec101_0x21; }
    bool LoadDescription() override;
};

// The class of a model over IEC 60870-5-101: codes 5, 18 and 33 their own,
// any other code the base class.
std::unique_ptr<zvkTProtocol101ApplicationLayer> CreateIec101ApplicationLayer(std::uint32_t deviceCode);
