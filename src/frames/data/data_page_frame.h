#pragma once

// What the device frames with a data page share (the common RV7702 frame
// and the KX41xx model frames): the main pages and option sub-pages by tag,
// the data page's controls, and the commands of those controls, which go to
// the frame's data director.

#include "frames/data/visual_device_data_director.h"
#include "shell/mdi_image_list.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QTabWidget;
class QToolButton;
class TCheckTree;
class TStringGrid;
class TTaggedPages;

class TDataPageFrame : public QWidget, public TDataReadyTarget
{
    Q_OBJECT

public:
    ~TDataPageFrame() override;

    // ---- What the device window calls ----

    // Brings the main page with the tag forward and loads it, exactly once.
    virtual void ShowPageByTag(int tag, bool flag);
    // Runs the loading of the page with the tag.
    virtual void DispatchPage(int tag, bool flag) = 0;
    // Ends the reading cycles and waits for their workers.
    virtual void StopReading() = 0;

    // The device the frame shows; -1 before SelectDevice.
    int DeviceIndex() const { return deviceIndex_; }

    // A page built elsewhere joins the frame as a main page, at its place
    // whatever joined before.
    void AddMainPage(int tag, QWidget *page, const QString &caption);
    // Loads a joined page when it comes forward.
    void SetPageLoader(int tag, std::function<void()> loader);

    // ---- Messages of the data reader ----

    int WMDataReady() override;
    // The loop controls of the data page.
    void ShowDataLoop(bool running);

    // ---- Handlers ----

    void DevicePageControlChange();
    void DevicePageControlChanging();
    void OptionTabControlChange();
    // Read the ticked types once, or start or stop the loop.
    virtual void GetDataToolButtonClick() = 0;
    void GetDataByThreadButtonClick();
    // "Установка ТУ" (tool button and pop-up entry): the TU window for the
    // frame's device.
    void SetTUMenuClick();
    void FixDataButtonClick();
    // The grid's pop-up entry "Фиксация данных": the same command.
    void FixDataToolButtonClick();
    void DataSelectionCheckTreeStateChange(int absoluteIndex);
    void N1Click();
    void N2Click();
    // Tick or clear every type; no control calls them yet.
    void PlusButtonClick();
    void MinusButtonClick();

    // ---- Controls ----

    QTabWidget *DevicePageControl = nullptr;
    QWidget *DataTabSheet = nullptr;
    QWidget *OptionTabSheet = nullptr;
    QTabWidget *OptionTabControl = nullptr;
    TStringGrid *DeviceDataGrid = nullptr;
    QToolButton *GetDataToolButton = nullptr;
    QToolButton *ReadDataLoopButton = nullptr;
    QToolButton *ToolButton3 = nullptr;
    QToolButton *FixDataToolButton = nullptr;
    TCheckTree *DataSelectionCheckTree = nullptr;
    QMenu *TreePopupMenu = nullptr;
    QAction *N1 = nullptr;
    QAction *N2 = nullptr;
    QMenu *DataPopupMeny = nullptr;
    QAction *ReadData = nullptr;
    QAction *ReadDataByLoop = nullptr;
    QAction *SetTUMenu = nullptr;
    QAction *FixData = nullptr;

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

protected:
    // The data director lives in the derived frame; it is only bound here.
    TDataPageFrame(QWidget *parent, TVisualDeviceDataDirector &dataDirector);

    // Both data-page reads need the device and at least one type; false
    // once the user has been told what is missing.
    virtual bool ReadyToRead() = 0;
    // Shows or hides every page as the frame and the current device allow.
    virtual void ApplyVisibility() = 0;

    // The data page's controls run their commands.
    void ConnectDataPage();
    // The grid opens the data page's pop-up menu.
    void OfferDataGridMenu(TStringGrid *grid);

    std::unique_ptr<TTaggedPages> pages_;
    int deviceIndex_ = -1;

private:
    TVisualDeviceDataDirector &dataDirector_;
};
