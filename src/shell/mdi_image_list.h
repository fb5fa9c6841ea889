#pragma once

#include <QIcon>
#include <QPixmap>

// The main window's two picture lists, addressed by index as the windows use
// them. The pictures come from the widget style's standard icons; those the
// style has none for, or whose standard picture already stands for another
// meaning (the busy frames, a device, an hourglass, a clock, a printer, a
// snapshot, a key, a switch, a diagram, a COM port, a journal's recording),
// are drawn here. An index without a picture gives an empty icon. Each
// picture is built once, on the first use, and shared after that. An index
// means one thing wherever it is used, and the pictures of a list differ: a
// picture that two kinds of command shared would show one of them a
// meaning it does not have. One meaning in both lists (reading once,
// in a loop, stopping, fixing data, clearing a view) has one picture in both.
//
// The small list: status glyphs, menu and action pictures, tree-node pictures.
namespace MdiImageList {

inline constexpr int kReadInLoop = 2;     // menu: start reading in a loop
inline constexpr int kDevices = 3;        // menu "Устройства", the device window
inline constexpr int kReady = 4;          // status: ready
inline constexpr int kProcess = 5;        // status: process (an hourglass, not the loop's arrows)
inline constexpr int kSearch = 6;         // device and server searches
inline constexpr int kTreeRoot = 7;       // a root or a port node of a tree
inline constexpr int kDeviceNode = 16;    // a device node of the device tree
inline constexpr int kDeviceNodeSelected = 19; // ... while it is selected
inline constexpr int kBusyFirst = 9;      // busy animation, frames 9 to 12
inline constexpr int kBusyLast = 12;
inline constexpr int kReadOnce = 13;      // menu: read once
inline constexpr int kStopReading = 14;   // menu: stop a running loop; the cancel form's "Стоп"
inline constexpr int kError = 15;         // status: error
inline constexpr int kTreeRootOpen = 18;  // a selected root or port node
inline constexpr int kPortScan = 20;      // searches for ports
inline constexpr int kFindByAddress = 22; // search for one device by address
inline constexpr int kClearLog = 25;      // clear what a window shows, sending nothing
inline constexpr int kHelp = 26;          // menu "Помощь"
inline constexpr int kFixData = 27;       // latch the devices' values: the large list's camera
inline constexpr int kFastSearch = 45;    // fast search for one device
inline constexpr int kTimeSync = 46;      // time synchronisation (a clock)
inline constexpr int kCheckAll = 47;      // tick every entry of a check list
inline constexpr int kUncheckAll = 48;    // clear every tick of a check list
// The "Сетевые порты" page: its toolbar and the server tree.
inline constexpr int kServerOn = 0;          // this computer's port-sharing server runs
inline constexpr int kServerOff = 8;         // ... is off
inline constexpr int kServerCaptured = 17;   // the server holds the network's port-sharing place
inline constexpr int kDetachNetPorts = 21;   // remove the network ports from the device tree
inline constexpr int kNetServer = 30;        // a server node of the server tree
inline constexpr int kAttachNetPorts = 31;   // attach a server's or a port's node to the device tree
inline constexpr int kServerNotCaptured = 32; // the server does not hold the port-sharing place

QIcon Icon(int index);
// Edge of the pictures in pixels.
inline constexpr int kSize = 16;
// The picture at that edge, for a label.
QPixmap Pixmap(int index);

} // namespace MdiImageList

// The large list: the pictures of the frames' tool buttons, and of the
// pop-up menus that repeat a toolbar's commands. Its indexes mean other
// things than the small list's.
namespace MdiLargeImageList {

inline constexpr int kPortKeptOpen = 0;   // a COM port kept open: press to close it
inline constexpr int kSetTU = 1;          // TU output command (a switch)
inline constexpr int kStopReading = 2;    // a running loop: press to stop
inline constexpr int kReadInLoop = 3;     // start reading in a loop
inline constexpr int kReadOnce = 4;       // read once
inline constexpr int kFixData = 5;        // latch the device's values (a snapshot, not a save)
inline constexpr int kClearPage = 6;      // clear a page's values, sending nothing
inline constexpr int kWriteToDevice = 7;  // write a page's values to the device
inline constexpr int kEraseOnDevice = 8;  // erase what the device keeps (a journal's records)
inline constexpr int kReadInfo = 9;       // read what the device tells about a thing (a journal's header)
inline constexpr int kShowSchema = 10;    // open a window with a diagram
inline constexpr int kReadFile = 11;      // load a page's values from a file
inline constexpr int kSaveFile = 12;      // save a page's values to a file
inline constexpr int kPassword = 13;      // set a password kept in the device
inline constexpr int kStop = 14;          // stop (pop-up menus of a running loop)
inline constexpr int kPrint = 15;         // print a page's values
inline constexpr int kPortClosed = 16;    // a COM port opened for each exchange only: press to keep it open
inline constexpr int kScrollLeft = 17;    // move a chart's view back
inline constexpr int kScrollRight = 18;   // ... and on
inline constexpr int kStartRecording = 19; // the device starts recording into its own journal (once, no loop)

QIcon Icon(int index);
// Edge of the pictures in pixels.
inline constexpr int kSize = 32;

} // namespace MdiLargeImageList
