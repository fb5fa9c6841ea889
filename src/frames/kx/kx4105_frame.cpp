/*
 * Builds the KX4105 page of eight TU outputs and hands its controls to the form director, which
 * reads the device and lights the lamps. The same director carries the writes: each button handler
 * copies the controls' values into the director's public fields, then calls its write or read
 * method, and a read copies those fields back into the controls. The constructor builds the page,
 * then hands the frame to the director, then applies visibility, so both steps see finished
 * controls. The destructor stops the engines first because the director's workers fill this
 * frame's lamps.
 */
#include "frames/kx/kx4105_frame.h"

#include "common/ui_services.h"
#include "frames/widgets/lamp.h"
#include "frames/kx/visual_form_director_kx4105.h"
#include "shell/exception_boundary.h"
#include "shell/number_edit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The device keeps one byte per hold time and for the discreteness.
constexpr std::int64_t kLargestHoldTime = 255;
// The discreteness starts at 1 and refuses 0, while a hold time may be 0.
constexpr std::int64_t kSmallestDiscreteness = 1;
constexpr std::int64_t kLargestDiscreteness = 255;

// Settings the base frame builds its common parts from: no read-once button, no data page and no
// time page, with the model page captioned Данные and its loop button named DataFormToolButton.
KXModelFrameLayout KX4105Layout()
{
    KXModelFrameLayout layout;
    layout.InstanceName = "kx4105Frame1";
    layout.ModelPageCaption = "Данные";
    layout.LoopButtonName = "DataFormToolButton";
    layout.ReadOnceButton = false;
    layout.DataPage = false;
    layout.TimePage = false;
    return layout;
}

// The state word's flags, bit 0 first. Bit 6 carries no flag of its own;
// its lamp still says so rather than standing there without a word.
constexpr std::array<const char *, 8> kStateCaptions = {
    "Сброс процессора",     "Ошибка флэш",     "Ошибка КС флэш",       "Ошибка CRC пакета", "Ошибка фрейма",
    "Ошибка синхронизации", "Резерв (бит 6)", "Время удерджания акт.",
};

} // namespace

TKX4105Frame::TKX4105Frame(QWidget *parent)
    : TKXModelFrame(parent, KX4105Layout(), std::make_unique<TDeviceDataTypeVectorFor4105Frame>(),
                    std::make_unique<TVisualDeviceFormDirectorKX4105>())
{
    // The page must exist before the director is given this frame and before visibility is
    // applied, since both work on its controls.
    BuildOutputsPage();
    OutputDirector().SetOutputFrame(this);
    ApplyVisibility();
}

TKX4105Frame::~TKX4105Frame()
{
    // The form director fills this frame's lamps: its workers leave first.
    ShutDownEngines();
}

TVisualDeviceFormDirectorKX4105 &TKX4105Frame::OutputDirector()
{
    // The base holds the TVisualDeviceFormDirectorKX4105 this class's constructor passed it, so
    // the downcast holds for every TKX4105Frame.
    return static_cast<TVisualDeviceFormDirectorKX4105 &>(FormDirector);
}

bool TKX4105Frame::ModelAllowsPage(int tag) const
{
    // Any tag other than these four returns true, so Data, Journals, Settings and Time are the
    // pages this model leaves out.
    return tag != KXModelPageTag::Data && tag != KXModelPageTag::Journals && tag != KXModelPageTag::Settings &&
           tag != KXModelPageTag::Time;
}

void TKX4105Frame::BuildOutputsPage()
{
    // Two columns on the model content: the left stacks the TU lamps, the TU writing controls and
    // the hold times, with a stretch below them, and takes the extra width; the right holds the
    // state word.
    auto *columns = new QHBoxLayout(ModelContent);
    auto *left = new QVBoxLayout;
    columns->addLayout(left, 1);

    auto *tuGroup = new QGroupBox(QStringLiteral("ТУ"), ModelContent);
    auto *tuLamps = new QGridLayout(tuGroup);
    // Output i+1 sits in column i with its number above its lamp; the lamps are named D1 to D8,
    // and D[0] is output 1.
    for (int i = 0; i < kOutputs; ++i) {
        auto *lamp = new TLamp(tuGroup);
        lamp->setObjectName(QStringLiteral("D%1").arg(i + 1));
        D[static_cast<std::size_t>(i)] = lamp;
        tuLamps->addWidget(new QLabel(QString::number(i + 1), tuGroup), 0, i, Qt::AlignCenter);
        tuLamps->addWidget(lamp, 1, i, Qt::AlignCenter);
    }
    left->addWidget(tuGroup);

    auto *setGroup = new QGroupBox(QStringLiteral("Установка ТУ"), ModelContent);
    auto *setLayout = new QVBoxLayout(setGroup);
    TUCheckGroup = new QGroupBox(setGroup);
    TUCheckGroup->setObjectName(QStringLiteral("TUCheckGroup"));
    auto *boxes = new QHBoxLayout(TUCheckGroup);
    // Box i+1 is TUCheckBoxes[i]; SetTUButtonClick reads them in this order, output 1 first.
    for (int i = 0; i < kOutputs; ++i) {
        auto *box = new QCheckBox(QString::number(i + 1), TUCheckGroup);
        box->setObjectName(QStringLiteral("TUCheckBox%1").arg(i + 1));
        TUCheckBoxes[static_cast<std::size_t>(i)] = box;
        boxes->addWidget(box);
    }
    setLayout->addWidget(TUCheckGroup);
    auto *maskRow = new QHBoxLayout;
    maskRow->addWidget(new QLabel(QStringLiteral("Маска ТУ"), setGroup));
    TUMaskBox = new QComboBox(setGroup);
    TUMaskBox->setObjectName(QStringLiteral("TUMaskBox"));
    // SetTUButtonClick sends the item's index, 0 for Нет through 4 for Not, as the mask operation,
    // so reordering these items changes the operation sent.
    for (const char *item : {"Нет", "Or", "Xor", "And", "Not"})
        TUMaskBox->addItem(QString::fromUtf8(item));
    TUMaskBox->setCurrentIndex(0);
    maskRow->addWidget(TUMaskBox);
    SetTUButton = new QPushButton(QStringLiteral("Писать"), setGroup);
    SetTUButton->setObjectName(QStringLiteral("SetTUButton"));
    maskRow->addWidget(SetTUButton);
    setLayout->addLayout(maskRow);
    left->addWidget(setGroup);

    auto *holdGroup = new QGroupBox(QStringLiteral("Время удержания ТУ"), ModelContent);
    auto *holdLayout = new QGridLayout(holdGroup);
    for (int i = 0; i < kOutputs; ++i) {
        // Each hold-time edit takes 0 to 255 and starts at 0; an edit holding anything else gives
        // no value and stops SetTimeDelayButtonClick.
        auto *edit = new NumberEdit(holdGroup);
        edit->setObjectName(QStringLiteral("HoldTimeEdit%1").arg(i + 1));
        edit->SetRange(0, kLargestHoldTime);
        edit->SetValue(0);
        HoldTimeEdit[static_cast<std::size_t>(i)] = edit;
        holdLayout->addWidget(new QLabel(QString::number(i + 1), holdGroup), 0, i, Qt::AlignCenter);
        holdLayout->addWidget(edit, 1, i);
    }
    // The unit and the discreteness share rows 2 and 3 under the eight edit columns: unit in
    // columns 0 to 2, discreteness in 3 and 4, the write button in 5 and the read button in 6 and
    // 7.
    holdLayout->addWidget(new QLabel(QStringLiteral("Еденица"), holdGroup), 2, 0, 1, 3);
    TimeRateComboBox = new QComboBox(holdGroup);
    TimeRateComboBox->setObjectName(QStringLiteral("TimeRateComboBox"));
    // Index 0 is milliseconds and 1 is seconds; SetTimeDelayButtonClick stores this index as
    // HoldTimeUnit, and ReadTimeHoldButtonClick selects it back.
    TimeRateComboBox->addItem(QStringLiteral("Милисекунда"));
    TimeRateComboBox->addItem(QStringLiteral("Секунда"));
    TimeRateComboBox->setCurrentIndex(0);
    holdLayout->addWidget(TimeRateComboBox, 3, 0, 1, 3);
    holdLayout->addWidget(new QLabel(QStringLiteral("Дискретность"), holdGroup), 2, 3, 1, 2);
    DiscretCalcEdit = new NumberEdit(holdGroup);
    DiscretCalcEdit->setObjectName(QStringLiteral("DiscretCalcEdit"));
    DiscretCalcEdit->SetRange(kSmallestDiscreteness, kLargestDiscreteness);
    DiscretCalcEdit->SetValue(kSmallestDiscreteness);
    holdLayout->addWidget(DiscretCalcEdit, 3, 3, 1, 2);
    SetTimeDelayButton = new QPushButton(QStringLiteral("Писать"), holdGroup);
    SetTimeDelayButton->setObjectName(QStringLiteral("SetTimeDelayButton"));
    ReadTimeHoldButton = new QPushButton(QStringLiteral("Читать"), holdGroup);
    ReadTimeHoldButton->setObjectName(QStringLiteral("ReadTimeHoldButton"));
    holdLayout->addWidget(SetTimeDelayButton, 3, 5, 1, 1);
    holdLayout->addWidget(ReadTimeHoldButton, 3, 6, 1, 2);
    left->addWidget(holdGroup);
    left->addStretch(1);

    auto *stateGroup = new QGroupBox(QStringLiteral("Слово состояние "), ModelContent);
    auto *stateLayout = new QGridLayout(stateGroup);
    for (int i = 0; i < kOutputs; ++i) {
        // One lamp per state-word bit, with bit 0 in the top row, each beside its kStateCaptions
        // entry; kOutputs and the caption array both count eight.
        auto *lamp = new TLamp(stateGroup);
        lamp->setObjectName(QStringLiteral("State%1").arg(i + 1));
        State[static_cast<std::size_t>(i)] = lamp;
        stateLayout->addWidget(lamp, i, 0);
        auto *caption = new QLabel(QString::fromUtf8(kStateCaptions[static_cast<std::size_t>(i)]), stateGroup);
        caption->setObjectName(QStringLiteral("StateCaption%1").arg(i + 1));
        caption->setBuddy(lamp);
        stateLayout->addWidget(caption, i, 1);
    }
    // The stretch row below the eighth lamp keeps the lamp rows packed at the top.
    stateLayout->setRowStretch(kOutputs, 1);
    columns->addWidget(stateGroup);

    ConnectHandler(SetTUButton, &QPushButton::clicked, this, [this] { SetTUButtonClick(); });
    ConnectHandler(SetTimeDelayButton, &QPushButton::clicked, this, [this] { SetTimeDelayButtonClick(); });
    ConnectHandler(ReadTimeHoldButton, &QPushButton::clicked, this, [this] { ReadTimeHoldButtonClick(); });
    ConnectHandler(TUMaskBox, &QComboBox::currentIndexChanged, this, [this] { TUMaskBoxChange(); });
    ConnectHandler(TimeRateComboBox, &QComboBox::currentIndexChanged, this, [this] { TUMaskBoxChange(); });
}

void TKX4105Frame::ClearTUStates()
{
    OutputDirector().ShowTUStates(0);
}

void TKX4105Frame::SetTUButtonClick()
{
    TVisualDeviceFormDirectorKX4105 &director = OutputDirector();
    // OutputStates is rebuilt from scratch, output 1 first; for example, boxes 1 and 3 checked
    // give 1,0,1,0,0,0,0,0.
    director.OutputStates.clear();
    for (QCheckBox *box : TUCheckBoxes)
        director.OutputStates.push_back(box->isChecked() ? 1 : 0);
    director.OutputMaskOperation = TUMaskBox->currentIndex();
    director.WriteTUOutputs();
}

void TKX4105Frame::SetTimeDelayButtonClick()
{
    // A value the device's byte cannot hold is refused here, before anything
    // is sent: cut to a byte it would be another hold time.
    std::vector<std::uint32_t> times;
    // Every edit is checked before the director is touched, so one refused edit leaves HoldTimes,
    // the discreteness and the unit in the director as they were.
    for (NumberEdit *edit : HoldTimeEdit) {
        const std::optional<std::int64_t> value = edit->Value();
        if (!value) {
            ShowMessageBox(kHoldTimeRangeText, kCaptionError);
            return;
        }
        // A value that passed the check lies in 0 to 255 and goes through the cast unchanged.
        times.push_back(static_cast<std::uint32_t>(*value));
    }
    const std::optional<std::int64_t> discreteness = DiscretCalcEdit->Value();
    if (!discreteness) {
        ShowMessageBox(kDiscretenessRangeText, kCaptionError);
        return;
    }
    TVisualDeviceFormDirectorKX4105 &director = OutputDirector();
    // The times, the discreteness and the unit are all set before WriteHoldTimes is called, so it
    // sends them as one set.
    director.HoldTimes = std::move(times);
    director.HoldTimeDiscreteness = static_cast<std::int32_t>(*discreteness);
    director.HoldTimeUnit = TimeRateComboBox->currentIndex();
    director.WriteHoldTimes();
}

void TKX4105Frame::ReadTimeHoldButtonClick()
{
    TVisualDeviceFormDirectorKX4105 &director = OutputDirector();
    // A failed read returns at once and leaves every control as it was.
    if (!director.ReadHoldTimes())
        return;
    // Only as many edits as both lists hold are filled, so a reply with fewer than eight times
    // leaves the later edits unchanged.
    for (std::size_t i = 0; i < HoldTimeEdit.size() && i < director.HoldTimes.size(); ++i)
        HoldTimeEdit[i]->SetValue(director.HoldTimes[i]);
    DiscretCalcEdit->SetValue(director.HoldTimeDiscreteness);
    TimeRateComboBox->setCurrentIndex(director.HoldTimeUnit);
}
