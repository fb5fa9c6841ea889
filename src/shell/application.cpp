/*
 * Sets up and undoes the user-interface environment as an ordered list of named steps. The
 * constructor runs each step's Build in a fixed order: thread setup, translations, tooltips,
 * window look, the caller's Globals, services, the main window, then the cancel and input forms
 * and the caller's Forms. Each finished step is recorded in built_. If any step throws, TearDown
 * undoes the recorded steps newest first and the exception goes on. A fully built instance is what
 * Current returns until its destructor runs.
 */
#include "shell/application.h"

#include <exception>
#include <utility>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QTranslator>

#include "common/settings_store.h"
#include "common/ui_services.h"
#include "shell/cancel_form.h"
#include "shell/input_parameters_dialog.h"
#include "shell/long_tool_tips.h"
#include "shell/main_window.h"
#include "shell/qt_translations.h"
#include "shell/qt_ui_services.h"
#include "shell/shell_dialogs.h"
#include "shell/ui_thread_call.h"
#include "shell/window_look.h"

namespace {

Application *g_current = nullptr;

} // namespace

Application::Application(ApplicationParts parts) : parts_(std::move(parts))
{
    try {
        Build({"UserInterfaceThread",
               [] {
                   SetUserInterfaceThread();
                   UiThreadCall::Open();
               },
               {}});
        // The translator is removed from the application before it is freed, so Qt keeps no
        // pointer to a deleted object.
        Build({"QtTranslations", [this] { qtTranslator_ = InstallQtTranslations(); },
               [this] {
                   if (qtTranslator_ != nullptr)
                       QCoreApplication::removeTranslator(qtTranslator_.get());
                   qtTranslator_.reset();
               }});
        Build({"LongToolTips",
               [this] {
                   longToolTips_ = std::make_unique<TLongToolTips>();
                   QCoreApplication::instance()->installEventFilter(longToolTips_.get());
               },
               [this] { longToolTips_.reset(); }});
        Build({"WindowLook",
               [this] {
                   // The icon in effect before is kept so teardown can put it back.
                   previousIcon_ = QApplication::windowIcon();
                   QApplication::setWindowIcon(ProgramIcon());
                   titleRoom_ = std::make_unique<TWindowTitleRoom>();
                   QCoreApplication::instance()->installEventFilter(titleRoom_.get());
               },
               [this] {
                   titleRoom_.reset();
                   QApplication::setWindowIcon(previousIcon_);
               }});
        // The caller's steps are moved out and the lists cleared, so they run once; their
        // Teardown, if any, runs from built_.
        for (StartupStep &step : parts_.Globals)
            Build(std::move(step));
        parts_.Globals.clear();
        Build({"UiServices",
               [this] {
                   services_ = std::make_unique<QtUiServices>();
                   // The previous services and dialogs are saved so teardown restores whatever was
                   // current before this instance.
                   previousServices_ = SetCurrentUiServices(services_.get());
                   previousDialogs_ = SetCurrentShellDialogs(services_.get());
               },
               [this] {
                   // Later steps tear down first, so the windows are already gone here; detaching
                   // clears the services' pointers to them before the previous services come back.
                   services_->Attach(nullptr, nullptr, nullptr);
                   SetCurrentShellDialogs(previousDialogs_);
                   SetCurrentUiServices(previousServices_);
                   services_.reset();
               }});
        // UiServices must exist before this step, and each form step calls Attach again with every
        // window built so far.
        Build({"TMDIFrame",
               [this] {
                   mainWindow_ = std::make_unique<TMDIFrame>(parts_.PipeServer);
                   services_->Attach(mainWindow_.get(), nullptr, nullptr);
                   if (parts_.ConfigureMainWindow)
                       parts_.ConfigureMainWindow(*mainWindow_);
               },
               [this] { mainWindow_.reset(); }});
        Build({"TCancelForm",
               [this] {
                   cancelForm_ = std::make_unique<TCancelForm>();
                   services_->Attach(mainWindow_.get(), cancelForm_.get(), nullptr);
               },
               [this] { cancelForm_.reset(); }});
        Build({"TfmTInputParameters",
               [this] {
                   inputParameters_ = std::make_unique<TfmTInputParameters>(mainWindow_.get());
                   services_->Attach(mainWindow_.get(), cancelForm_.get(), inputParameters_.get());
               },
               [this] { inputParameters_.reset(); }});
        for (StartupStep &step : parts_.Forms)
            Build(std::move(step));
        parts_.Forms.clear();
    } catch (...) {
        // Only steps whose Build finished are undone; g_current is never set for a failed
        // instance.
        TearDown();
        throw;
    }
    g_current = this;
}

Application::~Application()
{
    // Clears the registration only if it is this instance's.
    if (g_current == this)
        g_current = nullptr;
    TearDown();
}

void Application::Build(StartupStep step)
{
    if (step.Build)
        step.Build();
    // A step is recorded only after its Build returns, so a step whose Build throws gets no
    // Teardown; a step without Build is still recorded and still torn down.
    built_.push_back(std::move(step));
}

void Application::TearDown()
{
    // Workers still waiting for a call onto this thread give it up now; the
    // windows they would reach are about to go.
    UiThreadCall::Shutdown();
    while (!built_.empty()) {
        // Undoes newest first, the reverse of construction, so each teardown still finds the steps
        // it was built on.
        StartupStep step = std::move(built_.back());
        built_.pop_back();
        if (step.Teardown)
            step.Teardown();
    }
    // Calls queued before the shut-down find it and do nothing; after them
    // the way is open again for whatever runs next in this process.
    if (QCoreApplication::instance() != nullptr)
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    UiThreadCall::Open();
}

std::vector<std::string> Application::BuiltSteps() const
{
    std::vector<std::string> names;
    // Names come in build order.
    for (const StartupStep &step : built_)
        names.push_back(step.Name);
    return names;
}

void Application::Show()
{
    // Needs a fully constructed instance, since mainWindow_ is dereferenced.
    mainWindow_->show();
    // The unwritable-settings report is made only when ReportUnreadableSettings returns false.
    if (!ReportUnreadableSettings())
        ReportUnwritableSettings();
}

int Application::Exec()
{
    // Runs Qt's event loop and returns its exit code.
    return QCoreApplication::exec();
}

Application *Application::Current()
{
    return g_current;
}
