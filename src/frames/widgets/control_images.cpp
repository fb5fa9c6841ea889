/*
 * Puts pictures from the main window's picture lists on tool buttons and actions, and records the
 * picture index in a dynamic property so ControlImage can read it back later. AddToolButton builds
 * a named 32-pixel tool button on a toolbar through the same path.
 */
#include "frames/widgets/control_images.h"

#include "shell/mdi_image_list.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>
#include <QVariant>

namespace {

constexpr const char *kImageIndexProperty = "imageIndex";

} // namespace

void SetControlImage(QObject *control, int imageIndex, ControlImageList list)
{
    // A tool button takes the large list whatever list says; only actions choose between the large
    // and the small list.
    if (auto *button = qobject_cast<QToolButton *>(control))
        button->setIcon(MdiLargeImageList::Icon(imageIndex));
    else if (auto *action = qobject_cast<QAction *>(control))
        action->setIcon(list == ControlImageList::Large ? MdiLargeImageList::Icon(imageIndex)
                                                        : MdiImageList::Icon(imageIndex));
    // The index is recorded on any object, even one that is neither a tool button nor an action
    // and so got no icon.
    control->setProperty(kImageIndexProperty, imageIndex);
}

int ControlImage(const QObject *control)
{
    const QVariant index = control->property(kImageIndexProperty);
    // A control never passed to SetControlImage reads as -1.
    return index.isValid() ? index.toInt() : -1;
}

QToolButton *AddToolButton(QToolBar *bar, const char *name, const char *hint, int imageIndex)
{
    auto *button = new QToolButton(bar);
    button->setObjectName(QString::fromLatin1(name));
    button->setToolTip(QString::fromUtf8(hint));
    button->setIconSize(QSize(32, 32));
    SetControlImage(button, imageIndex);
    bar->addWidget(button);
    return button;
}
