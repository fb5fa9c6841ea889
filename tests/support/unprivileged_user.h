#pragma once

// The tests run as root, whom no file mode stops; what a file's mode keeps
// from a user is seen only when the process acts as one. These switch the
// process's effective ids to an unprivileged user for a while and give that
// user a folder to work in. Run as any other user they change nothing: that
// user's rights are checked already.

#include <gtest/gtest.h>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// The ids of the user "nobody", who owns no file of the test.
inline constexpr uid_t kUnprivilegedUid = 65534;
inline constexpr gid_t kUnprivilegedGid = 65534;

// While it lives, every thread of the process acts as the unprivileged user:
// the effective ids change and the supplementary groups are dropped, while
// the saved user id stays root's so that the destructor can switch back.
class AsUnprivilegedUser
{
public:
    AsUnprivilegedUser()
    {
        if (::geteuid() == 0)
            Switch();
    }
    ~AsUnprivilegedUser()
    {
        if (!switched_)
            return;
        EXPECT_EQ(::setresuid(static_cast<uid_t>(-1), 0, static_cast<uid_t>(-1)), 0);
        EXPECT_EQ(::setresgid(static_cast<gid_t>(-1), savedGid_, static_cast<gid_t>(-1)), 0);
        EXPECT_EQ(::setgroups(savedGroups_.size(), savedGroups_.data()), 0);
    }
    AsUnprivilegedUser(const AsUnprivilegedUser &) = delete;
    AsUnprivilegedUser &operator=(const AsUnprivilegedUser &) = delete;

private:
    void Switch()
    {
        savedGid_ = ::getegid();
        const int count = ::getgroups(0, nullptr);
        ASSERT_GE(count, 0);
        savedGroups_.resize(static_cast<std::size_t>(count));
        ASSERT_EQ(::getgroups(count, savedGroups_.data()), count);
        switched_ = true; // whatever of it is done below is undone
        // Groups and group id first: once the user id is not root's, neither
        // may be changed any more.
        ASSERT_EQ(::setgroups(0, nullptr), 0);
        ASSERT_EQ(::setresgid(static_cast<gid_t>(-1), kUnprivilegedGid, static_cast<gid_t>(-1)), 0);
        ASSERT_EQ(::setresuid(static_cast<uid_t>(-1), kUnprivilegedUid, static_cast<uid_t>(-1)), 0);
    }

    bool switched_ = false;
    gid_t savedGid_ = 0;
    std::vector<gid_t> savedGroups_;
};

// While it lives, the unprivileged user may create files in folder and in
// every folder under it down to inner (which lies in folder or is folder):
// they become that user's, and every folder above folder that others may
// not pass through lets them pass until the end (its mode is restored).
class UnprivilegedFolder
{
public:
    explicit UnprivilegedFolder(const std::string &folder) : UnprivilegedFolder(folder, folder) {}
    UnprivilegedFolder(const std::string &folder, const std::string &inner)
    {
        if (::geteuid() != 0)
            return;
        namespace fs = std::filesystem;
        const fs::path top = fs::absolute(folder).lexically_normal();
        for (fs::path p = fs::absolute(inner).lexically_normal(); !p.empty(); p = p.parent_path()) {
            EXPECT_EQ(::chown(p.c_str(), kUnprivilegedUid, kUnprivilegedGid), 0) << p;
            if (p == top || p == p.parent_path())
                break;
        }
        for (fs::path p = top.parent_path(); !p.empty(); p = p.parent_path()) {
            struct stat info {};
            if (::stat(p.c_str(), &info) == 0 && (info.st_mode & S_IXOTH) == 0 &&
                ::chmod(p.c_str(), (info.st_mode & 07777) | S_IXOTH) == 0)
                opened_.emplace_back(p.string(), info.st_mode & 07777);
            if (p == p.parent_path())
                break;
        }
    }
    ~UnprivilegedFolder()
    {
        for (const auto &[path, mode] : opened_)
            ::chmod(path.c_str(), mode);
    }
    UnprivilegedFolder(const UnprivilegedFolder &) = delete;
    UnprivilegedFolder &operator=(const UnprivilegedFolder &) = delete;

private:
    std::vector<std::pair<std::string, mode_t>> opened_;
};
