#include "transport/port_openings.h"

#include "transport/netport_frame.h"

#include <mutex>
#include <random>
#include <unordered_map>

namespace {

struct PortRecord
{
    std::uint32_t Last = 0;
    bool Shared = false;
};

} // namespace

PortOpening NumberPortOpening(const std::string &device, PortOpener opener)
{
    static std::mutex mutex;
    // Each port's record, for as long as the program runs.
    static std::unordered_map<std::string, PortRecord> ports;
    std::lock_guard lock(mutex);
    auto [it, added] = ports.try_emplace(device);
    PortRecord &port = it->second;
    if (added)
        port.Last = std::random_device{}();
    port.Last = netport::NextNumberedHandle(port.Last);
    const PortOpening opening{port.Last, port.Shared};
    port.Shared = port.Shared || opener == PortOpener::Session;
    return opening;
}
