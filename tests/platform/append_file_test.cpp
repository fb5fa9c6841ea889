#include "platform/append_file.h"

#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <vector>

using platform::AppendToFile;

namespace {

std::string ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Closes a descriptor at the end of a scope.
struct Descriptor
{
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

} // namespace

class AppendFileTest : public TempSettingsTest
{
protected:
    std::string Path() const { return settings.Directory() + "/target.log"; }
};

// Something other than a regular file at the path is refused at once: a FIFO
// nobody reads would otherwise hold the writing thread for ever, and one that
// somebody reads would receive the program's log.
TEST_F(AppendFileTest, AnythingButARegularFileIsRefusedWithoutWaiting)
{
    struct Case
    {
        const char *name;
        bool fifo;       // else a directory
        bool withReader; // a FIFO that some process reads
    };
    const std::vector<Case> cases = {
        {"FIFO without a reader", true, false},
        {"FIFO with a reader", true, true},
        {"directory", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path();
        ASSERT_EQ(c.fifo ? ::mkfifo(path.c_str(), 0600) : ::mkdir(path.c_str(), 0700), 0);
        Descriptor reader;
        if (c.withReader)
            reader.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_EQ(c.withReader, reader.fd >= 0);

        auto result = std::async(std::launch::async, [&] { return AppendToFile(path, "line\n"); });
        // A ceiling far above the microseconds it takes; only a hang reaches it.
        if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "the write hangs";
            Descriptor release{::open(path.c_str(), O_RDONLY | O_NONBLOCK)}; // lets a blocked open go on
            result.wait();
        }
        EXPECT_FALSE(result.get());
        if (reader.fd >= 0) {
            char buffer[16];
            EXPECT_LE(::read(reader.fd, buffer, sizeof buffer), 0) << "the reader received the line";
        }
        ASSERT_EQ(c.fifo ? ::unlink(path.c_str()) : ::rmdir(path.c_str()), 0);
    }
}

// When the disk cannot take the whole line (here: the file size limit stops
// the write part way or at once), the part that was written is removed again,
// so the next line does not continue a torn one.
TEST_F(AppendFileTest, AShortWriteLeavesNoTornLine)
{
    const std::string path = Path();
    const std::string first = "first line\n";
    const std::string tooLong = "a line the disk has no room for\n";
    for (const rlim_t room : {rlim_t{0}, rlim_t{5}}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
        ::unlink(path.c_str());
        ASSERT_TRUE(AppendToFile(path, first));
        // The limit belongs to the process: it is set in a child of its own.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::signal(SIGXFSZ, SIG_IGN); // a write with no room at all fails with EFBIG instead
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = first.size() + room;
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                ::_exit(2);
            ::_exit(AppendToFile(path, tooLong) ? 1 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the short write was reported as done; 2: no limit";
        EXPECT_EQ(ReadBytes(path), first);

        ASSERT_TRUE(AppendToFile(path, "next line\n"));
        EXPECT_EQ(ReadBytes(path), first + "next line\n");
    }
}
