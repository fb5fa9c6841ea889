#pragma once

#include <QIcon>

// The program's shared image list: status glyphs, menu and action pictures,
// tree-node pictures, addressed by index as the windows use them. The
// pictures come from the widget style's standard icons; the four busy frames
// are drawn here. An index without a picture gives an empty icon.
namespace MdiImageList {

inline constexpr int kDevices = 3;        // menu "Устройства"
inline constexpr int kReady = 4;          // status: ready
inline constexpr int kProcess = 5;        // status: process
inline constexpr int kSearch = 6;         // device searches
inline constexpr int kTreeRoot = 7;       // a root of the device tree
inline constexpr int kBusyFirst = 9;      // busy animation, frames 9 to 12
inline constexpr int kBusyLast = 12;
inline constexpr int kError = 15;         // status: error
inline constexpr int kTreeRootOpen = 18;  // a selected root of the device tree
inline constexpr int kPortScan = 20;      // port searches
inline constexpr int kFindByAddress = 22; // search for one device by address
inline constexpr int kHelp = 26;          // menu "Помощь"
inline constexpr int kStartUp = 27;       // status before the first ready status; data fixation
inline constexpr int kFastSearch = 45;    // fast search for one device
inline constexpr int kTimeSync = 46;      // time synchronisation

QIcon Icon(int index);
// Edge of the pictures in pixels.
inline constexpr int kSize = 16;

} // namespace MdiImageList
