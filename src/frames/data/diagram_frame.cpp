/*
 * Hosts the vector-diagram paint box and lets the drawer paint into it. A new reading is copied
 * into the drawer and drawn, while a resize or Clear shows black until the next reading.
 */
#include "frames/data/diagram_frame.h"

#include "frames/data/diagram_paint_box.h"

#include <QVBoxLayout>

TTDiagramUIFrame::TTDiagramUIFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TDiagramUIFrame1"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    PaintBox1 = new TDiagramPaintBox(this);
    PaintBox1->setObjectName(QStringLiteral("PaintBox1"));
    PaintBox1->setMinimumSize(60, 60);
    layout->addWidget(PaintBox1);
    drawer_.SetPaintBox(PaintBox1);
    connect(PaintBox1, &TDiagramPaintBox::Resized, this, &TTDiagramUIFrame::ClearToBlack);
}

TTDiagramUIFrame::~TTDiagramUIFrame()
{
    // The drawer is detached first, so it keeps no pointer to the paint box that Qt deletes with
    // this widget's children.
    drawer_.SetPaintBox(nullptr);
}

void TTDiagramUIFrame::ShowPhase(const TPhase &phase)
{
    drawer_.SetPhase(phase);
    drawer_.DrawPhaseDiagram();
}

void TTDiagramUIFrame::Clear()
{
    drawer_.SetPhase(TPhase{});
    ClearToBlack();
}

void TTDiagramUIFrame::ClearToBlack()
{
    drawer_.PrepareCanvas();
    drawer_.Blit();
}
