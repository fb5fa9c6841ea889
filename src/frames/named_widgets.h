#pragma once

// Controls made under the object name the program and its tests find them
// by, as the frames' pages build them.

class QComboBox;
class QPushButton;
class QWidget;

QPushButton *NamedButton(QWidget *parent, const char *name, const char *caption);
// A fixed list: the user picks an item, never types one.
QComboBox *NamedList(QWidget *parent, const char *name);
