#pragma once

// The KX4136 temperature-sensor module: up to eight bus sensors, one TU
// output driven by a chosen sensor against a high and a low limit, a
// reference temperature and the command that makes the module search its
// sensor bus. Temperatures travel in 1/16 degree Celsius.

#include "devices/kx/kx_device_info.h"
#include "devices/modbus/modbus_application_layer.h"

#include <cstdint>
#include <string>
#include <vector>

// One sensor as the sensor table shows it.
struct TKX4136TemperatureUnitData
{
    std::string Temperature; // degrees Celsius, 4 decimals or 1
    std::string Address;     // seven bytes, most significant first: "28.ff.64.1e.0f.00.5a"
    std::string Check;       // "Ok" or "Error"

    friend bool operator==(const TKX4136TemperatureUnitData &, const TKX4136TemperatureUnitData &) = default;
};

// The limits and the sensor that controls the TU output.
class zvkTKX4136Setting
{
public:
    virtual ~zvkTKX4136Setting() = default;

    virtual void SetHighLimit(double value) { highLimit_ = value; }
    virtual void SetLowLimit(double value) { lowLimit_ = value; }
    virtual void SetSensorIndex(std::int32_t index) { sensorIndex_ = index; }
    virtual double GetHighLimit() const { return highLimit_; }
    virtual double GetLowLimit() const { return lowLimit_; }
    // Counted from 0.
    virtual std::int32_t GetSensorIndex() const { return sensorIndex_; }

private:
    double highLimit_ = 0.0;
    double lowLimit_ = 0.0;
    std::int32_t sensorIndex_ = 0;
};

// The module holds at most this many sensors.
inline constexpr std::size_t KX4136_MAX_SENSORS = 8;
// Registers of the sensor table: the count, then five per sensor.
inline constexpr std::uint16_t KX4136_SENSOR_TABLE_REGISTERS = 41;

// A temperature register (1/16 degree, signed) in degrees.
double KX4136RawToTemperature(std::uint16_t raw);
// Degrees as the module's 16-bit register: times 16, truncated toward zero.
std::uint16_t KX4136TemperatureToRaw(double degrees);

class zvkTModbusApplicationLayerDevice4136 : public zvkTModbusApplicationLayer
{
public:
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Modbus4136; }
    bool LoadDescription() override;
    // The identification registers only: the module has no phases or supply kind.
    [[nodiscard]] bool ReadIdentification() override { return ReadIdentificationRegisters(); }
    // Seven rows: model, serial number, firmware, hardware, code, checksums.
    int GetDeviceInfoCount() const override { return kKxModuleDeviceInfoRowCount; }
    bool GetDeviceInfoCaption(int row, std::string &caption) const override
    {
        return KxModuleDeviceInfoCaption(row, caption);
    }
    bool GetDeviceInfoValue(int row, std::string &value) override { return KxModuleDeviceInfoValue(*this, row, value); }

    // Appends one record per sensor to list; list untouched on failure.
    [[nodiscard]] virtual bool ReadSensors(std::vector<TKX4136TemperatureUnitData> &list);
    // The sensor table (41 registers from 512 as host words) into records,
    // appended to list. A count above eight is taken as eight: the table
    // has room for no more.
    virtual bool ParseSensors(const std::vector<std::uint16_t> &words, std::vector<TKX4136TemperatureUnitData> &list);
    // 1 when the TU output is on, 0 when off.
    [[nodiscard]] virtual bool ReadTUState(int &state);
    [[nodiscard]] virtual bool WriteTUState(std::uint16_t state);
    // The settings password, when given, goes after the access mode.
    [[nodiscard]] virtual bool WriteLimits(const zvkTKX4136Setting &setting, DevicePassword password);
    // setting unchanged on failure.
    [[nodiscard]] virtual bool ReadLimits(zvkTKX4136Setting &setting);
    [[nodiscard]] virtual bool WriteReferenceTemperature(double value, DevicePassword password);
    [[nodiscard]] virtual bool ReadReferenceTemperature(double &value);
    // mode 1: add new sensors to those known; mode 0: search the whole bus
    // anew, which needs the settings password.
    [[nodiscard]] virtual bool StartSensorSearch(std::uint16_t mode, DevicePassword password);
};
