// The device object, the layer factory and the constant answers of every
// layer class.

#include "description/description_table.h"
#include "devices/core/device.h"
#include "devices/descriptions/model_descriptions.h"
#include "devices/modbus/modbus_model_layers.h"
#include "support/simulated_com_port.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"
#include "transport/tcpip_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using devsim::Fault;
using devsim::FaultKind;

namespace {

// Reads the class name the layer reports through its out-parameter, so the tests check the
// factory's choice by the reported name and not by the C++ type.
std::string ClassOf(const zvkTApplicationLayer &layer)
{
    std::string name;
    layer.GetClassName(name);
    return name;
}

// Fills the name only when the device has a protocol, so a device without one yields an empty
// string and fails the comparison instead of dereferencing null.
std::string ProtocolClassOf(const zvkTDevice &device)
{
    std::string name;
    if (device.GetProtocol())
        device.GetProtocol()->GetClassName(name);
    return name;
}

// A device of the model on the connection, with its layer built and initialised.
std::unique_ptr<zvkTDevice> MakeDevice(zvkTConnection &connection, std::int32_t kind, std::uint32_t code,
                                       std::uint32_t version)
{
    // Code, version, address 5, baud 19200 and parity 1 are all set before the layer is created,
    // so the factory can use code and version to pick the class and the new protocol can take the
    // line settings that later tests read back.
    auto device = std::make_unique<zvkTDevice>();
    device->SetDeviceCode(code);
    device->SetVersion(version);
    device->SetAddress(5);
    device->SetBaudRate(19200);
    device->SetParityMode(1);
    // Initialisation runs only when creation succeeds; otherwise the device comes back with no
    // layer, and the factory test relies on that for kinds 0 and 1.
    if (device->CreateApplicationLayer(&connection, kind))
        device->InitApplicationLayer();
    return device;
}

} // namespace

// Each row gives a protocol kind, device code and firmware version, and the layer class and
// description table the factory must produce. For kind 2 with code 5, versions 30, 29 and 28 each
// get their own description, versions 27 and 20 share the 20-to-27 one, and 19 falls to the
// before-20 one. Code 4 at version 29 and code 4136 at version 1 fall back to the plain Modbus
// layer with no table, while versions 30 and 2 get their own classes.
TEST(DeviceFactory, ProtocolKindCodeAndVersionChooseClassAndDescription)
{
    struct Row
    {
        std::int32_t kind;
        std::uint32_t code;
        std::uint32_t version;
        // A null class name marks a row where creation must fail and leave the device without a
        // layer.
        const char *layerClass; // null: no layer is built
        // Descriptions are reached by calling accessor functions, so each row stores a function
        // that returns the expected table, or null when none is expected.
        const TStaticDescription *(*description)();
    };
    using D = const TStaticDescription *(*)();
    // A captureless lambda converts to the plain function pointer D; rows that expect no own
    // description table use it.
    const D none = [] { return static_cast<const TStaticDescription *>(nullptr); };
    const std::vector<Row> rows = {
        {2, 0, 0, "zvkTModbusApplicationLayer", none},
        {2, 33, 0, "zvkTModbusApplicationLayerDevice0x21", [] { return &ModbusDevice0x21Description(); }},
        {2, 5, 30, "zvkTModbusApplicationLayerDevice5", [] { return &ModbusDevice5Firmware30Description(); }},
        {2, 5, 29, "zvkTModbusApplicationLayerDevice5", [] { return &ModbusDevice5Firmware29Description(); }},
        {2, 5, 28, "zvkTModbusApplicationLayerDevice5", [] { return &ModbusDevice5Firmware28Description(); }},
        {2, 5, 27, "zvkTModbusApplicationLayerDevice5", [] { return &ModbusDevice5Firmware20To27Description(); }},
        {2, 5, 20, "zvkTModbusApplicationLayerDevice5", [] { return &ModbusDevice5Firmware20To27Description(); }},
        {2, 5, 19, "zvkTModbusApplicationLayerDevice5", [] { return &ModbusDevice5FirmwareBefore20Description(); }},
        {2, 6, 0, "zvkTModbusApplicationLayerDevice6", [] { return &ModbusDevice6Description(); }},
        {2, 23, 0, "zvkTModbusApplicationLayerDevice0x17", [] { return &ModbusDevice0x17Description(); }},
        {2, 18, 0, "zvkTModbusApplicationLayerDevice18", [] { return &ModbusDevice18Description(); }},
        {2, 4, 29, "zvkTModbusApplicationLayer", none},
        {2, 4, 30, "zvkTModbusApplicationLayerDevice4_30", [] { return &ModbusDevice4_30Description(); }},
        {2, 4136, 1, "zvkTModbusApplicationLayer", none},
        {2, 4136, 2, "zvkTModbusApplicationLayerDevice4136", [] { return &ModbusDevice4136Description(); }},
        {2, 4107, 1, "zvkTModbusApplicationLayerDevice4107", [] { return &ModbusDevice4107Description(); }},
        {2, 4109, 1, "zvkTModbusApplicationLayerDevice4109", [] { return &ModbusDevice4109Description(); }},
        {2, 4105, 1, "zvkTModbusApplicationLayerDevice4105", [] { return &ModbusDevice4105Description(); }},
        {2, 4123, 1, "zvkTModbusApplicationLayerDevice4123", [] { return &ModbusDevice4123Description(); }},
        {2, 3, 0, "zvkTModbusApplicationLayer", none},
        {2, 24, 0, "zvkTModbusApplicationLayer", none},
        {3, 0, 0, "zvkTProtocol101ApplicationLayer", none},
        {3, 24, 0, "zvkTProtocol101ApplicationLayer", none},
        {3, 18, 0, "zvkTProtocol101ApplicationLayer18", none},
        {3, 33, 0, "zvkTProtocol101ApplicationLayer0x21", [] { return &Protocol101Device0x21Description(); }},
        {1, 5, 30, nullptr, none},
        {3, 5, 30, "zvkTProtocol101ApplicationLayer5", [] { return &Protocol101Device5Description(); }},
        {0, 5, 30, nullptr, none},
    };
    // All rows share this one connection; each row builds a new device on it, so no state carries
    // from row to row.
    zvkTCOMConnection com;
    com.SetPortNumber(3);
    for (const Row &row : rows) {
        // Adds the row's kind, code and version to every failure message raised inside this
        // iteration, since all rows run through the same assertions.
        SCOPED_TRACE(testing::Message() << "kind " << row.kind << ", code " << row.code << ", version "
                                        << row.version);
        auto device = MakeDevice(com, row.kind, row.code, row.version);
        // When creation fails, the device also reports protocol kind 0, so a failed kind is not
        // recorded on the device.
        if (row.layerClass == nullptr) {
            EXPECT_EQ(device->GetApplicationLayer(), nullptr);
            EXPECT_EQ(device->GetProtocolKind(), 0);
            continue;
        }
        // ASSERT stops at the first missing layer, because the next line dereferences it.
        ASSERT_NE(device->GetApplicationLayer(), nullptr);
        const zvkTApplicationLayer &layer = *device->GetApplicationLayer();
        EXPECT_EQ(ClassOf(layer), row.layerClass);
        EXPECT_EQ(device->GetProtocolKind(), row.kind);
        // Over this COM connection kind 3 must give zvkTProtocol101 and kind 2, the only other
        // kind that reaches here, zvkTModbusProtocol.
        EXPECT_EQ(ProtocolClassOf(*device), row.kind == 3 ? "zvkTProtocol101" : "zvkTModbusProtocol");
        // The device takes code and version as unsigned, but the layer reports them as signed, so
        // the expected values are cast before comparing.
        EXPECT_EQ(layer.GetDeviceCode(), static_cast<std::int32_t>(row.code));
        EXPECT_EQ(layer.GetFirmwareVersion(), static_cast<std::int32_t>(row.version));
        const TStaticDescription *expected = row.description();
        if (expected == nullptr) {
            EXPECT_EQ(layer.GetOwnDescriptionTable(), nullptr);
        } else {
            ASSERT_NE(layer.GetOwnDescriptionTable(), nullptr);
            // Copies Count pairs from the static Pairs array into a vector so it can be compared
            // whole with Entries(); the table's Name is added to the failure message.
            const std::vector<TDescriptionPair> pairs(expected->Pairs, expected->Pairs + expected->Count);
            EXPECT_EQ(layer.GetOwnDescriptionTable()->Entries(), pairs) << expected->Name;
        }
    }
}

// The same model code 6 gets zvkTModbusTCPIPProtocol over TCP/IP but zvkTModbusProtocol over COM,
// so the protocol class depends on the connection as well as the kind. The TCP/IP device reports
// that it cannot set an address.
TEST(DeviceFactory, ProtocolFollowsTheConnectionAndCarriesTheLineSettings)
{
    zvkTTCPIPConnection tcp;
    auto device = MakeDevice(tcp, 2, 6, 0);
    EXPECT_EQ(ProtocolClassOf(*device), "zvkTModbusTCPIPProtocol");
    EXPECT_EQ(device->GetConnection(), &tcp);
    EXPECT_EQ(device->GetConnectionKind(), ConnectionKind::TcpIp);
    EXPECT_TRUE(device->IsTCPIP());
    EXPECT_FALSE(device->CanSetAddress());

    zvkTCOMConnection com;
    auto serial = MakeDevice(com, 2, 6, 0);
    EXPECT_EQ(serial->GetConnectionKind(), ConnectionKind::Com);
    EXPECT_TRUE(serial->CanSetSpeed());
    zvkTProtocol *protocol = serial->GetProtocol();
    ASSERT_NE(protocol, nullptr);
    // Address 5, baud 19200 and parity 1 are the values MakeDevice set on the device before
    // creation, so the protocol took them from the device.
    EXPECT_EQ(protocol->GetAddress(), 5u);
    EXPECT_EQ(protocol->GetBaudRate(), 19200);
    EXPECT_EQ(protocol->GetParityMode(), 1);
    EXPECT_EQ(protocol->GetConnection(), &com);

    // A new layer on the device's own connection replaces the old one.
    serial->SetDeviceCode(4107);
    // A null connection makes creation reuse the device's current connection; the code was changed
    // to 4107 first, so the new layer class follows the new code.
    EXPECT_TRUE(serial->CreateApplicationLayer(nullptr, 2));
    EXPECT_EQ(ClassOf(*serial->GetApplicationLayer()), "zvkTModbusApplicationLayerDevice4107");
    EXPECT_EQ(serial->GetConnection(), &com);
    // Kind 1 fails here, and the 4107 layer built before it stays in place, so a failed creation
    // does not discard the working layer.
    EXPECT_FALSE(serial->CreateApplicationLayer(nullptr, 1)) << "no FT3 link";
    EXPECT_EQ(ClassOf(*serial->GetApplicationLayer()), "zvkTModbusApplicationLayerDevice4107");
    serial->SetDeviceCode(33);
    // Switching to kind 3 with code 33 replaces the Modbus protocol with zvkTProtocol101 on the
    // same COM connection.
    EXPECT_TRUE(serial->CreateApplicationLayer(nullptr, 3));
    EXPECT_EQ(ProtocolClassOf(*serial), "zvkTProtocol101");
    EXPECT_EQ(serial->GetProtocol()->GetAddress(), 5u) << "the line settings carry over to the new link";
    EXPECT_EQ(serial->GetProtocol()->GetBaudRate(), 19200);

    zvkTDevice bare;
    // A device that was never given a connection cannot create a layer when passed null.
    EXPECT_FALSE(bare.CreateApplicationLayer(nullptr, 2)) << "no connection";
}

// Each row pairs a freshly built layer with 21 expected values in the column order below; for
// yes-or-no queries any nonzero value means true.
TEST(LayerCapabilities, EveryClassAnswersItsConstants)
{
    // Columns: journal masks, time, time set only, device info, settings
    // password, counter password, TS counter reset, energy counter reset,
    // relocation start, relocation size, TU count (-1 counted), setting count,
    // setting format, setting type count, data window, time layout, seasons,
    // TS reset password, temperature table size, its name length, profiles.
    struct Row
    {
        std::unique_ptr<zvkTApplicationLayer> layer;
        int journalMasks, time, timeSetOnly, deviceInfo, settingsPassword, counterPassword, tsReset, energyReset;
        int relocationStart, relocationSize, tuCount, settingCount, settingFormat, settingTypeCount;
        int dataWindow, timeLayout, seasons, tsResetPassword, tableSize, tableNameLength, profiles;
    };
    std::vector<Row> rows;
    // The lambda reads indexes 0 to 20 without checking the length, so each list must give all 21
    // values in column order.
    auto add = [&](std::unique_ptr<zvkTApplicationLayer> layer, std::vector<int> v) {
        rows.push_back(Row{std::move(layer), v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
                           v[11], v[12], v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[20]});
    };
    // The plain Modbus layer supports none of the optional features, keeps the 256/256 relocation
    // table, leaves its TU count unchecked and is a data window device.
    add(std::make_unique<zvkTModbusApplicationLayer>(),
        {0, 0, 0, 0, 0, 0, 0, 0, 256, 256, -1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0});
    add(std::make_unique<zvkTModbusApplicationLayerDevice0x21>(),
        {1, 1, 0, 1, 1, 1, 0, 1, 256, 256, -1, 16, 2, 23, 1, 0, 1, 1, 0, 0, 1});
    add(std::make_unique<zvkTModbusApplicationLayerDevice5>(),
        {1, 1, 0, 1, 1, 1, 1, 1, 256, 256, -1, 16, 2, 23, 1, 0, 1, 1, 0, 0, 1});
    add(std::make_unique<zvkTModbusApplicationLayerDevice6>(),
        {1, 0, 0, 1, 1, 1, 1, 1, 256, 256, -1, 16, 2, 23, 1, 0, 1, 1, 0, 0, 0});
    add(std::make_unique<zvkTModbusApplicationLayerDevice0x17>(),
        {0, 0, 0, 0, 0, 0, 0, 0, 256, 256, -1, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0});
    add(std::make_unique<zvkTModbusApplicationLayerDevice18>(),
        {1, 1, 0, 1, 1, 1, 1, 1, 256, 256, -1, 16, 2, 23, 1, 0, 1, 1, 0, 0, 1});
    add(std::make_unique<zvkTModbusApplicationLayerDevice4_30>(),
        {0, 0, 0, 1, 1, 1, 1, 1, 256, 256, -1, 11, 1, 11, 1, 0, 0, 1, 0, 0, 0});
    add(std::make_unique<zvkTModbusApplicationLayerDevice4136>(),
        {0, 0, 0, 0, 0, 0, 0, 0, 256, 256, -1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    // The 4107 and 4109 layers are the only rows with time layout 1 and with no password for the
    // TS counter reset; 4109 reports 3 TU and 16 settings in format 3.
    add(std::make_unique<zvkTModbusApplicationLayerDevice4107>(),
        {0, 0, 0, 0, 0, 0, 0, 0, 256, 256, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0});
    add(std::make_unique<zvkTModbusApplicationLayerDevice4109>(),
        {0, 0, 0, 0, 0, 0, 0, 0, 256, 256, 3, 16, 3, 8, 1, 1, 0, 0, 0, 0, 0});
    add(std::make_unique<zvkTModbusApplicationLayerDevice4105>(),
        {0, 0, 0, 0, 0, 0, 0, 0, 256, 256, 8, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    // The 4123 layer is the only row with relocation size 128 and a temperature table, of 256
    // entries with names of length 6.
    add(std::make_unique<zvkTModbusApplicationLayerDevice4123>(),
        {0, 0, 0, 0, 0, 0, 0, 0, 256, 128, 0, 0, 0, 0, 0, 0, 0, 1, 256, 6, 0});

    for (Row &row : rows) {
        zvkTApplicationLayer &l = *row.layer;
        SCOPED_TRACE(ClassOf(l));
        // Besides the columns, each class must return these shared constants: family code 0, byte
        // order 1, no 2TU or apertures or ASDU types, journal password, parity and fix data,
        // profile password, relocation default entry 513 and a 2TU maximum of 2.
        EXPECT_EQ(l.GetFamilyCode(), 0);
        EXPECT_EQ(l.GetByteOrder(), 1);
        EXPECT_EQ(l.SupportsJournalMaskConfig(), row.journalMasks != 0);
        EXPECT_EQ(l.SupportsTime(), row.time != 0);
        EXPECT_EQ(l.IsTimeSetOnly(), row.timeSetOnly != 0);
        EXPECT_EQ(l.SupportsDeviceInfo(), row.deviceInfo != 0);
        EXPECT_EQ(l.SettingsNeedPassword(), row.settingsPassword != 0);
        EXPECT_EQ(l.SupportsCounterPassword(), row.counterPassword != 0);
        EXPECT_EQ(l.SupportsTSCounterReset(), row.tsReset != 0);
        EXPECT_EQ(l.SupportsEnergyCounterReset(), row.energyReset != 0);
        EXPECT_FALSE(l.Supports2TU());
        EXPECT_EQ(l.GetRelocationTableStart(), row.relocationStart);
        EXPECT_EQ(l.GetRelocationTableSize(), row.relocationSize);
        // A TU count of -1 means the value is not compared for that class.
        if (row.tuCount >= 0) {
            EXPECT_EQ(l.GetTUCount(), row.tuCount);
        }
        EXPECT_EQ(l.GetSettingCount(), row.settingCount);
        EXPECT_EQ(l.GetSettingFormat(), row.settingFormat);
        EXPECT_EQ(l.GetSettingTypeCount(), row.settingTypeCount);
        EXPECT_EQ(l.IsDataWindowDevice(), row.dataWindow != 0);
        EXPECT_EQ(l.GetTimeLayout(), row.timeLayout);
        EXPECT_EQ(l.SupportsSeasons(), row.seasons != 0);
        EXPECT_TRUE(l.SupportsJournalPassword());
        EXPECT_EQ(l.TSCounterResetNeedsPassword(), row.tsResetPassword != 0);
        EXPECT_EQ(l.GetTemperatureTableSize(), row.tableSize);
        EXPECT_EQ(l.GetTemperatureTableNameLength(), row.tableNameLength);
        EXPECT_EQ(l.SupportsProfiles(), row.profiles != 0);
        EXPECT_FALSE(l.SupportsApertures());
        EXPECT_TRUE(l.SupportsParityAndFixData());
        EXPECT_TRUE(l.ProfilesNeedPassword());
        EXPECT_FALSE(l.SupportsAsduTypes());
        EXPECT_EQ(l.GetRelocationDefaultEntry(), 513);
        EXPECT_EQ(l.GetMax2TUCount(), 2);
    }
}

// A new device holds the all-ones 32-bit address, reply address -1, no connection kind and a
// protocol list with only FT3.
TEST(Device, NewDeviceHasNoLayer)
{
    zvkTDevice device;
    EXPECT_EQ(device.GetAddress(), 4294967295u);
    EXPECT_EQ(device.GetProtocolKind(), 0);
    EXPECT_EQ(device.GetReplyAddress(), -1);
    EXPECT_EQ(device.GetConnectionKind(), ConnectionKind::None);
    EXPECT_EQ(device.GetProtocolList(), (std::vector<std::uint32_t>{PROTOCOL_KIND_FT3}));
    std::string text = "kept";
    // Without a layer formatting fails and leaves the output string unchanged, which the kept text
    // shows.
    EXPECT_FALSE(device.FormatValueAsText(1, 0, text));
    EXPECT_EQ(text, "kept");
    // SetAddress returns false when there is no layer to pass the address to, yet the device still
    // stores the value.
    EXPECT_FALSE(device.SetAddress(7));
    EXPECT_EQ(device.GetAddress(), 7u) << "stored even without a layer";
    EXPECT_EQ(device.GetProtocol(), nullptr);
    EXPECT_EQ(device.GetOwnDescriptionTable(), nullptr);
    // The GUID is set at construction, so even a layerless device has a non-null one.
    EXPECT_FALSE(device.GetGUID()->IsNull());
    std::vector<TDescriptionPair> types;
    EXPECT_FALSE(device.GetDataTypeList(types));
}

TEST(Device, NamesAndDisplayNames)
{
    zvkTCOMConnection com;
    auto serial = MakeDevice(com, 2, 6, 0);
    std::string name;
    serial->GetName(name);
    EXPECT_EQ(name, "RV7702-A") << "named from the model";
    serial->GetDisplayName(name);
    // On COM the display name is the model name, an underscore and the address, here 5; on TCP/IP
    // the IP address text takes the address's place.
    EXPECT_EQ(name, "RV7702-A_5");

    zvkTTCPIPConnection tcp;
    auto networked = MakeDevice(tcp, 2, 6, 0);
    networked->SetIPAddressText("10.0.0.7");
    networked->GetDisplayName(name);
    EXPECT_EQ(name, "RV7702-A_10.0.0.7");

    zvkTDevice device;
    // 300 ASCII characters are cut to 249. The 260 two-byte UTF-8 letters are cut to 498 bytes, so
    // the limit counts characters and never splits a multi-byte sequence.
    device.SetName(std::string(300, 'x'));
    device.GetName(name);
    EXPECT_EQ(name, std::string(249, 'x'));
    std::string cyrillic;
    for (int i = 0; i < 260; ++i)
        cyrillic += "ж";
    device.SetName(cyrillic);
    device.GetName(name);
    EXPECT_EQ(name.size(), 249u * 2) << "249 characters, none cut in half";
}

// Devices a, b and c share one connection and model; only baud rate, address or, over TCP/IP, IP
// address text decide the comparison here, while parity does not.
TEST(Device, SameDeviceComparison)
{
    zvkTCOMConnection com;
    com.SetPortNumber(4);
    com.SetDisplayName("COM4");
    auto a = MakeDevice(com, 2, 6, 0);
    auto b = MakeDevice(com, 2, 6, 0);
    b->SetParityMode(3);
    EXPECT_TRUE(a->IsSameDevice(*b)) << "parity takes no part";
    b->SetBaudRate(9600);
    EXPECT_FALSE(a->IsSameDevice(*b));
    auto c = MakeDevice(com, 2, 6, 0);
    c->SetAddress(6);
    EXPECT_FALSE(a->IsSameDevice(*c));

    zvkTTCPIPConnection tcp;
    auto x = MakeDevice(tcp, 2, 6, 0);
    auto y = MakeDevice(tcp, 2, 6, 0);
    x->SetIPAddressText("10.0.0.7");
    y->SetIPAddressText("10.0.0.8");
    EXPECT_FALSE(x->IsSameDevice(*y));
    y->SetIPAddressText("10.0.0.7");
    EXPECT_TRUE(x->IsSameDevice(*y));
}

TEST(Device, CloneKeepsIdentityAndDescriptionCopyGetsNewOnes)
{
    zvkTCOMConnection com;
    auto source = MakeDevice(com, 2, 5, 30);
    source->SetName("Подстанция 1");
    // A description of the source's own that differs from the model's.
    source->GetApplicationLayer()->GetOwnDescriptionTable()->AppendDescription(
        std::vector<TDescriptionPair>{{-2, 0}, {3, 0}, {1, 0}});

    // Clone keeps the GUID, the name, the connection, the address and the baud rate, but builds
    // its own layer and its own table with equal entries.
    auto clone = source->Clone();
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(*clone->GetGUID(), *source->GetGUID());
    std::string name;
    clone->GetName(name);
    EXPECT_EQ(name, "Подстанция 1");
    EXPECT_NE(clone->GetApplicationLayer(), source->GetApplicationLayer());
    EXPECT_NE(clone->GetOwnDescriptionTable(), source->GetOwnDescriptionTable());
    EXPECT_EQ(clone->GetOwnDescriptionTable()->Entries(), source->GetOwnDescriptionTable()->Entries());
    EXPECT_EQ(clone->GetConnection(), &com);
    EXPECT_EQ(clone->GetAddress(), 5u);
    EXPECT_EQ(clone->GetBaudRate(), 19200u);

    // CreateCopy gets a new GUID, the model's name instead of the user-given one, and a table the
    // size of the model's description for code 5 firmware 30.
    auto copy = source->CreateCopy();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(*copy->GetGUID(), *source->GetGUID());
    copy->GetName(name);
    EXPECT_EQ(name, "RV7702-AM");
    EXPECT_EQ(copy->GetOwnDescriptionTable()->Entries().size(), ModbusDevice5Firmware30Description().Count);

    zvkTDevice layerless;
    // Neither copy can be made without a layer, so both return null.
    EXPECT_EQ(layerless.CreateCopy(), nullptr);
    EXPECT_EQ(layerless.Clone(), nullptr);
}

TEST_F(TempSettingsTest, DeviceIdentityCheckAsksTheDevice)
{
    // The simulated port 1 holds a device whose address, code, baud and parity match what
    // MakeDevice sets; the firmware is 31, matching version 31 below.
    SimulatedComPort com1{1, {{.Address = 5, .DeviceCode = 6, .Firmware = 31, .Baud = 19200, .Parity = 1}}};
    zvkTCOMConnection connection;
    connection.SetPortNumber(1);
    auto device = MakeDevice(connection, 2, 6, 31);
    devsim::SimulatedDevice &sim = com1.Device();

    // The first argument is a request count: 0 still sends one request, while 10 sends ten. The
    // answer sets the reply address to 5.
    EXPECT_TRUE(device->CheckIdentity(0, 200));
    EXPECT_EQ(sim.RequestCount(), 1u);
    EXPECT_EQ(device->GetReplyAddress(), 5);
    // ClearReceived resets the simulated request count, so each check is counted on its own.
    sim.ClearReceived();
    EXPECT_TRUE(device->CheckIdentity(10, 200));
    EXPECT_EQ(sim.RequestCount(), 10u);

    sim.ClearReceived();
    // With version 32 against firmware 31 the check fails, yet all 3 requests are still sent, so a
    // mismatch does not end the loop early.
    device->SetVersion(32);
    EXPECT_FALSE(device->CheckIdentity(3, 200)) << "another version";
    EXPECT_EQ(sim.RequestCount(), 3u);

    sim.ClearReceived();
    device->SetVersion(31);
    // The fault makes the device answer once and then stay silent: of 10 requests only 2 go out,
    // because the first unanswered read ends the check.
    sim.InjectFault(Fault(FaultKind::AnswerOnceThenSilent));
    EXPECT_FALSE(device->CheckIdentity(10, 200));
    EXPECT_EQ(sim.RequestCount(), 2u) << "the first failed read ends the check";
}

// The data window's sporadic step polls every chosen device; a Modbus device
// has nothing to poll, sends nothing and reports the poll as done.
TEST_F(TempSettingsTest, ModbusDeviceAnswersTheSporadicPollWithoutTraffic)
{
    SimulatedComPort com1{1, {{.Address = 5, .DeviceCode = 6, .Firmware = 31, .Baud = 19200, .Parity = 1}}};
    zvkTCOMConnection connection;
    connection.SetPortNumber(1);
    auto device = MakeDevice(connection, 2, 6, 31);

    // Returns true with no request sent to the simulated device.
    EXPECT_TRUE(device->ReadSporadicData());
    EXPECT_EQ(com1.Device().RequestCount(), 0u);
}

TEST(Device, TypeListWaitsForABusyLayerAndDoesNotReleaseOnTimeout)
{
    zvkTCOMConnection com;
    auto device = MakeDevice(com, 2, 4107, 1);
    std::vector<TDescriptionPair> types;
    // For code 4107 the list is non-empty; the call takes the layer's busy claim and gives it
    // back, which the Acquire(0) below confirms.
    ASSERT_TRUE(device->GetDataTypeList(types));
    EXPECT_FALSE(types.empty());

    zvkTApplicationLayer &layer = *device->GetApplicationLayer();
    ASSERT_TRUE(layer.Acquire(0)) << "the list gave the busy event back";
    // This thread now holds the claim, so the call on another thread has to wait for the busy
    // layer and give up when its wait times out.
    auto other = std::async(std::launch::async, [&] {
        std::vector<TDescriptionPair> list;
        return device->GetDataTypeList(list);
    });
    // Bounds the wait so that a call that never gives up fails the test rather than leaving the
    // check without an end.
    ASSERT_EQ(other.wait_for(15s), std::future_status::ready);
    EXPECT_FALSE(other.get());
    // After the timeout the claim is still held, so the timed-out call did not release a claim it
    // never got; the test then releases it itself.
    EXPECT_FALSE(layer.Acquire(0)) << "the claim stays with its holder";
    layer.Release();
}
