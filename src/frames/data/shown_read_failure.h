#pragma once

// A failed one-shot read of a device's data leaves its message in the main
// window's status line after the read has ended. The message names no
// device: once another device is shown it would pass for that one's
// failure, so it is taken down then, unless the status line has shown
// something else since. User-interface thread.

// The failure of a read of the device at this index of the global device
// manager now stands in the status line.
void NoteReadFailureShown(int deviceIndex);

// A device frame shows the device at this index: the failure of another
// device's read that still stands gives way to the ready status.
void TakeDownReadFailureOfOtherDevice(int deviceIndex);
