#pragma once

// The failure message of a device command with the reason the device's
// link recorded during it: an exception reply of the device (a wrong
// password, say), a negative confirmation, a silence, a damaged reply. A
// command's own message says only that it failed; the reason tells the user
// what to put right.

#include <cstdint>
#include <string>

class zvkTApplicationLayer;

class LinkFailureWatch
{
public:
    // Begins watching the layer's link; the layer must outlive the watch.
    // Without a layer (a command that then sends nothing) the watch tells
    // the command's message alone.
    explicit LinkFailureWatch(const zvkTApplicationLayer *layer);
    explicit LinkFailureWatch(const zvkTApplicationLayer &layer) : LinkFailureWatch(&layer) {}

    // text, followed by ": " and what the link recorded since the watch
    // began; text alone when it recorded nothing, so an error of an earlier
    // exchange is never given as this one's reason. Blanks that end text do
    // not stand before the colon. The reason is the device's answer or the
    // link's failure: the last error the link recorded where the command
    // ended on it; where exchanges of the same command went on after it
    // (the link then last counted a packet or the program named an output),
    // the first of this command's. Where the program names an output the
    // device refused, the first it named goes before the answer. Of more
    // errors than the link keeps in order, the first of those it keeps.
    // Where the link recorded none, its port's own last failure since the
    // watch began is the reason: a port that would not open (the sharing
    // server away, its port held by another, a network too slow for a
    // session), a port another exchange held too long.
    std::string Told(const std::string &text) const;

private:
    const zvkTApplicationLayer *layer_;
    // The link's and its port's errors recorded before the watch began.
    std::uint64_t errorsBefore_;
    std::uint64_t portErrorsBefore_;
};
