#pragma once

#include <array>
#include <vector>

#include "common/reg_array.h"

// The stored list of parity modes that the COM device search tries (section
// "ComPortParityModeList" of the settings store) and its copy in ParityModeEnabled.
// The COM root frame calls these; the rules bind the stored data.

// When the section does not exist, creates it holding [0]. Then sets every
// ParityModeEnabled entry to 0 and to 1 for each stored mode; stored values outside
// 0 to 3 are skipped. Returns the stored modes that are valid, in list order.
std::vector<int> LoadParityModeList(TRegArray &list);
// Rewrites the list from the check marks: when none is checked, mode 0 is checked
// (the array is updated to show it); then Clear and Add of each checked mode in
// ascending order, ParityModeEnabled following.
void SaveParityModeList(TRegArray &list, std::array<bool, 4> &checked);
// The "default" button: the list becomes [0] and only mode 0 is enabled.
void ResetParityModeList(TRegArray &list);
