#pragma once

// The failure message of a device command with the reason the device's
// link recorded during it: an exception reply of the device (a wrong
// password, say), a silence, a damaged reply. A command's own message says
// only that it failed; the reason tells the user what to put right.

#include <cstdint>
#include <string>
#include <vector>

class zvkTApplicationLayer;

class LinkFailureWatch
{
public:
    // Begins watching the layer's link; the layer must outlive the watch.
    explicit LinkFailureWatch(const zvkTApplicationLayer &layer);

    // text, followed by ": " and the error the link recorded since the
    // watch began; text alone when it recorded none, so an error of an
    // earlier exchange is never given as this one's reason. Of several, the
    // last one; where exchanges of the same command went through after it
    // (the link then last counted a packet), the first of this command's.
    std::string Told(const std::string &text) const;

private:
    struct Count
    {
        std::int32_t Kind;
        std::uint32_t Code;
        std::int64_t Times;
    };
    // The errors the link has counted, packet counts left out.
    static std::vector<Count> ErrorCounts(const zvkTApplicationLayer &layer);

    const zvkTApplicationLayer &layer_;
    std::vector<Count> before_;
};
