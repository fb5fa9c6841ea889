#pragma once

// The configuration pages that join the common RV7702 frame, and the
// program-wide windows that the device frames open (the TU window and the
// register relocation table), created once at start.

class TCommon7702DeviceFrame;
struct ApplicationParts;

// Adds the configuration pages built so far to a new common frame.
void AddConfigurationPages(TCommon7702DeviceFrame &frame);

// The TU window and the relocation-table window join the program's forms.
void AddConfigurationForms(ApplicationParts &parts);
