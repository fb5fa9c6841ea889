#include "shell/program_run.h"

#include "shell/application.h"
#include "shell/exception_boundary.h"
#include "shell/port_sharing_server.h"

#include <QMessageBox>

namespace {

// Stops the server when the run is left, the way out whichever it is.
class ServerStopOnExit
{
public:
    ServerStopOnExit() = default;
    ServerStopOnExit(const ServerStopOnExit &) = delete;
    ServerStopOnExit &operator=(const ServerStopOnExit &) = delete;
    ~ServerStopOnExit()
    {
        if (server_ != nullptr && server_->IsRunning())
            server_->Stop(kStopMs);
    }
    void Watch(PortSharingServer *server) { server_ = server; }

private:
    // As long as the main window's close gives the server.
    static constexpr unsigned kStopMs = 3500;
    PortSharingServer *server_ = nullptr;
};

} // namespace

int RunProgram(const std::function<ApplicationParts()> &makeParts)
{
    ServerStopOnExit serverStop;
    try {
        ApplicationParts parts = makeParts();
        serverStop.Watch(parts.PipeServer);
        Application application(std::move(parts));
        application.Show();
        application.Exec();
    } catch (...) {
        // The program's windows may be gone: a plain box without a parent.
        QMessageBox::critical(nullptr, QStringLiteral("Ошибка"),
                              QString::fromStdString(ExceptionText(std::current_exception())));
    }
    return 0;
}
