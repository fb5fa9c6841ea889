#include "transport/port_openings.h"

#include "transport/netport_frame.h"

#include <map>
#include <mutex>
#include <random>

namespace {

struct PortRecord
{
    std::uint32_t Last = 0;
    bool Shared = false;
};

struct Openings
{
    std::mutex Mutex;
    std::map<platform::DeviceIdentity, PortRecord> Ports;
};

// Made at the first opening and never freed: a sharing server or a
// connection that outlives main's locals (one ended by an exception, one
// closed by a static's destructor) may still number an opening while the
// program ends, after any static of this file would have been destroyed.
Openings &TheOpenings()
{
    static Openings *const openings = new Openings;
    return *openings;
}

std::uint32_t RandomPlace()
{
    return std::random_device{}();
}

} // namespace

PortOpening NumberPortOpening(const std::optional<platform::DeviceIdentity> &device, PortOpener opener)
{
    // A device the system cannot name has no record to follow: the opening
    // is numbered from a random place and counted as following another's,
    // so that whoever uses the port reads its stations off first.
    if (!device)
        return {netport::NextNumberedHandle(RandomPlace()), true};
    Openings &openings = TheOpenings();
    std::lock_guard lock(openings.Mutex);
    auto [it, added] = openings.Ports.try_emplace(*device);
    PortRecord &port = it->second;
    if (added)
        port.Last = RandomPlace();
    port.Last = netport::NextNumberedHandle(port.Last);
    const PortOpening opening{port.Last, port.Shared};
    port.Shared = port.Shared || opener == PortOpener::Session;
    return opening;
}
