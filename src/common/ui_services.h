#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What code below the application shell may ask of the user interface: the
// main window's status pane and busy animation, enabling the main window,
// the cancel form, the shared input dialog, message boxes, the found-device
// notice and handling pending events. The shell installs one implementation
// for the whole process; tests install a scripted one.
//
// Threads: SetMainStatusText and NotifyDeviceFound are called from worker
// threads and complete on the user-interface thread before they return (the
// user-interface thread keeps handling events while it waits for workers).
// ShowMainReadyStatus, ShowMainErrorStatus, DisableMainWindow and
// ShowExceptionMessage may be called from workers too and take effect on the
// user-interface thread; ShowExceptionMessage never waits for it. Every other
// operation belongs to the user-interface thread.
enum class MessageBoxButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class MessageBoxIcon { None, Information, Warning, Error, Question };
enum class MessageBoxResult { Ok, Cancel, Yes, No };

inline constexpr const char *kCaptionError = "Ошибка";
inline constexpr const char *kCaptionMessage = "Сообщение";
inline constexpr const char *kCaptionWarning = "Внимание";

inline constexpr const char *kBusyDefaultText = "Ждите...";
inline constexpr const char *kReadyDefaultText = "Готов";
inline constexpr const char *kNotReadyDefaultText = "Процесс...";

class UiServices
{
public:
    virtual ~UiServices();

    // Starts the status pane's busy animation with the text (kBusyDefaultText
    // without one), or stops it.
    virtual void SetMainBusy(bool start, const std::optional<std::string> &text) = 0;
    // The status pane's caption becomes the text before the call returns.
    virtual int SetMainStatusText(const std::string &text) = 0;
    // Ready picture and the text or kReadyDefaultText; busy picture and the
    // text or kNotReadyDefaultText.
    virtual void ShowMainReadyStatus(bool ready, const std::optional<std::string> &text) = 0;
    // The text in maroon with the error picture.
    virtual void ShowMainErrorStatus(const std::string &text) = 0;
    virtual void DisableMainWindow(bool disable) = 0;
    // Shows the cancel form without making it modal (showing clears its stop
    // flag), or closes it.
    virtual void ShowCancelForm(bool show) = 0;
    // "Стоп" was pressed since the cancel form was last shown.
    virtual bool IsCancelPressed() = 0;
    // The device window removes the current device's node and the device.
    virtual void DeleteCurrentDeviceNode() = 0;
    // A search found the device at this index of the global device manager;
    // the device window adds its node. Returns the window's answer.
    virtual int NotifyDeviceFound(int deviceIndex) = 0;
    // The modal device-address dialog; false when cancelled.
    virtual bool InputDeviceAddress(uint64_t &address) = 0;
    // The modal IPv4-address dialog; the text is the edit's text as typed
    // (parts may carry blanks). False, text unchanged, when cancelled.
    virtual bool InputTcpIpAddress(std::string &text) = 0;
    // A modal message box; returns the button pressed.
    virtual MessageBoxResult ShowMessageBox(const std::string &text, const std::string &caption,
                                            MessageBoxButtons buttons, MessageBoxIcon icon) = 0;
    // Shows the message of an exception that ended a worker.
    virtual void ShowExceptionMessage(const std::string &message) = 0;
    // Handles pending events of the user-interface thread for about ms
    // milliseconds (returns at once for 0).
    virtual void ProcessEventsFor(unsigned ms) = 0;
};

// The process-wide implementation; null until the shell (or a test) installs
// one. Returns the one installed before.
UiServices *SetCurrentUiServices(UiServices *services);
UiServices *CurrentUiServices();

// The facade. Without an installed implementation each call does nothing
// and answers false, 0 or "not confirmed".
void SetMainBusy(bool start, const std::optional<std::string> &text = std::nullopt);
int SetMainStatusText(const std::string &text);
void ShowMainReadyStatus(bool ready, const std::optional<std::string> &text = std::nullopt);
void ShowMainErrorStatus(const std::string &text);
// How many texts the calls above have put in the status pane: a caller that
// left a text there tells by it whether the text still stands.
std::uint64_t MainStatusChanges();
void DisableMainWindow(bool disable);
void ShowCancelForm(bool show);
bool IsCancelPressed();
void DeleteCurrentDeviceNode();
// The found-device callback handed to the device manager's search.
int DeviceFoundCallback(int deviceIndex);
bool AskDeviceAddress(uint64_t &address);
// What the user is told of a text typed as an address to search that is no
// IPv4 address; the search-range fields and the search by address say the same.
inline constexpr const char *kSearchAddressRefusedText =
    "Адрес для поиска не принят: нужны четыре числа от 0 до 255, разделённые точками";
// True only when the dialog was confirmed and the text is a dotted IPv4
// address; the text then holds the trimmed parts. A confirmed text that is
// no address is refused with a message, never passed over in silence.
bool AskTcpIpAddress(std::string &text);
MessageBoxResult ShowMessageBox(const std::string &text, const std::string &caption,
                                MessageBoxButtons buttons = MessageBoxButtons::Ok,
                                MessageBoxIcon icon = MessageBoxIcon::None);
void ShowExceptionMessage(const std::string &message);
void ProcessEventsFor(unsigned ms);

// Whether the calling thread is the user-interface thread: the thread that
// ran the program's start-up, unless the shell names another one.
bool IsUserInterfaceThread();
void SetUserInterfaceThread();
