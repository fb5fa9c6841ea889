#pragma once

class QObject;
class QToolBar;
class QToolButton;

// Which of the main window's picture lists a control's index addresses.
enum class ControlImageList {
    ByKind,  // tool buttons the large list, actions and menu items the small one
    Large,   // a menu item that repeats a tool button's command and picture
};

// Shows a picture of the main window's picture lists on a tool button or an
// action and remembers its index in the control's "imageIndex" property, so
// that the state a control shows can be asked for by index.
void SetControlImage(QObject *control, int imageIndex, ControlImageList list = ControlImageList::ByKind);
int ControlImage(const QObject *control);

// A tool button of a frame's toolbar: object name, hint and picture of the
// large list, 32 by 32 pixels, added at the toolbar's end.
QToolButton *AddToolButton(QToolBar *bar, const char *name, const char *hint, int imageIndex);
