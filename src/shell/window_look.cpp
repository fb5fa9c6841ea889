#include "shell/window_look.h"

#include <algorithm>

#include <QApplication>
#include <QBoxLayout>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

// Room on a title bar besides the text: the window's icon, the buttons to
// minimise, maximise and close, and the bar's margins.
constexpr int kTitleBarRoom = 150;
// Window managers draw titles in a larger, bold face than the dialogs' text.
constexpr double kTitleFontScale = 1.3;
// The invisible strut that holds a dialog's width for its title.
constexpr const char *kStrutName = "kestruneTitleRoom";

// A panel meter: a light, filled scale face on a dark plate with a pointer
// across it. The face is a solid half disc, not a thin arc: at 16 pixels an
// arc, a pointer and a hub blur into a question mark on the title bar.
QPixmap DrawProgramPicture(int edge)
{
    QPixmap pixmap(edge, edge);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(edge / 64.0, edge / 64.0);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(20, 60, 120));
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    const QPointF hub(32, 46);
    const QRectF face(6, 20, 52, 52);
    painter.setBrush(QColor(240, 240, 235));
    painter.drawPie(face, 0, 180 * 16);
    // Scale marks only where there are pixels enough to tell them apart.
    if (edge >= 32) {
        painter.setPen(QPen(QColor(20, 60, 120), 3, Qt::SolidLine, Qt::FlatCap));
        for (int mark = 0; mark <= 4; ++mark) {
            painter.save();
            painter.translate(hub);
            painter.rotate(-180 + 45 * mark);
            painter.drawLine(QPointF(19, 0), QPointF(25, 0));
            painter.restore();
        }
    }
    painter.setPen(QPen(QColor(230, 120, 20), edge >= 32 ? 5 : 7, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(hub, QPointF(47, 27));
    return pixmap;
}

} // namespace

QIcon ProgramIcon()
{
    static const QIcon icon = [] {
        QIcon built;
        for (int edge : {16, 24, 32, 48, 64})
            built.addPixmap(DrawProgramPicture(edge));
        return built;
    }();
    return icon;
}

int TWindowTitleRoom::NeededWidth(const QString &title)
{
    QFont font = QApplication::font();
    font.setBold(true);
    const int text = QFontMetrics(font).horizontalAdvance(title);
    return static_cast<int>(text * kTitleFontScale) + kTitleBarRoom;
}

void TWindowTitleRoom::MakeRoom(QWidget &dialog)
{
    const int needed = NeededWidth(dialog.windowTitle());
    auto *strut = dialog.findChild<QWidget *>(QLatin1String(kStrutName), Qt::FindDirectChildrenOnly);
    if (strut == nullptr) {
        if (dialog.sizeHint().width() >= needed && dialog.width() >= needed)
            return;
        QLayout *layout = dialog.layout();
        strut = new QWidget(&dialog);
        strut->setObjectName(QLatin1String(kStrutName));
        strut->setFixedHeight(0);
        // A layout that sets the dialog's size (a fixed-size one too) takes
        // the strut's width into it; a dialog without one gets a minimum.
        if (auto *grid = qobject_cast<QGridLayout *>(layout))
            grid->addWidget(strut, grid->rowCount(), 0, 1, std::max(grid->columnCount(), 1));
        else if (auto *box = qobject_cast<QBoxLayout *>(layout))
            box->addWidget(strut);
        else if (layout != nullptr)
            layout->addWidget(strut);
        // Made while the dialog is being shown, it would stay hidden, and a
        // layout leaves hidden widgets out.
        strut->setVisible(layout != nullptr);
    }
    // The same dialog may come back with another, shorter title.
    strut->setFixedWidth(needed);
    if (QLayout *layout = dialog.layout()) {
        layout->invalidate();
        layout->activate();
    } else {
        dialog.setMinimumWidth(needed);
    }
    if (dialog.width() < needed)
        dialog.resize(needed, dialog.height());
}

bool TWindowTitleRoom::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Show) {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (dialog != nullptr && dialog->isWindow())
            MakeRoom(*dialog);
    }
    return QObject::eventFilter(watched, event);
}
