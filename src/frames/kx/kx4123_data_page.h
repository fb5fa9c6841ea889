#pragma once

// The controls of the KX4123 frame's "Данные" page under its loop button:
// the measured value with its unit, the ADC range the module reports (shown
// only: the user picks a range on the options page), the sixteen lamps of
// the state word and the calibration group.

#include <QWidget>

#include <array>
#include <cstdint>

class QLabel;
class TKX4123CalibrationGroup;
class TKX4123RadioGroup;
class TLamp;
class zvkTModbusApplicationLayerDevice4123;

class TKX4123DataPage : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kStateBits = 16;

    explicit TKX4123DataPage(QWidget *parent = nullptr);

    // The values of the layer's last good model read. User-interface thread.
    void ShowModelData(const zvkTModbusApplicationLayerDevice4123 &layer);
    // Lights State(i+1) when bit i of the word is set.
    void ShowStateWord(std::uint32_t word);

    QLabel *DataMode;
    QLabel *ValueEdit;
    TKX4123RadioGroup *ADCModeRadioGroup;
    // State1 to State16.
    std::array<TLamp *, kStateBits> State{};
    TKX4123CalibrationGroup *Calibration;
};
