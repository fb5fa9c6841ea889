#pragma once

// Draws the phase-vector diagram of a three-phase meter: three voltage and
// three current vectors from the centre of a square, scaled to it, with
// coloured labels and arrow heads, into an off-screen image that is then
// shown on a paint box in one step (a cyclic read does not flicker).
//
// Angles are in degrees, counter-clockwise from the positive x axis, y up;
// 90 points straight up. Phase A's voltage always points up; B and C are
// placed by the law of cosines from the phase and line voltages, so an
// unbalanced network shows its real geometry.

#include "frames/data/phase.h"

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QString>

class QPainter;
class TDiagramPaintBox;

// A point of the diagram relative to its centre, y up.
struct DiagramPoint
{
    int x = 0;
    int y = 0;
    bool operator==(const DiagramPoint &) const = default;
};

class zvkTArcDrawer
{
public:
    using Point = DiagramPoint;

    zvkTArcDrawer();
    virtual ~zvkTArcDrawer();
    zvkTArcDrawer(const zvkTArcDrawer &) = delete;
    zvkTArcDrawer &operator=(const zvkTArcDrawer &) = delete;

    // The widget whose size the drawing takes and on which it is shown;
    // not owned.
    void SetPaintBox(TDiagramPaintBox *paintBox) { paintBox_ = paintBox; }
    TDiagramPaintBox *PaintBox() const { return paintBox_; }

    // Copies the record and forgets the angles of the last drawing.
    void SetPhase(const TPhase &phase);
    const TPhase &Phase() const { return phase_; }

    // Draws from the stored copy; drawing again gives the same picture.
    void DrawPhaseDiagram();
    // A black picture of the paint box's size; the square and the centre
    // are taken from it.
    void PrepareCanvas();
    // Shows the picture on the paint box.
    void Blit();
    // Without a paint box the picture has this size (tests, reports).
    void SetCanvasSize(int width, int height);

    // The last picture.
    const QImage &Image() const { return bitmap_; }

    // After a drawing with current vectors: the angle from Ua to Ub, from Ub
    // to Uc and from Uc to Ua; the phase shift of each current. Zero after
    // SetPhase and after a drawing without current vectors. NaN for a phase
    // whose current the reading cannot place (its current, voltage or
    // powers not delivered: both its angles), and for an angle between
    // voltages the reading cannot place.
    double UUAngles[3] = {0, 0, 0};
    double UIAngles[3] = {0, 0, 0};

    // ---- Geometry of the current square (valid after PrepareCanvas) ----

    int CentreX() const { return cx_; }
    int CentreY() const { return cy_; }
    int Half() const { return half_; }
    QPoint ToScreen(Point p) const { return QPoint(cx_ + p.x, cy_ - p.y); }

    // Direction of phase k's voltage vector; NaN when the values it is
    // placed by (phase A's voltage, the phase's own and the line voltage
    // between them) were not delivered.
    double VoltageAngle(int k) const;
    // Phase shift of phase k's current against its voltage, in [0, 360);
    // 90 when the phase carries no apparent power; NaN when its current,
    // voltage or powers were not delivered.
    double CurrentPhaseShift(int k) const;
    // Vector lengths in pixels for the current square; 0 when there is no
    // reference value to scale by (every voltage, or every current, is 0).
    double VoltageLength(int k) const;
    double CurrentLength(int k) const;
    // Radii of the longest voltage and current vectors.
    static int VoltageRadius(int half);
    static int CurrentRadius(int half);

    // ---- Pure helpers ----

    // (length * cos, length * sin) truncated toward zero, plus the origin.
    static Point PolarToPoint(double angle, int length, Point origin = {});
    // Cosine of the angle between sides a and b opposite side c; 0 when a or
    // b is 0.
    static double LawOfCosines(double a, double b, double c);
    // One turn added below 0, one taken off above 360.
    static double NormalizeAngle(double angle);

    static QColor VoltageColor(int k);
    static QColor CurrentColor(int k);
    static QString VoltageLabel(int k);
    static QString CurrentLabel(int k);

private:
    void DrawVoltageVector(QPainter &painter, int k);
    void DrawCurrentVector(QPainter &painter, int k);
    void UpdateVoltageAngles();
    void DrawVector(QPainter &painter, double length, double angle, const QColor &colour, const QString &label);
    void DrawLabel(QPainter &painter, QPoint point, const QColor &colour, const QString &text);
    void DrawArrowHead(QPainter &painter, int length, double angle);
    void DrawCentreMark(QPainter &painter);
    // The largest of three values, starting from a very small one.
    static double Largest(const double (&values)[3]);
    // Whether the largest of the values can scale a vector: above 0 and finite.
    static bool HasScale(const double (&values)[3]);
    // A length or coordinate truncated toward zero; 0 for a value that is
    // not a number, so broken readings cannot reach the integer conversion.
    static int Truncate(double value);

    QImage bitmap_;
    TDiagramPaintBox *paintBox_ = nullptr;
    TPhase phase_;
    int canvasWidth_ = 0;
    int canvasHeight_ = 0;
    int left_ = 0;
    int top_ = 0;
    int right_ = 0;
    int bottom_ = 0;
    int cx_ = 0;
    int cy_ = 0;
    int half_ = 0;
};
