#pragma once

#include <QMessageBox>
#include <QPointer>

#include "common/ui_services.h"
#include "shell/shell_dialogs.h"

class TCancelForm;
class TMDIFrame;
class TfmTInputParameters;

// The UI services of the program on its Qt windows: the main window's status
// pane and busy animation, the cancel form, the shared input dialog, message
// boxes and file choosers.
//
// Threads: widgets are touched only on the user-interface thread. From a
// worker, SetMainStatusText, NotifyDeviceFound, the dialogs and message boxes
// become a UiThreadCall the worker waits for (withdrawn when its stop flag
// rises while still pending); the status, busy, enable and cancel-form
// effects and exception boxes are queued and the worker goes on.
class QtUiServices : public UiServices, public ShellDialogs
{
public:
    QtUiServices() = default;

    // The windows the services work on; each may be null (then its
    // operations do nothing and confirm nothing). The windows are watched:
    // a destroyed one counts as null.
    void Attach(TMDIFrame *mainWindow, TCancelForm *cancelForm, TfmTInputParameters *inputDialog);

    void SetMainBusy(bool start, const std::optional<std::string> &text) override;
    int SetMainStatusText(const std::string &text) override;
    void ShowMainReadyStatus(bool ready, const std::optional<std::string> &text) override;
    void ShowMainErrorStatus(const std::string &text) override;
    void DisableMainWindow(bool disable) override;
    void ShowCancelForm(bool show) override;
    bool IsCancelPressed() override;
    void DeleteCurrentDeviceNode() override;
    int NotifyDeviceFound(int deviceIndex) override;
    bool InputDeviceAddress(uint64_t &address) override;
    bool InputTcpIpAddress(std::string &text) override;
    MessageBoxResult ShowMessageBox(const std::string &text, const std::string &caption,
                                    MessageBoxButtons buttons, MessageBoxIcon icon) override;
    void ShowExceptionMessage(const std::string &message) override;
    void ProcessEventsFor(unsigned ms) override;

    bool InputPassword(std::int64_t &password, NoPassword noPassword) override;
    bool InputPasswordChange(std::int64_t &oldPassword, std::int64_t &newPassword) override;
    std::optional<std::string> ChooseOpenFile(const std::string &caption, const std::string &filter) override;
    std::optional<std::string> ChooseSaveFile(const std::string &caption, const std::string &filter,
                                              const std::string &defaultSuffix) override;
    bool ChoosePrinter(QPrinter &printer) override;

protected:
    // Runs a prepared message box modally and gives the button pressed.
    // Tests replace it to answer without a modal loop.
    virtual QMessageBox::StandardButton ExecMessageBox(QMessageBox &box);

private:
    // The main window as the parent of a dialog, unless it is disabled: a
    // window inside a disabled one could not be used.
    QWidget *DialogParent() const;

    QPointer<TMDIFrame> mainWindow_;
    QPointer<TCancelForm> cancelForm_;
    QPointer<TfmTInputParameters> inputDialog_;
};
