/*
 * Builds the ASDU-types sub-page and moves its values between the controls and the device through
 * the owning frame's data director. The six type lists are addressed by a kind number from 0 to 5,
 * with the sporadic kinds first. Each list holds its kind's three type identifiers in table order,
 * so a list index and a table position are the same thing; IndexOfType and TypeAtIndex convert
 * between them. A read asks for every value and reports the failures afterwards. A write sends the
 * periodic interval, the six types and the energy interval in that order, and stops at the first
 * refusal.
 */
#include "frames/rv7702/asdu_types_sub_page.h"

#include "common/ui_services.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/widgets/control_images.h"
#include "frames/data/iec_parameter_texts.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"
#include "shell/number_edit.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace {

// These are the ranges of the two interval edits. Both fit in 32 bits, so the casts in the write
// keep the value unchanged.
constexpr std::int64_t kFirstPeriodicInterval = 1;
constexpr std::int64_t kLastPeriodicInterval = 254;
constexpr std::int64_t kFirstEnergyInterval = 1;
constexpr std::int64_t kLastEnergyInterval = 65535;

constexpr const char *kLabelHint = "Тип интервала записи в журнал";

// The type identifiers each list offers: without time tag, with
// CP24Time2a, with CP56Time2a. Kinds 0 and 3 discrete (single-point),
// 1 and 4 measured (scaled), 2 and 5 counters (integrated totals).
constexpr std::uint32_t kDiscreteTypes[] = {1, 2, 30};
constexpr std::uint32_t kMeasuredTypes[] = {11, 12, 35};
constexpr std::uint32_t kCounterTypes[] = {15, 16, 37};
// TypeList and the two index conversions all walk this many entries, so every table above must
// keep exactly three.
constexpr int kTypesPerList = 3;
constexpr int kKinds = 6;
// The read asks for the periodic interval, the six types and the energy
// interval.
constexpr std::size_t kReadValues = kKinds + 2;

// Kinds 0 to 2 and kinds 3 to 5 share the same three tables, so kind % 3 picks the table. For
// example, kind 4 gives 1 and the measured table, and kind 5 gives 2 and the counter table.
const std::uint32_t *TypesOfKind(int kind)
{
    switch (kind % 3) {
    case 0: return kDiscreteTypes;
    case 1: return kMeasuredTypes;
    default: return kCounterTypes;
    }
}

QLabel *HintedLabel(const char *text, QWidget *parent)
{
    auto *label = new QLabel(QString::fromUtf8(text), parent);
    label->setToolTip(QString::fromUtf8(kLabelHint));
    return label;
}

// The items are the decimal type numbers in table order, and the list cannot be edited. The
// current index therefore always stays a table position that the write can turn back into a type.
QComboBox *TypeList(const char *name, int kind, QWidget *parent)
{
    auto *list = new QComboBox(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setEditable(false);
    const std::uint32_t *types = TypesOfKind(kind);
    for (int i = 0; i < kTypesPerList; ++i)
        list->addItem(QString::number(types[i]));
    list->setCurrentIndex(0);
    return list;
}

// A group of three lists: TU/TS/setpoints, measured values, counters.
QGroupBox *KindGroup(const char *caption, QComboBox *(&lists)[3], const char *const names[3], int firstKind,
                     QWidget *parent)
{
    auto *group = new QGroupBox(QString::fromUtf8(caption), parent);
    auto *layout = new QGridLayout(group);
    const char *labels[] = {"АСДУ ТУ,ТС,Уст", "АСДУ  ТИТ", "АСДУ  Счетчиков"};
    // Kind firstKind + i goes to row i, so with firstKind 0 the group holds kinds 0 to 2, and with
    // 3 it holds kinds 3 to 5. The lists it creates are handed back through lists for the caller
    // to keep.
    for (int i = 0; i < 3; ++i) {
        lists[i] = TypeList(names[i], firstKind + i, group);
        layout->addWidget(HintedLabel(labels[i], group), i, 0);
        layout->addWidget(lists[i], i, 1);
    }
    return group;
}

NumberEdit *IntervalEdit(const char *name, std::int64_t minimum, std::int64_t maximum, QWidget *parent)
{
    auto *edit = new NumberEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->SetRange(minimum, maximum);
    edit->SetValue(minimum);
    return edit;
}

} // namespace

TAsduTypesSubPage::TAsduTypesSubPage(TCommon7702DeviceFrame &frame) : QWidget(&frame), frame_(frame)
{
    setObjectName(QStringLiteral("ASDUTypeTabSheet"));
    auto *layout = new QVBoxLayout(this);
    auto *toolbar = new QToolBar(this);
    toolbar->setIconSize(QSize(32, 32));
    ReadToolButton = AddToolButton(toolbar, "ReadToolButton", "Читать конфиг", MdiLargeImageList::kReadOnce);
    WriteToolButton = AddToolButton(toolbar, "WriteToolButton", "Писать конфиг", MdiLargeImageList::kWriteToDevice);
    ClearToolButton = AddToolButton(toolbar, "ClearToolButton", "Очистика", MdiLargeImageList::kClearPage);
    layout->addWidget(toolbar);

    // The labels sit on row 0 and the edits on row 1. The stretch on the empty column 2 keeps both
    // columns at the left.
    auto *intervals = new QGridLayout;
    PeriodicDataInterval =
        IntervalEdit("PeriodicDataInterval", kFirstPeriodicInterval, kLastPeriodicInterval, this);
    PeriodicDataInterval->setToolTip(QStringLiteral("Интервал периодических данных, c"));
    EnergyTimeoutVal = IntervalEdit("EnergyTimeoutVal", kFirstEnergyInterval, kLastEnergyInterval, this);
    intervals->addWidget(HintedLabel("Интервал период. данных, c", this), 0, 0);
    intervals->addWidget(PeriodicDataInterval, 1, 0);
    intervals->addWidget(HintedLabel("Интервал энергии, м", this), 0, 1);
    intervals->addWidget(EnergyTimeoutVal, 1, 1);
    intervals->setColumnStretch(2, 1);
    layout->addLayout(intervals);

    auto *groups = new QHBoxLayout;
    QComboBox *sporadic[3];
    const char *const sporadicNames[] = {"SporadicTU", "SporadicTIT", "SporadicCount"};
    // The sporadic lists take kinds 0 to 2 and the periodic ones kinds 3 to 5, which is the order
    // KindLists returns.
    groups->addWidget(KindGroup("Спорадические", sporadic, sporadicNames, 0, this));
    QComboBox *periodic[3];
    const char *const periodicNames[] = {"PeriodicTU", "PeriodicTIT", "PeriodicCount"};
    groups->addWidget(KindGroup("Периодические", periodic, periodicNames, 3, this));
    groups->addStretch(1);
    layout->addLayout(groups);
    layout->addStretch(1);
    SporadicTU = sporadic[0];
    SporadicTIT = sporadic[1];
    SporadicCount = sporadic[2];
    PeriodicTU = periodic[0];
    PeriodicTIT = periodic[1];
    PeriodicCount = periodic[2];

    ConnectHandler(ReadToolButton, &QToolButton::clicked, this, [this] { ReadToolButtonClick(); });
    ConnectHandler(WriteToolButton, &QToolButton::clicked, this, [this] { WriteToolButtonClick(); });
    ConnectHandler(ClearToolButton, &QToolButton::clicked, this, [this] { ClearToolButtonClick(); });
}

std::array<QComboBox *, 6> TAsduTypesSubPage::KindLists() const
{
    return {SporadicTU, SporadicTIT, SporadicCount, PeriodicTU, PeriodicTIT, PeriodicCount};
}

int TAsduTypesSubPage::IndexOfType(int kind, std::uint32_t type)
{
    if (kind < 0 || kind >= kKinds)
        return 0;
    // For kind 4 the table is {11, 12, 35}, so type 35 gives 2. A type such as 99 falls through to
    // 0, the list's first entry.
    const std::uint32_t *types = TypesOfKind(kind);
    for (int i = 0; i < kTypesPerList; ++i)
        if (types[i] == type)
            return i;
    return 0;
}

std::uint32_t TAsduTypesSubPage::TypeAtIndex(int kind, int index)
{
    // For kind 5 and index 1 the counter table gives 16. Index 3, or -1 from a list with no
    // current item, gives 0.
    if (kind < 0 || kind >= kKinds || index < 0 || index >= kTypesPerList)
        return 0;
    return TypesOfKind(kind)[index];
}

void TAsduTypesSubPage::ReadToolButtonClick()
{
    // Every value is asked for even after a failure; a value that was not
    // read leaves its control as it was (the director gives 0 then, which
    // no interval can be).
    TVisualDeviceDataDirector &director = frame_.DataDirector;
    // Failures are held while the eight values are asked for and come back as texts from
    // ReleaseParameterFailures, so the page decides how many message boxes to show.
    director.HoldParameterFailures();
    if (const std::uint32_t seconds = director.GetPeriodicInterval(); seconds != 0)
        PeriodicDataInterval->SetValue(seconds);
    const auto lists = KindLists();
    for (int kind = 0; kind < kKinds; ++kind)
        lists[static_cast<std::size_t>(kind)]->setCurrentIndex(IndexOfType(kind, director.GetAsduType(kind)));
    std::uint32_t energy = 0;
    // The energy interval comes back through the out-argument, and a false return leaves the edit
    // unchanged.
    if (director.GetSporadicEnergyTime(energy))
        EnergyTimeoutVal->SetValue(energy);
    const std::vector<std::string> failures = director.ReleaseParameterFailures();
    // A device that answers nothing fails every value alike: the first
    // failure tells it, where a box per value would only repeat it.
    if (failures.size() == kReadValues) {
        ShowMessageBox(failures.front(), kCaptionError);
        return;
    }
    // If, say, three of the eight values failed, each of the three gets its own box; with no
    // failures, no box is shown.
    for (const std::string &failure : failures)
        ShowMessageBox(failure, kCaptionError);
}

void TAsduTypesSubPage::WriteToolButtonClick()
{
    // A value outside its range is refused with the write's own message,
    // and like a refused write it stops the rest.
    const std::optional<std::int64_t> seconds = PeriodicDataInterval->Value();
    // When Value() gives nothing, the write stops before anything is sent.
    if (!seconds) {
        ShowMessageBox(kPeriodicIntervalNotSetText, kCaptionError);
        return;
    }
    // The range 1 to 254 makes this cast exact. A false return stops the write before the types
    // are sent.
    if (!frame_.DataDirector.SetPeriodicInterval(static_cast<std::uint32_t>(*seconds)))
        return;
    const auto lists = KindLists();
    // TypeAtIndex turns each list's index back into its type, in kind order 0 to 5.
    for (int kind = 0; kind < kKinds; ++kind)
        if (!frame_.DataDirector.SetAsduType(
                kind, TypeAtIndex(kind, lists[static_cast<std::size_t>(kind)]->currentIndex())))
            return;
    const std::optional<std::int64_t> energy = EnergyTimeoutVal->Value();
    // By this point the periodic interval and all six types have already been sent, so an empty
    // energy edit stops only the last value.
    if (!energy) {
        ShowMessageBox(kEnergyTimeNotSetText, kCaptionError);
        return;
    }
    frame_.DataDirector.SetSporadicEnergyTime(static_cast<std::uint32_t>(*energy));
}

void TAsduTypesSubPage::ClearToolButtonClick()
{
    PeriodicDataInterval->SetValue(0);
    EnergyTimeoutVal->SetValue(0);
    // Index 0 is the type without a time tag: 1, 11 or 15.
    for (QComboBox *list : KindLists())
        list->setCurrentIndex(0);
}
