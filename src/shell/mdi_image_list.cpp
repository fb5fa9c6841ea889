#include "shell/mdi_image_list.h"

#include <array>
#include <map>
#include <span>
#include <utility>

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

namespace MdiImageList {

namespace {

using StandardPictures = std::span<const std::pair<int, QStyle::StandardPixmap>>;

// Index to standard picture of the widget style. Reading once, in a loop
// and stopping look like a player's controls, the same in both lists.
constexpr std::array<std::pair<int, QStyle::StandardPixmap>, 24> kStandardPictures{{
    {kReadInLoop, QStyle::SP_BrowserReload},
    {kReadOnce, QStyle::SP_MediaPlay},
    {kStopReading, QStyle::SP_MediaStop},
    {kDevices, QStyle::SP_ComputerIcon},
    {kReady, QStyle::SP_DialogApplyButton},
    {kProcess, QStyle::SP_BrowserReload},
    {kSearch, QStyle::SP_FileDialogContentsView},
    {kTreeRoot, QStyle::SP_DirClosedIcon},
    {kError, QStyle::SP_MessageBoxCritical},
    {kTreeRootOpen, QStyle::SP_DirOpenIcon},
    {kPortScan, QStyle::SP_DriveNetIcon},
    {kFindByAddress, QStyle::SP_FileDialogDetailedView},
    {kClearLog, QStyle::SP_DialogResetButton},
    {kHelp, QStyle::SP_DialogHelpButton},
    {kStartUp, QStyle::SP_MessageBoxInformation},
    {kFastSearch, QStyle::SP_MediaSeekForward},
    {kTimeSync, QStyle::SP_BrowserReload},
    {kServerOn, QStyle::SP_DialogYesButton},
    {kServerOff, QStyle::SP_DialogNoButton},
    {kAttachNetPorts, QStyle::SP_ArrowLeft},
    {kServerCaptured, QStyle::SP_DriveNetIcon},
    {kServerNotCaptured, QStyle::SP_MessageBoxWarning},
    {kDetachNetPorts, QStyle::SP_TrashIcon},
    {kNetServer, QStyle::SP_ComputerIcon},
}};

constexpr std::array<std::pair<int, QStyle::StandardPixmap>, 12> kLargeStandardPictures{{
    {MdiLargeImageList::kSetTU, QStyle::SP_CommandLink},
    {MdiLargeImageList::kStopReading, QStyle::SP_MediaStop},
    {MdiLargeImageList::kReadInLoop, QStyle::SP_BrowserReload},
    {MdiLargeImageList::kReadOnce, QStyle::SP_MediaPlay},
    {MdiLargeImageList::kClearPage, QStyle::SP_DialogResetButton},
    {MdiLargeImageList::kWriteToDevice, QStyle::SP_ArrowUp},
    {MdiLargeImageList::kEraseOnDevice, QStyle::SP_TrashIcon},
    {MdiLargeImageList::kReadInfo, QStyle::SP_FileDialogInfoView},
    {MdiLargeImageList::kShowSchema, QStyle::SP_FileDialogContentsView},
    {MdiLargeImageList::kReadFile, QStyle::SP_DialogOpenButton},
    {MdiLargeImageList::kSaveFile, QStyle::SP_DriveFDIcon},
    {MdiLargeImageList::kStop, QStyle::SP_MediaStop},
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

// A picture drawn here at an edge of `edge` logical pixels, once for plain
// and once for high-density screens, so neither is a blurred scaling.
template <typename Draw> QIcon DrawnIcon(int edge, Draw draw)
{
    QIcon icon;
    for (int scale : {1, 2}) {
        QPixmap pixmap(edge * scale, edge * scale);
        pixmap.setDevicePixelRatio(scale);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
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
        if (index == kDeviceNode || index == kDeviceNodeSelected)
            return DevicePicture(index == kDeviceNodeSelected);
        return StandardIcon(kStandardPictures, index);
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
        if (index == kPrint)
            return MdiImageList::PrinterPicture();
        if (index == kFixData)
            return MdiImageList::SnapshotPicture();
        if (index == kPassword)
            return MdiImageList::KeyPicture();
        return MdiImageList::StandardIcon(MdiImageList::kLargeStandardPictures, index);
    });
}

} // namespace MdiLargeImageList
