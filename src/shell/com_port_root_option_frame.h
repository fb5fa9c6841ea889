#pragma once

#include <array>

#include <QWidget>

#include "common/reg_array.h"

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

// The page of the COM-ports root of the device tree: which of COM1 to COM20
// the program may use, the address range and options of the COM device
// search, the cycle pause of cyclic reads, the COM read timeout and the
// parity modes the search tries. There is no OK: every change of a control
// is written to the settings store at once. The frame also keeps the
// program-wide ParityModeEnabled in step with its parity list, from the end
// of its construction on.
class TTComPortRootOptionFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TTComPortRootOptionFrame(QWidget *parent = nullptr);

    // Handlers of the user's changes.
    void SelectAllButtonClick();
    void DeselectAllButtonClick();
    void ComEnabledCheckListChange();
    void MinFindAddressEditChange();
    void MaxFindAddressEditChange();
    // The user finished typing a search address: a first address above the
    // last is refused with the addresses that fit.
    void FindAddressEditFinished(QSpinBox *edited);
    void FindCicleCheckBoxClick();
    void BreakFindOnFirstDeviceCheckBoxClick();
    void CicleOperationTimeoutChange();
    void COMReadTimeoutChange();
    void ComPortParityModeCheckListChange();
    void ParityDefaultButtonClick();

    void LoadEnabledPorts();
    void SaveEnabledPorts();
    void LoadParityModes();
    void SaveParityModes();
    void SetDefaultParityModes();

    // The stored list of parity modes (section "ComPortParityModeList").
    TRegArray ParityList;

    QTabWidget *RzPageControl1;
    QListWidget *ComEnabledCheckList;
    QToolButton *RzBitBtn3;
    QToolButton *RzBitBtn4;
    QGroupBox *FindGroupBox;
    QSpinBox *MinFindAddressEdit;
    QLineEdit *Edit1;
    QSpinBox *MaxFindAddressEdit;
    QLineEdit *Edit2;
    QCheckBox *FindCicleCheckBox;
    QCheckBox *BreakFindOnFirstDeviceCheckBox;
    QGroupBox *TimeoutsGroupBox;
    QSpinBox *CicleOperationTimeout;
    QSpinBox *COMReadTimeout;
    QGroupBox *ParityGroupBox;
    QListWidget *ComPortParityModeCheckList;
    QPushButton *ParityDefaultButton;

private:
    void BuildPortsPage();
    void BuildSettingsPage();
    void LoadSearchSettings();
    // Check marks set from code, without raising the lists' change handlers.
    void SetAllPortsChecked(bool checked);
    void ShowParityModes(const std::array<bool, 4> &checked);
    std::array<bool, 4> CheckedParityModes() const;
    void RefreshHexViews();

private:
    // The search range as the user last finished typing it.
    int committedMin_ = 1;
    int committedMax_ = 255;
};
