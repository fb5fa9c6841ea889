#pragma once

// The modal window "Установка  ТУ": switches a device's telecontrol outputs
// on or off with a hold time in whole seconds. Each command works on a copy
// of the device, deleted afterwards, inside the copy's port lock.
//
// Devices with two-position telecontrol (the IEC 60870-5-101 ones) also get
// the "2TU" page, which commands one two-position channel at a time.

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTableWidgetItem;
class TStringGrid;

class TSetTUFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TSetTUFrame(QWidget *parent = nullptr);

    // Fills the page for the device at this index of GlobalDeviceManager;
    // false when it has no TU output.
    virtual bool SetDevice(int deviceIndex);
    // Sends the states and hold times; false when nothing was commanded
    // (the user has been told why).
    virtual bool SendTU();

    // A hold-time cell that is not digits only is cleared.
    void TUDelayGridSetEditText(QTableWidgetItem *item);

    // No device until the window was opened for one.
    static constexpr int kNoDevice = -1;
    int DeviceIndex = kNoDevice;
    int TUCount = 0;

    QGroupBox *TU1CheckGroup;
    std::vector<QCheckBox *> TUCheckBoxes;
    TStringGrid *TUDelayGrid;
    QPushButton *SetTUButton;
};

class TSet2TUFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TSet2TUFrame(QWidget *parent = nullptr);

    // Fills the page for the device at this index of GlobalDeviceManager
    // with its two-position channels; false (and the user told) when their
    // number cannot be read.
    virtual bool SetDevice(int deviceIndex);
    // One check box, grid row and radio item per channel; none for a count
    // of 0 or above what the device's layer can command.
    virtual void Build2TURows(int count);
    // Commands the chosen channel to its box's state; false when nothing
    // was commanded (the user has been told why).
    virtual bool Send2TU();

    int DeviceIndex = TSetTUFrame::kNoDevice;
    int TwoTUCount = 0;

    QGroupBox *TwoTU1CheckGroup;
    std::vector<QCheckBox *> TwoTUCheckBoxes;
    QGroupBox *TwoTUSelectRadioGroup;
    QButtonGroup *TwoTUSelect;
    std::vector<QRadioButton *> TwoTURadioButtons;
    TStringGrid *TUDelayGrid;
    QPushButton *Set2TUButton;

private:
    void ClearChannels();
};

class TSetTUForm : public QDialog
{
    Q_OBJECT

public:
    explicit TSetTUForm(QWidget *parent = nullptr);

    // Fills the "ТУ" page for the device and shows the window modally; the
    // "2TU" page is offered when the device has two-position telecontrol.
    virtual void ShowForDevice(int deviceIndex);
    // A page coming forward is filled for the window's device.
    void RzPageControl1Change(int page);

    int DeviceIndex = TSetTUFrame::kNoDevice;

    QTabWidget *RzPageControl1;
    QWidget *TUTabSheet;
    TSetTUFrame *SetTUFrame1;
    QWidget *TwoTUTabSheet;
    TSet2TUFrame *Set2TUFrame1;

protected:
    virtual void RunModal();
};

// The window that the program creates once at start (null before and after).
TSetTUForm *GlobalSetTUForm();
void SetGlobalSetTUForm(TSetTUForm *form);
