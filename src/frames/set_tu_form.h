#pragma once

// The modal window "Установка  ТУ": switches a device's telecontrol outputs
// on or off with a hold time in whole seconds. Each command works on a copy
// of the device, deleted afterwards, inside the copy's port lock.
//
// The two-position page ("2TU") joins when the application layers can send
// the two-position command; until then the window has the "ТУ" page only.

#include <QDialog>
#include <QWidget>

#include <cstdint>
#include <vector>

class QCheckBox;
class QGroupBox;
class QPushButton;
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

class TSetTUForm : public QDialog
{
    Q_OBJECT

public:
    explicit TSetTUForm(QWidget *parent = nullptr);

    // Fills the "ТУ" page for the device and shows the window modally.
    virtual void ShowForDevice(int deviceIndex);

    int DeviceIndex = TSetTUFrame::kNoDevice;

    QTabWidget *RzPageControl1;
    QWidget *TUTabSheet;
    TSetTUFrame *SetTUFrame1;

protected:
    virtual void RunModal();
};

// The window that the program creates once at start (null before and after).
TSetTUForm *GlobalSetTUForm();
void SetGlobalSetTUForm(TSetTUForm *form);
