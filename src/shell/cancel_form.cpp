#include "shell/cancel_form.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

#include "shell/exception_boundary.h"
#include "shell/mdi_image_list.h"

namespace {

constexpr int kClientWidth = 164;
constexpr int kClientHeight = 61;
constexpr int kButtonWidth = 161;
constexpr int kButtonHeight = 57;
constexpr int kButtonFontPoints = 13;

} // namespace

TCancelForm::TCancelForm()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("CancelForm"));
    setFixedSize(kClientWidth, kClientHeight);

    LMDButton1 = new QPushButton(QStringLiteral("Стоп"), this);
    LMDButton1->setObjectName(QStringLiteral("LMDButton1"));
    LMDButton1->setGeometry((kClientWidth - kButtonWidth) / 2, (kClientHeight - kButtonHeight) / 2, kButtonWidth,
                            kButtonHeight);
    QFont font(QStringLiteral("Verdana"), kButtonFontPoints);
    font.setBold(true);
    LMDButton1->setFont(font);
    // The stop every other command shows: a red sign with a cross would
    // read, at the button's 16 pixels, as the status pane's error.
    LMDButton1->setIcon(MdiImageList::Icon(MdiImageList::kStopReading));
    ConnectHandler(LMDButton1, &QPushButton::clicked, this, [this] { RzButton1Click(); });
}

void TCancelForm::ShowCentredOn(const QWidget *window)
{
    QRect area;
    if (window != nullptr)
        area = window->frameGeometry();
    else if (QScreen *screen = QGuiApplication::primaryScreen())
        area = screen->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
    // Also when it is still shown from before: a press belongs to one operation.
    StopPressed = 0;
    show();
    raise();
    activateWindow();
}

void TCancelForm::RzButton1Click()
{
    StopPressed = 1;
}

void TCancelForm::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        StopPressed = 0;
}
