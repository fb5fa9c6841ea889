// The program's way out while other programs knock at its port-sharing
// server: the server's workers use objects of the program that the end of
// main destroys (the hellos it has finished, the TLS library's state), so
// the run stops the server first, whichever way it is left. The test runs
// itself again as the program and knocks meanwhile: the program's part finds
// the server stopped as the run returns, and under the sanitizers a worker
// that outlived main would report the memory it used after it was freed, or
// the TLS objects it still held as leaks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTimer>

#include "common/settings_keys.h"
#include "platform/process_launch.h"
#include "platform/socket.h"
#include "platform/tls_socket.h"
#include "shell/application.h"
#include "shell/port_sharing_server.h"
#include "shell/program_run.h"
#include "support/event_waits.h"
#include "support/temp_settings.h"

#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr const char *kLeaveBy = "KESTRUNE_TEST_LEAVE_THE_RUN_BY";

std::uint16_t FreePort()
{
    platform::TcpListener listener;
    EXPECT_TRUE(listener.Listen("127.0.0.1", 0));
    return listener.Port();
}

// The first record of a client of this program: its hello, as anyone who
// saw it on the network could send it again.
std::vector<std::uint8_t> ClientHello()
{
    platform::TcpListener listener;
    if (!listener.Listen("127.0.0.1", 0))
        return {};
    std::thread client([port = listener.Port()] {
        platform::TcpSocket socket;
        if (!socket.Connect("127.0.0.1", port, 10s))
            return;
        platform::TlsStream stream;
        (void)stream.Handshake(std::move(socket), false, platform::GeneratePresharedKey(), 2s);
    });
    std::vector<std::uint8_t> hello(platform::kTlsRecordHeaderSize);
    platform::TcpSocket socket;
    std::size_t received = 0;
    if (listener.Accept(socket, 10s) && socket.Receive(hello.data(), hello.size(), received, 10s)) {
        std::uint8_t header[platform::kTlsRecordHeaderSize];
        std::copy(hello.begin(), hello.end(), header);
        const std::size_t size = platform::FirstRecordSize(header);
        hello.resize(size);
        if (size <= platform::kTlsRecordHeaderSize ||
            !socket.Receive(hello.data() + platform::kTlsRecordHeaderSize, size - platform::kTlsRecordHeaderSize,
                            received, 10s))
            hello.clear();
    } else {
        hello.clear();
    }
    socket.Close();
    client.join();
    return hello;
}

// Threads that send the hello to the port again and again, each on a new
// connection, and read what the server answers, until stopped.
class Knockers
{
public:
    Knockers(std::uint16_t port, const std::vector<std::uint8_t> &hello)
    {
        for (int i = 0; i < 4; ++i)
            threads_.emplace_back([this, port, &hello] { Knock(port, hello); });
    }
    ~Knockers() { Stop(); }
    void Stop()
    {
        stop_.store(1);
        for (std::thread &t : threads_)
            if (t.joinable())
                t.join();
    }
    // Hellos the server answered.
    int Answered() const { return answered_.load(); }

private:
    void Knock(std::uint16_t port, const std::vector<std::uint8_t> &hello)
    {
        while (stop_.load() == 0) {
            platform::TcpSocket socket;
            std::size_t moved = 0;
            if (!socket.Connect("127.0.0.1", port, 200ms, &stop_) ||
                !socket.Send(hello.data(), hello.size(), moved, 1s)) {
                std::this_thread::sleep_for(2ms);
                continue;
            }
            std::uint8_t answer[1];
            if (socket.Receive(answer, sizeof answer, moved, 1s, &stop_))
                answered_.fetch_add(1);
        }
    }

    std::atomic<std::uint8_t> stop_{0};
    std::atomic<int> answered_{0};
    std::vector<std::thread> threads_;
};

// The program's part of the run: the server started, the hellos coming,
// and the run left the given way.
void LeaveTheRunWhileHellosArrive(const std::string &way)
{
    const int status = RunProgram([way] {
        ApplicationParts parts = DefaultApplicationParts();
        parts.PipeServer = &ProgramPortSharingServer();
        parts.Forms.push_back(
            {"LeaveWhileHellosArrive", [way] {
                 // The box of an exception is answered as a user would.
                 auto *answer = new QTimer(qApp);
                 QObject::connect(answer, &QTimer::timeout, [] {
                     if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
                         box->done(0);
                 });
                 answer->start(20);
                 PortSharingServer &server = ProgramPortSharingServer();
                 if (!server.Start() || !SleepUntil([&] { return server.IsPipeCreated(); }, 30s))
                     throw std::runtime_error("the server did not start");
                 // The knockers connect as soon as the port listens.
                 std::this_thread::sleep_for(300ms);
                 if (way == "catch")
                     throw std::runtime_error("the run left by an exception");
                 // Unlike quit, an exit closes no window first: the loop
                 // ends without the main window's close.
                 QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
             },
             {}});
        return parts;
    });
    EXPECT_EQ(status, 0);
    // What follows is the end of main: the statics go.
    EXPECT_FALSE(ProgramPortSharingServer().IsRunning()) << "the run ended with the server still serving";
}

} // namespace

// Not a fixture with settings of its own: the program's part reads the
// settings this test writes.
TEST(ProgramExit, EveryWayOutOfTheRunStopsTheSharingServerWhileHellosArrive)
{
    if (const char *way = std::getenv(kLeaveBy)) {
        // The test's own report goes where the sanitizers' does, to the
        // error output the outer test shows.
        std::fflush(stdout);
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
        LeaveTheRunWhileHellosArrive(way);
        return;
    }
    TempSettings settings;
    const std::uint16_t port = FreePort();
    Settings::NetPortBindAddress.Write("127.0.0.1");
    Settings::NetPortServerPort.Write(port);
    const std::vector<std::uint8_t> hello = ClientHello();
    ASSERT_FALSE(hello.empty()) << "no hello was captured";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    // The event loop left without the main window's close, and an exception
    // caught by the run; each a few times, as the end meets a hello by chance.
    for (const char *way : {"return", "catch"}) {
        for (int run = 0; run < 3; ++run) {
            SCOPED_TRACE(std::string(way) + ", run " + std::to_string(run));
            Knockers knockers(port, hello);
            const platform::ProcessResult program = platform::RunProcess(
                {"env", std::string(kLeaveBy) + "=" + way, self,
                 "--gtest_filter=ProgramExit.EveryWayOutOfTheRunStopsTheSharingServerWhileHellosArrive"});
            knockers.Stop();
            ASSERT_TRUE(program.Started) << program.ErrorOutput;
            EXPECT_EQ(program.ExitStatus, 0) << program.ErrorOutput;
            EXPECT_GT(knockers.Answered(), 0) << "no hello reached the server";
        }
    }
}
