/*
 * Implements a scripted user interface for tests. Most operations append a Call under mutex_ and
 * then wake changed_, so a test on any thread can read or wait for what the program did. Dialog
 * and message-box answers come from separate first-in, first-out queues that the Answer methods
 * fill beforehand. The main-window, cancel-form and cancel-press flags sit beside the record under
 * the same mutex. On the user-interface thread, WaitForCalls and ProcessEventsFor handle events,
 * and on other threads they block or sleep.
 */
#include "scripted_ui_services.h"

#include <algorithm>
#include <thread>

#include <QCoreApplication>
#include <QThread>

#include "support/event_waits.h"

namespace {

std::string OptionalText(const std::optional<std::string> &text)
{
    return text ? *text : std::string("<none>");
}

} // namespace

void ScriptedUiServices::AnswerDeviceAddress(std::optional<uint64_t> address)
{
    std::lock_guard lock(mutex_);
    // Answers are used in push order, one per InputDeviceAddress call, and a nullopt answer makes
    // that call return false.
    deviceAddressAnswers_.push_back(address);
}

void ScriptedUiServices::AnswerTcpIpAddress(std::optional<std::string> text)
{
    std::lock_guard lock(mutex_);
    tcpIpAnswers_.push_back(std::move(text));
}

void ScriptedUiServices::AnswerMessageBox(MessageBoxResult result)
{
    std::lock_guard lock(mutex_);
    // One result per ShowMessageBox call, taken in order whatever the box's caption or buttons
    // are.
    messageBoxAnswers_.push_back(result);
}

void ScriptedUiServices::PressCancel()
{
    std::lock_guard lock(mutex_);
    // The flag stays set until ShowCancelForm(true) clears it, so a press made before the form is
    // shown is lost.
    cancelPressed_ = true;
}

void ScriptedUiServices::SetNotifyDeviceFoundResult(int result)
{
    std::lock_guard lock(mutex_);
    // Returned by every later NotifyDeviceFound call; it is 0 until set.
    notifyResult_ = result;
}

std::vector<ScriptedUiServices::Call> ScriptedUiServices::Calls() const
{
    std::lock_guard lock(mutex_);
    // Returns a copy, so the caller can iterate over it while other threads keep recording.
    return calls_;
}

std::size_t ScriptedUiServices::CountOf(const std::string &name) const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(calls_.begin(), calls_.end(), [&](const Call &c) { return c.Name == name; }));
}

std::vector<std::string> ScriptedUiServices::ArgumentsOf(const std::string &name) const
{
    std::lock_guard lock(mutex_);
    std::vector<std::string> result;
    for (const Call &c : calls_) {
        if (c.Name == name)
            result.push_back(c.Argument);
    }
    return result;
}

void ScriptedUiServices::ClearCalls()
{
    std::lock_guard lock(mutex_);
    // Only the record is cleared; queued answers and the flags are kept.
    calls_.clear();
}

bool ScriptedUiServices::WaitForCalls(const std::string &name, std::size_t count,
                                      std::chrono::milliseconds timeout) const
{
    // On the user-interface thread the wait handles events: a worker that
    // makes the calls may first wait for this thread (a view to fill, a
    // status to show), and a wait that blocks the thread would hold it.
    if (IsOnUiThread())
        return PumpEventsUntil([&] { return CountOf(name) >= count; }, timeout);
    // CountOf is not called here because it would lock mutex_ a second time while this lock holds
    // it, and std::mutex is not recursive.
    std::unique_lock lock(mutex_);
    // The predicate is rechecked after each notify_all from Record, and the call returns false if
    // the timeout passes with fewer than count matching calls.
    return changed_.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(std::count_if(calls_.begin(), calls_.end(),
                                                      [&](const Call &c) { return c.Name == name; })) >=
               count;
    });
}

bool ScriptedUiServices::IsOnUiThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    // Without an application object there is no user-interface thread, so every caller waits on
    // changed_.
    return application != nullptr && QThread::currentThread() == application->thread();
}

bool ScriptedUiServices::IsMainWindowDisabled() const
{
    std::lock_guard lock(mutex_);
    return mainDisabled_;
}

bool ScriptedUiServices::IsCancelFormShown() const
{
    std::lock_guard lock(mutex_);
    return cancelFormShown_;
}

void ScriptedUiServices::Record(std::string name, std::string argument)
{
    {
        // The lock is released before notify_all, so woken waiters can take the mutex at once to
        // recount.
        std::lock_guard lock(mutex_);
        calls_.push_back({std::move(name), std::move(argument)});
    }
    changed_.notify_all();
}

void ScriptedUiServices::SetMainBusy(bool start, const std::optional<std::string> &text)
{
    Record("SetMainBusy", std::string(start ? "1 " : "0 ") + OptionalText(text));
}

int ScriptedUiServices::SetMainStatusText(const std::string &text)
{
    Record("SetMainStatusText", text);
    return 0;
}

void ScriptedUiServices::ShowMainReadyStatus(bool ready, const std::optional<std::string> &text)
{
    Record("ShowMainReadyStatus", std::string(ready ? "1 " : "0 ") + OptionalText(text));
}

void ScriptedUiServices::ShowMainErrorStatus(const std::string &text)
{
    Record("ShowMainErrorStatus", text);
}

void ScriptedUiServices::DisableMainWindow(bool disable)
{
    {
        std::lock_guard lock(mutex_);
        // The flag is set before the call is recorded, so a test woken by the record already sees
        // the new state.
        mainDisabled_ = disable;
    }
    Record("DisableMainWindow", disable ? "1" : "0");
}

void ScriptedUiServices::ShowCancelForm(bool show)
{
    {
        std::lock_guard lock(mutex_);
        cancelFormShown_ = show;
        // Showing the form resets an earlier press, so a test must press after it has seen
        // ShowCancelForm "1".
        if (show)
            cancelPressed_ = false;
    }
    Record("ShowCancelForm", show ? "1" : "0");
}

bool ScriptedUiServices::IsCancelPressed()
{
    std::lock_guard lock(mutex_);
    return cancelPressed_;
}

void ScriptedUiServices::DeleteCurrentDeviceNode()
{
    Record("DeleteCurrentDeviceNode");
}

int ScriptedUiServices::NotifyDeviceFound(int deviceIndex)
{
    // The call is recorded before the result is read, so the scripted result can still change up
    // to this point.
    Record("NotifyDeviceFound", std::to_string(deviceIndex));
    std::lock_guard lock(mutex_);
    return notifyResult_;
}

bool ScriptedUiServices::InputDeviceAddress(uint64_t &address)
{
    std::optional<uint64_t> answer;
    {
        std::lock_guard lock(mutex_);
        if (!deviceAddressAnswers_.empty()) {
            answer = deviceAddressAnswers_.front();
            deviceAddressAnswers_.pop_front();
        }
    }
    // Both an empty queue and a queued nullopt record "<cancel>". For example, the queue {5,
    // nullopt} gives "5" and true, then "<cancel>" and false, and any further call gives
    // "<cancel>" and false.
    Record("InputDeviceAddress", answer ? std::to_string(*answer) : "<cancel>");
    if (!answer)
        return false;
    address = *answer;
    return true;
}

bool ScriptedUiServices::InputTcpIpAddress(std::string &text)
{
    std::optional<std::string> answer;
    {
        std::lock_guard lock(mutex_);
        if (!tcpIpAnswers_.empty()) {
            answer = tcpIpAnswers_.front();
            tcpIpAnswers_.pop_front();
        }
    }
    Record("InputTcpIpAddress", answer ? *answer : "<cancel>");
    if (!answer)
        return false;
    text = *answer;
    return true;
}

MessageBoxResult ScriptedUiServices::ShowMessageBox(const std::string &text, const std::string &caption,
                                                    MessageBoxButtons buttons, MessageBoxIcon /*icon*/)
{
    // Without a queued answer, an Ok-only box answers Ok and every other button set answers
    // Cancel. A queued answer overrides this, even for an Ok-only box.
    MessageBoxResult result = buttons == MessageBoxButtons::Ok ? MessageBoxResult::Ok : MessageBoxResult::Cancel;
    {
        std::lock_guard lock(mutex_);
        if (!messageBoxAnswers_.empty()) {
            result = messageBoxAnswers_.front();
            messageBoxAnswers_.pop_front();
        }
    }
    // The argument is "caption: text", for example "Error: Port busy". The icon is not recorded.
    Record("ShowMessageBox", caption + ": " + text);
    return result;
}

void ScriptedUiServices::ShowExceptionMessage(const std::string &message)
{
    Record("ShowExceptionMessage", message);
}

void ScriptedUiServices::ProcessEventsFor(unsigned ms)
{
    // The call is recorded before the pause, so a test waiting for it wakes at the pause's start.
    Record("ProcessEventsFor", std::to_string(ms));
    // As the program's own: the user-interface thread handles its events.
    if (IsOnUiThread())
        PumpEventsFor(std::chrono::milliseconds(ms));
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}
