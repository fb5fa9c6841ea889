#pragma once

#include "frames/data/arc_drawer.h"

#include <QWidget>

class TDiagramPaintBox;

// The phase-vector diagram of the phase page: one paint box filled by the
// drawer. The phase director hands it every new reading.
class TTDiagramUIFrame : public QWidget
{
    Q_OBJECT

public:
    explicit TTDiagramUIFrame(QWidget *parent = nullptr);
    ~TTDiagramUIFrame() override;

    // Copies the reading and draws it.
    void ShowPhase(const TPhase &phase);
    // No reading: an empty (black) picture, the reading and its angles 0.
    void Clear();

    zvkTArcDrawer &Drawer() { return drawer_; }
    const zvkTArcDrawer &Drawer() const { return drawer_; }

    TDiagramPaintBox *PaintBox1;

private:
    // A new size shows a black square until the next reading is drawn.
    void ClearToBlack();

    zvkTArcDrawer drawer_;
};
