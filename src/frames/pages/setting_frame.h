#pragma once

// The page "Уставки": a device's setpoints and the logic that ties them to
// its TU outputs (NOT, AND and OR masks and a hold time per output), read
// from the device, edited record by record, written back with a read-back
// check, and the device's setpoint password changed. Every operation works
// on the current device of GlobalDeviceManager itself.
//
// The layout follows the setpoint format kind that the layer reports:
// 1 (eleven setpoints of fixed types), 2 (sixteen setpoints of chosen
// types), 3 (the KX4109: setpoints without a value editor); kind 0 has no
// setpoint block. Only the Modbus layers of kinds 1 and 2 exchange a block
// with the device: for the others the read and write buttons are disabled,
// and a read or write reports failure instead of success with nothing
// exchanged.

#include "common/setpoint_records.h"

#include <QWidget>

#include <cstdint>
#include <vector>

class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QRadioButton;
class QTabBar;
class QToolButton;
class TStringGrid;
class TfmShowSettingSchema;
class zvkTApplicationLayer;

class TSettingFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TSettingFrame(QWidget *parent = nullptr);
    ~TSettingFrame() override;

    // Called each time the page is shown: default records and the layout
    // of the current device's kind.
    virtual void Init();
    virtual void ApplyKindLayout();
    virtual void BuildTUTabs();
    virtual void BuildLinkLists();
    virtual void BuildSettingTabs();
    virtual void DefaultSettings();
    virtual void DefaultTUs();
    virtual double DelayToDisplay(std::uint16_t raw) const;
    virtual std::uint16_t DelayToRaw();
    virtual double ValueToDisplay(std::uint16_t raw) const;
    virtual std::uint16_t ValueToRaw();
    virtual double HoldTimeToDisplay(std::uint16_t raw) const;
    virtual std::uint16_t HoldTimeToRaw() const;
    virtual void ChangePassword();
    virtual bool ReadFromDevice();
    virtual bool WriteToDevice();

    void SelectSetting(int index);
    void SelectTU(int index);
    void ShowSettingType();
    void ShowSettingDelay();
    void ShowSettingValue();
    void FillSettingTypeGrid();
    void ShowTULinks();

    // ---- Handlers ----

    void ReadToolButtonClick();
    void WriteToolButtonClick();
    void ClearSettingToolButtonClick();
    void SetPasswordToolButtonClick();
    void OpenChemaToolButtonClick();
    void SettingTabControlChange();
    void TUTabControlChange();
    void SettingTypeComboBoxChange();
    void SettingValueCalcEditChange();
    void ActivateSettingCalcEditChange();
    void HoldTimeCalcEditChange();
    void TUStateRadioGroupChange();
    void CheckListChange(QListWidget *list, QListWidgetItem *item);
    void SettingGridClick();

    // The layer's setpoint kind, numbers of setpoints and outputs, as Init found them.
    int Kind() const { return kind_; }

    std::vector<TTU> TUs;
    std::vector<TSetting> Settings;
    // The type of each setpoint as the type box shows it.
    std::vector<std::uint32_t> SettingTypes;
    int CurrentTU = 0;
    int CurrentSetting = 0;

    QTabBar *SettingTabControl;
    QComboBox *SettingTypeComboBox;
    QGroupBox *SettingDelayGroupBox;
    QDoubleSpinBox *ActivateSettingCalcEdit;
    QDoubleSpinBox *SettingValueCalcEdit;
    QGroupBox *TUStateRadioGroup;
    QRadioButton *TUStateOn;
    QRadioButton *TUStateOff;
    QGroupBox *TimeGroup;
    QTabBar *TUTabControl;
    QGroupBox *TUDelayGroupBox;
    QDoubleSpinBox *HoldTimeCalcEdit;
    QListWidget *NotCheckList;
    QListWidget *AndCheckList;
    QListWidget *OrCheckList;
    TStringGrid *SettingGrid;
    QToolButton *ReadToolButton;
    QToolButton *WriteToolButton;
    QToolButton *ClearSettingToolButton;
    QToolButton *SetPasswordToolButton;
    QToolButton *OpenChemaToolButton;
    // Under the toolbar while reading and writing are greyed: says why.
    QLabel *NoExchangeLabel;
    TfmShowSettingSchema *SchemaWindow;

private:
    // The current device's layer; null when there is none.
    static zvkTApplicationLayer *Layer();
    // Whether the layer found by Init exchanges a setpoint block.
    bool HasSettingBlock() const { return exchanges_; }
    // The type of a setpoint; -1 when there is none.
    int TypeOf(int setting) const;
    std::vector<TSetting> FreshSettings() const;
    std::vector<TTU> FreshTUs() const;
    void SetEditorQuietly(QDoubleSpinBox *editor, double value);

    int kind_ = 0;
    int settingCount_ = 0;
    int tuCount_ = 0;
    int typeCount_ = 0;
    bool exchanges_ = false;
};
