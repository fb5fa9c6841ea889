#pragma once

// The steps the frames share when the user gives a password kept in the
// device: the entries from the password dialog, and the change of the
// settings password under the layer's port lock.

#include <cstdint>

#include "shell/shell_dialogs.h"

// The old and the new password from the password dialog. False when the
// user cancelled, or when an entry is no 32-bit password: the device keeps
// 32 bits and a larger entry would set another password than the one typed,
// so it is refused unsent and failedText shown with what a password is.
bool AskPasswordChangeOrTell(std::uint32_t &oldPassword, std::uint32_t &newPassword, const char *failedText);

// The password of one command from the password dialog, which offers -1
// (no password) only where noPassword allows it. False when the user
// cancelled, or when the entry is no password for the command: it is
// refused unsent, and failedText shown with what the command takes.
bool AskPasswordOrTell(DevicePassword &password, NoPassword noPassword, const char *failedText);

// Changes the settings password on the layer while holding its port (an
// exception of the exchange counts as failure), then forgets both passwords.
// noPortText is shown when the port is held elsewhere, failedText when the
// device refused the change.
void ChangeSettingsPasswordOrTell(zvkTApplicationLayer &layer, std::uint32_t &oldPassword,
                                  std::uint32_t &newPassword, const char *noPortText, const char *failedText);
