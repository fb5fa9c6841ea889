#pragma once

class QObject;

// Shows a picture of the main window's image list on a tool button or an
// action and remembers its index in the control's "imageIndex" property, so
// that the state a control shows can be asked for by index.
void SetControlImage(QObject *control, int imageIndex);
int ControlImage(const QObject *control);
