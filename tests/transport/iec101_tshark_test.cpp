/*
 * Drives the protocol against a simulated station on a simulated COM port through a link reset,
 * class 1 and class 2 polls, an interrogation, a read and a single command, then takes every frame
 * the station received. The frames are written as a text2pcap hex dump, wrapped into a pcap and
 * decoded verbosely by tshark. The test then counts markers in the decoded text: one IEC
 * 60870-5-101 header per frame, no malformed or expert error or warning entries, and FCB and FCV
 * set on all frames but one. When either tool is absent the test is skipped, or failed when CI is
 * "true".
 */
#include "support/simulated_com_port.h"
#include "transport/com_connection.h"
#include "transport/iec101_protocol.h"
#include "transport/iec101_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using Bytes = std::vector<std::uint8_t>;

// The frames the program writes, as an independent decoder sees them:
// tshark's IEC 60870-5-101 dissector, fed through text2pcap.

namespace {

const char *const kTshark = "/usr/bin/tshark";
const char *const kText2pcap = "/usr/bin/text2pcap";

// Both tools are looked for only at these fixed paths; why is set only when one is missing.
bool PeerMissing(std::string &why)
{
    if (std::filesystem::exists(kTshark) && std::filesystem::exists(kText2pcap))
        return false;
    why = "tshark or text2pcap is not installed (package tshark)";
    return true;
}

// Only the exact value "true" counts; an unset or other value lets a missing tool skip instead of
// fail.
bool InCi()
{
    const char *ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}

// One packet per frame in text2pcap's hex-dump form.
void WriteHexDump(const std::string &path, const std::vector<Bytes> &frames)
{
    std::ofstream out(path);
    for (const Bytes &frame : frames) {
        for (std::size_t i = 0; i < frame.size(); ++i) {
            // Every 16 bytes start a new line headed by a four-digit hex offset, so a 20-byte
            // frame becomes a "0000" line of 16 bytes and a "0010" line of 4.
            if (i % 16 == 0) {
                if (i != 0)
                    out << '\n';
                char offset[24];
                std::snprintf(offset, sizeof offset, "%04zx", i);
                out << offset;
            }
            char byte[4];
            std::snprintf(byte, sizeof byte, " %02x", frame[i]);
            out << byte;
        }
        // The blank line after each frame ends its packet, so each frame is its own packet.
        out << "\n\n";
    }
}

std::string ReadFile(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::size_t Occurrences(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    // Searching again from one past the last hit also counts overlapping occurrences.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(Iec101Tshark, FramesTheProgramWritesDecodeCleanly)
{
    std::string why;
    if (PeerMissing(why)) {
        if (InCi())
            FAIL() << why;
        GTEST_SKIP() << why;
    }
    TempSettings settings;
    SimulatedComPort com1{1, {}};
    auto &secondary = com1.Line().AddIec101Device({.Address = 5, .Baud = 19200});
    secondary.PushClass1(Asdu(1, 3, 0x0001, {0x01}));
    secondary.SetInterrogationData(20, {Asdu(11, 20, 0x4001, {0x34, 0x12, 0x00})});
    secondary.SetReadAnswer(0x4001, Asdu(11, 5, 0x4001, {0x34, 0x12, 0x00}));
    // Only a single command (type 45) is answered: it comes back with cause 7, the activation
    // confirmation, as class 2 data for the following poll.
    secondary.SetAsduHandler([](const Bytes &asdu, devsim::Iec101Secondary &s) {
        if (asdu[0] == 45) {
            Bytes reply = asdu;
            reply[2] = 7;
            s.PushClass2(reply);
        }
    });

    zvkTCOMConnection connection;
    connection.SetPortNumber(1);
    zvkTProtocol101 protocol;
    TestAsduRules rules;
    std::int32_t fcb = 0;
    AttachIec101Link(protocol, connection, rules, fcb, 19200);

    ASSERT_TRUE(protocol.RunResetRemoteLink());
    ASSERT_TRUE(protocol.RunRequestClass1Data());
    EXPECT_FALSE(protocol.RunRequestClass2Data()); // no data: answered "no data"
    protocol.ClearRequestInfo();
    protocol.SetRequestInfo({20});
    ASSERT_TRUE(protocol.SetRequestType(100));
    ASSERT_TRUE(protocol.ActivateAndWaitTermination());
    ASSERT_TRUE(protocol.SetRequestType(102));
    ASSERT_TRUE(protocol.SetRequestObjectAddress(0x4001));
    ASSERT_TRUE(protocol.ReadRequest());
    protocol.ClearRequestInfo();
    protocol.SetRequestInfo({0x81});
    ASSERT_TRUE(protocol.SetRequestType(45));
    ASSERT_TRUE(protocol.SetRequestObjectAddress(0x6001));
    ASSERT_TRUE(protocol.ExchangeAsdu(6, 7, -1));

    const auto frames = secondary.ReceivedFrames();
    // The ten exchanges above send at least this many frames; fewer means the decode below would
    // check too little.
    ASSERT_GE(frames.size(), 10u);
    const std::string dir = settings.Directory();
    WriteHexDump(dir + "/frames.txt", frames);
    const std::string pcap = dir + "/frames.pcap";
    // Serial frames travel here in TCP segments of an invented connection,
    // which the dissector is told to decode as IEC 60870-5-101.
    const std::string wrap = std::string(kText2pcap) + " -q -T 40000,2405 '" + dir + "/frames.txt' '" + pcap + "'";
    ASSERT_EQ(std::system(wrap.c_str()), 0);
    // The two-octet common address setting matches the two common address bytes that Asdu writes.
    const std::string decode = std::string(kTshark) +
                               " -r '" + pcap +
                               "' -d tcp.port==2405,iec60870_101 -o 'iec60870_101.asdu_addr_len:2 octet' -V > '" +
                               dir + "/decoded.txt' 2>/dev/null";
    ASSERT_EQ(std::system(decode.c_str()), 0);
    const std::string decoded = ReadFile(dir + "/decoded.txt");

    // The header count equals the frame count only when each packet was read as one whole frame.
    EXPECT_EQ(Occurrences(decoded, "\nIEC 60870-5-101\n"), frames.size()) << decoded;
    EXPECT_EQ(Occurrences(decoded, "Malformed"), 0u) << decoded;
    EXPECT_EQ(Occurrences(decoded, "Expert Info (Error"), 0u) << decoded;
    EXPECT_EQ(Occurrences(decoded, "Expert Info (Warning"), 0u) << decoded;
    // Every request but the reset carries FCB 1 and FCV 1.
    EXPECT_EQ(Occurrences(decoded, "FCB: 1"), frames.size() - 1) << decoded;
    EXPECT_EQ(Occurrences(decoded, "FCV: 1"), frames.size() - 1) << decoded;
    // The ASDUs of the interrogation, the read and the command.
    EXPECT_NE(decoded.find("C_IC_NA_1"), std::string::npos);
    EXPECT_NE(decoded.find("C_RD_NA_1"), std::string::npos);
    EXPECT_NE(decoded.find("C_SC_NA_1"), std::string::npos);
    // 24577 is 0x6001, the object address of the command.
    EXPECT_NE(decoded.find("IOA: 24577"), std::string::npos) << decoded;
}
