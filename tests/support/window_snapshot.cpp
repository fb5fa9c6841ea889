/*
 * Grabs the widget into a pixmap and saves it as PNG in the folder that KESTRUNE_TEST_OUTPUT
 * names, returning the path or an empty string.
 */
#include "support/window_snapshot.h"

#include <QDir>
#include <QPixmap>
#include <QWidget>

std::string SaveWindowPng(QWidget &widget, const std::string &name)
{
    const QString folder = qEnvironmentVariable("KESTRUNE_TEST_OUTPUT");
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    const QString path = QDir(folder).filePath(QString::fromStdString(name) + QStringLiteral(".png"));
    if (!widget.grab().save(path, "PNG"))
        return {};
    return path.toStdString();
}
