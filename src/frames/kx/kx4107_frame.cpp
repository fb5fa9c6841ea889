/*
 * Builds the page set shared by the KX4107 and KX4109 discrete-input modules, with the KX4109
 * reusing it for six inputs. The public KX4107 constructor and the KX4109's both go through a
 * protected constructor that takes the layout, the input count and both directors. It builds the
 * inputs page, the contact-bounce sub-page and the option groups, then hands the frame to the form
 * director and numbers the counter grid. Controls exist for eight inputs; inputCount_ hides the
 * surplus lamps and limits InputLamps, InputChangeLamps and the counter rows. Bounce settings and
 * the journal mask go through InputDirector, the TS counter reset through the base's data
 * director.
 */
#include "frames/kx/kx4107_frame.h"

#include "frames/widgets/control_images.h"
#include "frames/widgets/lamp.h"
#include "frames/pages/setting_frame.h"
#include "frames/widgets/string_grid.h"
#include "frames/kx/visual_form_director_kx4107.h"
#include "shell/exception_boundary.h"
#include "shell/number_edit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace {

// The KX4109's input count, so its lamps and counter rows for inputs 7 and 8 stay unused.
constexpr int kKX4109Inputs = 6;
// The bounce edits take whole milliseconds from 1 up; the device refuses
// what its byte cannot hold, and the command says so.
constexpr double kSmallestBounceTime = 1;
// The largest value a std::uint32_t holds, so the truncating cast in WriteToolButtonClick stays in
// range for any entry the edits accept.
constexpr double kLargestBounceEntry = 4294967295.0;

// Only the instance name is set here; the rest keeps KXModelFrameLayout's own values.
KXModelFrameLayout KX4107Layout()
{
    KXModelFrameLayout layout;
    layout.InstanceName = "KX4107Frame1";
    return layout;
}

KXModelFrameLayout KX4109Layout()
{
    KXModelFrameLayout layout;
    layout.InstanceName = "KX4109Frame1";
    // A Latin M, a Cyrillic Э and a Latin K: the device's own spelling.
    layout.ProtocolName = "M\xD0\xAD" "K FT.3";
    return layout;
}

// A row of lamps numbered 1 to 8 above them.
QGroupBox *LampRow(QWidget *parent, const char *caption, const char *prefix, std::array<TLamp *, 8> &lamps)
{
    auto *group = new QGroupBox(QString::fromUtf8(caption), parent);
    auto *grid = new QGridLayout(group);
    for (int i = 0; i < 8; ++i) {
        auto *label = new QLabel(QString::number(i + 1), group);
        // Labels are named <prefix>Label<n> and lamps <prefix><n>, for example ChangeDLabel3 and
        // ChangeD3; BuildInputsPage looks them up by exactly these names to hide them.
        label->setObjectName(QStringLiteral("%1Label%2").arg(QString::fromLatin1(prefix)).arg(i + 1));
        label->setAlignment(Qt::AlignCenter);
        lamps[static_cast<std::size_t>(i)] = new TLamp(group);
        lamps[static_cast<std::size_t>(i)]->setObjectName(QStringLiteral("%1%2").arg(QString::fromLatin1(prefix)).arg(i + 1));
        grid->addWidget(label, 0, i, Qt::AlignCenter);
        grid->addWidget(lamps[static_cast<std::size_t>(i)], 1, i, Qt::AlignCenter);
    }
    return group;
}

} // namespace

// Delegates with all eight inputs and the KX4107's two directors.
TKX4107Frame::TKX4107Frame(QWidget *parent)
    : TKX4107Frame(parent, KX4107Layout(), kMaxInputs, std::make_unique<TDeviceDataTypeVectorFor4107Frame>(),
                   std::make_unique<TVisualDeviceFormDirectorKX4107>())
{
}

TKX4107Frame::TKX4107Frame(QWidget *parent, const KXModelFrameLayout &layout, int inputCount,
                           std::unique_ptr<TDeviceDataTypeVectorFor4107Frame> dataDirector,
                           std::unique_ptr<TVisualDeviceFormDirectorKX4107> formDirector)
    : TKXModelFrame(parent, layout, std::move(dataDirector), std::move(formDirector)), inputCount_(inputCount)
{
    // The pages come first because the director is handed a frame whose controls exist, and
    // ResetCountersGrid needs CountGrid.
    BuildInputsPage();
    BuildBouncePage();
    BuildOptionGroups();
    static_cast<TVisualDeviceFormDirectorKX4107 &>(FormDirector).SetInputFrame(this);
    ResetCountersGrid();
}

TKX4107Frame::~TKX4107Frame()
{
    // The form director fills this frame's controls: its workers leave first.
    ShutDownEngines();
}

TDeviceDataTypeVectorFor4107Frame &TKX4107Frame::InputDirector()
{
    // DataDirector holds what the protected constructor received, which is typed as this class, so
    // the downcast holds for the KX4109 too.
    return static_cast<TDeviceDataTypeVectorFor4107Frame &>(DataDirector);
}

void TKX4107Frame::BuildInputsPage()
{
    auto *layout = new QVBoxLayout(ModelContent);
    auto *timeGroup = new QGroupBox(QStringLiteral("Время датчика"), ModelContent);
    auto *timeLayout = new QHBoxLayout(timeGroup);
    DeviceTimeEdit = new QLineEdit(timeGroup);
    DeviceTimeEdit->setObjectName(QStringLiteral("DeviceTimeEdit"));
    DeviceTimeEdit->setReadOnly(true);
    timeLayout->addWidget(DeviceTimeEdit);
    layout->addWidget(timeGroup);
    layout->addWidget(LampRow(ModelContent, "Дискретные входы", "D", D));
    layout->addWidget(LampRow(ModelContent, "Изменение входов", "ChangeD", ChangeD));
    // The KX4109 has six inputs: lamps 7 and 8 and their numbers are hidden.
    for (int i = inputCount_; i < kMaxInputs; ++i)
        for (const char *prefix : {"D", "ChangeD"}) {
            const QString name = QStringLiteral("%1%2").arg(QString::fromLatin1(prefix)).arg(i + 1);
            // The names built here are LampRow's, so each lookup finds a widget created just
            // above; for the KX4107, inputCount_ equals kMaxInputs and the loop does nothing.
            ModelContent->findChild<QWidget *>(name)->hide();
            ModelContent->findChild<QWidget *>(QStringLiteral("%1Label%2").arg(QString::fromLatin1(prefix)).arg(i + 1))
                ->hide();
        }

    auto *countGroup = new QGroupBox(QStringLiteral("Счетчики"), ModelContent);
    auto *countLayout = new QVBoxLayout(countGroup);
    CountGrid = new TStringGrid(countGroup);
    CountGrid->setObjectName(QStringLiteral("CountGrid"));
    CountGrid->SetColCount(2);
    // The grid always has eight rows; ResetCountersGrid fills only the model's inputs.
    CountGrid->SetRowCount(kMaxInputs);
    CountGrid->SetFixedRows(0);
    CountGrid->SetFixedCols(0);
    countLayout->addWidget(CountGrid);
    layout->addWidget(countGroup, 1);
}

void TKX4107Frame::BuildBouncePage()
{
    ContactTrillTimeTabSheet = new QWidget(OptionTabControl);
    ContactTrillTimeTabSheet->setObjectName(QStringLiteral("ContactTrillTimeTabSheet"));
    auto *layout = new QVBoxLayout(ContactTrillTimeTabSheet);
    auto *toolbar = new QToolBar(ContactTrillTimeTabSheet);
    toolbar->setIconSize(QSize(32, 32));
    ReadToolButton = AddToolButton(toolbar, "ReadToolButton", "Читать", kImageReadOnce);
    WriteToolButton = AddToolButton(toolbar, "WriteToolButton", "Писать", MdiLargeImageList::kWriteToDevice);
    layout->addWidget(toolbar);

    BoxStatusKX = new QGroupBox(QStringLiteral("Время анализа дребезга контактов для входов (Ms)"),
                                ContactTrillTimeTabSheet);
    BoxStatusKX->setObjectName(QStringLiteral("BoxStatusKX"));
    auto *grid = new QGridLayout(BoxStatusKX);
    // Eight bounce edits are built for both models, and WriteToolButtonClick sends all eight.
    for (int i = 0; i < kMaxInputs; ++i) {
        auto *edit = new DecimalSpinBox(BoxStatusKX);
        edit->setObjectName(QStringLiteral("DInNoiseTimeN%1").arg(i + 1));
        // Three decimals are shown, but WriteToolButtonClick truncates to whole milliseconds, so
        // 2.750 is sent as 2.
        edit->setDecimals(3);
        edit->setRange(kSmallestBounceTime, kLargestBounceEntry);
        edit->setValue(kSmallestBounceTime);
        DInNoiseTime[static_cast<std::size_t>(i)] = edit;
        // Inputs 1 to 4 above 5 to 8.
        const int row = (i / 4) * 2;
        // For example, input 6 (i = 5) has its number in row 2 and its edit in row 3, both in
        // column 1.
        grid->addWidget(new QLabel(QString::number(i + 1), BoxStatusKX), row, i % 4);
        grid->addWidget(edit, row + 1, i % 4);
    }
    layout->addWidget(BoxStatusKX);

    ReadType = new QGroupBox(QStringLiteral("Метод чтения"), ContactTrillTimeTabSheet);
    ReadType->setObjectName(QStringLiteral("ReadType"));
    auto *methods = new QVBoxLayout(ReadType);
    // The button ids are the method indexes, 0 for Прямой and 1 for Дребезг, which ReadTypeIndex
    // returns and SetReadTypeIndex takes.
    readTypeButtons_ = new QButtonGroup(ReadType);
    int index = 0;
    for (const char *caption : {"Прямой", "Дребезг"}) {
        auto *button = new QRadioButton(QString::fromUtf8(caption), ReadType);
        button->setObjectName(QStringLiteral("ReadTypeItem%1").arg(index));
        readTypeButtons_->addButton(button, index++);
        methods->addWidget(button);
    }
    // Прямой starts checked; with no button checked, checkedId would give -1.
    SetReadTypeIndex(0);
    layout->addWidget(ReadType);
    layout->addStretch(1);

    // The sheet joins the option pages under the ContactBounce tag.
    AddOptionPage(KXModelPageTag::ContactBounce, ContactTrillTimeTabSheet, QStringLiteral("Дребезг контактов"));

    ConnectHandler(ReadToolButton, &QToolButton::clicked, this, [this] { ReadToolButtonClick(); });
    ConnectHandler(WriteToolButton, &QToolButton::clicked, this, [this] { WriteToolButtonClick(); });
}

void TKX4107Frame::BuildOptionGroups()
{
    auto *clearGroup = new QGroupBox(QStringLiteral("Сброс сч. ТC"), OptionSubTabSheet);
    clearGroup->setObjectName(QStringLiteral("ClearTCCountGroup"));
    auto *clearLayout = new QHBoxLayout(clearGroup);
    ClearTCCountButton = new QPushButton(QStringLiteral("Сброс"), clearGroup);
    ClearTCCountButton->setObjectName(QStringLiteral("ClearTCCountButton"));
    ClearTCCountButton->setToolTip(QStringLiteral("Сброс счетчиков телесигнализации"));
    clearLayout->addWidget(ClearTCCountButton);
    AddOptionGroup(clearGroup);

    auto *maskGroup = new QGroupBox(QStringLiteral("Маска входов для журнала"), OptionSubTabSheet);
    maskGroup->setObjectName(QStringLiteral("InputMaskGroup"));
    auto *maskLayout = new QVBoxLayout(maskGroup);
    InputMaskCheckGroup = new QGroupBox(maskGroup);
    InputMaskCheckGroup->setObjectName(QStringLiteral("InputMaskCheckGroup"));
    // Two blanks before "в": the device maker's text.
    InputMaskCheckGroup->setToolTip(
        QStringLiteral("Маска разрешающая запись изменения состояния цифровых входов  в журнал"));
    auto *boxes = new QGridLayout(InputMaskCheckGroup);
    for (int i = 0; i < kMaxInputs; ++i) {
        auto *box = new QCheckBox(QString::number(i + 1), InputMaskCheckGroup);
        box->setObjectName(QStringLiteral("InputMaskCheckBox%1").arg(i + 1));
        InputMaskBoxes[static_cast<std::size_t>(i)] = box;
        // Four boxes to a row, with inputs 1 to 4 above 5 to 8.
        boxes->addWidget(box, i / 4, i % 4);
    }
    maskLayout->addWidget(InputMaskCheckGroup);
    auto *buttons = new QHBoxLayout;
    SetInputJornalMaskButton = new QPushButton(QStringLiteral("Установить"), maskGroup);
    SetInputJornalMaskButton->setObjectName(QStringLiteral("SetInputJornalMaskButton"));
    GetInputJornalMaskButton = new QPushButton(QStringLiteral("Читать"), maskGroup);
    GetInputJornalMaskButton->setObjectName(QStringLiteral("GetInputJornalMaskButton"));
    buttons->addWidget(SetInputJornalMaskButton);
    buttons->addWidget(GetInputJornalMaskButton);
    maskLayout->addLayout(buttons);
    AddOptionGroup(maskGroup);

    ConnectHandler(ClearTCCountButton, &QPushButton::clicked, this, [this] { ClearTCCountButtonClick(); });
    ConnectHandler(SetInputJornalMaskButton, &QPushButton::clicked, this, [this] { SetInputJornalMaskButtonClick(); });
    ConnectHandler(GetInputJornalMaskButton, &QPushButton::clicked, this, [this] { GetInputJornalMaskButtonClick(); });
}

std::vector<TLamp *> TKX4107Frame::InputLamps() const
{
    // The first inputCount_ lamps, for example D1 to D6 on the KX4109.
    return {D.begin(), D.begin() + inputCount_};
}

std::vector<TLamp *> TKX4107Frame::InputChangeLamps() const
{
    return {ChangeD.begin(), ChangeD.begin() + inputCount_};
}

void TKX4107Frame::ResetCountersGrid()
{
    CountGrid->SetColWidth(0, 20);
    CountGrid->SetColWidth(1, 128);
    // Each row of a model input gets its number in column 0 and 0 in column 1; rows from
    // inputCount_ on are left as they are.
    for (int row = 0; row < inputCount_; ++row) {
        CountGrid->SetCell(0, row, std::to_string(row + 1));
        CountGrid->SetCell(1, row, "0");
    }
}

int TKX4107Frame::ReadTypeIndex() const
{
    // The checked method's index, or -1 when no button is checked.
    return readTypeButtons_->checkedId();
}

void TKX4107Frame::SetReadTypeIndex(int index)
{
    // An id with no button, such as a method outside 0 and 1, changes nothing and keeps the
    // previous choice.
    if (QAbstractButton *button = readTypeButtons_->button(index))
        button->setChecked(true);
}

// ---- Handlers ----

void TKX4107Frame::ReadToolButtonClick()
{
    std::vector<std::uint32_t> times;
    std::int32_t method = 0;
    // A failed read returns and leaves the edits and the method unchanged.
    if (!InputDirector().ReadBounceConfig(times, method))
        return;
    // Only the times the reply holds are shown, up to eight.
    for (std::size_t i = 0; i < DInNoiseTime.size() && i < times.size(); ++i)
        DInNoiseTime[i]->setValue(times[i]);
    SetReadTypeIndex(method);
}

void TKX4107Frame::WriteToolButtonClick()
{
    std::vector<std::uint32_t> times;
    for (QDoubleSpinBox *edit : DInNoiseTime)
        times.push_back(static_cast<std::uint32_t>(std::trunc(edit->value())));
    InputDirector().WriteBounceConfigVerified(times, ReadTypeIndex());
}

void TKX4107Frame::SetInputJornalMaskButtonClick()
{
    std::int32_t mask = 0;
    for (std::size_t i = 0; i < InputMaskBoxes.size(); ++i)
        if (InputMaskBoxes[i]->isChecked())
            mask |= 1 << i;
    InputDirector().WriteInputMaskVerified(mask);
}

void TKX4107Frame::GetInputJornalMaskButtonClick()
{
    std::int32_t mask = 0;
    InputDirector().ReadInputMask(mask);
    // After a failed read too: every box clear.
    for (std::size_t i = 0; i < InputMaskBoxes.size(); ++i)
        InputMaskBoxes[i]->setChecked((mask >> i & 1) != 0);
}

void TKX4107Frame::ClearTCCountButtonClick()
{
    // The reset uses the base's data director directly, without the downcast InputDirector makes.
    DataDirector.ClearTSCounters();
}

// ---- KX4109 ----

TKX4109Frame::TKX4109Frame(QWidget *parent)
    : TKX4107Frame(parent, KX4109Layout(), kKX4109Inputs, std::make_unique<TDeviceDataTypeVectorFor4109Frame>(),
                   std::make_unique<TVisualDeviceFormDirectorKX4109>())
{
    // The setpoint page exists only on the KX4109; SettingFrame1->Init is handed over as the
    // page's loader and is not called here.
    SettingFrame1 = new TSettingFrame(this);
    SettingFrame1->setObjectName(QStringLiteral("SettingFrame1"));
    AddMainPage(KXModelPageTag::Settings, SettingFrame1, QStringLiteral("Уставки"));
    SetPageLoader(KXModelPageTag::Settings, [this] { SettingFrame1->Init(); });
}

TKX4109Frame::~TKX4109Frame()
{
    // Stops the engines while the KX4109 part of the object is still whole; the base destructor
    // runs after this one.
    ShutDownEngines();
}
