#pragma once

#include <QIcon>
#include <QObject>
#include <QString>

class QWidget;

// The program's own picture: on the title bar of every window that shows
// none of its own (the data, chart and send windows among them) and in the
// desktop's list of windows. Built once; every call gives the same icon.
QIcon ProgramIcon();

// A window manager cuts a title that is wider than its window ("Синхрони...
// я времени"). Installed on the application, this filter widens every dialog
// as it is shown, just enough for its whole title beside the title bar's
// buttons; a dialog already wide enough keeps its size.
class TWindowTitleRoom : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The width a window needs for the title on the title bar: the text in a
    // bold title font, with room for the window's icon and its buttons.
    static int NeededWidth(const QString &title);
    // Widens the dialog for its title (what the filter does when it is shown).
    static void MakeRoom(QWidget &dialog);
};
