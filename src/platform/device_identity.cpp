#include "platform/device_identity.h"

#include <sys/stat.h>

namespace platform {

namespace {

DeviceIdentity IdentityOf(const struct stat &st)
{
    return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

} // namespace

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
