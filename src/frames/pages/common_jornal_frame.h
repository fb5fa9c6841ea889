#pragma once

// The journal page of a device: lists the journals the device describes,
// reads a chosen one into a grid, shows its header information, clears it
// (where the header allows it, with the journal password where the device
// asks for one), changes the journal password, and exports what the grid
// shows through the report tool (RTF file or printer).
//
// Every exchange runs on a snapshot of the device list taken before it, on
// a worker behind the cancel form; the worker only fills a result that the
// user-interface thread turns into grid rows once it has ended, so no
// widget is touched off that thread. "Стоп" ends the exchange in progress.
//
// A host frame builds the page with its parent widget and calls Activate
// each time the page comes forward.

#include "common/class_thread.h"
#include "devices/core/device_manager.h"

#include <QWidget>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QToolButton;
class TStringGrid;
class zvkTApplicationLayer;
class zvkTDevice;

class TfrmTCommonJornalFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmTCommonJornalFrame(QWidget *parent = nullptr);
    ~TfrmTCommonJornalFrame() override;

    // The journal list of the current device, its first journal selected.
    void Activate() { ShowJournals(); }
    void ShowJournals();

    virtual void FillJournalList();
    // The journal named by the combo box: its columns and clear rights.
    virtual void SelectJournal();

    // ---- Handlers ----

    void SelectJornalComboBoxSelect();
    void ReadJornalToolButtonClick();
    void JornalInfoToolButtonClick();
    void ClearJornalToolButtonClick();
    void SetJornalClearPasswordToolButtonClick();
    void SaveToFileButtonClick();
    void PrintJornalToolButtonClick();

    // Lines of the grid through the report tool: 0 saves an RTF file, any
    // other value prints.
    void ExportJournal(int outputMode);

    // ---- State ----

    struct TJournalKind
    {
        std::int32_t Kind = -1;
        std::int32_t SubId = 0;
    };
    TJournalKind JournalKind;
    bool CanClear = false;
    bool ClearNeedsPassword = false;

    // How long "Стоп" waits for the worker after ending its exchange.
    static constexpr unsigned kStopTimeoutMs = 3000;
    // Port-lock attempts of a read, a clear and a password change.
    static constexpr std::uint32_t kLockAttempts = 50;

    // ---- Controls ----

    TStringGrid *JornalGrid;
    QToolButton *ReadJornalToolButton;
    QToolButton *JornalInfoToolButton;
    QComboBox *SelectJornalComboBox;
    QToolButton *ClearJornalToolButton;
    QToolButton *SetJornalClearPasswordToolButton;
    QToolButton *SaveToFileButton;
    QToolButton *PrintJornalToolButton;

private:
    // The columns a preparation found, for the header-only view.
    struct TJournalColumns
    {
        int PrepareResult = 0;
        std::vector<std::string> Captions;
    };

    // The kind whose name the combo box shows, looked up in the current
    // device of the global manager.
    TJournalKind FindJournalKind() const;
    // A new snapshot (after any worker still inside an old one has left);
    // the frame talks to the copy of the device current at that moment.
    void RefreshDeviceCopies();
    zvkTDevice *CopyDevice() const;
    // The layer of that copy; null when there is none.
    zvkTApplicationLayer *CopyLayer() const;
    // Runs the job on the worker behind the cancel form (busy text: none
    // for the default). False when the worker could not start or "Стоп"
    // ended it before the job finished.
    bool RunOnWorker(const char *busyText, std::function<void()> job);
    void AskCopyToStop();
    void WaitForWorker();

    // Worker side: prepares the journal and reads its column captions.
    TJournalColumns PrepareJournalColumns(zvkTApplicationLayer &layer) const;
    // User-interface side: the message of a failed preparation and the
    // header-only view (the empty view without columns).
    void ShowJournalColumns(const TJournalColumns &columns);
    void FillJournalGrid(zvkTApplicationLayer &layer);
    void PrepareJournalInfoColumns(zvkTApplicationLayer &layer);
    void FillJournalInfoGrid(zvkTApplicationLayer &layer);
    void ClearJournalGrid();
    bool ClearDeviceJournal();
    void EnableCommands(bool enabled);

    static int RunJob(void *user, std::atomic<std::uint8_t> *stopFlag);

    zvkTDeviceManager DeviceCopies;
    int copyIndex_ = -1;
    zvkTClassThread SelectThread;
    std::function<void()> job_;
    std::atomic<bool> jobFinished_{false};
};
