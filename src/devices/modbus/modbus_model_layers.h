#pragma once

// The application-layer classes of the Modbus device models. Each loads its
// model's description (identification.cpp), answers the questions about what
// the model supports from the capability table, and five of them keep model
// data of their own that their model operations fill.

#include "devices/kx/kx4123_application_layer.h"
#include "devices/kx/kx4136_application_layer.h"
#include "devices/modbus/modbus_application_layer.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// TP90, device code 33.
class zvkTModbusApplicationLayerDevice0x21 : public zvkTModbusApplicationLayer
{
public:
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Modbus0x21; }
    bool LoadDescription() override;
};

// RV7702-AM, device code 5; the firmware version chooses the description.
class zvkTModbusApplicationLayerDevice5 : public zvkTModbusApplicationLayer
{
public:
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Modbus5; }
    bool LoadDescription() override;
};

// RV7702-A, device code 6.
class zvkTModbusApplicationLayerDevice6 : public zvkTModbusApplicationLayer
{
public:
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Modbus6; }
    bool LoadDescription() override;
};

// RV7702-B, device code 23.
class zvkTModbusApplicationLayerDevice0x17 : public zvkTModbusApplicationLayer
{
public:
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Modbus0x17; }
    bool LoadDescription() override;
};

// RV7702-C, device code 18.
class zvkTModbusApplicationLayerDevice18 : public zvkTModbusApplicationLayer
{
public:
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Modbus18; }
    bool LoadDescription() override;
};

// RV7702-A, device code 4, firmware 30 and later.
class zvkTModbusApplicationLayerDevice4_30 : public zvkTModbusApplicationLayer
{
public:
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Modbus4_30; }
    bool LoadDescription() override;
};

// What the KX4107 and KX4109 input modules keep between a model-data read and
// the frame that shows it: the device time text and ten values (counters 0 to
// 7, the input state bits, the input change bits).
class zvkTModbusInputModuleLayer : public zvkTModbusApplicationLayer
{
public:
    static constexpr int kCounterCount = 8;

    std::int32_t GetTUCount() override;
    std::int32_t GetInputStates() const { return values_[kInputStatesIndex]; }
    std::int32_t GetInputChanges() const { return values_[kInputChangesIndex]; }
    // i from 0 to 7.
    std::int32_t GetCounter(int i) const { return values_[static_cast<std::size_t>(i)]; }
    void GetDeviceTimeText(std::string &text) const { text = deviceTimeText_; }

    // (kx4107_layer.cpp) The model values in one read: two function-4 reads,
    // the counters with the input bits, and the device time. A failed read
    // leaves the last good values. No port lock: each request opens the line.
    [[nodiscard]] virtual bool ReadModelData();
    // Queues the model's types and builds the request.
    virtual bool BuildModelDataRequest();
    // Bounce times above 255 are refused: the device keeps one byte each.
    [[nodiscard]] bool ReadBounceConfig(std::vector<std::uint32_t> &times, std::uint32_t &method) override;
    [[nodiscard]] bool WriteBounceConfig(const std::vector<std::uint32_t> &times, std::uint16_t method) override;
    [[nodiscard]] bool ReadInputMask(std::uint32_t &mask) override;
    [[nodiscard]] bool WriteInputMask(std::uint16_t mask) override;
    // After access mode 5; these modules take no counter password.
    [[nodiscard]] bool ClearTSCounters(DevicePassword password) override;
    // Journal 120 lives in file 2, the journal header in file 1.
    std::uint64_t GetJournalFileNumber(std::uint64_t kind) const override;
    [[nodiscard]] bool ReadIdentification() override;
    int GetDeviceInfoCount() const override;
    bool GetDeviceInfoValue(int row, std::string &text) override;
    bool GetDeviceInfoCaption(int row, std::string &text) const override;

protected:
    // The types of the model-data read, in queue order.
    virtual const std::vector<std::int32_t> &ModelDataTypes() const = 0;
    virtual int ModelCounterCount() const = 0;

    static constexpr std::size_t kInputStatesIndex = 8;
    static constexpr std::size_t kInputChangesIndex = 9;

    std::string deviceTimeText_;
    std::array<std::int32_t, 10> values_{};
};

// KX4107 input module.
class zvkTModbusApplicationLayerDevice4107 : public zvkTModbusInputModuleLayer
{
public:
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Modbus4107; }
    bool LoadDescription() override;

protected:
    const std::vector<std::int32_t> &ModelDataTypes() const override;
    int ModelCounterCount() const override { return 8; }
};

// KX4109 input module with setpoints.
class zvkTModbusApplicationLayerDevice4109 : public zvkTModbusInputModuleLayer
{
public:
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Modbus4109; }
    bool LoadDescription() override;
    void GetSettingTypeName(std::int32_t index, std::string &name) const override;

protected:
    const std::vector<std::int32_t> &ModelDataTypes() const override;
    int ModelCounterCount() const override { return 6; }
};

// KX4105 telecontrol-output module: hold times and output states of its
// outputs, the output mask, the hold-time discreteness and unit, the state word.
class zvkTModbusApplicationLayerDevice4105 : public zvkTModbusApplicationLayer
{
public:
    ApplicationLayerKind GetKind() const override { return ApplicationLayerKind::Modbus4105; }
    bool LoadDescription() override;
    std::int32_t GetTUCount() override;

    void GetOutputStates(std::vector<std::uint8_t> &states) const override { states = outputStates_; }
    void SetOutputStates(const std::vector<std::uint8_t> &states) override { outputStates_ = states; }
    void GetHoldTimes(std::vector<std::uint32_t> &times) const override { times = holdTimes_; }
    void SetHoldTimes(const std::vector<std::uint32_t> &times) override { holdTimes_ = times; }
    std::uint32_t GetOutputMask() const override { return outputMask_; }
    std::uint32_t SetOutputMask(std::uint32_t mask) override { return outputMask_ = mask; }
    std::uint32_t GetHoldTimeDiscreteness() const override { return holdTimeDiscreteness_; }
    std::uint32_t SetHoldTimeDiscreteness(std::uint32_t value) override { return holdTimeDiscreteness_ = value; }
    std::uint32_t GetHoldTimeUnit() const override { return holdTimeUnit_; }
    std::uint32_t SetHoldTimeUnit(std::uint32_t value) override { return holdTimeUnit_ = value; }
    std::uint32_t GetStateWord() const override { return stateWord_; }

    // (kx4105_layer.cpp) The output states and the state word; a failure at
    // the state word leaves the new output states in place. No port lock.
    [[nodiscard]] virtual bool ReadModelData();
    // The three below take the port lock (150 attempts) and send nothing
    // without it. A hold time, unit, discreteness or mask operation above
    // 255 is refused, as are fewer states or hold times than outputs: the
    // device keeps one byte of each, and a wrapped or missing value would
    // set another one.
    [[nodiscard]] bool WriteOutputs() override;
    [[nodiscard]] bool WriteHoldTimes() override;
    [[nodiscard]] bool ReadHoldTimes() override;
    [[nodiscard]] bool ReadIdentification() override;
    int GetDeviceInfoCount() const override;
    bool GetDeviceInfoValue(int row, std::string &text) override;
    bool GetDeviceInfoCaption(int row, std::string &text) const override;

protected:
    std::vector<std::uint32_t> holdTimes_;
    std::vector<std::uint8_t> outputStates_;
    std::uint32_t outputMask_ = 0;
    std::uint32_t holdTimeDiscreteness_ = 0;
    std::uint32_t holdTimeUnit_ = 0;
    std::uint32_t stateWord_ = 0;
};
