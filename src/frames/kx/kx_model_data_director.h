#pragma once

// The data directors of the KX41xx model frames: the data page's reading
// engine of the common frame, bound to a model frame, and for the input
// modules KX4107 and KX4109 the contact-bounce and journal input-mask
// commands, which act on the current device of the global manager itself.

#include "frames/data/data_director_7702.h"

#include <cstdint>
#include <functional>
#include <vector>

class TKXModelFrame;
class zvkTApplicationLayer;
class zvkTModbusInputModuleLayer;

class TDeviceDataTypeVectorForKXFrame : public TDeviceDataTypeVectorFor7702Frame
{
public:
    void SetModelFrame(TKXModelFrame *frame) { ModelFrame = frame; }

    TKXModelFrame *ModelFrame = nullptr;

protected:
    TDataPageFrame *ShownFrame() const override;
};

// The KX4105 frame has no data page: its loop neither starts nor stops.
class TDeviceDataTypeVectorFor4105Frame : public TDeviceDataTypeVectorForKXFrame
{
public:
    void StartStopCyclicRead(bool /*stop*/) override {}
};

inline constexpr const char *kNoPortAccessText = "Не могу получить доступ к порту";
inline constexpr const char *kWriteBounceFailedText = "Ошибка не могу записать конфиг дребезга контактов";
inline constexpr const char *kReadBounceFailedText = "Ошибка не могу прочитать конфиг дребезга контактов";
inline constexpr const char *kWriteInputMaskFailedText = "Ошибка не могу записать маску входов";
inline constexpr const char *kReadInputMaskFailedText = "Ошибка не могу прочитать маску входов";
inline constexpr const char *kReadBackMismatchText = "Ошибка несовпадение прочитаного и записаного";

class TDeviceDataTypeVectorFor4107Frame : public TDeviceDataTypeVectorForKXFrame
{
public:
    // Each command holds the port lock of the current device for its
    // exchange and reports its own failure; false after a failure.
    virtual void WriteBounceConfigVerified(const std::vector<std::uint32_t> &times, std::int32_t method);
    virtual bool WriteBounceConfig(const std::vector<std::uint32_t> &times, std::int32_t method);
    virtual bool ReadBounceConfig(std::vector<std::uint32_t> &times, std::int32_t &method);
    virtual bool WriteInputMask(std::int32_t mask);
    virtual bool ReadInputMask(std::int32_t &mask);
    virtual bool WriteInputMaskVerified(std::int32_t mask);

    // Whether the layer is the model's input-module class.
    virtual bool AcceptsLayer(const zvkTApplicationLayer &layer) const;

protected:
    // A module's first pass can take a while: the user sees at once that
    // the loop reads.
    bool ShowsReadingAtStart() const override { return true; }

private:
    bool RunOnCurrentDevice(const std::function<bool(zvkTModbusInputModuleLayer &)> &exchange,
                            const char *failedText) const;
};

class TDeviceDataTypeVectorFor4109Frame : public TDeviceDataTypeVectorFor4107Frame
{
public:
    bool AcceptsLayer(const zvkTApplicationLayer &layer) const override;
};
