/*
 * Draws the fixed-size modal window as a wiring picture: sixteen numbered inputs, each through a
 * small NOT box, wired to an AND block (upper half) or an OR block (lower half). Both blocks feed
 * a gate whose output line turns down into the hold-time box. ShowSchema only runs the dialog
 * modally, and all drawing happens in paintEvent. paintEvent shares its layout constants with
 * HoldBox, so the line ending at the box's top always meets it.
 */
#include "frames/pages/setting_schema_window.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int kInputs = 16;
constexpr int kTop = 20;
constexpr int kStep = 24;

} // namespace

TfmShowSettingSchema::TfmShowSettingSchema(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("fmShowSettingSchema"));
    setWindowTitle(QStringLiteral("Схема"));
    setFixedSize(329, 425);
}

void TfmShowSettingSchema::ShowSchema()
{
    exec();
}

QString TfmShowSettingSchema::HoldCaption()
{
    return QStringLiteral("время удержания ТУ");
}

QRect TfmShowSettingSchema::HoldBox() const
{
    constexpr int kPadding = 12;
    constexpr int kEdge = 6;
    constexpr int kMinimumWidth = 120;
    // The y of the last input: 20 + 24 × 15 = 380.
    const int bottom = kTop + kStep * (kInputs - 1);
    const int boxWidth = std::max(kMinimumWidth, fontMetrics().horizontalAdvance(HoldCaption()) + kPadding);
    // The box sits 8 px below the last input, right-aligned 6 px inside the window; a caption 140
    // px wide gives a width of 152 and a left edge of 329 − 6 − 152 = 171.
    return {width() - kEdge - boxWidth, bottom + 8, boxWidth, 28};
}

void TfmShowSettingSchema::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    painter.setPen(Qt::black);
    const int bottom = kTop + kStep * (kInputs - 1);
    painter.drawText(QRect(40, 0, 40, kTop - 4), Qt::AlignCenter, QStringLiteral("NOT"));
    // With bottom 380, AND spans y 20 to 190 and OR spans y 200 to 380.
    const QRect andBlock(150, kTop, 50, bottom / 2 - kTop);
    const QRect orBlock(150, bottom / 2 + 10, 50, bottom - bottom / 2 - 10);
    for (int i = 0; i < kInputs; ++i) {
        const int y = kTop + kStep * i;
        painter.drawText(QRect(0, y - 8, 24, 16), Qt::AlignRight | Qt::AlignVCenter, QString::number(i + 1));
        painter.drawLine(28, y, 48, y);
        painter.drawRect(48, y - 6, 24, 12);
        // Inputs whose y lies above the OR block's top (200) go to AND: y 20 to 188, so inputs 1
        // to 8; inputs 9 to 16 go to OR.
        painter.drawLine(72, y, 150, y < orBlock.top() ? andBlock.center().y() : orBlock.center().y());
    }
    painter.drawRect(andBlock);
    painter.drawText(andBlock, Qt::AlignCenter, QStringLiteral("AND"));
    painter.drawRect(orBlock);
    painter.drawText(orBlock, Qt::AlignCenter, QStringLiteral("OR"));
    // Centred at y 190, between the two blocks, so both feed lines stay short.
    const QRect gate(225, bottom / 2 - 20, 30, 40);
    painter.drawLine(andBlock.right(), andBlock.center().y(), gate.left(), gate.top() + 10);
    painter.drawLine(orBlock.right(), orBlock.center().y(), gate.left(), gate.bottom() - 10);
    painter.drawRect(gate);
    painter.drawText(gate, Qt::AlignCenter, QStringLiteral("&"));
    const QRect hold = HoldBox();
    painter.drawLine(gate.right(), gate.center().y(), 300, gate.center().y());
    painter.drawLine(300, gate.center().y(), 300, hold.top());
    painter.drawRect(hold);
    painter.drawText(hold, Qt::AlignCenter, HoldCaption());
}
