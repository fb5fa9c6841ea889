#include "shell/mdi_child_window.h"

#include <QCloseEvent>
#include <QMdiSubWindow>

#include "shell/exception_boundary.h"

MdiChildWindow::MdiChildWindow(QWidget *parent) : QWidget(parent) {}

bool MdiChildWindow::CloseWindow()
{
    // The MDI frame closes its widget first and frees both when it may.
    if (auto *frame = qobject_cast<QMdiSubWindow *>(parentWidget()))
        return frame->close();
    return close();
}

int MdiChildWindow::WMAddDeviceNode(int /*deviceIndex*/)
{
    return 0;
}

void MdiChildWindow::closeEvent(QCloseEvent *event)
{
    bool canClose = true;
    // A handler that throws keeps the window open: it may still hold work.
    if (!RunHandler([&] { canClose = FormCloseQuery(); }))
        canClose = false;
    if (canClose)
        event->accept();
    else
        event->ignore();
}
