#pragma once

// Controls made under the object name the program and its tests find them
// by, as the frames' pages build them.

class QComboBox;
class QGroupBox;
class QPushButton;
class QWidget;

QPushButton *NamedButton(QWidget *parent, const char *name, const char *caption);
// A fixed list: the user picks an item, never types one.
QComboBox *NamedList(QWidget *parent, const char *name);
// A group box; without a name (null) it has none.
QGroupBox *NamedGroup(QWidget *parent, const char *name, const char *caption);
// The group's one row: the control where there is one (it moves into the
// group), then the button that acts on it. Returns the button.
QPushButton *ButtonRow(QGroupBox *group, QWidget *control, const char *buttonName, const char *buttonCaption);
