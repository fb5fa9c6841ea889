#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/ui_services.h"

// A user interface for tests: records every call (from any thread), answers
// the dialogs and message boxes from a script, and lets a test press "Стоп".
// A dialog without a scripted answer is cancelled; a message box without one
// answers Cancel (Ok for a box with the one button).
class ScriptedUiServices : public UiServices
{
public:
    struct Call
    {
        std::string Name;     // the operation's name, e.g. "SetMainStatusText"
        std::string Argument; // its arguments as text ("" when none)
    };

    // Script.
    void AnswerDeviceAddress(std::optional<uint64_t> address); // nullopt: cancel
    void AnswerTcpIpAddress(std::optional<std::string> text);  // nullopt: cancel
    void AnswerMessageBox(MessageBoxResult result);
    void PressCancel();
    void SetNotifyDeviceFoundResult(int result);

    // Record.
    std::vector<Call> Calls() const;
    std::size_t CountOf(const std::string &name) const;
    std::vector<std::string> ArgumentsOf(const std::string &name) const;
    void ClearCalls();
    // Waits until the operation has been called at least count times; on
    // the user-interface thread it handles the thread's events meanwhile.
    bool WaitForCalls(const std::string &name, std::size_t count, std::chrono::milliseconds timeout) const;
    bool IsMainWindowDisabled() const;
    bool IsCancelFormShown() const;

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

private:
    static bool IsOnUiThread();
    void Record(std::string name, std::string argument = {});

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Call> calls_;
    std::deque<std::optional<uint64_t>> deviceAddressAnswers_;
    std::deque<std::optional<std::string>> tcpIpAnswers_;
    std::deque<MessageBoxResult> messageBoxAnswers_;
    bool cancelPressed_ = false;
    bool mainDisabled_ = false;
    bool cancelFormShown_ = false;
    int notifyResult_ = 0;
};

// Installs a user interface for the lifetime of the object and puts back the
// one installed before.
class ScopedUiServices
{
public:
    explicit ScopedUiServices(UiServices &services) : previous_(SetCurrentUiServices(&services)) {}
    ~ScopedUiServices() { SetCurrentUiServices(previous_); }
    ScopedUiServices(const ScopedUiServices &) = delete;
    ScopedUiServices &operator=(const ScopedUiServices &) = delete;

private:
    UiServices *previous_;
};
