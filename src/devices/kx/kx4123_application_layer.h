#pragma once

// The KX4123 analog-input module: the measured value with its ADC mode and
// state word, the ADC range, the calibration commands, the software filter
// and the thermocouple table, exchanged with the device as one 520-byte block.

#include "devices/kx/kx4123_temperature_table.h"
#include "devices/kx/kx_device_info.h"
#include "devices/modbus/modbus_application_layer.h"

#include <cstdint>
#include <optional>
#include <string>

// What WriteTemperatureTable reports.
enum class KX4123TableWriteResult {
    Written = 0,
    WriteFailed = 1,
    ReadBackFailed = 2,
    ReadBackDiffers = 3,
    // The table cannot be coded as it is; nothing was sent.
    Refused = 4,
};

// What WriteFilterRegister reports.
enum class KX4123FilterWriteResult {
    Written = 0,
    ExchangeFailed = 1,
    ReadBackDiffers = 2,
};

// The ADC modes, by index as the frame lists them: the code the device
// keeps in its mode register.
inline constexpr int KX4123_ADC_MODE_COUNT = 10;
// Calibration commands: external zero, external gain, internal, cancel external.
inline constexpr int KX4123_CALIBRATION_TYPES = 4;

class zvkTModbusApplicationLayerDevice4123 : public zvkTModbusApplicationLayer
{
public:
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Modbus4123; }
    bool LoadDescription() override;
    std::int32_t GetTUCount() override;
    // The identification registers only: the module has no phases or supply kind.
    [[nodiscard]] bool ReadIdentification() override { return ReadIdentificationRegisters(); }
    // Seven rows: model, serial number, firmware, hardware, code, checksums.
    int GetDeviceInfoCount() const override { return kKxModuleDeviceInfoRowCount; }
    bool GetDeviceInfoCaption(int row, std::string &caption) const override
    {
        return KxModuleDeviceInfoCaption(row, caption);
    }
    bool GetDeviceInfoValue(int row, std::string &value) override { return KxModuleDeviceInfoValue(*this, row, value); }

    std::uint32_t GetStateWord() const override { return stateWord_; }
    double GetMeasuredValue() const override { return measuredValue_; }
    std::int32_t GetADCModeIndex() const override { return adcModeIndex_; }

    // The value in the unit of the stored ADC mode; 0.0 without a mode.
    virtual double RawToValue(std::int32_t raw) const;
    // Codes 1 to 8 give 0 to 7, 16 gives 8, 33 gives 9, anything else -1.
    virtual int ADCCodeToModeIndex(std::uint16_t code) const;
    // The device code of a mode index; none outside 0 to 9.
    static std::optional<std::uint16_t> ModeIndexToADCCode(int index);
    virtual bool TableToBlock(KX4123TableBlock &block, const zvkTKX4123TemperatureTable &table, std::string &message);
    virtual void BlockToTable(const KX4123TableBlock &block, zvkTKX4123TemperatureTable &table);
    // 260 registers in reads of 23; false at the first failed read.
    [[nodiscard]] virtual bool ReadTableBlock(KX4123TableBlock &block);
    // 260 registers in writes of 25; false at the first failed write.
    [[nodiscard]] virtual bool WriteTableBlock(const KX4123TableBlock &block);
    // The ADC code, the measured value and the state word in one read; the
    // three fields keep their values when it fails. No lock.
    [[nodiscard]] virtual bool ReadModelData();

    // The mode index of register 512. No lock.
    [[nodiscard]] virtual bool ReadADCMode(int &index);
    // Writes the mode's code and reads it back; true only when the device
    // took it. Takes the port lock.
    [[nodiscard]] virtual bool WriteADCMode(int index);
    // Always true; "" for an index without a mode.
    virtual bool GetMeasuredUnitText(int index, std::string &text) const;

    // The calibration (settings) password.
    [[nodiscard]] virtual bool SendDevicePassword(std::uint32_t password) { return SendSettingsPassword(password); }
    [[nodiscard]] virtual bool ChangeDevicePassword(std::uint32_t oldPassword, std::uint32_t newPassword)
    {
        return ChangeSettingsPassword(oldPassword, newPassword);
    }
    // Access mode 6, the password when given, then the type's command.
    // False, nothing sent, for a type outside 0 to 3. The caller holds the lock.
    [[nodiscard]] virtual bool StartCalibration(int type, DevicePassword password);

    // The table is checked and coded first: a table that cannot be coded is
    // refused with the message and nothing is sent. The caller holds the lock.
    virtual KX4123TableWriteResult WriteTemperatureTable(const zvkTKX4123TemperatureTable &table,
                                                         std::string &message);
    // table unchanged on failure. The caller holds the lock.
    [[nodiscard]] virtual bool ReadTemperatureTable(zvkTKX4123TemperatureTable &table);
    [[nodiscard]] virtual bool SaveTemperatureTable(const zvkTKX4123TemperatureTable &table,
                                                    const std::string &fileName, std::string &message);
    [[nodiscard]] virtual bool LoadTemperatureTable(zvkTKX4123TemperatureTable &table, const std::string &fileName,
                                                    std::string &message);

    // Takes the port lock; writes the filter value and reads it back.
    virtual KX4123FilterWriteResult WriteFilterRegister(std::uint8_t value);
    // The low byte of the filter register. No lock.
    [[nodiscard]] virtual bool ReadFilterRegister(std::uint8_t &value);

protected:
    std::uint32_t stateWord_ = 0;
    double measuredValue_ = 0.0;
    std::int32_t adcModeIndex_ = 0;
};
