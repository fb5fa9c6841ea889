#pragma once

// The frame of the analog-input module KX4123: the "Данные" page shows the
// measured value, the ADC range and the state word in a loop and starts a
// calibration; the options page adds the ADC range, the calibration
// password and the software filter to the common option commands; the page
// "Таблица термопары" edits the module's thermocouple table, on the device
// and in files. The module has no data page, journals, setpoints or clock.

#include "frames/kx/kx_model_frame.h"

class TKX4123DataPage;
class TKX4123OptionGroups;
class TKX4123TablePage;
class TVisualDeviceFormDirectorKX4123;

namespace KX4123PageTag {
inline constexpr int ThermocoupleTable = 101;
} // namespace KX4123PageTag

class TKX4123Frame : public TKXModelFrame
{
    Q_OBJECT

public:
    explicit TKX4123Frame(QWidget *parent = nullptr);
    ~TKX4123Frame() override;

    // The common option commands, then the ADC range the module works in.
    void LoadOptionsPage() override;

    TVisualDeviceFormDirectorKX4123 &KX4123Director();

    TKX4123DataPage *DataPage;
    TKX4123OptionGroups *OptionGroups;
    TKX4123TablePage *TermoparaTableTabSheet;

protected:
    bool ModelAllowsPage(int tag) const override;
};
