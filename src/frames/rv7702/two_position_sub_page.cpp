/*
 * Shows four word-sized number edits (the two channel counts and the two switching-control delays)
 * under a toolbar of read, write and clear buttons, and moves their values to and from the device
 * through the frame's DataDirector. Reading sets each edit from a getter that reports success.
 * Writing first passes each edit through WriteEdit, which hands a present value to the matching
 * setter. The page holds no state beyond its controls and the frame reference.
 */
#include "frames/rv7702/two_position_sub_page.h"

#include "common/ui_services.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/widgets/control_images.h"
#include "frames/data/iec_parameter_texts.h"
#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"
#include "shell/number_edit.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdint>
#include <functional>
#include <optional>

namespace {

// Each value is one 16-bit parameter word of the device.
constexpr std::int64_t kLargestValue = 65535;
// Every edit shows 1 until the device is read or the page is cleared.
constexpr std::int64_t kInitialValue = 1;

// Each edit is limited to 0..65535, the range of one parameter word, and starts at kInitialValue.
NumberEdit *WordEdit(const char *name, QWidget *parent)
{
    auto *edit = new NumberEdit(parent);
    edit->setObjectName(QString::fromLatin1(name));
    edit->SetRange(0, kLargestValue);
    edit->SetValue(kInitialValue);
    return edit;
}

// The hint becomes the group's tooltip, while the caption is the visible title.
QGroupBox *Group(const char *caption, const char *hint, QWidget *parent)
{
    auto *group = new QGroupBox(QString::fromUtf8(caption), parent);
    group->setToolTip(QString::fromUtf8(hint));
    return group;
}

// Writes the edit's value, or refuses a value outside the word with the
// write's own message; nothing is sent then.
void WriteEdit(const NumberEdit &edit, const char *notSetText, const std::function<void(std::uint32_t)> &write)
{
    const std::optional<std::int64_t> value = edit.Value();
    // Each edit is checked on its own, so an edit without a value refuses only its own write and
    // the following writes still run.
    if (!value) {
        ShowMessageBox(notSetText, kCaptionError);
        return;
    }
    write(static_cast<std::uint32_t>(*value));
}

} // namespace

// The frame is both the Qt parent and the owner of DataDirector, so the page is deleted together
// with it.
T2TUTCSubPage::T2TUTCSubPage(TCommon7702DeviceFrame &frame) : QWidget(&frame), frame_(frame)
{
    setObjectName(QStringLiteral("TwoTUTCTabSheet"));
    auto *layout = new QVBoxLayout(this);
    auto *toolbar = new QToolBar(this);
    toolbar->setIconSize(QSize(32, 32));
    // This button's hint is "Читать данные", and it is connected below to the read handler.
    Write2TUTCToolButton =
        AddToolButton(toolbar, "Write2TUTCToolButton", "Читать данные", MdiLargeImageList::kReadOnce);
    Read2TUTCToolButton =
        AddToolButton(toolbar, "Read2TUTCToolButton", "Писать данные", MdiLargeImageList::kWriteToDevice);
    Clear2TUTCToolButton = AddToolButton(toolbar, "Clear2TUTCToolButton", "Очистика", MdiLargeImageList::kClearPage);
    layout->addWidget(toolbar);

    // The three groups sit side by side, and a stretch after them keeps them packed to the left.
    auto *row = new QHBoxLayout;
    QGroupBox *tuGroup = Group("2TУ  Каналы", "Количество  двухпозиционых TУ", this);
    Count2TUCalcEdit = WordEdit("Count2TUCalcEdit", tuGroup);
    (new QHBoxLayout(tuGroup))->addWidget(Count2TUCalcEdit);
    row->addWidget(tuGroup);

    QGroupBox *tcGroup = Group("2TC Каналы", "Количество  двухпозиционых TC", this);
    Count2TCCalcEdit = WordEdit("Count2TCCalcEdit", tcGroup);
    (new QHBoxLayout(tcGroup))->addWidget(Count2TCCalcEdit);
    row->addWidget(tcGroup);

    QGroupBox *delayGroup =
        Group("2ТУ Задержка", "Время контроля переключения канала двухпозиционых TU", this);
    auto *delayLayout = new QGridLayout(delayGroup);
    Timeout2TU1 = WordEdit("Timeout2TU1", delayGroup);
    Timeout2TU2 = WordEdit("Timeout2TU2", delayGroup);
    delayLayout->addWidget(new QLabel(QStringLiteral("2TУ1"), delayGroup), 0, 0);
    delayLayout->addWidget(Timeout2TU1, 0, 1);
    delayLayout->addWidget(new QLabel(QStringLiteral("2TУ2"), delayGroup), 1, 0);
    delayLayout->addWidget(Timeout2TU2, 1, 1);
    row->addWidget(delayGroup);
    row->addStretch(1);
    layout->addLayout(row);
    layout->addStretch(1);

    ConnectHandler(Write2TUTCToolButton, &QToolButton::clicked, this, [this] { Read2TUTCToolButtonClick(); });
    ConnectHandler(Read2TUTCToolButton, &QToolButton::clicked, this, [this] { Write2TUTCToolButtonClick(); });
    ConnectHandler(Clear2TUTCToolButton, &QToolButton::clicked, this, [this] { Clear2TUTCToolButtonClick(); });
}

void T2TUTCSubPage::Read2TUTCToolButtonClick()
{
    TVisualDeviceDataDirector &director = frame_.DataDirector;
    std::uint32_t value = 0;
    // One variable serves all four reads, and each edit is set only right after its own getter
    // succeeded, so a value read for one parameter never lands in another edit.
    if (director.Get2TUCount(value))
        Count2TUCalcEdit->SetValue(value);
    if (director.Get2TCCount(value))
        Count2TCCalcEdit->SetValue(value);
    // Returning here also skips the second delay, because the delays are asked in channel order,
    // index 0 and then index 1.
    if (!director.Get2TUTimeout(0, value))
        return;
    Timeout2TU1->SetValue(value);
    if (director.Get2TUTimeout(1, value))
        Timeout2TU2->SetValue(value);
}

void T2TUTCSubPage::Write2TUTCToolButtonClick()
{
    TVisualDeviceDataDirector &director = frame_.DataDirector;
    WriteEdit(*Count2TUCalcEdit, k2TUCountNotSetText, [&](std::uint32_t v) { director.Set2TUCount(v); });
    WriteEdit(*Count2TCCalcEdit, k2TCCountNotSetText, [&](std::uint32_t v) { director.Set2TCCount(v); });
    // Indexes 0 and 1 select the first and second TU channel delay, the same indexes the read
    // handler uses.
    WriteEdit(*Timeout2TU1, k2TUTimeoutNotSetText, [&](std::uint32_t v) { director.Set2TUTimeout(0, v); });
    WriteEdit(*Timeout2TU2, k2TUTimeoutNotSetText, [&](std::uint32_t v) { director.Set2TUTimeout(1, v); });
}

void T2TUTCSubPage::Clear2TUTCToolButtonClick()
{
    // Zero lies within every edit's range, and the device keeps its own values until the write
    // button is pressed.
    for (NumberEdit *edit : {Count2TUCalcEdit, Count2TCCalcEdit, Timeout2TU1, Timeout2TU2})
        edit->SetValue(0);
}
