/*
 * Keeps one process-wide UiServices pointer in an atomic and forwards every facade call to it,
 * returning a fixed default when none is installed. The status calls also bump a counter, so a
 * caller can tell whether the text it left is still shown. It also remembers which thread counts
 * as the user-interface thread: by default the thread that ran static initialisation, unless
 * SetUserInterfaceThread names another.
 */
#include "common/ui_services.h"

#include <atomic>
#include <cstdio>
#include <thread>

#include "common/search_address.h"

namespace {

// Atomic because worker threads read it through the facade while the shell or a test may swap it.
std::atomic<UiServices *> g_services{nullptr};
// Bumped by every call that puts a text in the status pane, whether or not an implementation is
// installed.
std::atomic<std::uint64_t> g_statusChanges{0};

// Static initialisation runs on the thread that starts the program, which is
// the thread that later runs the event loop.
std::thread::id &UiThreadId()
{
    // Set on the first call; g_capturedAtStart below makes that first call happen during static
    // initialisation.
    static std::thread::id id = std::this_thread::get_id();
    return id;
}
// Forces UiThreadId to capture the starting thread before any worker can call it first.
[[maybe_unused]] const std::thread::id g_capturedAtStart = UiThreadId();

} // namespace

UiServices::~UiServices() = default;

UiServices *SetCurrentUiServices(UiServices *services)
{
    // The exchange is atomic, so the previous implementation comes back for the caller to restore.
    return g_services.exchange(services);
}

UiServices *CurrentUiServices()
{
    return g_services.load();
}

bool IsUserInterfaceThread()
{
    return std::this_thread::get_id() == UiThreadId();
}

void SetUserInterfaceThread()
{
    // Overwrites the captured id; later IsUserInterfaceThread calls compare against this thread.
    UiThreadId() = std::this_thread::get_id();
}

void SetMainBusy(bool start, const std::optional<std::string> &text)
{
    // Stopping the animation leaves the caption as it was.
    if (start)
        ++g_statusChanges;
    if (UiServices *s = CurrentUiServices())
        s->SetMainBusy(start, text);
}

int SetMainStatusText(const std::string &text)
{
    ++g_statusChanges;
    UiServices *s = CurrentUiServices();
    return s ? s->SetMainStatusText(text) : 0;
}

void ShowMainReadyStatus(bool ready, const std::optional<std::string> &text)
{
    ++g_statusChanges;
    if (UiServices *s = CurrentUiServices())
        s->ShowMainReadyStatus(ready, text);
}

void ShowMainErrorStatus(const std::string &text)
{
    ++g_statusChanges;
    if (UiServices *s = CurrentUiServices())
        s->ShowMainErrorStatus(text);
}

std::uint64_t MainStatusChanges()
{
    return g_statusChanges.load();
}

void DisableMainWindow(bool disable)
{
    if (UiServices *s = CurrentUiServices())
        s->DisableMainWindow(disable);
}

void ShowCancelForm(bool show)
{
    if (UiServices *s = CurrentUiServices())
        s->ShowCancelForm(show);
}

bool IsCancelPressed()
{
    UiServices *s = CurrentUiServices();
    return s && s->IsCancelPressed();
}

void DeleteCurrentDeviceNode()
{
    if (UiServices *s = CurrentUiServices())
        s->DeleteCurrentDeviceNode();
}

int DeviceFoundCallback(int deviceIndex)
{
    UiServices *s = CurrentUiServices();
    return s ? s->NotifyDeviceFound(deviceIndex) : 0;
}

bool AskDeviceAddress(uint64_t &address)
{
    UiServices *s = CurrentUiServices();
    return s && s->InputDeviceAddress(address);
}

bool AskTcpIpAddress(std::string &text)
{
    UiServices *s = CurrentUiServices();
    // A cancelled dialog or no installed implementation gives false with no message.
    if (!s || !s->InputTcpIpAddress(text))
        return false;
    // An empty refusal text means the typed text is accepted as an address.
    const std::string refusal = SearchAddressRefusal(text);
    if (refusal.empty())
        return true;
    // The refusal is shown before returning false, so a confirmed bad address is never dropped
    // silently.
    s->ShowMessageBox(refusal, kCaptionError, MessageBoxButtons::Ok, MessageBoxIcon::Error);
    return false;
}

MessageBoxResult ShowMessageBox(const std::string &text, const std::string &caption,
                                MessageBoxButtons buttons, MessageBoxIcon icon)
{
    UiServices *s = CurrentUiServices();
    if (!s)
        return buttons == MessageBoxButtons::Ok ? MessageBoxResult::Ok : MessageBoxResult::Cancel;
    return s->ShowMessageBox(text, caption, buttons, icon);
}

void ShowExceptionMessage(const std::string &message)
{
    if (UiServices *s = CurrentUiServices()) {
        s->ShowExceptionMessage(message);
        return;
    }
    // Without a user interface the message still has to reach someone.
    std::fprintf(stderr, "%s\n", message.c_str());
}

void ProcessEventsFor(unsigned ms)
{
    if (UiServices *s = CurrentUiServices())
        s->ProcessEventsFor(ms);
}
