#include "platform/host_name.h"

#include <unistd.h>

#include <climits>

namespace platform {

std::string HostName()
{
    char buffer[HOST_NAME_MAX + 1] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    std::string name = buffer;
    // Peers know a computer by its short name; a fully qualified host name would
    // not fit the 15 characters and would differ from what they enumerate.
    if (const auto dot = name.find('.'); dot != std::string::npos)
        name.resize(dot);
    if (name.size() > MaxHostNameLength)
        name.resize(MaxHostNameLength);
    return name;
}

} // namespace platform
