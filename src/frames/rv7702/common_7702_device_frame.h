#pragma once

// The device page that the device window shows for every device code
// without a frame of its own (the RV7702 family, the TP90 and any unknown
// code). It reads the device's measurements once or in a loop into a grid,
// and the per-phase values in a loop into three grids and the vector
// diagram. Its other pages (options, time, configuration, device
// information, profiles, apertures, ASDU types, 2TU/2TC, journals and
// setpoints) join through AddMainPage and AddOptionPage; which of them the
// user sees follows what the device's application layer reports.

#include "frames/data/data_director_7702.h"
#include "frames/data/data_page_frame.h"
#include "frames/data/phase_director.h"

#include <functional>
#include <string>

class QLabel;
class QTabWidget;
class QToolButton;
class TStringGrid;
class TTDiagramUIFrame;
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

class TCommon7702DeviceFrame : public TDataPageFrame
{
    Q_OBJECT

public:
    explicit TCommon7702DeviceFrame(QWidget *parent = nullptr);
    ~TCommon7702DeviceFrame() override;

    // ---- What the device window calls ----

    // Binds the frame to the device at this index of the global manager.
    virtual void SelectDevice(int deviceIndex);
    // Ends the data and phase loops and waits for their workers.
    void StopReading() override;

    virtual void RefreshDataGrid();
    void DispatchPage(int tag, bool flag) override;

    const Rv7702PageVisibility &PageVisibility() const { return visibility_; }

    // A page built elsewhere joins the frame as an option sub-page, at its
    // place whatever joined before. Shown when the device allows it.
    void AddOptionPage(int tag, QWidget *page, const QString &caption);

    // ---- Messages of the readers ----

    int WMPhaseDataReady();
    // The loop control of the phase sub-page.
    void ShowPhaseLoop(bool running);

    // ---- Handlers ----

    void GetDataToolButtonClick() override;
    void ReadPhaseDataCicleToolButtonClick();
    void DataPageControlChanging();

    // ---- Engines ----

    TDeviceDataTypeVectorFor7702Frame DataDirector;
    TVisualPhaseDataDirector PhaseDirector;

    // ---- Controls ----

    QTabWidget *DataPageControl;
    QWidget *DataTabSheet1;
    QWidget *UIDiagram;
    QLabel *DataSelectionLabel;
    TStringGrid *FastPhaseDataGrid;
    TStringGrid *IntgrPhaseDataGrid;
    TStringGrid *AccuracyPhaseDataGrid;
    QToolButton *ReadPhaseDataCicleToolButton;
    TTDiagramUIFrame *TDiagramUIFrame1;

protected:
    bool ReadyToRead() override;

private:
    QWidget *BuildDataSubPage();
    QWidget *BuildPhaseSubPage();
    void ApplyVisibility() override;
    // When a change of the data page runs.
    void OnDataPageChanged();

    Rv7702PageVisibility visibility_;
};
