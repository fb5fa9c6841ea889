#pragma once

// The data window "Данные": the engineer ticks devices in one tree and data
// types in another and reads the values of all of them at once, one column
// per device and one row per type; an option adds a grid for the values
// that IEC 60870-5-101 devices send sporadically. The window has no reading
// logic of its own: it drives the two data directors of the program,
// DevicesDirector (the device tree and the grids' columns) and
// TypesDirector (the type tree, both grids and all reading), which outlive
// the window.

#include "frames/data/visual_device_data_director.h"
#include "shell/mdi_child_window.h"

#include <QList>

class QAction;
class QCheckBox;
class QLabel;
class QMenu;
class QSplitter;
class QToolBar;
class QToolButton;
class TCheckTree;
class TStringGrid;

// The two directors of the data window; null until BuildDataWindowDirectors.
extern TVisualDeviceDataDirector *TypesDirector;
extern TVisualDeviceDataDirector *DevicesDirector;
// Built at start-up (TypesDirector first) and freed at exit in the opposite
// order; building twice keeps the first ones.
void BuildDataWindowDirectors();
void FreeDataWindowDirectors();

class TDeviceDataForm : public MdiChildWindow, public TDataReadyTarget, public TReadLoopView
{
    Q_OBJECT

public:
    explicit TDeviceDataForm(QWidget *parent = nullptr);
    // Unbinds the directors from the window's controls.
    ~TDeviceDataForm() override;

    // ---- Handlers ----

    void FormCreate();
    void FormActivate() override;
    void FormDeactivate() override;
    bool FormCloseQuery() override;
    void DeviceListCheckTreeStateChange(int absoluteIndex);
    void TypeListCheckTreeStateChange(int absoluteIndex);
    void ReadDataActionExecute();
    void ReadDataLoopExecute();
    void MenuItem1Click();
    void MenuItem2Click();
    void MenuItem5Click();
    void MenuItem6Click();
    void SporadicDataAllowMenuClick();

    int WMDataReady() override;
    void ShowReadLoop(bool running) override;
    QList<QMenu *> MergedMenus() const override;

    // ---- Controls ----

    QToolBar *sToolBar1;
    QToolButton *GetDataToolButton;
    QToolButton *ReadDataLoopButton;
    QSplitter *RzSplitter1;
    QSplitter *DeviceTypeSplitter;
    QLabel *RzStatusPane1;
    TCheckTree *DeviceListCheckTree;
    QLabel *RzStatusPane2;
    TCheckTree *TypeListCheckTree;
    QCheckBox *SporadicCheckBox;
    QSplitter *DataSplitter;
    TStringGrid *DataGrid;
    TStringGrid *SporadicDataGrid;
    QMenu *OperationsMenu;
    QMenu *OptionsMenu;
    QAction *ReadDataAction;
    QAction *ReadDataLoop;
    QAction *SporadicDataAllowMenu;
    QMenu *TypePopupMenu;
    QMenu *DevicePopupMenu;

    static constexpr const char *kCaption = "Данные";
    static constexpr const char *kAllowSporadicKey = "AllowSporadicData";
    static constexpr int kInitialWidth = 784;
    static constexpr int kInitialHeight = 495;
    // The user-interface thread gives a one-shot read this long to start.
    static constexpr unsigned kReadOnceSettleMs = 500;

private:
    // Every read needs a device and a type: none ticked ticks them all.
    bool EnsureSomethingToRead();
    void ShowSporadicPane(bool shown);
};
