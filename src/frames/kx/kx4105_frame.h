#pragma once

// The frame of the TU output module KX4105: its "Данные" page shows the
// outputs and the state word, read in a loop, writes the outputs with a
// mask operation and reads and writes the outputs' hold times. It has no
// data page, no journals, no setpoints and no time page.

#include "frames/kx/kx_model_frame.h"

#include <array>

class QCheckBox;
class TLamp;
class TVisualDeviceFormDirectorKX4105;

// Shown instead of sending when a hold-time edit holds no number the device
// can keep (one byte per output).
inline constexpr const char *kHoldTimeRangeText = "Время удержания ТУ должно быть от 0 до 255";
inline constexpr const char *kDiscretenessRangeText = "Дискретность должна быть от 1 до 255";

class TKX4105Frame : public TKXModelFrame
{
    Q_OBJECT

public:
    explicit TKX4105Frame(QWidget *parent = nullptr);
    ~TKX4105Frame() override;

    static constexpr int kOutputs = 8;

    TVisualDeviceFormDirectorKX4105 &OutputDirector();
    // Every TU lamp off.
    void ClearTUStates();

    // ---- Handlers ----

    void SetTUButtonClick();
    void SetTimeDelayButtonClick();
    void ReadTimeHoldButtonClick();
    void TUMaskBoxChange() {}

    // ---- Controls ----

    std::array<TLamp *, kOutputs> D{};
    QGroupBox *TUCheckGroup;
    std::array<QCheckBox *, kOutputs> TUCheckBoxes{};
    QComboBox *TUMaskBox;
    QPushButton *SetTUButton;
    std::array<NumberEdit *, kOutputs> HoldTimeEdit{};
    QComboBox *TimeRateComboBox;
    NumberEdit *DiscretCalcEdit;
    QPushButton *SetTimeDelayButton;
    QPushButton *ReadTimeHoldButton;
    std::array<TLamp *, kOutputs> State{};

protected:
    void PrepareModelPage() override { ClearTUStates(); }
    bool ModelAllowsPage(int tag) const override;

private:
    void BuildOutputsPage();
};
