/*
 * The application object delivers every event inside RunHandler, so a thrown exception is shown
 * and the loop continues.
 */
#include "shell/kestrune_application.h"

#include "kestrune_version.h"
#include "shell/exception_boundary.h"

KestruneApplication::KestruneApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Kestrune"));
    setApplicationVersion(QStringLiteral(KESTRUNE_VERSION));
}

bool KestruneApplication::notify(QObject *receiver, QEvent *event)
{
    // This stays false when delivery throws, so the event reports as unhandled.
    bool handled = false;
    RunHandler([&] { handled = QApplication::notify(receiver, event); });
    return handled;
}
