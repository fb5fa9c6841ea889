/*
 * Draws a three-phase vector diagram into an image and hands it to the paint box. Voltage A always
 * points at 90°. B and C are placed from the phase and line voltages by the law of cosines, and
 * each current is drawn at its voltage's angle minus a phase shift derived from active and
 * reactive power. Lengths scale against the largest voltage or current, and NaN marks a reading
 * that was not delivered. UUAngles and UIAngles keep the between-phase voltage angles and the
 * current shifts, with NaN where an angle cannot be shown. DrawPhaseDiagram rebuilds the canvas on
 * every call, then draws voltages, currents and the centre mark.
 */
#include "frames/data/arc_drawer.h"

#include "frames/data/diagram_paint_box.h"

#include <QFont>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace {

constexpr double kRadiansPerDegree = std::numbers::pi / 180.0;
constexpr double kDegreesPerRadian = 180.0 / std::numbers::pi;
// Labels stand this many pixels beside and below a vector's tip.
constexpr int kLabelOffset = 11;
constexpr int kVectorPenWidth = 3;
constexpr int kArrowPenWidth = 2;
// A coordinate beyond this is no drawing anyone can see.
constexpr double kCoordinateLimit = 1.0e6;

} // namespace

zvkTArcDrawer::zvkTArcDrawer() = default;
zvkTArcDrawer::~zvkTArcDrawer() = default;

void zvkTArcDrawer::SetPhase(const TPhase &phase)
{
    phase_ = phase;
    for (int k = 0; k < 3; ++k) {
        // A new reading clears the angles, because DrawCurrentVector can return before it sets
        // them.
        UUAngles[k] = 0;
        UIAngles[k] = 0;
    }
}

void zvkTArcDrawer::SetCanvasSize(int width, int height)
{
    canvasWidth_ = width;
    canvasHeight_ = height;
}

void zvkTArcDrawer::DrawPhaseDiagram()
{
    PrepareCanvas();
    if (bitmap_.isNull()) {
        // With a zero width or height the paint box still gets the empty image.
        Blit();
        return;
    }
    {
        // The painter is scoped so that it finishes painting before Blit uses the image.
        QPainter painter(&bitmap_);
        for (int k = 0; k < 3; ++k)
            DrawVoltageVector(painter, k);
        // The currents must run k = 0, 1, 2 in order, because k = 2 converts the voltage angles
        // that all three calls have stored.
        for (int k = 0; k < 3; ++k)
            DrawCurrentVector(painter, k);
        DrawCentreMark(painter);
    }
    Blit();
}

void zvkTArcDrawer::PrepareCanvas()
{
    // Without a paint box, the size given to SetCanvasSize is used.
    const int width = paintBox_ ? paintBox_->width() : canvasWidth_;
    const int height = paintBox_ ? paintBox_->height() : canvasHeight_;
    left_ = 0;
    top_ = 0;
    right_ = std::max(width, 0);
    bottom_ = std::max(height, 0);
    if (right_ > 0 && bottom_ > 0) {
        bitmap_ = QImage(right_, bottom_, QImage::Format_RGB32);
        bitmap_.fill(Qt::black);
    } else {
        bitmap_ = QImage();
    }
    // The diagram sits in the top-left square of the box.
    right_ = bottom_ = std::min(right_, bottom_);
    cx_ = right_ / 2;
    cy_ = bottom_ / 2;
    // Example: a 300 × 200 box gives a 200-pixel square with its centre at (100, 100) and half_ =
    // 100.
    half_ = bottom_ / 2;
}

void zvkTArcDrawer::Blit()
{
    if (paintBox_)
        paintBox_->SetPicture(bitmap_);
}

zvkTArcDrawer::Point zvkTArcDrawer::PolarToPoint(double angle, int length, Point origin)
{
    const double c = std::cos(angle * kRadiansPerDegree);
    // The magnitude of the sine comes from the cosine, and its sign from the half-plane the angle
    // lies in. For example, 90° gives s = 1, while 270° and -90° give s = -1.
    double s = std::sqrt(std::max(0.0, 1.0 - c * c));
    const bool upperHalf = (angle > 0 && angle < 180) || (angle > -360 && angle < -180);
    if (!upperHalf)
        s = -s;
    return Point{origin.x + Truncate(length * c), origin.y + Truncate(length * s)};
}

double zvkTArcDrawer::LawOfCosines(double a, double b, double c)
{
    if (a == 0 || b == 0)
        return 0;
    return (a * a + b * b - c * c) / (2 * a * b);
}

double zvkTArcDrawer::NormalizeAngle(double angle)
{
    // One wrap each way is enough for inputs from -360 to 720: -30 gives 330 and 400 gives 40.
    // Exactly 360 stays 360.
    if (angle < 0)
        angle += 360;
    if (angle > 360)
        angle -= 360;
    return angle;
}

namespace {

// Whether every value was delivered by the reading (NaN marks one that was
// not).
template <class... Values>
bool AllDelivered(Values... values)
{
    return (!std::isnan(values) && ...);
}

// The arc-cosine in degrees of a cosine limited to [-1, 1]; a value that is
// not a number counts as 0 (a right angle).
double ArcCosDegrees(double cosine)
{
    if (std::isnan(cosine))
        cosine = 0;
    // The clamp stops rounding just beyond ±1 from producing NaN.
    return std::acos(std::clamp(cosine, -1.0, 1.0)) * kDegreesPerRadian;
}

} // namespace

double zvkTArcDrawer::VoltageAngle(int k) const
{
    const TPhase &p = phase_;
    // B and C are placed against A by the law of cosines: without those
    // sides there is no direction to draw them in.
    if (k == 1 && !AllDelivered(p.U[0], p.U[1], p.Ul[0]))
        return std::numeric_limits<double>::quiet_NaN();
    if (k == 2 && !AllDelivered(p.U[0], p.U[2], p.Ul[2]))
        return std::numeric_limits<double>::quiet_NaN();
    if (k == 1) {
        // Example: U0 = U1 = 100 and Ul0 = 173.2 give a cosine of -0.5, so alpha = 120. That puts
        // B at 330°, or at 210° when AngleUaUb > AngleUcUa, and C takes the other one.
        double alpha = ArcCosDegrees(LawOfCosines(p.U[0], p.U[1], p.Ul[0]));
        // The device tells which way round the phases turn.
        if (p.AngleUaUb > p.AngleUcUa)
            alpha = 360 - alpha;
        return NormalizeAngle(NormalizeAngle(-alpha) + 90);
    }
    if (k == 2) {
        double alpha = ArcCosDegrees(LawOfCosines(p.U[0], p.U[2], p.Ul[2]));
        if (p.AngleUcUa < p.AngleUaUb)
            alpha = 360 - alpha;
        return NormalizeAngle(NormalizeAngle(alpha) + 90);
    }
    // Phase A, the reference, always points at 90°.
    return 90;
}

double zvkTArcDrawer::CurrentPhaseShift(int k) const
{
    const TPhase &p = phase_;
    if (!AllDelivered(p.I[k], p.U[k], p.Pa[k], p.Pr[k]))
        return std::numeric_limits<double>::quiet_NaN();
    // Cosine and sine of the shift are P/S and Q/S, with S = U·I. Example: P = 50, Q = -86.6 and S
    // = 100 give acos 0.5 = 60, and the negative sine makes it 300.
    const double apparent = p.I[k] * p.U[k];
    double cosine = 0;
    double sine = 0;
    if (apparent != 0) {
        cosine = p.Pa[k] / apparent;
        sine = p.Pr[k] / apparent;
    }
    double phi = std::acos(std::clamp(cosine, -1.0, 1.0)) * kDegreesPerRadian;
    if (std::isnan(phi))
        phi = 0;
    if (sine < 0)
        phi = 360 - phi;
    if (phi >= 360)
        phi -= 360;
    return phi;
}

double zvkTArcDrawer::Largest(const double (&values)[3])
{
    // NaN never compares greater, so undelivered values are skipped; if all three are NaN this
    // floor is returned, and HasScale then fails.
    double largest = -9999999;
    for (double v : values)
        if (v > largest)
            largest = v;
    return largest;
}

bool zvkTArcDrawer::HasScale(const double (&values)[3])
{
    const double largest = Largest(values);
    // False for all-NaN, zero, negative or infinite maxima, so the lengths never divide by zero.
    return largest > 0 && std::isfinite(largest);
}

int zvkTArcDrawer::VoltageRadius(int half)
{
    // Example: half 100 gives voltages 92 pixels and currents 75, so the current vectors are drawn
    // shorter.
    return half > 10 ? half - 8 : half;
}

int zvkTArcDrawer::CurrentRadius(int half)
{
    if (half > 35)
        return half - 25;
    if (half > 25)
        return half - 20;
    return half - 2;
}

double zvkTArcDrawer::VoltageLength(int k) const
{
    if (!HasScale(phase_.U))
        return 0;
    // Example: a largest voltage of 230, U = 115 and half 100 give 46 pixels.
    return phase_.U[k] / Largest(phase_.U) * VoltageRadius(half_);
}

double zvkTArcDrawer::CurrentLength(int k) const
{
    if (!HasScale(phase_.I))
        return 0;
    return phase_.I[k] / Largest(phase_.I) * CurrentRadius(half_);
}

int zvkTArcDrawer::Truncate(double value)
{
    if (!std::isfinite(value))
        return 0;
    // Truncates toward zero; a non-finite value gives 0, and anything huge is held to ±1e6.
    return static_cast<int>(std::clamp(std::trunc(value), -kCoordinateLimit, kCoordinateLimit));
}

QColor zvkTArcDrawer::VoltageColor(int k)
{
    static const QColor colours[3] = {QColor(255, 255, 0), QColor(0, 255, 0), QColor(255, 0, 0)};
    // k must be 0, 1 or 2; the same holds for the other colour and label tables.
    return colours[k];
}

QColor zvkTArcDrawer::CurrentColor(int k)
{
    static const QColor colours[3] = {QColor(128, 128, 0), QColor(0, 128, 0), QColor(128, 0, 0)};
    return colours[k];
}

QString zvkTArcDrawer::VoltageLabel(int k)
{
    static const char *const labels[3] = {"Ua", "Ub", "Uc"};
    return QString::fromLatin1(labels[k]);
}

QString zvkTArcDrawer::CurrentLabel(int k)
{
    static const char *const labels[3] = {"Ia", "Ib", "Ic"};
    return QString::fromLatin1(labels[k]);
}

void zvkTArcDrawer::DrawVoltageVector(QPainter &painter, int k)
{
    // Without a voltage to scale by there is no picture to draw.
    if (!HasScale(phase_.U))
        return;
    const double angle = VoltageAngle(k);
    // A missing magnitude or angle skips only this vector.
    if (!AllDelivered(phase_.U[k], angle))
        return;
    DrawVector(painter, VoltageLength(k), angle, VoltageColor(k), VoltageLabel(k));
}

void zvkTArcDrawer::DrawCurrentVector(QPainter &painter, int k)
{
    const TPhase &p = phase_;
    const double phi = CurrentPhaseShift(k);
    // A phase without active power gives no usable phase shift: no currents,
    // and the angles stay 0, except those of a phase the reading did not
    // deliver, which has no angle to show.
    if (p.Pa[0] == 0 || p.Pa[1] == 0 || p.Pa[2] == 0) {
        // An undelivered shift marks both angles of this phase NaN; a delivered one leaves the 0
        // set by SetPhase.
        if (!AllDelivered(phi))
            UIAngles[k] = UUAngles[k] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    const double theta = VoltageAngle(k);
    UUAngles[k] = theta;
    UIAngles[k] = phi;
    // Negative results are not wrapped; PolarToPoint places them correctly. Example: 90 - 300 =
    // -210, which still falls in the upper half.
    double angle = theta - phi;
    if (angle > 360)
        angle -= 360;
    if (k == 2)
        UpdateVoltageAngles();
    // The angles are already stored for display even when the vector itself is not drawn.
    if (!AllDelivered(angle) || !HasScale(p.I))
        return;
    DrawVector(painter, CurrentLength(k), angle, CurrentColor(k), CurrentLabel(k));
}

void zvkTArcDrawer::UpdateVoltageAngles()
{
    double t[3];
    for (int j = 0; j < 3; ++j)
        t[j] = NormalizeAngle(UUAngles[j] - 90);
    // This turns absolute directions into between-phase angles. Example: directions 90, 330 and
    // 210 give t = 0, 240 and 120, so all three UUAngles are 120.
    UUAngles[0] = NormalizeAngle(360 - t[1]);
    UUAngles[1] = NormalizeAngle(t[1] - t[2]);
    UUAngles[2] = NormalizeAngle(t[2]);
    // A phase whose current cannot be placed gives neither of its angles:
    // its row must not show one that looks measured.
    for (int j = 0; j < 3; ++j)
        if (!AllDelivered(UIAngles[j]))
            UUAngles[j] = std::numeric_limits<double>::quiet_NaN();
}

void zvkTArcDrawer::DrawVector(QPainter &painter, double length, double angle, const QColor &colour,
                               const QString &label)
{
    // Truncated once, so the line and its arrow head share the same integer length.
    const int pixels = Truncate(length);
    const Point end = PolarToPoint(angle, pixels);
    painter.setPen(QPen(colour, kVectorPenWidth, Qt::SolidLine));
    painter.drawLine(QPoint(cx_, cy_), ToScreen(end));
    DrawLabel(painter, ToScreen(end), colour, label);
    DrawArrowHead(painter, pixels, angle);
}

void zvkTArcDrawer::DrawLabel(QPainter &painter, QPoint point, const QColor &colour, const QString &text)
{
    painter.setPen(QPen(colour, kArrowPenWidth, Qt::SolidLine));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(9);
    painter.setFont(font);
    // Labels left of the centre move further left and all others move right, and every label sits
    // below the tip.
    const int x = point.x() < cx_ ? point.x() - kLabelOffset : point.x() + kLabelOffset;
    const int y = point.y() + kLabelOffset;
    painter.setBackgroundMode(Qt::OpaqueMode);
    painter.setBackground(Qt::black);
    // The 1000-pixel box keeps short labels from ever being clipped.
    painter.drawText(QRect(x, y, 1000, 1000), Qt::AlignLeft | Qt::AlignTop, text);
    // Restored so that later drawing gets no black background.
    painter.setBackgroundMode(Qt::TransparentMode);
}

void zvkTArcDrawer::DrawArrowHead(QPainter &painter, int length, double angle)
{
    QPen pen = painter.pen();
    pen.setWidth(kArrowPenWidth);
    painter.setPen(pen);
    for (int j = 0; j < 5; ++j) {
        // Five strokes at right angles to the vector, from 5 to 1 pixels short of the tip, narrow
        // from 6 to 2 pixels and form a tapered head.
        const Point base = PolarToPoint(angle, length - (5 - j));
        const int width = 6 - j;
        double left = angle + 90;
        if (left > 360)
            left -= 360;
        double right = angle - 90;
        if (right > 360)
            right -= 360;
        const Point p1 = PolarToPoint(left, width, base);
        const Point p2 = PolarToPoint(right, width, base);
        painter.drawLine(ToScreen(p1), ToScreen(p2));
    }
}

void zvkTArcDrawer::DrawCentreMark(QPainter &painter)
{
    painter.setPen(QPen(Qt::white, kArrowPenWidth, Qt::SolidLine));
    const QPoint centre(cx_, cy_);
    // These three short lines draw a small white dot at the centre.
    painter.drawLine(centre, centre);
    painter.drawLine(centre, QPoint(cx_ + 1, cy_ + 1));
    painter.drawLine(centre, QPoint(cx_ - 1, cy_ - 1));
}
