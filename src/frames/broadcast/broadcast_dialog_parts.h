#pragma once

// The broadcast time synchronisation and address setting dialogs as parts of
// the program: their global forms, and the device window's commands that
// open them on the selected port.

struct ApplicationParts;

void AddBroadcastDialogs(ApplicationParts &parts);
