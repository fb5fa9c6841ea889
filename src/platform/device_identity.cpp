#include "platform/device_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace platform {

namespace {

DeviceIdentity IdentityOf(const struct stat &st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace

DeviceNode::~DeviceNode()
{
    if (fd_ >= 0)
        ::close(fd_);
}

DeviceNode::DeviceNode(DeviceNode &&other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

DeviceNode &DeviceNode::operator=(DeviceNode &&other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

DeviceNode DeviceNode::OfDescriptor(int descriptor)
{
    DeviceNode node;
    if (descriptor < 0)
        return node;
    // The descriptor's entry under /proc leads to the open file itself, not
    // to whatever its path names now; a path-only open calls nothing of the
    // device's driver.
    const std::string entry = "/proc/self/fd/" + std::to_string(descriptor);
    node.fd_ = ::open(entry.c_str(), O_PATH | O_CLOEXEC);
    return node;
}

bool DeviceNode::StillLinked() const
{
    struct stat st {};
    return fd_ >= 0 && ::fstat(fd_, &st) == 0 && st.st_nlink > 0;
}

std::optional<DeviceIdentity> IdentityOfDescriptor(int descriptor)
{
    struct stat st {};
    if (descriptor < 0 || ::fstat(descriptor, &st) != 0)
        return std::nullopt;
    return IdentityOf(st);
}

std::optional<DeviceIdentity> IdentityOfPath(const std::string &path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return IdentityOf(st);
}

} // namespace platform
