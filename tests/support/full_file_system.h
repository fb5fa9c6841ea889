#pragma once

// A disk that is full, as a user's disk is: a small file system of its own
// whose every block is taken, so that a write fails with ENOSPC the way it
// does on the real thing (where a size limit on the process would give
// EFBIG instead). It is a tmpfs mounted in a mount namespace of the calling
// thread alone, which nobody else sees and which goes with the thread if
// the test dies; mounting needs root.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

class FullFileSystem
{
public:
    // Mounts a file system of bytes at folder (which exists), owned by the
    // given user, for the calling thread until the end. Mounted() tells
    // whether it could be; Failure() why not.
    FullFileSystem(std::string folder, std::size_t bytes, uid_t owner, gid_t group) : folder_(std::move(folder))
    {
        originalNamespace_ = ::open("/proc/thread-self/ns/mnt", O_RDONLY | O_CLOEXEC);
        originalFolder_ = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (originalNamespace_ < 0 || originalFolder_ < 0) {
            failure_ = std::string("the mount namespace cannot be kept: ") + std::strerror(errno);
            return;
        }
        if (::unshare(CLONE_NEWNS) != 0) {
            failure_ = std::string("no mount namespace of its own: ") + std::strerror(errno);
            return;
        }
        unshared_ = true;
        // Nothing mounted here may reach the namespace the rest of the
        // system uses.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failure_ = std::string("mounts cannot be made private: ") + std::strerror(errno);
            return;
        }
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755,uid=" + std::to_string(owner) +
                                    ",gid=" + std::to_string(group);
        if (::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, options.c_str()) != 0) {
            failure_ = std::string("no tmpfs can be mounted: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~FullFileSystem()
    {
        if (mounted_) {
            EXPECT_EQ(::umount2(folder_.c_str(), MNT_DETACH), 0) << std::strerror(errno);
        }
        if (unshared_) {
            EXPECT_EQ(::setns(originalNamespace_, CLONE_NEWNS), 0) << std::strerror(errno);
            // Entering a namespace moves the thread to its root.
            EXPECT_EQ(::fchdir(originalFolder_), 0);
        }
        if (originalNamespace_ >= 0)
            ::close(originalNamespace_);
        if (originalFolder_ >= 0)
            ::close(originalFolder_);
    }
    FullFileSystem(const FullFileSystem &) = delete;
    FullFileSystem &operator=(const FullFileSystem &) = delete;

    bool Mounted() const { return mounted_; }
    const std::string &Failure() const { return failure_; }

    // Takes every block that is left with the file at path; true when the
    // file system then refuses a write for want of space.
    bool Fill(const std::string &path)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const std::vector<char> block(4096, 'x');
        int error = 0;
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : ENOSPC;
                break;
            }
        }
        ::close(fd);
        return error == ENOSPC;
    }

private:
    std::string folder_;
    int originalNamespace_ = -1;
    int originalFolder_ = -1;
    bool unshared_ = false;
    bool mounted_ = false;
    std::string failure_;
};
