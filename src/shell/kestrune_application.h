#pragma once

#include <QApplication>

// The program's application object. Its event delivery is the last net for
// an exception that escapes an event handler not already run inside
// RunHandler: the exception is shown in a message box and the event loop
// goes on.
class KestruneApplication : public QApplication
{
    Q_OBJECT

public:
    KestruneApplication(int &argc, char **argv);
    bool notify(QObject *receiver, QEvent *event) override;
};
