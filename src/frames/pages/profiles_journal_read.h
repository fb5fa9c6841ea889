#pragma once

// Reads the whole profile journal of a device, and then the device's present
// profile configuration with which the layer decodes the records, on a
// worker while the user-interface thread shows the cancel form. The worker
// holds the layer's port lock for the whole read; "Стоп" aborts the exchange
// in progress.

#include <string>

class zvkTDevice;

enum class ProfileJournalRead
{
    Read,
    // The port lock could not be taken.
    PortBusy,
    // The journal or the configuration could not be read.
    Failed,
    // "Стоп" was pressed.
    Stopped,
};

// User-interface thread only; the device must have an application layer.
// On Failed, failure (when given) says which part was not read and, when
// the exchange recorded one, the device link's error.
ProfileJournalRead ReadProfileJournal(zvkTDevice &device, std::string *failure = nullptr);
