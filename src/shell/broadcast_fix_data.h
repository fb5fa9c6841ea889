#pragma once

class zvkTConnection;

// The device window's "Фиксация данных": sends the data-fixation command on
// the port (none: every port of the COM manager) at every speed, on a worker
// while the main window is disabled and the cancel form is shown; "Стоп"
// ends it between or inside the steps. False when the worker could not be
// started (a previous broadcast is still ending).
bool RunCircularFixData(zvkTConnection *port);

// How long "Стоп" waits for the broadcast's worker: every wait of the walk
// sees the stop flag within a few tens of ms.
inline constexpr unsigned kCircularFixDataStopMs = 2000;
