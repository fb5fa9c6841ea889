#pragma once

// The device page that the device window shows for every device code
// without a frame of its own (the RV7702 family, the TP90 and any unknown
// code). It reads the device's measurements once or in a loop into a grid,
// and the per-phase values in a loop into three grids and the vector
// diagram. Its other pages (options, time, configuration, device
// information, profiles, apertures, ASDU types, 2TU/2TC, journals and
// setpoints) join through AddMainPage and AddOptionPage; which of them the
// user sees follows what the device's application layer reports.

#include "frames/data_director_7702.h"
#include "frames/phase_director.h"
#include "shell/mdi_image_list.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QLabel;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolButton;
class TCheckTree;
class TStringGrid;
class TTDiagramUIFrame;
class TTaggedPages;
class zvkTApplicationLayer;

// Page tags of the frame. The main pages (data, options, journals,
// setpoints) stand in the order of their tags; the option sub-pages in the
// order options, time, configuration, device information, profiles,
// sporadic apertures, ASDU types, periodic apertures, 2TU/2TC.
namespace Rv7702PageTag {
inline constexpr int Data = 0;
inline constexpr int Options = 1;
inline constexpr int Journals = 2;
inline constexpr int Settings = 3;
inline constexpr int Time = 4;
inline constexpr int Config = 6;
inline constexpr int DeviceInfo = 7;
inline constexpr int OptionSubPage = 8;
inline constexpr int Profiles = 9;
inline constexpr int SporadicApertures = 10;
inline constexpr int AsduTypes = 11;
inline constexpr int PeriodicApertures = 12;
inline constexpr int TwoPositionTUTC = 13;
} // namespace Rv7702PageTag

// Which pages and controls a device's layer allows.
struct Rv7702PageVisibility
{
    bool Journals = false;
    bool RelocationTable = false;
    bool Settings = false;
    bool Config = false;
    bool Time = false;
    bool DeviceInfo = false;
    bool SporadicApertures = false;
    bool PeriodicApertures = false;
    bool ParityAndFixData = false;
    bool AsduTypes = false;
    bool TwoPositionTUTC = false;
    bool Profiles = false;

    static Rv7702PageVisibility Of(zvkTApplicationLayer &layer);
    // The entry for a page tag; true for the pages every device has.
    bool ShowsTag(int tag) const;
};

class TCommon7702DeviceFrame : public QWidget, public TDataReadyTarget
{
    Q_OBJECT

public:
    explicit TCommon7702DeviceFrame(QWidget *parent = nullptr);
    ~TCommon7702DeviceFrame() override;

    // ---- What the device window calls ----

    // Binds the frame to the device at this index of the global manager.
    virtual void SelectDevice(int deviceIndex);
    // Brings the main page with the tag forward and loads it, exactly once.
    virtual void ShowPageByTag(int tag, bool flag);
    // Ends the data and phase loops and waits for their workers.
    void StopReading();

    virtual void RefreshDataGrid();
    virtual void DispatchPage(int tag, bool flag);

    // The device the frame shows; -1 before SelectDevice.
    int DeviceIndex() const { return deviceIndex_; }
    const Rv7702PageVisibility &PageVisibility() const { return visibility_; }

    // A page built elsewhere joins the frame, as a main page or an option
    // sub-page, at its place whatever joined before. Shown when the device
    // allows it.
    void AddMainPage(int tag, QWidget *page, const QString &caption);
    void AddOptionPage(int tag, QWidget *page, const QString &caption);
    // Loads a joined page when it comes forward.
    void SetPageLoader(int tag, std::function<void()> loader);

    // ---- Messages of the readers ----

    int WMDataReady() override;
    int WMPhaseDataReady();

    // The loop controls of the data and the phase sub-pages.
    void ShowDataLoop(bool running);
    void ShowPhaseLoop(bool running);

    // ---- Handlers ----

    void GetDataToolButtonClick();
    void GetDataByThreadButtonClick();
    void FixDataButtonClick();
    // "Установка ТУ" (tool button and pop-up entry): the TU window for the
    // frame's device.
    void SetTUMenuClick();
    // The grids' pop-up entry "Фиксация данных": the same command.
    void FixDataToolButtonClick();
    void DataSelectionCheckTreeStateChange(int absoluteIndex);
    void N1Click();
    void N2Click();
    // Tick or clear every type; no control calls them yet.
    void PlusButtonClick();
    void MinusButtonClick();
    void ReadPhaseDataCicleToolButtonClick();
    void DevicePageControlChange();
    void DevicePageControlChanging();
    void DataPageControlChanging();
    void OptionTabControlChange();

    // ---- Engines ----

    TDeviceDataTypeVectorFor7702Frame DataDirector;
    TVisualPhaseDataDirector PhaseDirector;

    // ---- Controls ----

    QTabWidget *DevicePageControl;
    QWidget *DataTabSheet;
    QTabWidget *DataPageControl;
    QWidget *DataTabSheet1;
    QWidget *UIDiagram;
    QTabWidget *OptionTabControl;
    QWidget *OptionTabSheet;
    TStringGrid *DeviceDataGrid;
    QToolButton *GetDataToolButton;
    QToolButton *ReadDataLoopButton;
    QToolButton *ToolButton3;
    QToolButton *FixDataToolButton;
    QLabel *DataSelectionLabel;
    TCheckTree *DataSelectionCheckTree;
    QMenu *TreePopupMenu;
    QAction *N1;
    QAction *N2;
    QMenu *DataPopupMeny;
    QAction *ReadData;
    QAction *ReadDataByLoop;
    QAction *SetTUMenu;
    QAction *FixData;
    TStringGrid *FastPhaseDataGrid;
    TStringGrid *IntgrPhaseDataGrid;
    TStringGrid *AccuracyPhaseDataGrid;
    QToolButton *ReadPhaseDataCicleToolButton;
    TTDiagramUIFrame *TDiagramUIFrame1;

    // Picture indexes of the main window's large list that the tool buttons
    // and the grids' pop-up menu show.
    static constexpr int kImageStop = MdiLargeImageList::kStopReading;
    static constexpr int kImageLoop = MdiLargeImageList::kReadInLoop;
    static constexpr int kImageReadOnce = MdiLargeImageList::kReadOnce;
    static constexpr int kImageFix = MdiLargeImageList::kFixData;
    static constexpr int kImageSetTU = MdiLargeImageList::kSetTU;
    static constexpr int kImageStopMenu = MdiLargeImageList::kStop;
    // The message the data page waits after it came forward.
    static constexpr unsigned kDataPageSettleMs = 100;

private:
    QWidget *BuildDataSubPage();
    QWidget *BuildPhaseSubPage();
    void ApplyVisibility();
    // When a change of the data page runs.
    void OnDataPageChanged();

    int deviceIndex_ = -1;
    Rv7702PageVisibility visibility_;
    // Main pages in the order of their tags, option sub-pages in their fixed
    // order.
    std::unique_ptr<TTaggedPages> pages_;
};
