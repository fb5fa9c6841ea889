/*
 * Carries the program's UI requests to Qt widgets. Every widget access runs on the user-interface
 * thread through UiThreadCall: Post queues a lambda and returns, Call runs it and waits, and
 * CallFor waits for its result, where value_or gives the answer used when no result comes back.
 * The lambdas read the QPointer fields when they run, so a window destroyed after Attach is
 * skipped rather than touched. The helpers in the anonymous namespace translate the program's
 * message-box buttons and icons to Qt's, and the pressed button back.
 */
#include "shell/qt_ui_services.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

#include "common/waits.h"
#include "shell/cancel_form.h"
#include "shell/input_parameters_dialog.h"
#include "shell/main_window.h"
#include "shell/mdi_child_window.h"
#include "shell/ui_thread_call.h"

namespace {

QMessageBox::StandardButtons ToQtButtons(MessageBoxButtons buttons)
{
    switch (buttons) {
    case MessageBoxButtons::Ok:
        return QMessageBox::Ok;
    case MessageBoxButtons::OkCancel:
        return QMessageBox::Ok | QMessageBox::Cancel;
    case MessageBoxButtons::YesNo:
        return QMessageBox::Yes | QMessageBox::No;
    case MessageBoxButtons::YesNoCancel:
        return QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    }
    // Reached only for a value outside the listed enumerators.
    return QMessageBox::Ok;
}

QMessageBox::Icon ToQtIcon(MessageBoxIcon icon)
{
    switch (icon) {
    case MessageBoxIcon::None:
        return QMessageBox::NoIcon;
    case MessageBoxIcon::Information:
        return QMessageBox::Information;
    case MessageBoxIcon::Warning:
        return QMessageBox::Warning;
    case MessageBoxIcon::Error:
        return QMessageBox::Critical;
    case MessageBoxIcon::Question:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

// A box closed without a button counts as Ok only when Ok was the sole choice; a YesNo box closed
// with Escape yields Cancel, a button it never offered.
MessageBoxResult FromQtButton(QMessageBox::StandardButton button, MessageBoxButtons offered)
{
    switch (button) {
    case QMessageBox::Ok:
        return MessageBoxResult::Ok;
    case QMessageBox::Yes:
        return MessageBoxResult::Yes;
    case QMessageBox::No:
        return MessageBoxResult::No;
    case QMessageBox::Cancel:
        return MessageBoxResult::Cancel;
    default:
        // Closed without a button (Escape, the window's close box).
        return offered == MessageBoxButtons::Ok ? MessageBoxResult::Ok : MessageBoxResult::Cancel;
    }
}

} // namespace

void QtUiServices::Attach(TMDIFrame *mainWindow, TCancelForm *cancelForm, TfmTInputParameters *inputDialog)
{
    mainWindow_ = mainWindow;
    cancelForm_ = cancelForm;
    inputDialog_ = inputDialog;
}

QWidget *QtUiServices::DialogParent() const
{
    // A null parent opens the dialog as a top-level window.
    if (mainWindow_ != nullptr && mainWindow_->isEnabled())
        return mainWindow_;
    return nullptr;
}

void QtUiServices::SetMainBusy(bool start, const std::optional<std::string> &text)
{
    // The text is copied into the lambda because Post returns before it runs; this is captured as
    // a pointer, so the services must outlive queued calls.
    UiThreadCall::Post([this, start, text] {
        if (mainWindow_ != nullptr)
            mainWindow_->SetBusy(start, text);
    });
}

int QtUiServices::SetMainStatusText(const std::string &text)
{
    // text can be taken by reference only because Call waits for the lambda; the result is always
    // 0.
    UiThreadCall::Call([this, &text] {
        if (mainWindow_ != nullptr)
            mainWindow_->WMStatusText(text);
    });
    return 0;
}

void QtUiServices::ShowMainReadyStatus(bool ready, const std::optional<std::string> &text)
{
    UiThreadCall::Post([this, ready, text] {
        if (mainWindow_ != nullptr)
            mainWindow_->ShowReadyStatus(ready, text);
    });
}

void QtUiServices::ShowMainErrorStatus(const std::string &text)
{
    UiThreadCall::Post([this, text] {
        if (mainWindow_ != nullptr)
            mainWindow_->ShowErrorStatus(text);
    });
}

void QtUiServices::DisableMainWindow(bool disable)
{
    UiThreadCall::Post([this, disable] {
        if (mainWindow_ != nullptr)
            mainWindow_->DisableForOperation(disable);
    });
}

void QtUiServices::ShowCancelForm(bool show)
{
    UiThreadCall::Post([this, show] {
        if (cancelForm_ == nullptr)
            return;
        if (show)
            cancelForm_->ShowCentredOn(mainWindow_);
        else
            cancelForm_->hide();
    });
}

bool QtUiServices::IsCancelPressed()
{
    // Without a result from CallFor the answer is false; only StopPressed equal to 1 counts as
    // pressed.
    return UiThreadCall::CallFor([this] { return cancelForm_ != nullptr && cancelForm_->StopPressed == 1; })
        .value_or(false);
}

void QtUiServices::DeleteCurrentDeviceNode()
{
    UiThreadCall::Call([this] {
        if (mainWindow_ == nullptr)
            return;
        // The device window is found by its tag, whereas NotifyDeviceFound asks the active child,
        // whichever window that is.
        if (MdiChildWindow *deviceWindow = mainWindow_->FindMDIChildByTag(MdiChildTag::DeviceWindow))
            deviceWindow->WMDeleteCurrentDevice();
    });
}

int QtUiServices::NotifyDeviceFound(int deviceIndex)
{
    return UiThreadCall::CallFor([this, deviceIndex] {
               if (mainWindow_ == nullptr)
                   return 0;
               MdiChildWindow *child = mainWindow_->GetActiveMDIChild();
               // 0 when there is no main window, no active child, or no result from the call.
               return child != nullptr ? child->WMAddDeviceNode(deviceIndex) : 0;
           })
        .value_or(0);
}

bool QtUiServices::InputDeviceAddress(uint64_t &address)
{
    return UiThreadCall::CallFor([this, &address] {
               // address is captured by reference, which holds only because CallFor waits for the
               // lambda to finish.
               return inputDialog_ != nullptr && inputDialog_->InputDeviceAddress(address);
           })
        .value_or(false);
}

bool QtUiServices::InputTcpIpAddress(std::string &text)
{
    return UiThreadCall::CallFor([this, &text] {
               return inputDialog_ != nullptr && inputDialog_->InputTCPIPAddress(text);
           })
        .value_or(false);
}

bool QtUiServices::InputPassword(std::int64_t &password, NoPassword noPassword)
{
    return UiThreadCall::CallFor([this, &password, noPassword] {
               return inputDialog_ != nullptr &&
                      inputDialog_->InputPassword(password, noPassword != NoPassword::Refused);
           })
        .value_or(false);
}

bool QtUiServices::InputPasswordChange(std::int64_t &oldPassword, std::int64_t &newPassword)
{
    return UiThreadCall::CallFor([this, &oldPassword, &newPassword] {
               return inputDialog_ != nullptr && inputDialog_->InputPasswordChange(oldPassword, newPassword);
           })
        .value_or(false);
}

QMessageBox::StandardButton QtUiServices::ExecMessageBox(QMessageBox &box)
{
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

MessageBoxResult QtUiServices::ShowMessageBox(const std::string &text, const std::string &caption,
                                              MessageBoxButtons buttons, MessageBoxIcon icon)
{
    // Worked out outside the lambda: when the box never runs, the answer follows the same rule as
    // closing it without a button.
    const MessageBoxResult closed = buttons == MessageBoxButtons::Ok ? MessageBoxResult::Ok : MessageBoxResult::Cancel;
    return UiThreadCall::CallFor([&] {
               QMessageBox box(ToQtIcon(icon), QString::fromStdString(caption), QString::fromStdString(text),
                               ToQtButtons(buttons), DialogParent());
               box.setObjectName(QStringLiteral("MessageBox"));
               // Texts come from devices and files as often as from the program.
               box.setTextFormat(Qt::PlainText);
               return FromQtButton(ExecMessageBox(box), buttons);
           })
        .value_or(closed);
}

void QtUiServices::ShowExceptionMessage(const std::string &message)
{
    // The message is copied because the queued call runs after this returns; the caller does not
    // wait for the box to close.
    UiThreadCall::Post([this, message] {
        ShowMessageBox(message, kCaptionError, MessageBoxButtons::Ok, MessageBoxIcon::Error);
    });
}

void QtUiServices::ProcessEventsFor(unsigned ms)
{
    // A worker only sleeps; on the user-interface thread events keep being handled through the
    // wait, with the second argument capped by both ms and 10: 500 gives 10, 3 gives 3.
    if (!IsUserInterfaceThread()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return;
    }
    WaitPumpingMessages(ms, std::min(ms, 10u));
}

std::optional<std::string> QtUiServices::ChooseOpenFile(const std::string &caption, const std::string &filter)
{
    return UiThreadCall::CallFor([&]() -> std::optional<std::string> {
               const QString name = QFileDialog::getOpenFileName(DialogParent(), QString::fromStdString(caption),
                                                                 QString(), QString::fromStdString(filter));
               // An empty name is how the dialog reports a cancel.
               if (name.isEmpty())
                   return std::nullopt;
               return name.toStdString();
           })
        .value_or(std::nullopt);
}

std::optional<std::string> QtUiServices::ChooseSaveFile(const std::string &caption, const std::string &filter,
                                                        const std::string &defaultSuffix)
{
    return UiThreadCall::CallFor([&]() -> std::optional<std::string> {
               QFileDialog dialog(DialogParent(), QString::fromStdString(caption), QString(),
                                  QString::fromStdString(filter));
               dialog.setAcceptMode(QFileDialog::AcceptSave);
               // The suffix is added only to a name typed without one.
               dialog.setDefaultSuffix(QString::fromStdString(defaultSuffix));
               if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
                   return std::nullopt;
               const QString name = dialog.selectedFiles().constFirst();
               // A name ChosenNameRefusal objects to is reported in an error box and then treated
               // like a cancel.
               if (const auto refusal = ChosenNameRefusal(name)) {
                   ShowMessageBox(*refusal, kCaptionError, MessageBoxButtons::Ok, MessageBoxIcon::Error);
                   return std::nullopt;
               }
               return name.toStdString();
           })
        .value_or(std::nullopt);
}

bool QtUiServices::ChoosePrinter(QPrinter &printer)
{
    return UiThreadCall::CallFor([&] {
               // The dialog edits the caller's printer in place; only acceptance returns true.
               QPrintDialog dialog(&printer, DialogParent());
               return dialog.exec() == QDialog::Accepted;
           })
        .value_or(false);
}
