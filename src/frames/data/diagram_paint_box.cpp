/*
 * Keeps the last picture, paints it over black at the top-left corner, and signals every resize so
 * the owner can draw again.
 */
#include "frames/data/diagram_paint_box.h"

#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>

TDiagramPaintBox::TDiagramPaintBox(QWidget *parent) : QWidget(parent)
{
    // Every pixel is painted here; nothing of the parent shows through.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void TDiagramPaintBox::SetPicture(const QImage &picture)
{
    picture_ = picture;
    update();
}

void TDiagramPaintBox::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Only the area to be repainted is filled black, and the picture is drawn unscaled, clipped to
    // that area.
    painter.fillRect(event->rect(), Qt::black);
    if (!picture_.isNull())
        painter.drawImage(QPoint(0, 0), picture_);
}

void TDiagramPaintBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    emit Resized();
}
