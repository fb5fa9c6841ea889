#include "shell/mdi_image_list.h"

#include <array>
#include <initializer_list>
#include <map>
#include <span>
#include <utility>

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>
#include <QStyle>

namespace MdiImageList {

namespace {

using StandardPictures = std::span<const std::pair<int, QStyle::StandardPixmap>>;

// Index to standard picture of the widget style. Reading once, in a loop
// and stopping look like a player's controls, the same in both lists.
constexpr std::array<std::pair<int, QStyle::StandardPixmap>, 20> kStandardPictures{{
    {kReadInLoop, QStyle::SP_BrowserReload},
    {kReadOnce, QStyle::SP_MediaPlay},
    {kStopReading, QStyle::SP_MediaStop},
    {kDevices, QStyle::SP_ComputerIcon},
    {kReady, QStyle::SP_DialogApplyButton},
    {kSearch, QStyle::SP_FileDialogContentsView},
    {kTreeRoot, QStyle::SP_DirClosedIcon},
    {kError, QStyle::SP_MessageBoxCritical},
    {kTreeRootOpen, QStyle::SP_DirOpenIcon},
    {kPortScan, QStyle::SP_DriveNetIcon},
    {kFindByAddress, QStyle::SP_FileDialogDetailedView},
    {kClearLog, QStyle::SP_DialogResetButton},
    {kHelp, QStyle::SP_DialogHelpButton},
    {kFastSearch, QStyle::SP_MediaSeekForward},
    {kServerOn, QStyle::SP_DialogYesButton},
    {kServerOff, QStyle::SP_DialogNoButton},
    {kAttachNetPorts, QStyle::SP_FileDialogNewFolder},
    {kServerNotCaptured, QStyle::SP_MessageBoxWarning},
    {kDetachNetPorts, QStyle::SP_DialogCloseButton},
    {kNetServer, QStyle::SP_DesktopIcon},
}};

constexpr std::array<std::pair<int, QStyle::StandardPixmap>, 12> kLargeStandardPictures{{
    {MdiLargeImageList::kStopReading, QStyle::SP_MediaStop},
    {MdiLargeImageList::kReadInLoop, QStyle::SP_BrowserReload},
    {MdiLargeImageList::kReadOnce, QStyle::SP_MediaPlay},
    {MdiLargeImageList::kClearPage, QStyle::SP_DialogResetButton},
    {MdiLargeImageList::kWriteToDevice, QStyle::SP_ArrowUp},
    {MdiLargeImageList::kEraseOnDevice, QStyle::SP_TrashIcon},
    {MdiLargeImageList::kReadInfo, QStyle::SP_FileDialogInfoView},
    {MdiLargeImageList::kReadFile, QStyle::SP_DialogOpenButton},
    {MdiLargeImageList::kSaveFile, QStyle::SP_DriveFDIcon},
    {MdiLargeImageList::kStop, QStyle::SP_MediaStop},
    {MdiLargeImageList::kScrollLeft, QStyle::SP_ArrowLeft},
    {MdiLargeImageList::kScrollRight, QStyle::SP_ArrowRight},
}};

QIcon StandardIcon(StandardPictures pictures, int index)
{
    if (QApplication::instance() == nullptr)
        return {};
    for (const auto &[picture, standard] : pictures) {
        if (picture == index)
            return QApplication::style()->standardIcon(standard);
    }
    return {};
}

// A picture drawn here on a square of `design` units, rendered at the edges
// of both lists and at double the larger one for high-density screens, so
// that none is a blurred scaling and a meaning that both lists hold shows
// the same pixels in either.
template <typename Draw> QIcon DrawnIcon(int design, Draw draw)
{
    QIcon icon;
    for (int edge : {kSize, MdiLargeImageList::kSize, 2 * MdiLargeImageList::kSize}) {
        QPixmap pixmap(edge, edge);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(static_cast<double>(edge) / design, static_cast<double>(edge) / design);
        draw(painter);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A measuring transducer as it hangs in a cabinet: a case with a display and
// its terminals. Selected, its display lights up; either way it reads as a
// device, never as one of the port-sharing commands.
QIcon DevicePicture(bool selected)
{
    return DrawnIcon(kSize, [selected](QPainter &painter) {
        painter.setPen(QPen(QColor(60, 70, 85), 1));
        painter.setBrush(QColor(200, 208, 220));
        painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 2, 2);
        painter.setPen(Qt::NoPen);
        painter.setBrush(selected ? QColor(40, 200, 90) : QColor(30, 90, 60));
        painter.drawRect(QRectF(3.5, 3.5, 9, 5));
        painter.setBrush(selected ? QColor(230, 255, 235) : QColor(140, 210, 160));
        for (int digit = 0; digit < 3; ++digit)
            painter.drawRect(QRectF(4.5 + digit * 2.75, 5, 1.75, 2));
        painter.setBrush(QColor(60, 70, 85));
        for (int terminal = 0; terminal < 3; ++terminal)
            painter.drawEllipse(QPointF(4.5 + terminal * 3.5, 11.5), 1.1, 1.1);
    });
}

// A printer with a sheet going in at the back and a printed one coming out.
QIcon PrinterPicture()
{
    return DrawnIcon(MdiLargeImageList::kSize, [](QPainter &painter) {
        const QColor outline(50, 55, 65);
        painter.setPen(QPen(outline, 1.5));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(9, 3, 14, 10));
        painter.setBrush(QColor(150, 158, 172));
        painter.drawRoundedRect(QRectF(3, 11, 26, 12), 3, 3);
        painter.setBrush(QColor(90, 96, 110));
        painter.drawRect(QRectF(7, 19, 18, 3));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(8, 20, 16, 9));
        painter.setPen(QPen(QColor(120, 125, 135), 1));
        for (double line : {23.5, 26.5})
            painter.drawLine(QPointF(10.5, line), QPointF(21.5, line));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 190, 80));
        painter.drawEllipse(QPointF(25, 15), 1.5, 1.5);
    });
}

// A camera: fixing the data takes a snapshot of the device's values, kept
// in the device until it is read; nothing is saved on this computer.
QIcon SnapshotPicture()
{
    return DrawnIcon(MdiLargeImageList::kSize, [](QPainter &painter) {
        const QColor outline(50, 55, 65);
        painter.setPen(QPen(outline, 1.5));
        painter.setBrush(QColor(150, 158, 172));
        painter.drawRoundedRect(QRectF(11, 6, 10, 5), 1.5, 1.5);
        painter.drawRoundedRect(QRectF(3, 9, 26, 18), 3, 3);
        painter.setBrush(QColor(230, 236, 245));
        painter.drawEllipse(QPointF(16, 18), 6.5, 6.5);
        painter.setBrush(QColor(40, 70, 130));
        painter.drawEllipse(QPointF(16, 18), 3.5, 3.5);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(250, 200, 40));
        painter.drawRect(QRectF(23, 11.5, 3.5, 2.5));
    });
}

// A key: a password kept in the device, set or changed.
QIcon KeyPicture()
{
    return DrawnIcon(MdiLargeImageList::kSize, [](QPainter &painter) {
        painter.setPen(QPen(QColor(110, 80, 10), 1.5));
        painter.setBrush(QColor(235, 190, 60));
        QPainterPath key;
        key.addEllipse(QPointF(10, 16), 7, 7);
        key.addRect(QRectF(15, 14, 14, 4));
        key.addRect(QRectF(22, 18, 3, 5));
        key.addRect(QRectF(26, 18, 3, 4));
        painter.drawPath(key.simplified());
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(8.5, 16), 2.5, 2.5);
    });
}

// A closed outline through the corners, in order.
QPainterPath Outline(std::initializer_list<QPointF> corners)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(QList<QPointF>(corners)));
    path.closeSubpath();
    return path;
}

// An hourglass with its sand running: the program is at work, which is
// no loop the user started.
QIcon HourglassPicture()
{
    return DrawnIcon(kSize, [](QPainter &painter) {
        const QColor wood(120, 80, 40);
        painter.setPen(Qt::NoPen);
        painter.setBrush(wood);
        painter.drawRect(QRectF(3, 1, 10, 1.5));
        painter.drawRect(QRectF(3, 13.5, 10, 1.5));
        painter.setPen(QPen(QColor(70, 90, 120), 1));
        painter.setBrush(QColor(225, 238, 250));
        painter.drawPath(Outline({{4, 2.5}, {12, 2.5}, {8.7, 8}, {12, 13.5}, {4, 13.5}, {7.3, 8}}));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(230, 180, 60));
        QPainterPath sand = Outline({{6, 5.5}, {10, 5.5}, {8, 8}});
        sand.addRect(QRectF(7.6, 8, 0.8, 3));
        sand.addPath(Outline({{5, 13}, {11, 13}, {8, 10.5}}));
        painter.drawPath(sand.simplified());
    });
}

// A clock face at ten past ten: the devices' clocks are set.
QIcon ClockPicture()
{
    return DrawnIcon(kSize, [](QPainter &painter) {
        painter.setPen(QPen(QColor(40, 60, 110), 1.2));
        painter.setBrush(QColor(245, 248, 255));
        painter.drawEllipse(QPointF(8, 8), 6.6, 6.6);
        painter.setPen(QPen(QColor(40, 60, 110), 0.8));
        for (int hour = 0; hour < 12; hour += 3) {
            painter.save();
            painter.translate(8, 8);
            painter.rotate(hour * 30);
            painter.drawLine(QPointF(0, -5.6), QPointF(0, -4.4));
            painter.restore();
        }
        painter.setPen(QPen(QColor(30, 30, 30), 1.3, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8, 8), QPointF(5.2, 6.2));
        painter.drawLine(QPointF(8, 8), QPointF(11.6, 5.4));
        painter.setPen(QPen(QColor(200, 40, 40), 0.8, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(8, 8), QPointF(8, 12.6));
    });
}

// A flag planted: this computer's server holds the network's place.
QIcon FlagPicture()
{
    return DrawnIcon(kSize, [](QPainter &painter) {
        painter.setPen(QPen(QColor(70, 70, 70), 1.2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(4, 2), QPointF(4, 14.5));
        painter.setPen(QPen(QColor(20, 110, 40), 0.8));
        painter.setBrush(QColor(40, 180, 70));
        QPainterPath cloth;
        cloth.moveTo(4.6, 2.5);
        cloth.cubicTo(QPointF(8, 1.2), QPointF(10, 4.2), QPointF(13.5, 3));
        cloth.lineTo(13.5, 8.5);
        cloth.cubicTo(QPointF(10, 9.7), QPointF(8, 6.7), QPointF(4.6, 8));
        cloth.closeSubpath();
        painter.drawPath(cloth);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(110, 110, 110));
        painter.drawEllipse(QPointF(4, 14.5), 2.2, 0.9);
    });
}

// Three entries of a check list, every box ticked or every box empty.
QIcon CheckListPicture(bool ticked)
{
    return DrawnIcon(kSize, [ticked](QPainter &painter) {
        for (int row = 0; row < 3; ++row) {
            const double top = 1.5 + row * 4.7;
            painter.setPen(QPen(QColor(60, 70, 85), 0.9));
            painter.setBrush(Qt::white);
            painter.drawRect(QRectF(1.5, top, 3.8, 3.8));
            painter.setPen(QPen(QColor(150, 155, 165), 1.1));
            painter.drawLine(QPointF(7, top + 1.9), QPointF(14.5, top + 1.9));
            if (ticked) {
                painter.setPen(QPen(QColor(20, 140, 50), 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                QPainterPath tick;
                tick.moveTo(2.2, top + 1.9);
                tick.lineTo(3.3, top + 3.1);
                tick.lineTo(5.4, top + 0.4);
                painter.setBrush(Qt::NoBrush);
                painter.drawPath(tick);
            }
        }
    });
}

// A COM port's nine-pin socket with a lamp: lit while the program keeps the
// port open, dark while each exchange opens and closes it.
QIcon ComPortPicture(bool keptOpen)
{
    return DrawnIcon(MdiLargeImageList::kSize, [keptOpen](QPainter &painter) {
        painter.setPen(QPen(QColor(50, 55, 65), 1.5));
        painter.setBrush(QColor(175, 182, 195));
        painter.drawPath(Outline({{3, 8}, {29, 8}, {25.5, 20}, {6.5, 20}}));
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(40, 45, 55));
        for (int pin = 0; pin < 5; ++pin)
            painter.drawEllipse(QPointF(8 + pin * 4, 12), 1.3, 1.3);
        for (int pin = 0; pin < 4; ++pin)
            painter.drawEllipse(QPointF(10 + pin * 4, 16.5), 1.3, 1.3);
        painter.setPen(QPen(QColor(50, 55, 65), 1.2));
        painter.setBrush(keptOpen ? QColor(50, 210, 80) : QColor(120, 120, 120));
        painter.drawEllipse(QPointF(16, 26), 3.5, 3.5);
    });
}

// A journal's sheet with the red dot of a recorder: the device starts
// writing its own journal. One command, given once: no loop's arrows.
QIcon RecordingPicture()
{
    return DrawnIcon(MdiLargeImageList::kSize, [](QPainter &painter) {
        painter.setPen(QPen(QColor(60, 70, 85), 1.5));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(4, 2.5, 18, 24));
        painter.setPen(QPen(QColor(130, 140, 155), 1.5));
        for (double line : {8.0, 12.5, 17.0})
            painter.drawLine(QPointF(7.5, line), QPointF(18.5, line));
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(QColor(215, 30, 30));
        painter.drawEllipse(QPointF(22, 22), 7.5, 7.5);
    });
}

// A knife switch between two terminals: a telecontrol output is switched.
QIcon SwitchPicture()
{
    return DrawnIcon(MdiLargeImageList::kSize, [](QPainter &painter) {
        const QColor wire(40, 45, 55);
        painter.setPen(QPen(wire, 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(2, 22), QPointF(9, 22));
        painter.drawLine(QPointF(23, 22), QPointF(30, 22));
        painter.setPen(QPen(QColor(200, 80, 20), 2.5, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(9, 22), QPointF(22, 10));
        painter.setPen(QPen(wire, 1.5));
        painter.setBrush(Qt::white);
        painter.drawEllipse(QPointF(9, 22), 2.5, 2.5);
        painter.drawEllipse(QPointF(23, 22), 2.5, 2.5);
    });
}

// A logic diagram: inputs through an inverter row into two gates that meet
// in a third, the way the setpoints drive a TU output.
QIcon DiagramPicture()
{
    return DrawnIcon(MdiLargeImageList::kSize, [](QPainter &painter) {
        const QColor line(40, 45, 55);
        painter.setPen(QPen(line, 1.2));
        for (double y : {6.0, 11.0, 21.0, 26.0})
            painter.drawLine(QPointF(1.5, y), QPointF(8, y));
        painter.drawLine(QPointF(14, 8.5), QPointF(19, 8.5));
        painter.drawLine(QPointF(14, 23.5), QPointF(19, 23.5));
        painter.drawLine(QPointF(19, 8.5), QPointF(19, 13.5));
        painter.drawLine(QPointF(19, 23.5), QPointF(19, 18.5));
        painter.drawLine(QPointF(26, 16), QPointF(30.5, 16));
        painter.setBrush(QColor(200, 220, 245));
        painter.drawRect(QRectF(8, 3.5, 6, 10));
        painter.drawRect(QRectF(8, 18.5, 6, 10));
        painter.setBrush(QColor(250, 220, 150));
        QPainterPath gate;
        gate.moveTo(19, 11);
        gate.lineTo(22, 11);
        gate.arcTo(QRectF(17, 11, 10, 10), 90, -180);
        gate.lineTo(19, 21);
        gate.closeSubpath();
        painter.drawPath(gate);
    });
}

// A ring of eight dots with one quarter highlighted; frame n highlights the
// quarter n, so the four frames in a row turn the ring.
QIcon BusyFrame(int frame)
{
    constexpr int kScale = 2; // drawn at double size for high-density screens
    QPixmap pixmap(kSize * kScale, kSize * kScale);
    pixmap.setDevicePixelRatio(kScale);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(kSize / 2.0, kSize / 2.0);
    for (int dot = 0; dot < 8; ++dot) {
        const bool lit = dot / 2 == frame;
        painter.setPen(Qt::NoPen);
        painter.setBrush(lit ? QColor(0, 90, 200) : QColor(170, 170, 170));
        painter.drawEllipse(QPointF(0, -5.5), lit ? 2.0 : 1.5, lit ? 2.0 : 1.5);
        painter.rotate(45);
    }
    return QIcon(pixmap);
}

// Each picture is built once and the same icon handed out ever after: an
// icon built anew at every status change or busy frame is a new key of Qt's
// pixmap cache, and the cache grew with every change of a long read. The
// pictures go with the application object, before the painting system ends.
struct PictureCache
{
    std::map<int, QIcon> Small;
    std::map<int, QIcon> Large;
    std::map<int, QPixmap> SmallPixmaps;
    bool Registered = false;
};

PictureCache &Pictures()
{
    static PictureCache cache;
    return cache;
}

void DropPictures()
{
    Pictures().Small.clear();
    Pictures().Large.clear();
    Pictures().SmallPixmaps.clear();
    Pictures().Registered = false;
}

template <typename Build> QIcon Cached(std::map<int, QIcon> &pictures, int index, Build build)
{
    if (QCoreApplication::instance() == nullptr)
        return {};
    if (const auto found = pictures.find(index); found != pictures.end())
        return found->second;
    if (!Pictures().Registered) {
        qAddPostRoutine(&DropPictures);
        Pictures().Registered = true;
    }
    return pictures.emplace(index, build()).first->second;
}

} // namespace

QIcon Icon(int index)
{
    return Cached(Pictures().Small, index, [index] {
        if (index >= kBusyFirst && index <= kBusyLast)
            return BusyFrame(index - kBusyFirst);
        switch (index) {
        case kDeviceNode:
        case kDeviceNodeSelected: return DevicePicture(index == kDeviceNodeSelected);
        case kProcess: return HourglassPicture();
        case kTimeSync: return ClockPicture();
        case kServerCaptured: return FlagPicture();
        case kCheckAll:
        case kUncheckAll: return CheckListPicture(index == kCheckAll);
        case kFixData: return SnapshotPicture();
        default: return StandardIcon(kStandardPictures, index);
        }
    });
}

QPixmap Pixmap(int index)
{
    // Even one icon may render a new pixmap at each call: the label's
    // picture is kept here, once per index.
    auto &pixmaps = Pictures().SmallPixmaps;
    if (const auto found = pixmaps.find(index); found != pixmaps.end())
        return found->second;
    const QPixmap pixmap = Icon(index).pixmap(kSize, kSize);
    if (QCoreApplication::instance() != nullptr)
        pixmaps.emplace(index, pixmap);
    return pixmap;
}

} // namespace MdiImageList

namespace MdiLargeImageList {

QIcon Icon(int index)
{
    return MdiImageList::Cached(MdiImageList::Pictures().Large, index, [index] {
        switch (index) {
        case kPrint: return MdiImageList::PrinterPicture();
        case kFixData: return MdiImageList::SnapshotPicture();
        case kPassword: return MdiImageList::KeyPicture();
        case kSetTU: return MdiImageList::SwitchPicture();
        case kStartRecording: return MdiImageList::RecordingPicture();
        case kShowSchema: return MdiImageList::DiagramPicture();
        case kPortKeptOpen:
        case kPortClosed: return MdiImageList::ComPortPicture(index == kPortKeptOpen);
        default: return MdiImageList::StandardIcon(MdiImageList::kLargeStandardPictures, index);
        }
    });
}

} // namespace MdiLargeImageList
