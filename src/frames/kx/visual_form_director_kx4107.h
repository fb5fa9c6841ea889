#pragma once

// The form directors of the input modules KX4107 and KX4109: the model read
// gives the input states, the input changes, the counters and the device
// time, which the frame's "Входы" page shows.

#include "frames/kx/visual_form_director.h"

#include <cstdint>

class TKX4107Frame;

class TVisualDeviceFormDirectorKX4107 : public TKXModelFormDirector
{
public:
    ~TVisualDeviceFormDirectorKX4107() override;

    void SetInputFrame(TKX4107Frame *frame) { Frame = frame; }

    bool AcceptsLayer(const zvkTApplicationLayer &layer) const override;
    bool ReadModelData(zvkTApplicationLayer &layer) override;
    bool ShowModelData(zvkTApplicationLayer &layer) override;
    void ShowModelUnknown() override;
    // The input lamps and the input-change lamps, bit 0 first.
    virtual void ShowInputStates(std::uint32_t bits);
    virtual void ShowInputChanges(std::uint32_t bits);

    TKX4107Frame *Frame = nullptr;
};

class TVisualDeviceFormDirectorKX4109 : public TVisualDeviceFormDirectorKX4107
{
public:
    ~TVisualDeviceFormDirectorKX4109() override;

    bool AcceptsLayer(const zvkTApplicationLayer &layer) const override;
};
