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
// Operations the family cannot carry out over this link (setpoints, seasons,
// time synchronisation, access mode, passwords) fail without sending
// anything: their Modbus forms would go out in an FT1.2 frame that the device
// does not understand, and the caller would take the silence for success.

#include "description/real_types_table.h"
#include "devices/asdu.h"
#include "devices/modbus_application_layer.h"
#include "transport/iec101_asdu_rules.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class zvkTProtocol101;

// The type table of the ASDU container, as the link procedures need it.
class TIec101LayerAsduRules : public iec101::AsduRules
{
public:
    bool Layout(std::int32_t type, iec101::ObjectLayout &layout) const override;
    void FirstAsduValues(const std::vector<std::uint8_t> &asdus, std::vector<std::uint8_t> &out) const override;
};

// The twenty bytes that the interrogation of group 16 delivers.
inline constexpr std::size_t kIec101IdentificationSize = 20;
using TIec101IdentificationBlock = std::array<std::uint8_t, kIec101IdentificationSize>;

// Groups and their interrogation commands.
inline constexpr std::int32_t kIec101IdentificationGroup = 16;
inline constexpr std::int32_t kIec101AsduInterrogation = 100;
inline constexpr std::int32_t kIec101AsduCounterInterrogation = 101;
// The map kinds of GetIoaMap and its kin.
inline constexpr int kIec101DataMap = 0;
inline constexpr int kIec101SporadicApertureMap = 1;
inline constexpr int kIec101PeriodicApertureMap = 2;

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

    // The group-16 interrogation; false on a failed exchange and when fewer
    // than twenty bytes came (the block is then left as it was).
    virtual bool ReadIdentificationObject(TIec101IdentificationBlock &block);
    bool IsDevicePresent() override;
    bool ReadDeviceSpecification(IdentitySpec *out) override;
    bool ReadIdentification() override;

    // ---- Data reading ----

    // 100 for groups 1 to 16, 101 for groups 17 to 20; nullopt for any other.
    virtual std::optional<std::int32_t> GetInterrogationAsduType(std::int32_t group) const;
    bool AddSubRequest(std::int64_t kind, std::size_t &keyIndex) override;
    // Merges the sub-requests of each group into one range; no split, no sort.
    bool OptimizeSubRequests() override;
    bool MergeSubRequests(TModbusStructFlowRequest &request) override;
    // Byte-aligned range of the struct.
    bool BuildRealRequest(const TModbusStructFlowRequest &request, TModbusRealRequest &out) override;
    // One interrogation per group; false, the table untouched, when one fails.
    bool SendSubRequests() override;
    // Class 1 data first (class 2 when the first poll has none).
    bool ReadSporadicData() override;
    bool ReadCyclicData() override;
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

    // ---- Counted from the description ----

    std::int32_t GetTUCount() override;
    std::int32_t GetTSCount() override;

    // ---- What this link cannot carry ----

    // The Modbus family's register exchanges would go out through this link
    // as frames no IEC 60870-5-101 device understands: each fails with
    // nothing sent until the link has a command of its own for it.
    bool FixData(std::uint64_t mask) override;
    bool SetAccessMode(std::uint16_t mode) override;
    bool DisableSeasons() override;
    bool SynchronizeTime() override;
    bool WriteSettings(const std::vector<TSetting> &, const std::vector<TTU> &, DevicePassword) override { return false; }
    bool ReadSettings(std::vector<TSetting> &settings, std::vector<TTU> &tus) override;
    bool SendSettingsPassword(std::uint32_t) override { return false; }
    bool ChangeSettingsPassword(std::uint32_t, std::uint32_t) override { return false; }
    bool SendCounterPassword(std::uint32_t) override { return false; }
    bool ChangeCounterPassword(std::uint32_t, std::uint32_t) override { return false; }
    bool SendJournalPassword(std::uint32_t) override { return false; }
    bool ChangeJournalPassword(std::uint32_t, std::uint32_t) override { return false; }
    bool ClearTSCounters(DevicePassword) override { return false; }
    bool ClearEnergyCounters(DevicePassword) override { return false; }
    bool ClearTULatch() override { return false; }
    bool ClearStateRegister() override { return false; }
    bool WriteIPAddress(const std::string &) override { return false; }
    bool ChangeAddress(std::uint64_t) override { return false; }
    bool ChangeBaudRate(std::int32_t) override { return false; }
    bool ChangeParity(std::int32_t) override { return false; }
    bool ChangeProtocol(std::int32_t) override { return false; }
    bool WriteTime(const SYSTEMTIME &, int) override { return false; }
    bool ReadTime(SYSTEMTIME &, int) override { return false; }
    bool WriteTUOutputs(const std::vector<std::uint8_t> &, const std::vector<std::uint32_t> &) override { return false; }
    bool WriteRelocationTable(const std::vector<std::uint16_t> &) override { return false; }
    bool ReadRelocationTable(std::vector<std::uint16_t> &) override { return false; }
    bool WriteSeasons(const zvkTTimeSeason &) override { return false; }
    bool ReadSeasons(zvkTTimeSeason &) override { return false; }
    // The journal masks and the profile configuration travel as parameters
    // (objects 2112 to 2116) of code 5 only; codes 18 and 33 have no such
    // objects, and a success without an exchange would pass for a write.
    bool WriteJournalMaskConfig(int, const std::vector<std::uint8_t> &) override { return false; }
    bool ReadJournalMaskConfig(int, std::vector<std::uint8_t> &) override { return false; }
    int ReadProfilesConfig(TProfilesConfig *) override { return kProfilesWriteFailed; }
    int WriteProfilesConfig(const TProfilesConfig *, DevicePassword) override { return kProfilesWriteFailed; }
    bool SetProfilesRecording(bool) override { return false; }
    int GetProfilesRecording() override { return -1; }

protected:
    zvkTProtocol101 *Link() const;
    // Clears the request information, sets the one byte, hands over the FCB
    // state and sets the request type.
    bool PrepareInterrogation(std::int32_t type, std::uint8_t information);
    // The poll loop shared by the two polled reads.
    bool PolledRead(bool classOne);
    // Parses, maps and stores one polled reply; false when an object is not mapped.
    bool TakePolledReply(const std::vector<std::uint8_t> &reply);

    TIec101LayerAsduRules asduRules_;
    std::vector<TSporadicTimeChunk> sporadicTimes_;
    std::vector<TSporadicModbusTimeChunk> sporadicTimes7_;
    zvkTRealTypesTable dataMap_;
    zvkTRealTypesTable sporadicApertureMap_;
    zvkTRealTypesTable periodicApertureMap_;
};

// RV7702-AM, device code 5.
class zvkTProtocol101ApplicationLayer5 : public zvkTProtocol101ApplicationLayer
{
public:
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Iec101_5; }
    bool LoadDescription() override;
};

// RV7702-C, device code 18: no description of its own.
class zvkTProtocol101ApplicationLayer18 : public zvkTProtocol101ApplicationLayer
{
public:
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Iec101_18; }
};

// TP90, device code 33.
class zvkTProtocol101ApplicationLayer0x21 : public zvkTProtocol101ApplicationLayer
{
public:
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Iec101_0x21; }
    bool LoadDescription() override;
};

// The class of a model over IEC 60870-5-101: codes 18 and 33 their own, any
// other code the base class. Null for the RV7702-AM (code 5), whose values
// are read through the shared RV7702 type catalogue that this build lacks:
// its layer would fail to bind after identification.
std::unique_ptr<zvkTProtocol101ApplicationLayer> CreateIec101ApplicationLayer(std::uint32_t deviceCode);
