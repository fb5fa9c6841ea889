/*
 * Checks that a Qt main window can be built and keeps its title.
 */
#include <gtest/gtest.h>

#include <QMainWindow>

TEST(Application, HasQtWidgets)
{
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Kestrune"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Kestrune"));
}
