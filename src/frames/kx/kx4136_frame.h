#pragma once

// The device page of the KX4136 temperature-sensor module. Its data page
// polls the module's sensor table in a loop on a worker of its own and shows
// one row per sensor with the state of the TU output beside the sensor that
// drives it; its options page sets the line parameters (through a data
// director, as every device page does), the two temperature limits and the
// controlling sensor, the TU output, the sensor-bus search, the settings
// password and the one-decimal display of temperatures.
//
// The poller reads through a copy of the device list taken when polling
// starts; that copy is refreshed only while no worker of the frame is alive.
// Every command works on a fresh copy of the current device. Modules with
// firmware 1 and older carry the plain Modbus layer, which knows none of the
// module's own registers: the poller and those commands refuse them.

#include "common/class_thread.h"
#include "devices/core/device_manager.h"
#include "devices/kx/kx4136_application_layer.h"
#include "frames/data/data_director_7702.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QPushButton;
class QTabWidget;
class QToolButton;
class NumberEdit;
class TStringGrid;
class TfmmDeviceInfoFrame;

// Page tags of the frame: the main pages, then the option sub-pages.
namespace Kx4136PageTag {
inline constexpr int Data = 0;
inline constexpr int Options = 1;
inline constexpr int OptionSubPage = 100;
inline constexpr int DeviceInfo = 101;
} // namespace Kx4136PageTag

class Tkx4136Frame : public QWidget
{
    Q_OBJECT

public:
    using StopFlag = std::atomic<std::uint8_t>;

    // How long a stop waits for the poller.
    static constexpr unsigned kStopTimeoutMs = 800;
    // The limits the module's 16-bit sixteenths can hold.
    static constexpr double kLimitRange = 2047.9375;

    explicit Tkx4136Frame(QWidget *parent = nullptr);
    // Stops the poller and waits until its worker has left.
    ~Tkx4136Frame() override;

    // ---- What the device window calls ----

    // Makes the device the current one and re-shows the active page.
    virtual void SelectDevice(int index);
    // Ends the polling, waiting up to kStopTimeoutMs for the worker.
    virtual void StopReading();
    // Brings the main page at this tab position forward and dispatches its
    // tag exactly once.
    virtual void ShowPageByTag(int position, bool flag);
    // The grid is filled by the poller only.
    virtual void RefreshDataGrid() {}
    // Fills the line settings and the rounding choice from the current
    // device; nothing is read from the device.
    virtual void LoadOptionsPage();
    virtual void DispatchPage(int tag, bool flag);
    // Starts the polling when it is off, stops it when it runs.
    virtual void ToggleReading();
    // The controlling sensor (counted from 0) through the poller's copy of
    // the device; false when the read failed. Worker thread.
    virtual bool ReadTUControlSensor(std::int32_t &index);

    // ---- Polling ----

    void StartStopPolling(bool running);
    bool IsPolling() const { return polling_ != 0; }
    // True while the poller's worker is inside its run.
    bool IsPollerAlive() const;
    // Two rows: the headings and one empty row.
    void ResetSensorGrid();
    // One pass's result into the grid. User-interface thread.
    void FillSensorGrid(const std::vector<TKX4136TemperatureUnitData> &sensors, std::int32_t tuState,
                        std::int32_t controlIndex);
    // The poller's loop body: one pass over the sensor table, the TU output
    // and the controlling sensor.
    static int PollSensors(void *frame, StopFlag *stopFlag);

    // ---- Limit edits: the values the module can hold ----

    // A value within the range as its multiple of 1/16 toward zero; any
    // other value becomes outside.
    static double QuantiseLimit(double value, double outside);
    // The reference temperature: clamped to the near end of the range, then
    // quantised.
    static double QuantiseReferenceTemperature(double value);

    // ---- Handlers ----

    void ReadDataToolButtonClick();
    void DevicePageControlChange();
    void SubOptionPageControlChange();
    void HighTemperatureLimitChange();
    void LowTemperatureLimitChange(QDoubleSpinBox *edit);
    void IdealTemperatureCalcEditChange();
    void SetAddressButtonClick();
    void DeviceSetSpeedButtonClick();
    void SetParityButtonClick();
    void SetProtocolButtonClick();
    void SetSetingButtonClick();
    void ReadSettingButtonClick();
    void SetTUButtonClick();
    void ReadTUButtonClick();
    void FindDeviceButtonClick();
    void SetPasswordFindBeginButtonClick();
    void DegreeTemperatureButtonClick();
    void SetIdealTemperatureButtonClick();

    // ---- Engines ----

    // The line-parameter commands only; it never reads.
    TDeviceDataTypeVectorFor7702Frame DataDirector;

    // ---- Controls ----

    QTabWidget *DevicePageControl;
    QWidget *DataTabSheet;
    QToolButton *ReadDataToolButton;
    TStringGrid *DataGrid;
    QWidget *OptionPage;
    QTabWidget *SubOptionPageControl;
    QWidget *SubOptionTabSheet;
    TfmmDeviceInfoFrame *DeviceInfoFrame = nullptr;
    NumberEdit *DeviceAddressCalcEdit;
    QPushButton *SetAddressButton;
    QComboBox *SpeedComboBox;
    QPushButton *DeviceSetSpeedButton;
    QComboBox *ParityComboBox;
    QPushButton *SetParityButton;
    QComboBox *ProtocolComboBox;
    QPushButton *SetProtocolButton;
    QDoubleSpinBox *HighTemperatureLimit;
    QDoubleSpinBox *LowTemperatureLimit;
    QDoubleSpinBox *TUControlDeviceCalcEdit;
    QPushButton *SetSetingButton;
    QPushButton *ReadSettingButton;
    QCheckBox *TUState;
    QPushButton *SetTUButton;
    QPushButton *ReadTUButton;
    QCheckBox *FindModeCheckBox;
    QPushButton *FindDeviceButton;
    QPushButton *RzButton2;
    QCheckBox *DegreeTemperatureCheckBox;
    QPushButton *DegreeTemperatureButton;
    QGroupBox *IdealTemperatureGroup;
    QDoubleSpinBox *IdealTemperatureCalcEdit;
    QPushButton *SetIdealTemperatureButton;

private:
    QWidget *BuildDataPage();
    QWidget *BuildOptionsSubPage();
    void FillLineLists();
    void ShowPollingControls(bool running);
    // Ends the polling after the worker's exception; the message is shown.
    void EndPollingAfterException(const std::string &message);
    // The poller's layer of the device it polls; null when the copy holds
    // no device or not the module's layer.
    zvkTModbusApplicationLayerDevice4136 *PolledLayer() const;
    // One pass; false ends the loop at once (the stop flag is set).
    void PollPass(StopFlag &stopFlag);
    // Address, speed and parity through the data director, with the main
    // window disabled; after a rollback the device's value is shown again.
    void RunLineCommand(const std::function<int()> &command);
    void ShowDeviceLineSettings();

    // The polling flag: 1 while the poller runs.
    std::uint8_t polling_ = 0;
    // Set by a page-change handler while ShowPageByTag runs.
    bool pageDispatched_ = false;
    zvkTClassThread pollThread_;
    // The poller's copy of the device list and the device it polls; only the
    // stop request touches them from the user-interface thread while the
    // worker is alive.
    zvkTDeviceManager devices_;
    int polledIndex_ = -1;
    // What the grid shows: the last pass's result.
    std::vector<TKX4136TemperatureUnitData> sensors_;
    std::int32_t tuState_ = 0;
    std::int32_t tuControlIndex_ = 0;
    // The worker's own values between passes: a failed TU read keeps the
    // state of the pass before.
    std::int32_t pollTuState_ = 0;
    std::int32_t pollControlIndex_ = 0;
};
