#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QIcon>

class PortSharingServer;
class QTranslator;
class QtUiServices;
class TCancelForm;
class TMDIFrame;
class TfmTInputParameters;
class TLongToolTips;
class TWindowTitleRoom;
class UiServices;
class ShellDialogs;

// One object of the program's start-up: built in its turn, undone at
// shut-down in the reverse order.
struct StartupStep
{
    std::string Name;
    std::function<void()> Build;
    std::function<void()> Teardown; // may be empty
};

// What the layers above the bare shell add to the start-up.
struct ApplicationParts
{
    // Global objects built before the main window, in order (the device
    // manager, the tree filler, the data directors, ...).
    std::vector<StartupStep> Globals;
    // Set up the main window before it is shown: child-window factories by
    // tag, the about box.
    std::function<void(TMDIFrame &)> ConfigureMainWindow;
    // Global dialog forms built after the input dialog, in order.
    std::vector<StartupStep> Forms;
    // The port-sharing server the main window starts and stops; null when
    // there is none. It must outlive the Application.
    PortSharingServer *PipeServer = nullptr;
};

// The program's start-up and shut-down as one object, so that the program's
// main and the tests build the same objects in the same order:
//   1. the user-interface thread is this thread; UI calls from workers open;
//      Qt's own texts in Russian;
//   2. the global objects of the parts;
//   3. the UI services on Qt, installed for the process;
//   4. the main window (it shows "Готов", builds the visual-type indexes and
//      starts the port-sharing server when allowed), then the parts' set-up;
//   5. the cancel form, the input dialog, then the parts' dialog forms.
// Show() then shows the main window, which opens the device window, and says
// once when the settings file exists but cannot be read. The
// destructor undoes everything in the reverse order, after withdrawing the
// UI calls that workers still have pending. A step that throws undoes the
// steps built before it and the exception leaves the constructor.
class Application
{
public:
    explicit Application(ApplicationParts parts = {});
    ~Application();
    Application(const Application &) = delete;
    Application &operator=(const Application &) = delete;

    TMDIFrame &MainWindow() const { return *mainWindow_; }
    TCancelForm &CancelForm() const { return *cancelForm_; }
    TfmTInputParameters &InputParameters() const { return *inputParameters_; }
    QtUiServices &Services() const { return *services_; }

    // Shows the main window.
    void Show();
    // Runs the event loop until the main window has closed.
    int Exec();

    // Names of the steps built so far, in order.
    std::vector<std::string> BuiltSteps() const;

    // The Application alive now, or null.
    static Application *Current();

private:
    void Build(StartupStep step);
    void TearDown();

    ApplicationParts parts_;
    std::vector<StartupStep> built_;
    std::unique_ptr<QTranslator> qtTranslator_;
    std::unique_ptr<TLongToolTips> longToolTips_;
    std::unique_ptr<TWindowTitleRoom> titleRoom_;
    QIcon previousIcon_;
    std::unique_ptr<QtUiServices> services_;
    std::unique_ptr<TMDIFrame> mainWindow_;
    std::unique_ptr<TCancelForm> cancelForm_;
    std::unique_ptr<TfmTInputParameters> inputParameters_;
    UiServices *previousServices_ = nullptr;
    ShellDialogs *previousDialogs_ = nullptr;
};

// The parts of the program as far as the shell knows them.
ApplicationParts DefaultApplicationParts();
