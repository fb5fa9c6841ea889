#pragma once

// The frame that the device window shows for a KX41xx module: one page
// scheme for every model, two engines, the page dispatch, the option
// commands and the readers' messages. A model derives from it and fills the
// model page (tag 5) with its own controls and form director; pages built
// elsewhere (journals, device information, setpoints) join through
// AddMainPage and AddOptionPage.
//
// Main pages, in this order: the model page (5), "Данные" (0, the data
// types the user ticks, read once or in a loop into a grid), "Опции" (1,
// option sub-pages), then the joined pages in the order of their tags.

#include "frames/data/data_page_frame.h"
#include "frames/kx/kx_model_data_director.h"
#include "frames/kx/visual_form_director.h"

#include <functional>
#include <memory>

class NumberEdit;
class QComboBox;
class QGroupBox;
class QPushButton;
class QTabWidget;
class QToolBar;
class QToolButton;
class QVBoxLayout;

// Page tags of the model frames.
namespace KXModelPageTag {
inline constexpr int Data = 0;
inline constexpr int Options = 1;
inline constexpr int Journals = 2;
inline constexpr int Settings = 3;
inline constexpr int Time = 4;
inline constexpr int Model = 5;
inline constexpr int DeviceInfo = 7;
inline constexpr int OptionSubPage = 8;
inline constexpr int ContactBounce = 10;
} // namespace KXModelPageTag

// What a model changes in the scheme.
struct KXModelFrameLayout
{
    // The frame's objectName in the device window.
    const char *InstanceName = "";
    // Caption of the model page.
    const char *ModelPageCaption = "Входы";
    // The model page's loop button.
    const char *LoopButtonName = "ReadDataFormLoopButton";
    // The model page has a read-once button.
    bool ReadOnceButton = true;
    // The data page is shown (its grid and tree are bound only then).
    bool DataPage = true;
    // The time sub-page is offered.
    bool TimePage = true;
    // The one entry of the protocol list.
    const char *ProtocolName = "FT.3";
};

class TKXModelFrame : public TDataPageFrame, public TFormDataReadyTarget
{
    Q_OBJECT

public:
    TKXModelFrame(QWidget *parent, const KXModelFrameLayout &layout,
                  std::unique_ptr<TDeviceDataTypeVectorForKXFrame> dataDirector,
                  std::unique_ptr<TKXModelFormDirector> formDirector);
    ~TKXModelFrame() override;

    // ---- What the device window calls ----

    // Binds the frame to the device at this index of the global manager.
    virtual void SelectDevice(int deviceIndex);
    virtual void FillSpeedList();
    virtual void RefreshDataGrid();
    virtual void LoadOptionsPage();
    virtual void ShowJournalPage();
    virtual void ShowSettingsPage();
    void DispatchPage(int tag, bool flag) override;
    // Ends both reading cycles and waits for their workers.
    void StopReading() override;

    const KXModelFrameLayout &Layout() const { return layout_; }

    // A page built elsewhere joins the frame as an option sub-page ("Опции",
    // "Дребезг контактов", "Информация о устройстве", "Время", then others);
    // main pages stand after the model page, in the order of the tags.
    void AddOptionPage(int tag, QWidget *page, const QString &caption);
    // Whether the page with the tag is offered for the current device.
    bool ShowsPage(int tag) const;

    // ---- Messages of the readers ----

    int WMFormDataReady() override;
    // The loop controls of the model page.
    virtual void ShowFormLoop(bool running);

    // ---- Handlers ----

    void GetDataToolButtonClick() override;
    void GetDataFormToolButtonClick();
    void ReadDataFormLoopButtonClick();
    void SetAddressButtonClick();
    void DeviceSetSpeedButtonClick();
    void SetProtocolButtonClick();
    void RelocatedTableButtonClick();
    void CPUStateClearButtonClick();

    // ---- Engines ----

    TDeviceDataTypeVectorForKXFrame &DataDirector;
    TKXModelFormDirector &FormDirector;

    // ---- Controls ----

    QWidget *InputTabSheet;
    QToolBar *sToolBar2;
    // Null where the model has no read-once button.
    QToolButton *GetDataFormToolButton = nullptr;
    QToolButton *ReadDataFormLoopButton;
    // The model's controls go here, under the toolbar.
    QWidget *ModelContent;

    QWidget *OptionSubTabSheet;
    NumberEdit *DeviceAddressCalcEdit;
    QPushButton *SetAddressButton;
    QComboBox *SpeedComboBox;
    QPushButton *DeviceSetSpeedButton;
    QComboBox *ProtocolComboBox;
    QPushButton *SetProtocolButton;
    QPushButton *FixDataButton;
    QGroupBox *RelocatedTableGroupBox;
    QPushButton *RelocatedTableButton;
    QPushButton *CPUStateClearButton;

    // How long the user-interface thread waits after a read started, so
    // the reader's first pass is under way.
    static constexpr unsigned kDataReadSettleMs = 500;
    static constexpr unsigned kFormReadSettleMs = 200;

protected:
    // The model page's preparation when it comes forward (tag 5).
    virtual void PrepareModelPage() {}
    // Whether the model offers the page at all; the base offers every page.
    virtual bool ModelAllowsPage(int /*tag*/) const { return true; }
    // Adds a group to the "Опции" sub-page, under the common ones.
    void AddOptionGroup(QGroupBox *group);
    // Stops both engines and waits for their workers; the destructors of
    // models whose form directors read their controls call it first.
    void ShutDownEngines();
    // Shows or hides every page as the model and the current device allow;
    // models call it once their constructor has run.
    void ApplyVisibility() override;
    bool ReadyToRead() override;

private:
    void BuildModelPage();
    void BuildDataPage();
    void BuildOptionsSubPage();
    void FillProtocolList();
    // Address and speed: the main window is disabled while the device is
    // asked; the result of the data director's command.
    int RunLineCommand(const std::function<int()> &command);

    KXModelFrameLayout layout_;
    std::unique_ptr<TDeviceDataTypeVectorForKXFrame> dataDirector_;
    std::unique_ptr<TKXModelFormDirector> formDirector_;
    QVBoxLayout *optionGroups_ = nullptr;
    bool journals_ = false;
    bool settings_ = false;
};
