/*
 * Paints an 18-pixel round lamp in three looks: green when on, dark gray when off, and a dashed
 * hollow ring when the state is not known. SetOn and SetUnknown keep on_, known_ and the "lampOn"
 * property in step and repaint only when the look changes.
 */
#include "frames/widgets/lamp.h"

#include <QPainter>
#include <QVariant>

namespace {

constexpr int kEdge = 18;

} // namespace

TLamp::TLamp(QWidget *parent) : QWidget(parent)
{
    setProperty("lampOn", false);
    setFixedSize(kEdge, kEdge);
}

void TLamp::SetOn(bool on)
{
    // Returns early only when the lamp is known and already in that state; an unknown lamp always
    // becomes known.
    if (on == on_ && known_)
        return;
    on_ = on;
    known_ = true;
    setProperty("lampOn", on);
    update();
}

void TLamp::SetUnknown()
{
    if (!known_)
        return;
    known_ = false;
    // An invalid QVariant marks the property as holding no value.
    setProperty("lampOn", QVariant());
    update();
}

QSize TLamp::sizeHint() const
{
    return {kEdge, kEdge};
}

void TLamp::paintEvent(QPaintEvent * /*event*/)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!known_) {
        painter.setPen(QPen(Qt::darkGray, 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
    } else {
        painter.setPen(QPen(Qt::darkGray, 1));
        painter.setBrush(on_ ? QColor(40, 200, 60) : QColor(70, 70, 70));
    }
    // Inset by one pixel on each side, so the one-pixel pen stays inside the 18-pixel square.
    painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
}
