/*
 * Tests the phase diagram drawer: helpers build three-phase readings, and each test feeds one
 * through the drawer, setting the canvas size, then the reading, then drawing. The tests check the
 * computed voltage and current angles and the vector lengths, the angles kept after a drawing, and
 * pixel colours sampled along vector directions. Readings with zeros, NaN or infinity must leave
 * out only what depends on them. The last test checks that the frame's paint box shows the
 * drawer's image and goes black when resized.
 */
#include "frames/data/arc_drawer.h"
#include "frames/data/diagram_frame.h"
#include "frames/data/diagram_paint_box.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <cmath>
#include <limits>
#include <set>

namespace {

// A balanced network: 220 V phases, 381 V between them.
TPhase Balanced(double angleUaUb = 0, double angleUcUa = 0)
{
    TPhase p;
    for (int k = 0; k < 3; ++k) {
        // 381 is about 220 times the square root of 3, so the law of cosines gives about 119.97
        // degrees between phases; that is why angle checks allow 0.1.
        p.U[k] = 220;
        p.Ul[k] = 381;
    }
    p.AngleUaUb = angleUaUb;
    p.AngleUcUa = angleUcUa;
    return p;
}

// Balanced, with a current in every phase: active power S * cos, reactive
// power S * sin of the given shift.
TPhase Loaded(double shiftDegrees, double current = 5)
{
    TPhase p = Balanced();
    const double s = 220 * current;
    for (int k = 0; k < 3; ++k) {
        p.I[k] = current;
        // A positive shift gives positive reactive power. For shift 30 and current 5: S = 1100, Pa
        // = 952.6, Pr = 550.
        p.Pa[k] = s * std::cos(shiftDegrees * M_PI / 180);
        p.Pr[k] = s * std::sin(shiftDegrees * M_PI / 180);
    }
    return p;
}

// SetPhase clears the stored angles (see AnglesAfterADrawing), so the drawing must come after it
// to fill them again.
zvkTArcDrawer &Drawn(zvkTArcDrawer &drawer, const TPhase &phase, int width = 300, int height = 200)
{
    drawer.SetCanvasSize(width, height);
    drawer.SetPhase(phase);
    drawer.DrawPhaseDiagram();
    return drawer;
}

// The colours that occur in the picture.
std::set<QRgb> Colours(const QImage &image)
{
    // Each pixel's alpha byte is forced opaque, so colours compare equal whatever alpha the image
    // stores.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y) | 0xFF000000u);
    return colours;
}

// The pixel at a distance from the centre along a direction.
QRgb PixelAlong(const zvkTArcDrawer &drawer, double angle, int distance)
{
    // PolarToPoint gives diagram coordinates around the centre; ToScreen turns them into an image
    // pixel.
    const QPoint p = drawer.ToScreen(zvkTArcDrawer::PolarToPoint(angle, distance));
    return drawer.Image().pixel(p) | 0xFF000000u;
}

QRgb Rgb(const QColor &colour)
{
    return colour.rgb() | 0xFF000000u;
}

TEST(PhaseDiagramGeometry, VoltageDirections)
{
    struct Case
    {
        const char *name;
        TPhase phase;
        double a, b, c;
    };
    // Phase A points straight up (90), and B and C follow clockwise, 120 degrees apart. The device
    // angles only decide which side B and C take.
    const Case cases[] = {
        {"balanced, device angles 0: clockwise A, B, C", Balanced(), 90, 330, 210},
        {"device angles equal: as with 0", Balanced(120, 120), 90, 330, 210},
        {"UaUb above UcUa: B and C swap sides", Balanced(240, 120), 90, 210, 330},
    };
    for (const Case &c : cases) {
        zvkTArcDrawer drawer;
        drawer.SetPhase(c.phase);
        EXPECT_DOUBLE_EQ(drawer.VoltageAngle(0), c.a) << c.name;
        EXPECT_NEAR(drawer.VoltageAngle(1), c.b, 0.1) << c.name;
        EXPECT_NEAR(drawer.VoltageAngle(2), c.c, 0.1) << c.name;
    }
}

TEST(PhaseDiagramGeometry, MissingVoltageIsAQuarterTurnFromA)
{
    TPhase p = Balanced();
    p.U[0] = 0;
    zvkTArcDrawer drawer;
    Drawn(drawer, p);
    // The law of cosines gives 0 without a side: 90 degrees from Ua.
    EXPECT_DOUBLE_EQ(zvkTArcDrawer::LawOfCosines(0, 220, 381), 0);
    // With Ua zero, the angle between A and B is 90, so B lands at 0 or 360; fmod accepts either.
    // The remaining voltages keep the full radius, 92 on a 300x200 canvas.
    EXPECT_DOUBLE_EQ(std::fmod(drawer.VoltageAngle(1), 360), 0);
    EXPECT_DOUBLE_EQ(drawer.VoltageAngle(2), 180);
    EXPECT_EQ(drawer.VoltageLength(0), 0);
    EXPECT_DOUBLE_EQ(drawer.VoltageLength(1), 92);
}

TEST(PhaseDiagramGeometry, CurrentPhaseShift)
{
    struct Case
    {
        const char *name;
        double shift; // of the load
        double expected;
    };
    // Shifts are normalised into 0..360: a leading 30 degrees comes out as 330.
    const Case cases[] = {
        {"resistive load: on the voltage", 0, 0},
        {"inductive load lags", 30, 30},
        {"capacitive load leads", -30, 330},
        {"reactive only", 90, 90},
    };
    for (const Case &c : cases) {
        zvkTArcDrawer drawer;
        drawer.SetPhase(Loaded(c.shift));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(drawer.CurrentPhaseShift(k), c.expected, 1e-6) << c.name << " phase " << k;
    }
    TPhase noCurrent = Balanced();
    // Active power without any current means no apparent power, and the shift then falls back to
    // 90.
    noCurrent.Pa[1] = 100;
    zvkTArcDrawer drawer;
    drawer.SetPhase(noCurrent);
    EXPECT_DOUBLE_EQ(drawer.CurrentPhaseShift(1), 90) << "no apparent power";
}

TEST(PhaseDiagramGeometry, AnglesAfterADrawing)
{
    zvkTArcDrawer drawer;
    Drawn(drawer, Loaded(30));
    for (int k = 0; k < 3; ++k) {
        // UUAngles hold the angle between voltages and UIAngles the current's shift, both kept
        // only after a drawing.
        EXPECT_NEAR(drawer.UUAngles[k], 120, 0.1) << k;
        EXPECT_NEAR(drawer.UIAngles[k], 30, 1e-6) << k;
    }
    // A new reading forgets them until it is drawn.
    drawer.SetPhase(Loaded(30));
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(drawer.UUAngles[k], 0);
        EXPECT_EQ(drawer.UIAngles[k], 0);
    }

    TPhase noActivePower = Loaded(30);
    // One phase without active power is enough to leave every phase's stored angles at 0.
    noActivePower.Pa[2] = 0;
    Drawn(drawer, noActivePower);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(drawer.UUAngles[k], 0) << "any phase without active power stores no angle";
        EXPECT_EQ(drawer.UIAngles[k], 0);
    }
}

TEST(PhaseDiagramGeometry, SquareAndRadii)
{
    struct Case
    {
        int width, height;
        int cx, cy;
        int voltageRadius, currentRadius;
    };
    // The diagram uses a square of the shorter side, placed from the left and top, so on 300x200
    // the centre x is 100, not 150. The radii are not one fixed fraction of the side: at 40x40 the
    // current radius, 18, is longer than the voltage radius, 12.
    const Case cases[] = {
        {300, 200, 100, 100, 92, 75},
        {200, 300, 100, 100, 92, 75},
        {60, 60, 30, 30, 22, 10},
        {40, 40, 20, 20, 12, 18},
        {16, 16, 8, 8, 8, 6},
    };
    for (const Case &c : cases) {
        zvkTArcDrawer drawer;
        Drawn(drawer, Loaded(0), c.width, c.height);
        EXPECT_EQ(drawer.Image().size(), QSize(c.width, c.height));
        EXPECT_EQ(drawer.CentreX(), c.cx) << c.width << "x" << c.height;
        EXPECT_EQ(drawer.CentreY(), c.cy);
        EXPECT_DOUBLE_EQ(drawer.VoltageLength(0), c.voltageRadius) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(drawer.CurrentLength(0), c.currentRadius) << c.width << "x" << c.height;
    }
}

TEST(PhaseDiagramGeometry, PolarToPoint)
{
    using P = zvkTArcDrawer::Point;
    struct Case
    {
        double angle;
        int length;
        P origin;
        P expected;
    };
    // Angles run counterclockwise from +x with y up. Results are truncated toward zero: 92 cos 330
    // = 79.7 gives 79.
    const Case cases[] = {
        {90, 10, {}, {0, 10}},
        {0, 10, {}, {10, 0}},
        {180, 10, {}, {-10, 0}},
        {270, 10, {}, {0, -10}},
        {330, 92, {}, {79, -46}},
        {210, 92, {}, {-79, -46}},
        // Negative angles keep their sine: -269 is one degree past straight up.
        {-269, 100, {}, {-1, 99}},
        // sqrt(1 - cos^2) lands just below 0.5: truncation gives 49.
        {-30, 100, {}, {86, -49}},
        {90, 5, {3, 4}, {3, 9}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(zvkTArcDrawer::PolarToPoint(c.angle, c.length, c.origin), c.expected) << c.angle;
}

TEST(PhaseDiagramPicture, VectorsWhereTheGeometrySays)
{
    zvkTArcDrawer drawer;
    Drawn(drawer, Balanced());
    const QImage &image = drawer.Image();
    // The square is 200 wide, so x = 250 lies outside it.
    EXPECT_EQ(image.pixel(250, 150) | 0xFF000000u, qRgb(0, 0, 0)) << "outside the square stays black";
    EXPECT_EQ(PixelAlong(drawer, 90, 50), Rgb(zvkTArcDrawer::VoltageColor(0)));
    EXPECT_EQ(PixelAlong(drawer, 330, 50), Rgb(zvkTArcDrawer::VoltageColor(1)));
    EXPECT_EQ(PixelAlong(drawer, 210, 50), Rgb(zvkTArcDrawer::VoltageColor(2)));
    EXPECT_EQ(PixelAlong(drawer, 270, 50), qRgb(0, 0, 0)) << "nothing points down";
    EXPECT_EQ(image.pixel(100, 100) | 0xFF000000u, qRgb(255, 255, 255)) << "centre mark";
    EXPECT_EQ(Colours(image).count(Rgb(zvkTArcDrawer::CurrentColor(0))), 0u) << "no current: no current vectors";

    // Resistive load: each current lies on its voltage, shorter, drawn over it.
    Drawn(drawer, Loaded(0));
    // At distance 40 the current (radius 75) covers the voltage. At 85 only the voltage (radius
    // 92) reaches.
    EXPECT_EQ(PixelAlong(drawer, 90, 40), Rgb(zvkTArcDrawer::CurrentColor(0)));
    EXPECT_EQ(PixelAlong(drawer, 90, 85), Rgb(zvkTArcDrawer::VoltageColor(0)));
    EXPECT_EQ(PixelAlong(drawer, 330, 40), Rgb(zvkTArcDrawer::CurrentColor(1)));
    EXPECT_EQ(PixelAlong(drawer, 210, 40), Rgb(zvkTArcDrawer::CurrentColor(2)));

    // A lagging current turns clockwise off its voltage.
    Drawn(drawer, Loaded(45));
    // A lag of 45 puts phase A's current at 90 - 45 = 45 degrees, leaving the voltage visible at
    // 90.
    EXPECT_EQ(PixelAlong(drawer, 45, 40), Rgb(zvkTArcDrawer::CurrentColor(0)));
    EXPECT_EQ(PixelAlong(drawer, 90, 40), Rgb(zvkTArcDrawer::VoltageColor(0)));

    const QImage first = drawer.Image();
    drawer.DrawPhaseDiagram();
    EXPECT_EQ(drawer.Image(), first) << "drawing again gives the same picture";
}

TEST(PhaseDiagramPicture, NothingToScaleDrawsNothing)
{
    struct Case
    {
        const char *name;
        TPhase phase;
        bool voltages;
    };
    TPhase allZero;
    TPhase noCurrents = Loaded(0);
    for (double &i : noCurrents.I)
        i = 0;
    TPhase broken = Loaded(0);
    broken.U[1] = std::numeric_limits<double>::quiet_NaN();
    broken.I[2] = std::numeric_limits<double>::infinity();
    // Every case keeps the white centre mark. No current vector appears, even where active power
    // is given.
    const Case cases[] = {
        {"every value 0", allZero, false},
        {"active power without any current", noCurrents, true},
        {"values that are not numbers", broken, true},
    };
    for (const Case &c : cases) {
        zvkTArcDrawer drawer;
        Drawn(drawer, c.phase);
        const std::set<QRgb> colours = Colours(drawer.Image());
        // The colours form a set, so a drawn colour counts once however many pixels carry it.
        EXPECT_EQ(colours.count(Rgb(zvkTArcDrawer::VoltageColor(0))), c.voltages ? 1u : 0u) << c.name;
        if (!c.voltages) {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(drawer.VoltageLength(k), 0) << c.name;
        }
        EXPECT_EQ(colours.count(Rgb(zvkTArcDrawer::CurrentColor(0))), 0u) << c.name;
        EXPECT_EQ(colours.count(qRgb(255, 255, 255)), 1u) << c.name << ": the centre mark is still there";
    }
}

// A value the reading did not deliver (NaN) takes out what depends on it:
// a phase's current needs its current, voltage and powers; B and C are
// placed against A by the phase and line voltages. Nothing else is lost.
TEST(PhaseDiagramPicture, ValuesNotDeliveredTakeOutWhatDependsOnThem)
{
    static constexpr double kNotRead = std::numeric_limits<double>::quiet_NaN();
    struct Missing
    {
        const char *name;
        void (*clear)(TPhase &);
        bool voltageDrawn[3];
        bool currentDrawn[3];
        // Which angles the reading still gives, and their value.
        bool ui[3];
        bool uu[3];
        // Expected values of the angles still given; the last case sets both to 0, since one phase
        // without active power zeroes all stored angles.
        double shift = 30;
        double between = 120;
    };
    const Missing cases[] = {
        {"phase A's current", [](TPhase &p) { p.I[0] = kNotRead; }, {true, true, true}, {false, true, true},
         {false, true, true}, {false, true, true}},
        {"phase B's reactive power", [](TPhase &p) { p.Pr[1] = kNotRead; }, {true, true, true},
         {true, false, true}, {true, false, true}, {true, false, true}},
        {"line voltage AB: B cannot be placed", [](TPhase &p) { p.Ul[0] = kNotRead; }, {true, false, true},
         {true, false, true}, {true, true, true}, {false, false, true}},
        {"phase A's voltage: neither can B nor C", [](TPhase &p) { p.U[0] = kNotRead; }, {false, false, false},
         {false, false, false}, {false, true, true}, {false, false, false}},
        {"phase A's current, with phase B without active power: the others' angles stay 0",
         [](TPhase &p) {
             p.I[0] = kNotRead;
             p.Pa[1] = 0;
         },
         {true, true, true}, {false, false, false}, {false, true, true}, {false, true, true}, 0, 0},
    };
    for (const Missing &c : cases) {
        SCOPED_TRACE(c.name);
        TPhase phase = Loaded(30);
        c.clear(phase);
        zvkTArcDrawer drawer;
        Drawn(drawer, phase);
        const std::set<QRgb> colours = Colours(drawer.Image());
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(colours.count(Rgb(zvkTArcDrawer::VoltageColor(k))), c.voltageDrawn[k] ? 1u : 0u) << "U" << k;
            EXPECT_EQ(colours.count(Rgb(zvkTArcDrawer::CurrentColor(k))), c.currentDrawn[k] ? 1u : 0u) << "I" << k;
            // A NaN in UIAngles or UUAngles marks an angle the reading could not give.
            EXPECT_EQ(!std::isnan(drawer.UIAngles[k]), c.ui[k]) << "UI " << k << ": " << drawer.UIAngles[k];
            EXPECT_EQ(!std::isnan(drawer.UUAngles[k]), c.uu[k]) << "UU " << k << ": " << drawer.UUAngles[k];
            if (c.ui[k]) {
                EXPECT_NEAR(drawer.UIAngles[k], c.shift, 1e-6) << k;
            }
            if (c.uu[k]) {
                EXPECT_NEAR(drawer.UUAngles[k], c.between, 0.1) << k;
            }
        }
    }
}

TEST(PhaseDiagramFrame, ShowsTheReadingOnItsPaintBox)
{
    TTDiagramUIFrame frame;
    frame.resize(300, 200);
    frame.show();
    // The paint box fills the whole frame, so the drawer gets the frame's size (300x200, centre x
    // 100).
    EXPECT_EQ(frame.PaintBox1->size(), QSize(300, 200));
    frame.ShowPhase(Loaded(30));
    EXPECT_EQ(frame.PaintBox1->Picture(), frame.Drawer().Image());
    EXPECT_EQ(frame.Drawer().CentreX(), 100);
    EXPECT_NEAR(frame.Drawer().UIAngles[0], 30, 1e-6);

    // A new size shows black until the next reading.
    frame.resize(240, 240);
    EXPECT_EQ(frame.PaintBox1->Picture().size(), QSize(240, 240));
    EXPECT_EQ(Colours(frame.PaintBox1->Picture()), std::set<QRgb>{qRgb(0, 0, 0)});
    frame.ShowPhase(Loaded(30));
    EXPECT_EQ(frame.Drawer().CentreX(), 120);
}

} // namespace
