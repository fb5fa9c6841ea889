// Commands to a station whose application is slow to carry out one of
// them: its link answers the polls "no data" at once, and the command's
// confirmation comes a second later, after the next command was confirmed.
// The command whose confirmation was late failed; the confirmation then
// comes while a later command's of the same type and object is awaited. A
// station that gives back in its confirmation the information it confirms
// tells whose it is, and no command may be reported confirmed with another
// command's information. A station that gives back zeros tells nothing and
// is served as before. On the host's own connection and through the
// sharing server, at two speeds.

#include "support/event_waits.h"
#include "support/loopback_port_server.h"
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/iec101_protocol.h"
#include "transport/iec101_test_support.h"
#include "transport/netport_server.h"
#include "transport/pipe_connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

constexpr int kPort = 3;
constexpr std::uint8_t kStation = 5;
constexpr std::uint8_t kActivation = 6;
constexpr std::uint8_t kActivationConfirm = 7;
constexpr std::uint8_t kClockSync = 103;
constexpr std::chrono::milliseconds kLate = 1000ms;

// The value bytes of the n-th command of the type, each command's its own
// (a single or double command's state alternates).
Bytes Information(std::uint8_t type, int n)
{
    const auto b = [](int v) { return static_cast<std::uint8_t>(v & 0xFF); };
    switch (type) {
    case 45: return {b(n % 2)};
    case 46: return {b(1 + n % 2)};
    case 48:
    case 49: return {b(0x10 + n * 3), b(0x20 + n)};
    case 50: return {b(n), b(0x30 + n), 0x20, 0x41};
    case kClockSync: {
        // CP56Time2a: milliseconds, minute, hour, day, month, year.
        const int ms = 1000 * n + 666;
        return {b(ms), b(ms >> 8), b(n), 13, 17, 12, 26};
    }
    default: return {};
    }
}

// A station on COM3 that confirms every activation, and the program's link
// to it through a sharing server or the host's own connection.
struct CommandLine
{
    CommandLine(bool shared, std::uint32_t baud, bool givesBack)
    {
        com.Line().SetPacing(true);
        station = &com.Line().AddIec101Device({.Address = kStation, .Baud = baud});
        station->SetAsduHandler([givesBack](const Bytes &asdu, devsim::Iec101Secondary &s) {
            if (asdu.size() < 8 || asdu[2] != kActivation)
                return;
            Bytes confirmation = asdu;
            confirmation[2] = kActivationConfirm;
            // One that gives back nothing sends zeros for the value and
            // keeps the set-point's qualifier, its last byte.
            const std::size_t end = asdu[0] == kClockSync ? asdu.size() : asdu.size() - 1;
            for (std::size_t i = 7; !givesBack && i < end; ++i)
                confirmation[i] = 0;
            s.PushClass2(confirmation);
        });
        if (!shared) {
            auto local = std::make_unique<zvkTCOMConnection>();
            local->SetPortNumber(kPort);
            connection = std::move(local);
        } else {
            PipeServerOptions options = LoopbackPortServer::Options(key, 0);
            options.IsPortEnabled = [](int n) { return n == kPort; };
            server = std::make_unique<zvkTPipeServer>(std::move(options));
            EXPECT_TRUE(server->Start());
            EXPECT_TRUE(SleepUntil([&] { return server->IsPipeCreated(); }, 10s));
            auto pipe = std::make_unique<zvkTPipeConnection>();
            pipe->SetServerName("127.0.0.1:" + std::to_string(server->BoundPort()));
            pipe->SetKey(key);
            pipe->SetPortNumber(kPort);
            connection = std::move(pipe);
        }
        AttachIec101Link(protocol, *connection, rules, fcb, static_cast<std::int32_t>(baud));
    }
    ~CommandLine()
    {
        protocol.SetConnection(nullptr);
        connection.reset();
        if (server)
            server->Stop();
    }
    CommandLine(const CommandLine &) = delete;
    CommandLine &operator=(const CommandLine &) = delete;

    // The command of the type with the information, activated and
    // confirmed; the value bytes its confirmation carries, none when it
    // failed.
    std::optional<Bytes> Command(std::uint8_t type, const Bytes &information)
    {
        return ExchangeActivation(protocol, type, type == kClockSync ? 0 : 0x6001, information);
    }

    SimulatedComPort com{kPort, {}};
    devsim::Iec101Secondary *station = nullptr;
    platform::PresharedKey key = platform::GeneratePresharedKey();
    std::unique_ptr<zvkTPipeServer> server;
    std::unique_ptr<zvkTConnection> connection;
    zvkTProtocol101 protocol;
    TestAsduRules rules;
    std::int32_t fcb = 0;
};

struct Row
{
    std::string Name;
    std::uint8_t Type;
    bool Shared;
    std::uint32_t Baud;
};

std::vector<Row> Rows()
{
    std::vector<Row> rows;
    const struct
    {
        const char *Name;
        std::uint8_t Type;
        bool BothSpeeds;
    } commands[] = {
        {"clock set", kClockSync, true},    {"set-point, scaled", 49, true}, {"set-point, normalised", 48, false},
        {"set-point, float", 50, false},    {"single command", 45, false},   {"double command", 46, false},
    };
    for (const auto &c : commands)
        for (const bool shared : {false, true})
            for (const std::uint32_t baud : {9600u, 115200u}) {
                if (baud != 9600 && !c.BothSpeeds)
                    continue;
                rows.push_back({std::string(c.Name) + (shared ? ", the connected program" : ", the host") + ", " +
                                    std::to_string(baud) + " bit/s",
                                c.Type, shared, baud});
            }
    return rows;
}

// What the commands after the slow one showed: how many were confirmed,
// and how many with information other than their own.
struct Outcome
{
    int Confirmed = 0;
    int Wrong = 0;
};

// The station works; one command's confirmation comes kLate late; the next
// goes out at once, and three more once the late confirmation is due.
Outcome Play(const Row &row, bool givesBack)
{
    CommandLine l(row.Shared, row.Baud, givesBack);
    Outcome outcome;
    const auto judge = [&](int n) {
        const Bytes sent = Information(row.Type, n);
        const std::optional<Bytes> shown = l.Command(row.Type, sent);
        if (!shown) {
            ADD_FAILURE() << "command " << n << " failed";
            return;
        }
        ++outcome.Confirmed;
        if (givesBack && *shown != sent) {
            ++outcome.Wrong;
            ADD_FAILURE() << "command " << n << " confirmed with another's information";
        }
    };
    judge(0);
    l.station->SetSlowConfirmations(kLate, 1);
    const auto slowSent = std::chrono::steady_clock::now();
    EXPECT_EQ(l.Command(row.Type, Information(row.Type, 1)), std::nullopt) << "the command confirmed late";
    judge(2);
    std::this_thread::sleep_until(slowSent + kLate + 200ms);
    for (int n = 3; n < 6; ++n)
        judge(n);
    return outcome;
}

class Iec101OwnConfirmationTest : public TempSettingsTest
{
};

} // namespace

TEST_F(Iec101OwnConfirmationTest, ALateConfirmationOfAnEarlierCommandIsNotAnothersConfirmation)
{
    int wrong = 0;
    for (const Row &row : Rows()) {
        SCOPED_TRACE(row.Name);
        const Outcome outcome = Play(row, true);
        EXPECT_EQ(outcome.Confirmed, 5);
        wrong += outcome.Wrong;
    }
    EXPECT_EQ(wrong, 0) << "commands confirmed with another's information";
}

TEST_F(Iec101OwnConfirmationTest, AStationThatGivesBackZerosIsServed)
{
    for (const Row &row : Rows()) {
        // A command's one byte is its qualifier, which every station gives
        // back.
        if (row.Type == 45 || row.Type == 46)
            continue;
        SCOPED_TRACE(row.Name);
        EXPECT_EQ(Play(row, false).Confirmed, 5);
    }
}
