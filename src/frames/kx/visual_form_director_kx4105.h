#pragma once

// The form director of the TU output module KX4105: the model read gives the
// output states and the state word; its commands write the TU outputs with
// a mask operation and read and write the outputs' hold times. Each command
// works on a copy of the current device made for it.

#include "frames/kx/visual_form_director.h"

#include <cstdint>
#include <vector>

class TKX4105Frame;

inline constexpr const char *kReadHoldTimesFailedText = "Ошибка чтения времени удержания";
inline constexpr const char *kWriteHoldTimesFailedText = "Ошибка записи времени удержания";
inline constexpr const char *kWriteOutputsFailedText = "Ошибка записи выходов";

class TVisualDeviceFormDirectorKX4105 : public TKXModelFormDirector
{
public:
    ~TVisualDeviceFormDirectorKX4105() override;

    void SetOutputFrame(TKX4105Frame *frame) { Frame = frame; }

    bool AcceptsLayer(const zvkTApplicationLayer &layer) const override;
    bool ReadModelData(zvkTApplicationLayer &layer) override;
    bool ShowModelData(zvkTApplicationLayer &layer) override;
    void ShowModelUnknown() override;
    // Every pass of the cycle pauses this much longer than the other models'.
    unsigned ExtraPassPauseMs() const override { return kExtraPassPauseMs; }

    // The TU output lamps and the state-word lamps, bit 0 first.
    virtual void ShowTUStates(std::uint32_t bits);
    virtual void ShowStateWord(std::uint32_t bits);
    // Into the buffers below; a failed read leaves them as they were.
    virtual bool ReadHoldTimes();
    // From the buffers below.
    virtual bool WriteHoldTimes();
    virtual bool WriteTUOutputs();

    // ---- Command buffers ----

    std::vector<std::uint32_t> HoldTimes;
    std::vector<std::uint8_t> OutputStates;
    // 0 "Нет", 1 "Or", 2 "Xor", 3 "And", 4 "Not".
    std::int32_t OutputMaskOperation = 0;
    std::int32_t HoldTimeDiscreteness = 1;
    // 0 "Милисекунда", 1 "Секунда".
    std::int32_t HoldTimeUnit = 0;

    TKX4105Frame *Frame = nullptr;

    static constexpr unsigned kExtraPassPauseMs = 100;
};
