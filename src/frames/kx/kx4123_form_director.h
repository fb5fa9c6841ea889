#pragma once

// The form director of the KX4123 frame: the loop of its "Данные" page
// reads the measured value, the ADC range and the state word, and the frame
// shows them. Only the module's own layer is read; any other layer of a
// device of code 4123 is refused with a message.

#include "frames/kx/visual_form_director.h"

#include <cstdint>

class TKX4123Frame;

class TVisualDeviceFormDirectorKX4123 : public TKXModelFormDirector
{
public:
    ~TVisualDeviceFormDirectorKX4123() override;

    void SetKX4123Frame(TKX4123Frame *frame) { Frame = frame; }

    bool AcceptsLayer(const zvkTApplicationLayer &layer) const override;
    bool ReadModelData(zvkTApplicationLayer &layer) override;
    bool ShowModelData(zvkTApplicationLayer &layer) override;
    // Every pass rests a little longer, so the module's filter settles.
    unsigned ExtraPassPauseMs() const override { return kExtraPassPauseMs; }
    // The state-word lamps, bit 0 first.
    virtual void ShowStateWord(std::uint32_t word);

    static constexpr unsigned kExtraPassPauseMs = 100;

    TKX4123Frame *Frame = nullptr;
};
