#pragma once

// The radio group "Скорость" of the broadcast dialogs: the eight line speeds
// of the speed table, bold, one column.

class QButtonGroup;
class QGroupBox;
class QWidget;

struct SpeedRadioGroup
{
    QGroupBox *Box = nullptr;
    QButtonGroup *Buttons = nullptr;
};

SpeedRadioGroup MakeSpeedRadioGroup(QWidget *parent);
// The chosen item; the item index is clamped into the list.
int SpeedIndex(const SpeedRadioGroup &group);
void SetSpeedIndex(const SpeedRadioGroup &group, int index);
