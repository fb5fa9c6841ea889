/*
 * Builds the profile configuration page: a toolbar of six commands, two check lists, the interval,
 * its type and the records-after-stop edits, and a lamp with a button that reads the recording
 * state. Every command is handed to the page's director, which reads and writes the page's widgets
 * through the frame pointer given to it before the lists are filled. The lamp and the picture
 * number change only in ShowRecording. PrifileStateButtonClick feeds it after Activate and after
 * every start or stop, so the lamp shows what the device reports rather than what was requested.
 */
#include "frames/pages/profiles_config_frame.h"

#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/device_manager.h"
#include "frames/widgets/control_images.h"
#include "shell/device_tree_filler.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Each toolbar command takes its picture from the large image list by these indices.
constexpr int kReadImage = MdiLargeImageList::kReadOnce;
constexpr int kWriteImage = MdiLargeImageList::kWriteToDevice;
constexpr int kStartImage = MdiLargeImageList::kStartRecording;
constexpr int kStopImage = MdiLargeImageList::kStopReading;
constexpr int kClearImage = MdiLargeImageList::kClearPage;
constexpr int kPasswordImage = MdiLargeImageList::kPassword;

// The recording lamp: green while the device records, grey when stopped.
QPixmap RecordingLamp(bool recording)
{
    // The lamp is drawn at the image list's size, on a transparent square, as a circle inset 4
    // pixels from every edge, so ProfileActive, fixed to the same size, fits it exactly.
    constexpr int kEdge = MdiLargeImageList::kSize;
    QPixmap pixmap(kEdge, kEdge);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(60, 60, 60), 1.5));
    painter.setBrush(recording ? QColor(0, 170, 0) : QColor(150, 150, 150));
    painter.drawEllipse(QRectF(4, 4, kEdge - 8, kEdge - 8));
    return pixmap;
}

QListWidget *CheckList(QWidget *parent, const char *name)
{
    auto *list = new QListWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    return list;
}

// The device keeps both settings as 16-bit counts.
IntegerSpinBox *WordEdit(QWidget *parent, const char *name, const char *hint)
{
    auto *edit = new IntegerSpinBox(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->setToolTip(QString::fromUtf8(hint));
    // The range runs from 0 to kMaximumWord, so the spin box itself refuses any value the device
    // could not hold.
    edit->setRange(0, TProfilesConfigVisualDirector::kMaximumWord);
    return edit;
}

} // namespace

TTfmProfilesConfigFrame::TTfmProfilesConfigFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TfmProfilesConfigFrame1"));
    auto *layout = new QVBoxLayout(this);
    sToolBar1 = new QToolBar(this);
    sToolBar1->setObjectName(QStringLiteral("sToolBar1"));
    sToolBar1->setIconSize(QSize(32, 32));
    ReadToolButton = AddToolButton(sToolBar1, "ReadToolButton", "Читать конфиг профилей", kReadImage);
    WriteToolButton = AddToolButton(sToolBar1, "WriteToolButton", "Писать конфиг профилей", kWriteImage);
    StartToolButton = AddToolButton(sToolBar1, "StartToolButton", "Старт записи в журнал профилей", kStartImage);
    StopToolButton = AddToolButton(sToolBar1, "StopToolButton", "Окончание записи в журнал профилей", kStopImage);
    sToolBar1->addSeparator();
    ClearToolButton = AddToolButton(sToolBar1, "ClearToolButton", "Очистика", kClearImage);
    SetPasswordToolButton =
        AddToolButton(sToolBar1, "SetPasswordToolButton", "Установить пароль на кофиг профилей", kPasswordImage);
    layout->addWidget(sToolBar1);

    auto *body = new QHBoxLayout;
    ProfilesMaskCheckList = CheckList(this, "ProfilesMaskCheckList");
    // Stretch factors 3, 2 and 3 share the body's width between the channel list, the setpoint
    // list and the settings column.
    body->addWidget(ProfilesMaskCheckList, 3);
    SettingSttopMaskCheckBox = CheckList(this, "SettingSttopMaskCheckBox");
    body->addWidget(SettingSttopMaskCheckBox, 2);

    auto *settings = new QVBoxLayout;
    auto *form = new QFormLayout;
    IntervalEdit = WordEdit(this, "IntervalEdit", "Интервал записи в журнал");
    form->addRow(QStringLiteral("Интервал записи"), IntervalEdit);
    ProfilesIntervalTypeComboBox = new QComboBox(this);
    ProfilesIntervalTypeComboBox->setObjectName(QStringLiteral("ProfilesIntervalTypeComboBox"));
    ProfilesIntervalTypeComboBox->setToolTip(QStringLiteral("Тип интервала записи в журнал"));
    form->addRow(QStringLiteral("Тип интервала"), ProfilesIntervalTypeComboBox);
    RecordsAfterStop =
        WordEdit(this, "RecordsAfterStop", "Колчество записей после остановки ведения журнала   ");
    form->addRow(QStringLiteral("Записей после останова"), RecordsAfterStop);
    settings->addLayout(form);

    auto *state = new QHBoxLayout;
    ProfileActive = new QLabel(this);
    ProfileActive->setObjectName(QStringLiteral("ProfileActive"));
    ProfileActive->setFixedSize(MdiLargeImageList::kSize, MdiLargeImageList::kSize);
    state->addWidget(ProfileActive);
    PrifileStateButton = new QPushButton(QStringLiteral("Состояние  профиля"), this);
    PrifileStateButton->setObjectName(QStringLiteral("PrifileStateButton"));
    state->addWidget(PrifileStateButton);
    state->addStretch(1);
    settings->addLayout(state);
    settings->addStretch(1);
    body->addLayout(settings, 3);
    layout->addLayout(body, 1);

    // ShowRecording(false) sets the grey lamp and picture 2; the tooltip it sets is then replaced
    // by the next line's until the first state read.
    ShowRecording(false);
    ProfileActive->setToolTip(QStringLiteral("Остановлен"));

    // The director must know the frame before the fills, which put items into the lists and combo
    // box created above.
    director_.SetFrame(this);
    director_.FillChannelList();
    director_.FillStopSettingList();
    director_.FillIntervalTypeList();

    ConnectHandler(ReadToolButton, &QToolButton::clicked, this, [this] { ReadToolButtonClick(); });
    ConnectHandler(WriteToolButton, &QToolButton::clicked, this, [this] { WriteToolButtonClick(); });
    ConnectHandler(StartToolButton, &QToolButton::clicked, this, [this] { StartToolButtonClick(); });
    ConnectHandler(StopToolButton, &QToolButton::clicked, this, [this] { StopToolButtonClick(); });
    ConnectHandler(ClearToolButton, &QToolButton::clicked, this, [this] { ClearToolButtonClick(); });
    ConnectHandler(SetPasswordToolButton, &QToolButton::clicked, this, [this] { SetPasswordToolButtonClick(); });
    ConnectHandler(PrifileStateButton, &QPushButton::clicked, this, [this] { PrifileStateButtonClick(); });
}

TTfmProfilesConfigFrame::~TTfmProfilesConfigFrame() = default;

void TTfmProfilesConfigFrame::Activate()
{
    // Without a current device or without an application layer the password command stays
    // disabled; it is enabled only when the layer says profile writes need a password.
    zvkTDevice *device = GlobalDeviceManager.GetDevice(CurrentDevice);
    const zvkTApplicationLayer *layer = device != nullptr ? device->GetApplicationLayer() : nullptr;
    SetPasswordToolButton->setEnabled(layer != nullptr && layer->ProfilesNeedPassword());
    // The stored configuration is shown before the state is read, so the page is filled even when
    // the device does not answer, and the lamp then keeps its last picture.
    director_.LoadConfig();
    PrifileStateButtonClick();
}

void TTfmProfilesConfigFrame::ShowRecording(bool recording)
{
    recordingPicture_ = recording ? kRecordingPicture : kStoppedPicture;
    ProfileActive->setPixmap(RecordingLamp(recording));
    ProfileActive->setToolTip(recording ? QStringLiteral("Старт") : QStringLiteral("Стоп"));
}

void TTfmProfilesConfigFrame::ReadToolButtonClick()
{
    director_.ReadConfig();
}

void TTfmProfilesConfigFrame::WriteToolButtonClick()
{
    director_.WriteConfig();
}

void TTfmProfilesConfigFrame::StartToolButtonClick()
{
    director_.StartRecording();
    // The state is read back after the command, so a refused start leaves the lamp showing what
    // the device reports.
    PrifileStateButtonClick();
}

void TTfmProfilesConfigFrame::StopToolButtonClick()
{
    director_.StopRecording();
    PrifileStateButtonClick();
}

void TTfmProfilesConfigFrame::ClearToolButtonClick()
{
    director_.ClearConfig();
}

void TTfmProfilesConfigFrame::SetPasswordToolButtonClick()
{
    director_.ChangePassword();
}

void TTfmProfilesConfigFrame::PrifileStateButtonClick()
{
    const int state = director_.ReadRecordingState();
    // An unreadable state leaves the lamp as it was.
    if (state == -1)
        return;
    // Any state other than 1 and -1, for example 0, counts as stopped.
    ShowRecording(state == 1);
}
