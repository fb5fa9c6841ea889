#pragma once

// The failure message of a device command with the reason the device's
// link recorded during it: an exception reply of the device (a wrong
// password, say), a silence, a damaged reply. A command's own message says
// only that it failed; the reason tells the user what to put right.

#include <cstdint>
#include <string>

class zvkTApplicationLayer;

class LinkFailureWatch
{
public:
    // Begins watching the layer's link; the layer must outlive the watch.
    explicit LinkFailureWatch(const zvkTApplicationLayer &layer);

    // text, followed by ": " and the link's last error when an error was
    // recorded since the watch began; text alone otherwise, so an error of
    // an earlier exchange is never given as this one's reason.
    std::string Told(const std::string &text) const;

private:
    const zvkTApplicationLayer &layer_;
    std::int64_t errorsBefore_;
};
