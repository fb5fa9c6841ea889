// The identification texts and device-information rows every model shows:
// ratings by variant, pulses by model and firmware, the fifteen rows, and
// the Modbus read of the identification block from a simulated meter.

#include "devices/core/device.h"
#include "devices/modbus/modbus_application_layer.h"
#include "support/simulated_com_port.h"
#include "support/temp_settings.h"
#include "transport/com_connection.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A layer whose identification fields a case sets directly.
class IdentifiedLayer : public zvkTModbusApplicationLayer
{
public:
    // Code and firmware go through the public setters, while the two variants are written straight
    // into the layer's fields, so a case needs no device exchange to fix the identification the
    // rating getters read.
    IdentifiedLayer(std::int32_t code, std::int32_t firmware, std::int32_t input, std::int32_t supply)
    {
        SetDeviceCode(code);
        SetFirmwareVersion(firmware);
        measuringVariant_ = input;
        supplyVariant_ = supply;
    }
    // Fills the fields that a read of the identification block would otherwise set; only the
    // fifteen-row test calls it, so the ratings test sees them at their defaults.
    void SetSerialAndSums(std::uint64_t serial, std::uint64_t program, std::uint64_t metrology,
                          std::int32_t hardware)
    {
        serialNumber_ = serial;
        programChecksum_ = program;
        metrologyChecksum_ = metrology;
        hardwareVersion_ = hardware;
    }
};

// Walks rows 0 to GetDeviceInfoCount() - 1 and collects either the caption or the value of each;
// inside that range every getter is expected to succeed, and a failure is reported without
// stopping the walk.
std::vector<std::string> Rows(zvkTApplicationLayer &layer, bool captions)
{
    std::vector<std::string> rows;
    for (int row = 0; row < layer.GetDeviceInfoCount(); ++row) {
        std::string text;
        EXPECT_TRUE(captions ? layer.GetDeviceInfoCaption(row, text) : layer.GetDeviceInfoValue(row, text));
        rows.push_back(text);
    }
    return rows;
}

} // namespace

TEST(DeviceInformation, RatingsFollowTheVariantsAndTheModel)
{
    struct Case
    {
        const char *name;
        std::int32_t code, firmware, input, supply;
        const char *deviceName;
        int phases, inputVoltage, inputCurrent, supplyVoltage, supplyType, pulses;
    };
    // The name joins the model with the input and supply variant as decimal digits, so input 3 and
    // supply 1 give "/31" and 15 and 15 give "/1515". For code 4 the pulses depend on the
    // firmware: 29 gives 0, while 30 gives 1000 with input 7 and 3000 with input 5. The unknown
    // code 24 still takes its ratings from the variants but has no pulses.
    const std::vector<Case> cases = {
        {"RV7702-A 31", 6, 0, 3, 1, "RV7702-A/31", 3, 60, 5, 220, 1, 0},
        {"RV7702-AM input 1", 5, 0, 1, 2, "RV7702-AM/12", 3, 60, 1, 100, 1, 40000},
        {"RV7702-AM input 6", 5, 0, 6, 3, "RV7702-AM/63", 1, 220, 20, 24, 2, 0},
        {"TP90 input 2", 33, 0, 2, 3, "TP90/23", 2, 100, 1, 24, 2, 10000},
        {"code 4 firmware 29", 4, 29, 7, 1, "RV7702-A/71", 0, 0, 0, 220, 1, 0},
        {"code 4 firmware 30 input 7", 4, 30, 7, 1, "RV7702-A/71", 0, 0, 0, 220, 1, 1000},
        {"code 4 firmware 30 input 5", 4, 30, 5, 2, "RV7702-A/52", 3, 220, 5, 100, 1, 3000},
        {"variants 0", 5, 0, 0, 0, "RV7702-AM/00", 0, 0, 0, 0, 0, 0},
        {"variants 8 and 4", 33, 0, 8, 4, "TP90/84", 0, 0, 0, 0, 0, 0},
        {"variants 15", 5, 0, 15, 15, "RV7702-AM/1515", 0, 0, 0, 0, 0, 0},
        {"unknown code", 24, 0, 1, 1, "Неизвестный Датчик/11", 3, 60, 1, 220, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh layer for each case, so nothing set by an earlier case carries over.
        IdentifiedLayer layer(c.code, c.firmware, c.input, c.supply);
        std::string name;
        layer.GetDeviceNameText(name);
        EXPECT_EQ(name, c.deviceName);
        EXPECT_EQ(layer.GetPhaseCount(), c.phases);
        EXPECT_EQ(layer.GetNominalInputVoltage(), c.inputVoltage);
        EXPECT_EQ(layer.GetNominalInputCurrent(), c.inputCurrent);
        EXPECT_EQ(layer.GetSupplyVoltage(), c.supplyVoltage);
        EXPECT_EQ(layer.GetSupplyType(), c.supplyType);
        EXPECT_EQ(layer.GetPulsesPerKWh(), c.pulses);
    }
}

TEST(DeviceInformation, FifteenRowsWithCaptionsAndValues)
{
    IdentifiedLayer layer(5, 30, 5, 1);
    // 131073 is 0x00020001. The checksums come out as eight upper-case hex digits, so 0x1A2B shows
    // as "00001A2B".
    layer.SetSerialAndSums(131073, 0x1A2B, 0xDEADBEEF, 7);
    EXPECT_EQ(Rows(layer, true), (std::vector<std::string>{
                                     "Название устройства", "Серийный номер", "Напряжение питания,В",
                                     "Входное напряжение,В", "Входной ток,A", "Количество фаз", "Количество ТУ",
                                     "Количество ТС", "Количество уставок", "Импульсов на Кв*Ч",
                                     "Програмная версия", "Аппаратная версия", "Код устройства",
                                     "КС всей программы", "КС метрологической части"}));
    // With code 5 the input variant picks the pulses: input 5 gives 10000 here, where input 1 gave
    // 40000 in the ratings test.
    EXPECT_EQ(Rows(layer, false),
              (std::vector<std::string>{"RV7702-AM/51", "131073", "220", "220", "5", "3", "0", "0", "0", "10000",
                                        "30", "7", "5", "00001A2B", "DEADBEEF"}));

    // Rows outside the list leave the text alone.
    for (int row : {-1, 15, 1000}) {
        // The text is preset so the check can show that a failed look-up writes nothing into it.
        std::string text = "kept";
        EXPECT_FALSE(layer.GetDeviceInfoCaption(row, text)) << row;
        EXPECT_FALSE(layer.GetDeviceInfoValue(row, text)) << row;
        EXPECT_EQ(text, "kept");
    }
}

TEST(DeviceInformation, ModbusReadTakesTheIdentificationBlock)
{
    TempSettings settings;
    // One simulated meter on port 2, at address 4, answering as code 6 at 19200 baud; the device
    // set up below must match all three for the read to get a reply.
    SimulatedComPort com(2, {{.Address = 4, .DeviceCode = 6, .Baud = 19200}});
    // 0x2001: input variant 3, supply variant 1 in the high byte; 0x2002:
    // hardware version 9 in the low byte; serial from 0x2003 (low word)
    // and 0x2004; the checksums from 0x2005 to 0x2008.
    com.Device().SetRegisters(0x2000, {0x0006, 0x31AA, 0x5509, 0x0001, 0x0002, 0x1A2B, 0x0000, 0xBEEF, 0xDEAD});
    zvkTCOMConnection connection;
    connection.SetPortNumber(2);
    zvkTDevice device;
    device.SetDeviceCode(6);
    device.SetAddress(4);
    device.SetBaudRate(19200);
    device.SetParityMode(0);
    ASSERT_TRUE(device.CreateApplicationLayer(&connection, 2));
    zvkTApplicationLayer &layer = *device.GetApplicationLayer();
    ASSERT_TRUE(layer.ReadIdentification());
    // Low word from 0x2003 (0x0001) and high word from 0x2004 (0x0002) make 0x00020001, which is
    // 131073.
    EXPECT_EQ(layer.GetSerialNumber(), 131073u);
    EXPECT_EQ(layer.GetHardwareVersion(), 9);
    EXPECT_EQ(layer.GetMeasuringVariant(), 3);
    EXPECT_EQ(layer.GetSupplyVariant(), 1);
    std::string text;
    ASSERT_TRUE(layer.GetDeviceInfoValue(0, text));
    EXPECT_EQ(text, "RV7702-A/31");
    // Row 13 takes 0x2005 (0x1A2B) as its low word and 0x2006 (0x0000) as its high word; row 14
    // takes 0xBEEF and 0xDEAD in the same order.
    ASSERT_TRUE(layer.GetDeviceInfoValue(13, text));
    EXPECT_EQ(text, "00001A2B");
    ASSERT_TRUE(layer.GetDeviceInfoValue(14, text));
    EXPECT_EQ(text, "DEADBEEF");

    // A silent device: the read fails and the fields stay as they were.
    device.SetAddress(5);
    // No simulated meter answers at address 5, so the read gets no reply.
    EXPECT_FALSE(layer.ReadIdentification());
    EXPECT_EQ(layer.GetSerialNumber(), 131073u);
    EXPECT_EQ(layer.GetMeasuringVariant(), 3);
}
