/*
 * Draws the lamp as an 18-pixel circle, green when on and dark grey when off. SetOn keeps the
 * painted state and the "lampOn" property in step and repaints only on a change.
 */
#include "frames/lamp.h"

#include <QPainter>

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
    if (on == on_)
        return;
    on_ = on;
    setProperty("lampOn", on);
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
    painter.setPen(QPen(Qt::darkGray, 1));
    painter.setBrush(on_ ? QColor(40, 200, 60) : QColor(70, 70, 70));
    // The one-pixel inset keeps the one-pixel pen inside the widget.
    painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
}
