/*
 * Builds the bold "Скорость" group with one radio button per entry of the baud-rate table. Each
 * button's id equals its table index, so the checked id is the index that BaudRateAt takes.
 * SpeedIndex and SetSpeedIndex read and set the choice by that index.
 */
#include "frames/widgets/speed_radio_group.h"

#include "common/baud_rates.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kSpeedCount = BaudRateCount;

} // namespace

SpeedRadioGroup MakeSpeedRadioGroup(QWidget *parent)
{
    SpeedRadioGroup group;
    group.Box = new QGroupBox(QStringLiteral("Скорость"), parent);
    group.Box->setObjectName(QStringLiteral("SpeedRadioGroup"));
    QFont bold = group.Box->font();
    bold.setBold(true);
    group.Box->setFont(bold);
    // The button group is parented to the box, so it is deleted together with the box.
    group.Buttons = new QButtonGroup(group.Box);
    auto *layout = new QVBoxLayout(group.Box);
    for (int i = 0; i < kSpeedCount; ++i) {
        auto *button = new QRadioButton(QString::number(BaudRateAt(i)), group.Box);
        button->setObjectName(QStringLiteral("SpeedRadioButton%1").arg(i));
        // The id equals the loop index, so ids run from 0 to kSpeedCount - 1 with no gaps.
        group.Buttons->addButton(button, i);
        layout->addWidget(button);
    }
    // A new group starts with index 3 checked until a caller sets another.
    SetSpeedIndex(group, 3);
    return group;
}

int SpeedIndex(const SpeedRadioGroup &group)
{
    // checkedId is -1 while no button is checked; that case reads as index 0.
    return std::max(group.Buttons->checkedId(), 0);
}

void SetSpeedIndex(const SpeedRadioGroup &group, int index)
{
    // Out-of-range indices are clamped to the nearest end, so 12 selects the last speed
    // (kSpeedCount - 1) and -1 selects the first.
    if (QAbstractButton *button = group.Buttons->button(std::clamp(index, 0, kSpeedCount - 1)))
        button->setChecked(true);
}
