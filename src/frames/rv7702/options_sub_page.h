#pragma once

// The "Опции" sub-page of the common RV7702 frame: the device's address,
// speed, parity, protocol and TCP/IP address, data fixation, the register
// relocation table, the counter password and the clears. Every command goes
// through the frame's data director; the page only fills its controls from
// the device and hands the chosen values on.

#include <QWidget>

#include <functional>

class NumberEdit;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class TCommon7702DeviceFrame;
class zvkTApplicationLayer;
class zvkTDevice;

class TOptionsSubPage : public QWidget
{
    Q_OBJECT

public:
    explicit TOptionsSubPage(TCommon7702DeviceFrame &frame);

    void FillSpeedList();
    void FillParityList();
    // Fills the groups from the frame's current device and enables those it
    // can change.
    void LoadOptionsPage();

    // ---- Handlers ----

    void SetAddressButtonClick();
    void DeviceSetSpeedButtonClick();
    void SetParityButtonClick();
    void SetProtocolButtonClick();
    void TCPIPButtonClick();
    void FixDataButtonClick();
    void RelocatedTableButtonClick();
    void SetCountPaswordButtonClick();
    void ClearTCCountButtonClick();
    void ClearEnergyCountButtonClick();
    void TULockClearButtonClick();
    void CPUStateClearButtonClick();

    // ---- Controls ----

    QGroupBox *AddressGroup;
    NumberEdit *DeviceAddressCalcEdit;
    QPushButton *SetAddressButton;
    QGroupBox *SpeedGroup;
    QComboBox *SpeedComboBox;
    QPushButton *DeviceSetSpeedButton;
    QGroupBox *ParityGroup;
    QComboBox *ParityComboBox;
    QPushButton *SetParityButton;
    QGroupBox *ProtocolGroup;
    QComboBox *ProtocolComboBox;
    QPushButton *SetProtocolButton;
    QGroupBox *TCPIPGroup;
    QLineEdit *TCPIPAddressEdit;
    QLineEdit *TCPIPMaskEdit;
    QPushButton *TCPIPButton;
    QGroupBox *FixDataGroup;
    QPushButton *FixDataButton;
    QGroupBox *RelocationTableGroup;
    QPushButton *RelocatedTableButton;
    QPushButton *SetCountPaswordButton;
    QPushButton *ClearTCCountButton;
    QPushButton *ClearEnergyButton;
    QPushButton *TULockClearButton;
    QPushButton *CPUStateClearButton;

private:
    void FillProtocolList();
    // Address, speed and parity: the main window is disabled while the
    // device is asked, and the restored value is shown after a rollback.
    void RunLineCommand(const std::function<int()> &command);
    void ShowDeviceAddress(const zvkTDevice &device);
    void ShowDeviceLineSettings();
    // The TCP/IP address and mask the device holds, both or neither: a
    // device without them, or whose read failed, shows empty fields, never
    // what was typed or read for another device.
    void ShowDeviceTcpIp(bool tcpip, zvkTApplicationLayer &layer);

    TCommon7702DeviceFrame &frame_;
};
