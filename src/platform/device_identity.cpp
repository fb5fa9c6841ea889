#include "platform/device_identity.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <string>
#include <utility>

namespace platform {

namespace {

DeviceIdentity IdentityOf(const struct stat &st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// The program's descriptor limit (the soft one: what opening checks).
std::uint64_t DescriptorLimit()
{
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return std::numeric_limits<int>::max();
    return limit.rlim_cur;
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
    // A new descriptor is the lowest free one: one past the lowest quarter
    // means that quarter is used up.
    if (node.fd_ >= 0 && static_cast<std::uint64_t>(node.fd_) >= DescriptorLimit() / 4) {
        ::close(node.fd_);
        node.fd_ = -1;
    }
    return node;
}

bool DescriptorsRunShort()
{
    // Counted, not told by the lowest free number: a hold given back leaves
    // a gap low down however many are open above it.
    DIR *const listing = ::opendir("/proc/self/fd");
    if (listing == nullptr)
        return errno == EMFILE || errno == ENFILE;
    std::uint64_t count = 0;
    while (const dirent *entry = ::readdir(listing))
        count += entry->d_name[0] != '.' ? 1 : 0;
    ::closedir(listing);
    // The listing's own descriptor is not the program's.
    return count > DescriptorLimit() / 2;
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
