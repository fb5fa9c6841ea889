/*
 * Helper functions that create buttons, fixed combo boxes and group boxes with their object names
 * set, plus a row layout that places a control and its button inside a group.
 */
#include "frames/widgets/named_widgets.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QString>

QPushButton *NamedButton(QWidget *parent, const char *name, const char *caption)
{
    auto *button = new QPushButton(QString::fromUtf8(caption), parent);
    // Object names are read as Latin-1 and captions as UTF-8, so a caption may hold non-Latin
    // text.
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

QComboBox *NamedList(QWidget *parent, const char *name)
{
    auto *list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setEditable(false);
    return list;
}

QGroupBox *NamedGroup(QWidget *parent, const char *name, const char *caption)
{
    auto *group = new QGroupBox(QString::fromUtf8(caption), parent);
    // With a null name the object name stays empty.
    if (name)
        group->setObjectName(QString::fromLatin1(name));
    return group;
}

QPushButton *ButtonRow(QGroupBox *group, QWidget *control, const char *buttonName, const char *buttonCaption)
{
    // The layout is installed on the group itself, so the group should not have a layout yet.
    auto *layout = new QHBoxLayout(group);
    if (control)
        layout->addWidget(control);
    QPushButton *button = NamedButton(group, buttonName, buttonCaption);
    layout->addWidget(button);
    return button;
}
