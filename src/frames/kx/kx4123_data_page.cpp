/*
 * Builds the KX4123 frame's "Данные" page and fills it from a module layer. The constructor lays
 * out two columns. The left one holds the digital data group, the read-only ADC range group and
 * the calibration group. The right one holds one lamp and label per state-word bit, taken in order
 * from kStateBitTexts. ShowModelData puts the layer's last measured value, range index, unit text
 * and state word into their controls, and ShowStateWord hands the word to ShowLampBits together
 * with the State lamps.
 */
#include "frames/kx/kx4123_data_page.h"

#include "devices/kx/kx4123_application_layer.h"
#include "frames/kx/kx4123_commands.h"
#include "frames/kx/kx4123_radio_group.h"
#include "frames/widgets/lamp.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <string>

namespace {

// One row of the state-word group: the text shown beside the lamp and, when not null, a tooltip
// set on both the lamp and the label.
struct StateBit
{
    const char *Label;
    const char *Hint;
};

// The meaning of each bit of the module's state word, bit 0 first.
constexpr std::array<StateBit, TKX4123DataPage::kStateBits> kStateBitTexts = {{
    {"Сброс процессора", nullptr},
    {"Ошибка флэш", nullptr},
    {"Ошибка КС флэш", nullptr},
    {"Ошибка CRC пакета", nullptr},
    {"Ошибка фрейма", nullptr},
    {"Обрыв термопары", nullptr},
    {"Таблица номализации не загружена", nullptr},
    {"АЦП диапозон превышен", nullptr},
    {"Внешняя память запись опоздала", nullptr},
    {"Внешняя память нет готовности", nullptr},
    {"Ошибка КС  внешней памяти", nullptr},
    {"Ошибка датчика температуры", nullptr},
    {"Таблица термопары не подходит ", nullptr},
    {"Ошибка КС в ОЗУ процессора ", "Ошибка контрольной суммы памяти процессора"},
    {"Прошла калибровка смещения", "На текущем дипапазоне прошла калибровка смещения"},
    {"Прошла калибровка усиления", "На текущем дипапазоне прошла калибровка усиления"},
}};

// A sunken label at least 160 pixels wide whose text the user can select but not edit; the given
// name becomes its object name.
QLabel *StatusPane(QWidget *parent, const char *name)
{
    auto *pane = new QLabel(parent);
    pane->setObjectName(QString::fromLatin1(name));
    pane->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pane->setMinimumWidth(160);
    pane->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return pane;
}

} // namespace

TKX4123DataPage::TKX4123DataPage(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    auto *left = new QVBoxLayout;

    auto *digital = new QGroupBox(QStringLiteral("Цифровые данные"), this);
    auto *digitalLayout = new QVBoxLayout(digital);
    DataMode = StatusPane(digital, "DataMode");
    ValueEdit = StatusPane(digital, "ValueEdit");
    QFont big = ValueEdit->font();
    // The measured value is drawn bold at twice the label's default point size.
    big.setPointSize(big.pointSize() * 2);
    big.setBold(true);
    ValueEdit->setFont(big);
    digitalLayout->addWidget(DataMode);
    digitalLayout->addWidget(ValueEdit);
    left->addWidget(digital);

    ADCModeRadioGroup = NewADCModeRadioGroup(QStringLiteral("Режим АЦП"), this);
    ADCModeRadioGroup->setObjectName(QStringLiteral("ADCModeRadioGroup"));
    // It shows the range read; the user cannot pick one here.
    ADCModeRadioGroup->SetReadOnly(true);
    // The group starts with no button checked, and stays so until the first model read sets a
    // range.
    ADCModeRadioGroup->SetItemIndex(-1);
    left->addWidget(ADCModeRadioGroup);

    Calibration = new TKX4123CalibrationGroup(this);
    left->addWidget(Calibration);
    left->addStretch(1);
    layout->addLayout(left);

    auto *state = new QGroupBox(QStringLiteral("Слово состояние "), this);
    auto *stateLayout = new QGridLayout(state);
    // Grid row n holds bit n, so bit 0 is the top row; lamp objects are named one above the bit,
    // State1 for bit 0 up to State16 for bit 15.
    for (int bit = 0; bit < kStateBits; ++bit) {
        TLamp *lamp = new TLamp(state);
        lamp->setObjectName(QStringLiteral("State%1").arg(bit + 1));
        auto *label = new QLabel(QString::fromUtf8(kStateBitTexts[bit].Label), state);
        if (const char *hint = kStateBitTexts[bit].Hint) {
            lamp->setToolTip(QString::fromUtf8(hint));
            label->setToolTip(QString::fromUtf8(hint));
        }
        stateLayout->addWidget(lamp, bit, 0);
        stateLayout->addWidget(label, bit, 1);
        State[bit] = lamp;
    }
    // Only the label column stretches, so the labels take the spare width of the group.
    stateLayout->setColumnStretch(1, 1);
    layout->addWidget(state, 1);
}

void TKX4123DataPage::ShowModelData(const zvkTModbusApplicationLayerDevice4123 &layer)
{
    // Up to fifteen significant digits, as a general number.
    ValueEdit->setText(QString::number(layer.GetMeasuredValue(), 'g', 15));
    // One index picks both the radio item and the unit text, so the unit shown always belongs to
    // the range shown; an index outside the group's items leaves no item checked.
    const int mode = layer.GetADCModeIndex();
    ADCModeRadioGroup->SetItemIndex(mode);
    std::string unit;
    layer.GetMeasuredUnitText(mode, unit);
    DataMode->setText(QString::fromStdString(unit));
    ShowStateWord(layer.GetStateWord());
}

void TKX4123DataPage::ShowStateWord(std::uint32_t word)
{
    ShowLampBits(State, word);
}
