/*
 * Gives each control its parent, so the parent owns and deletes it. The object name is read as
 * Latin-1 text, while the caption is read as UTF-8.
 */
#include "frames/named_widgets.h"

#include <QComboBox>
#include <QPushButton>
#include <QString>

QPushButton *NamedButton(QWidget *parent, const char *name, const char *caption)
{
    auto *button = new QPushButton(QString::fromUtf8(caption), parent);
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
