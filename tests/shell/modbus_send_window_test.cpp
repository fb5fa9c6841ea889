#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTest>
#include <QToolButton>
#include <QTextBlock>
#include <QTextEdit>

#include "common/settings_store.h"
#include "devsim/com_registration.h"
#include "devsim/crc.h"
#include "platform/pseudo_terminal.h"
#include "platform/paths.h"
#include "shell/modbus_send_window.h"
#include "support/child_process.h"
#include "support/echoed_requests.h"
#include "support/scripted_ui_services.h"
#include "support/simulated_com_port.h"
#include "support/window_snapshot.h"
#include "transport/com_manager.h"
#include "support/failing_saves.h"
#include "support/line_peer.h"
#include "support/odd_files.h"
#include "transport/global_connections.h"

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

namespace {

// Points $XDG_DATA_HOME at the test's own folder for its lifetime.
class ScopedDataHome
{
public:
    explicit ScopedDataHome(const std::string &path)
    {
        if (const char *old = std::getenv("XDG_DATA_HOME"))
            saved_ = old;
        setenv("XDG_DATA_HOME", path.c_str(), 1);
    }
    ~ScopedDataHome()
    {
        if (saved_)
            setenv("XDG_DATA_HOME", saved_->c_str(), 1);
        else
            unsetenv("XDG_DATA_HOME");
    }

private:
    std::optional<std::string> saved_;
};

// The text of the log's lines, and the colour of each line's bytes.
struct LogLine
{
    QString Text;
    QColor Colour;
};

std::vector<LogLine> LogLines(const TModbusSend &window)
{
    // The log's line breaks are line separators inside one paragraph.
    std::vector<LogLine> lines(1);
    for (QTextBlock block = window.ViewRichEdit->document()->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QStringList parts = it.fragment().text().split(QChar::LineSeparator);
            for (qsizetype i = 0; i < parts.size(); ++i) {
                if (i > 0)
                    lines.emplace_back();
                if (!parts[i].trimmed().isEmpty() && !lines.back().Colour.isValid())
                    lines.back().Colour = it.fragment().charFormat().foreground().color();
                lines.back().Text += parts[i];
            }
        }
    }
    for (LogLine &line : lines)
        line.Text = line.Text.trimmed();
    return lines;
}

// The bytes of the log's received lines that are marked as the reply taken.
QString UnderlinedText(const TModbusSend &window)
{
    QString text;
    for (QTextBlock block = window.ViewRichEdit->document()->begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().fontUnderline())
                text += it.fragment().text();
    return text.trimmed();
}

Bytes WithCrc(Bytes frame)
{
    devsim::AppendCrc(frame);
    return frame;
}

// A line of the test's own: once it has read a request, it writes each
// burst after the pause given with it.
class BurstsOnTheLine
{
public:
    struct Burst
    {
        std::chrono::milliseconds Pause;
        Bytes Data;
    };
    // requestBytes: how many bytes of the request it waits for.
    BurstsOnTheLine(int master, std::vector<Burst> bursts, std::size_t requestBytes = 8)
        : thread_([master, bursts = std::move(bursts), requestBytes] { Serve(master, bursts, requestBytes); })
    {
    }
    ~BurstsOnTheLine() { thread_.join(); }

private:
    static void Serve(int master, const std::vector<Burst> &bursts, std::size_t requestBytes)
    {
        if (!ReadRequestBytes(master, requestBytes, std::chrono::steady_clock::now() + 20s))
            return;
        for (const Burst &burst : bursts) {
            std::this_thread::sleep_for(burst.Pause);
            if (::write(master, burst.Data.data(), burst.Data.size()) != ssize_t(burst.Data.size()))
                return;
        }
    }

    std::thread thread_;
};

class ModbusSendWindowTest : public TempSettingsTest
{
protected:
    ModbusSendWindowTest()
    {
        com2.Device().SetRegisters(0, {0x0102, 0x0304});
        ComManager.RefreshPorts();
    }
    ~ModbusSendWindowTest() override { ComManager.Clear(); }

    static void TypeAndSend(TModbusSend &window, const QString &text)
    {
        window.SendRichEdit->clear();
        QTest::keyClicks(window.SendRichEdit, text);
        QTest::keyClick(window.SendRichEdit, Qt::Key_Return);
    }

    // The frames the line received; a frame without a reply may still be on
    // its way when the send returns.
    std::vector<Bytes> Received(std::size_t atLeast = 0)
    {
        for (int i = 0; i < 500 && com2.Line().ReceivedFrames().size() < atLeast; ++i)
            std::this_thread::sleep_for(10ms);
        std::vector<Bytes> frames;
        for (const auto &f : com2.Line().ReceivedFrames())
            frames.push_back(f.Frame);
        return frames;
    }

    ScriptedUiServices ui;
    ScopedUiServices installUi{ui};
    ScopedDataHome dataHome{settings.Directory() + "/data"};
    SimulatedComPort com2{2, {{.Address = 1, .Baud = 9600}}};
};

} // namespace

TEST(ModbusSendParse, HexTextToBytes)
{
    struct Case
    {
        const char *text;
        Bytes bytes;
    } cases[] = {
        {"01 03 0 A", {0x01, 0x03, 0x00, 0x0A}},
        {"0103000A", {0x01, 0x03, 0x00, 0x0A}},
        {"1 2", {0x01, 0x02}},
        {"0103 0000 000a", {0x01, 0x03, 0x00, 0x00, 0x00, 0x0A}},
        {"01 03 00 00 00 1", {0x01, 0x03, 0x00, 0x00, 0x00, 0x01}},
        {"abc", {0xAB, 0x0C}},
        {"   ", {}},
        {"", {}},
        {"fF", {0xFF}},
        // Other characters end a pending digit, like a blank.
        {"1g2,34", {0x01, 0x02, 0x34}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TModbusSend::ParseHexBytes(c.text), c.bytes) << c.text;
    EXPECT_TRUE(TModbusSend::IsAcceptedInput("01 aF 9"));
    EXPECT_FALSE(TModbusSend::IsAcceptedInput("01,03"));
    EXPECT_FALSE(TModbusSend::IsAcceptedInput("0g"));
    EXPECT_FALSE(TModbusSend::IsAcceptedInput(QStringLiteral("01 Ф")));
}

TEST_F(ModbusSendWindowTest, SendsTheTypedFrameWithItsCrcAndLogsTheReplyInColour)
{
    TModbusSend window;
    EXPECT_EQ(window.windowTitle(), "Посылка в COM руками");
    ASSERT_EQ(window.COMPortComboBox->count(), 1);
    EXPECT_EQ(window.COMSpeedComboBox->count(), 8);
    EXPECT_EQ(window.COMSpeedComboBox->currentText(), "9600") << "a fresh settings store";

    TypeAndSend(window, "01 03 00 00 00 02");
    ASSERT_EQ(Received(), (std::vector<Bytes>{{0x01, 0x03, 0x00, 0x00, 0x00, 0x02, 0xC4, 0x0B}}));
    const auto lines = LogLines(window);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0].Text, "") << "an empty line at the top";
    EXPECT_EQ(lines[1].Text, "01 03 00 00 00 02 C4 0B");
    EXPECT_EQ(lines[1].Colour, TModbusSend::SentColour());
    EXPECT_TRUE(lines[2].Text.startsWith("01 03 04 01 02 03 04 ")) << lines[2].Text.toStdString();
    EXPECT_EQ(lines[2].Colour, TModbusSend::ReceivedColour());
    EXPECT_TRUE(window.SendRichEdit->toPlainText() == "01 03 00 00 00 02") << "Enter adds no line break";

    // The example of the manual: the CRC C5 CD goes on the line, low byte first.
    com2.Line().ClearReceived();
    TypeAndSend(window, "01 03 00 00 00 0A");
    ASSERT_EQ(Received(), (std::vector<Bytes>{{0x01, 0x03, 0x00, 0x00, 0x00, 0x0A, 0xC5, 0xCD}}));
    window.resize(640, 360);
    SaveWindowPng(window, "manual_modbus_send_window");

    // The clear button shows its picture, and clears the log.
    EXPECT_FALSE(window.ClearToolButton->icon().isNull());
    window.ClearToolButton->click();
    EXPECT_TRUE(window.Log().empty());
}

// A mask write and a write of file records answer with a copy of their
// request: on a line that does not echo, that copy is the reply, and the
// device did the write.
TEST_F(ModbusSendWindowTest, AWriteWhoseReplyCopiesItsRequestIsDoneOnAPlainLine)
{
    com2.Device().SetRegister(0x40, 0x1234);
    com2.Device().SetFileRecords(3, {0x0000, 0x0000, 0x0000});
    const struct
    {
        const char *name;
        QString typed;
    } cases[] = {
        {"a mask write (22)", "01 16 00 40 0F 0F 50 A0"},
        {"a write of file records (21)", "01 15 0B 06 00 03 00 01 00 02 BE EF CA FE"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TModbusSend window;
        TypeAndSend(window, c.typed);
        const auto lines = LogLines(window);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_TRUE(lines[2].Text.startsWith(c.typed)) << lines[2].Text.toStdString();
        EXPECT_TRUE(UnderlinedText(window).startsWith(c.typed)) << UnderlinedText(window).toStdString();
        EXPECT_TRUE(window.Failures().empty()) << window.Failures()[0];
    }
    EXPECT_EQ(com2.Device().Register(0x40), 0x52A4) << "0x1234 kept under 0x0F0F, 0x50A0 under the rest";
    EXPECT_EQ(com2.Device().FileBytes(3), (Bytes{0x00, 0x00, 0xBE, 0xEF, 0xCA, 0xFE}));
}

// A coil write whose reply confirms another coil's write (a late reply) is
// not done: the window says why under the bytes that came, which it shows.
TEST_F(ModbusSendWindowTest, AWriteConfirmedByAnotherWritesReplySaysWhyUnderItsBytes)
{
    Bytes other = WithCrc({0x01, 0x05, 0x00, 0x04, 0xFF, 0x00});
    com2.Device().InjectFault({devsim::FaultKind::RawReply, 0, other, 1});
    TModbusSend window;
    TypeAndSend(window, "01 05 00 03 FF 00");
    ASSERT_EQ(window.Failures().size(), 1u);
    EXPECT_TRUE(window.Failures()[0].starts_with("Ошибка команда не равна ожидаемой")) << window.Failures()[0];
    const auto lines = LogLines(window);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1].Text, "01 05 00 03 FF 00 7C 3A");
    EXPECT_TRUE(lines[2].Text.startsWith("01 05 00 04 FF 00")) << lines[2].Text.toStdString();
    EXPECT_EQ(lines[3].Colour, TModbusSend::FailureColour());

    // Its own confirmation is taken.
    TypeAndSend(window, "01 05 00 03 FF 00");
    EXPECT_EQ(window.Failures().size(), 1u);
    EXPECT_TRUE(com2.Device().Coil(3));
}

TEST_F(ModbusSendWindowTest, TheBroadcastAddressReadsNoReply)
{
    TModbusSend window;
    TypeAndSend(window, "00 06 00 10 00 01");
    ASSERT_EQ(Received(1).size(), 1u);
    const std::vector<std::int32_t> expected = {-1, 0x00, 0x06, 0x00, 0x10, 0x00, 0x01};
    ASSERT_GE(window.Log().size(), expected.size() + 4);
    EXPECT_EQ(std::vector<std::int32_t>(window.Log().begin(), window.Log().begin() + 7), expected);
    EXPECT_EQ(std::vector<std::int32_t>(window.Log().end() - 2, window.Log().end()),
              (std::vector<std::int32_t>{-2, -1}))
        << "an empty reply";
}

// A reply that is no valid answer, no reply, and a port that cannot be
// opened each say why under the exchange: none of them passes for a valid
// reply or for a request sent.
TEST_F(ModbusSendWindowTest, AFailedExchangeSaysWhyUnderItsBytes)
{
    struct Case
    {
        const char *name;
        std::function<void(SimulatedComPort &)> arrange;
        std::string why;
        bool replyBytesShown;
    } cases[] = {
        {"wrong CRC", [](SimulatedComPort &p) { p.Device().InjectFault({devsim::FaultKind::WrongCrc}); },
         "Ошибка  CRC", true},
        {"wrong address", [](SimulatedComPort &p) { p.Device().InjectFault({devsim::FaultKind::WrongAddress}); },
         "Ошибка адрес не равен ожидаемому", true},
        {"no reply", [](SimulatedComPort &p) { p.Device().InjectFault({devsim::FaultKind::Silence}); },
         "Ошибка чтение пакета", false},
        // The adapter unplugged after the ports were listed: its device
        // node is gone when the port is opened.
        {"port gone",
         [this](SimulatedComPort &p) {
             devsim::RegisterComPort(platform::SettingsFilePath(), p.PortNumber(), settings.Directory() + "/gone");
             ComManager.GetConnection(ComManager.Count() - 1)->SetPortNumber(3);
         },
         "Ошибка открытия COM порта", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedComPort com3{3, {{.Address = 1, .Baud = 9600}}};
        com3.Device().SetRegisters(0, {0x0102, 0x0304});
        ComManager.RefreshPorts();
        TModbusSend window;
        window.COMPortComboBox->setCurrentIndex(window.COMPortComboBox->count() - 1);
        window.COMPortComboBoxChange();
        c.arrange(com3);

        TypeAndSend(window, "01 03 00 00 00 02");
        ASSERT_EQ(window.Failures().size(), 1u);
        EXPECT_TRUE(window.Failures()[0].starts_with(c.why)) << window.Failures()[0];
        const auto lines = LogLines(window);
        ASSERT_GE(lines.size(), 4u);
        EXPECT_EQ(lines[1].Text, "01 03 00 00 00 02 C4 0B");
        EXPECT_EQ(lines[2].Text.isEmpty(), !c.replyBytesShown) << lines[2].Text.toStdString();
        EXPECT_TRUE(lines[3].Text.startsWith(QString::fromStdString(c.why))) << lines[3].Text.toStdString();
        EXPECT_EQ(lines[3].Colour, TModbusSend::FailureColour());

        // The next valid reply carries no such line.
        if (c.replyBytesShown) {
            com3.Device().ClearFaults();
            TypeAndSend(window, "01 03 00 00 00 02");
            EXPECT_EQ(window.Failures().size(), 1u);
            EXPECT_NE(window.Log().end()[-3], TModbusSend::kFailureMarker);
        }
    }
}

TEST_F(ModbusSendWindowTest, TheInputTakesOnlyHexDigitsAndBlanks)
{
    TModbusSend window;
    QTest::keyClicks(window.SendRichEdit, "01 0");
    QTest::keyClicks(window.SendRichEdit, "g");
    QTest::keyClicks(window.SendRichEdit, ",");
    EXPECT_EQ(window.SendRichEdit->toPlainText(), "01 0");
    QTest::keyClicks(window.SendRichEdit, "3");
    EXPECT_EQ(window.SendRichEdit->toPlainText(), "01 03");

    // Only blanks: nothing goes on the line, nothing is kept.
    TypeAndSend(window, "   ");
    EXPECT_TRUE(Received().empty());
    EXPECT_EQ(window.CommandComboBox->count(), 0);
    EXPECT_TRUE(window.Log().empty());
}

TEST_F(ModbusSendWindowTest, AStoredPortOrSpeedOutOfRangeSendsNothing)
{
    struct Case
    {
        int port;
        int speed;
    } cases[] = {{5, 3}, {-1, 3}, {0, 8}, {0, -2}};
    for (const Case &c : cases) {
        GetMainRegistry()->WriteInteger("", "HAND_SEND_COM_PORT_IDX", c.port);
        GetMainRegistry()->WriteInteger("", "HAND_SEND_COM_PORT_SPEED_IDX", c.speed);
        ui.ClearCalls();
        TModbusSend window;
        TypeAndSend(window, "01 03 00 00 00 01");
        EXPECT_TRUE(Received().empty()) << c.port << " " << c.speed;
        EXPECT_TRUE(window.Log().empty());
        EXPECT_EQ(ui.CountOf("ShowMessageBox"), 1u);
    }
}

TEST_F(ModbusSendWindowTest, TheHistorySurvivesARestartOnceEach)
{
    {
        TModbusSend window;
        TypeAndSend(window, "01 03 00 00 00 01");
        TypeAndSend(window, "01 03 00 01 00 01");
        TypeAndSend(window, "01 03 00 00 00 01");
        EXPECT_EQ(window.CommandComboBox->count(), 2);
    }
    EXPECT_TRUE(std::filesystem::exists(settings.Directory() + "/data/Kestrune/comcmd.txt"));
    TModbusSend window;
    ASSERT_EQ(window.CommandComboBox->count(), 2);
    EXPECT_EQ(window.CommandComboBox->itemText(0), "01 03 00 00 00 01");
    EXPECT_EQ(window.CommandComboBox->itemText(1), "01 03 00 01 00 01");

    // Choosing an entry fills the input; Enter sends it.
    com2.Line().ClearReceived();
    window.CommandComboBox->setCurrentIndex(1);
    window.CommandComboBoxChange();
    EXPECT_EQ(window.SendRichEdit->toPlainText(), "01 03 00 01 00 01");
    QTest::keyClick(window.SendRichEdit, Qt::Key_Return);
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0][3], 0x01);
}

TEST_F(ModbusSendWindowTest, ARescanWhileTheWindowIsOpenDoesNotBreakTheNextSend)
{
    TModbusSend window;
    TypeAndSend(window, "01 03 00 00 00 01");
    ASSERT_EQ(Received().size(), 1u);
    // The rescan deletes the port objects and makes new ones.
    ComManager.RefreshPorts();
    ASSERT_EQ(ComManager.Count(), 1);
    com2.Line().ClearReceived();
    TypeAndSend(window, "01 03 00 01 00 01");
    ASSERT_EQ(Received().size(), 1u);
    EXPECT_EQ(Received()[0][3], 0x01);
    // The port gone altogether: nothing is sent, the user is told.
    ComManager.Clear();
    ui.ClearCalls();
    TypeAndSend(window, "01 03 00 00 00 01");
    EXPECT_EQ(ui.CountOf("ShowMessageBox"), 1u);
}

TEST_F(ModbusSendWindowTest, APymodbusServersReplyIsLoggedInTheReplyColour)
{
    const std::string python = "/usr/bin/python3";
    const std::string socat = "/usr/bin/socat";
    int code = -1;
    if (std::filesystem::exists(python))
        RunAndCapture({python, "-c", "import pymodbus, serial_asyncio"}, code);
    if (code != 0 || !std::filesystem::exists(socat)) {
        const char *ci = std::getenv("CI");
        if (ci != nullptr && std::string(ci) == "true")
            FAIL() << "socat, python3-pymodbus or python3-serial-asyncio is missing";
        GTEST_SKIP() << "socat, python3-pymodbus or python3-serial-asyncio is missing";
    }
    const std::string peerEnd = settings.Directory() + "/peer";
    const std::string ourEnd = settings.Directory() + "/ours";
    ChildProcess pair({socat, "pty,raw,echo=0,link=" + peerEnd, "pty,raw,echo=0,link=" + ourEnd});
    for (int i = 0; i < 100 && !(std::filesystem::exists(peerEnd) && std::filesystem::exists(ourEnd)); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(std::filesystem::exists(ourEnd));
    const std::string script = std::string(KESTRUNE_TESTS_DIR) + "/transport/peers/modbus_peer.py";
    ASSERT_TRUE(std::filesystem::exists(script)) << script;
    ChildProcess peer({python, script, "rtu", peerEnd, "9600"});
    devsim::RegisterComPort(platform::SettingsFilePath(), 7, ourEnd);
    ComManager.RefreshPorts();
    ASSERT_EQ(ComManager.Count(), 2);

    TModbusSend window;
    window.COMPortComboBox->setCurrentIndex(1);
    window.COMPortComboBoxChange();
    // The server may still be starting: send until it answers.
    bool answered = false;
    for (int i = 0; i < 50 && !answered; ++i) {
        TypeAndSend(window, "01 03 00 02 00 01");
        const auto &log = window.Log();
        answered = log.size() > 3 && log[log.size() - 2] != -2 && log[log.size() - 3] != TModbusSend::kFailureMarker;
        if (!answered)
            std::this_thread::sleep_for(200ms);
    }
    ASSERT_TRUE(answered) << "the server did not answer";
    window.RenderLog();
    const auto lines = LogLines(window);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(lines[lines.size() - 2].Text.startsWith("01 03 02 10 02")) << lines[lines.size() - 2].Text.toStdString();
    EXPECT_EQ(lines[lines.size() - 2].Colour, TModbusSend::ReceivedColour());
}

TEST_F(ModbusSendWindowTest, OddHistoryFilesAreRefusedAtOnceAndKept)
{
    const std::string dir = settings.Directory() + "/data/Kestrune";
    const std::string history = dir + "/comcmd.txt";
    struct Case {
        std::string name;
        std::function<void()> make;
        std::string told; // empty: no message
        std::vector<QString> offered;
    };
    std::vector<Case> cases;
    for (const SpecialFile &special : kSpecialFiles)
        cases.push_back({special.Name,
                         [&history, &special] {
                             const std::string made = special.Make(history);
                             // The window reads one name: a device itself is put there by a link.
                             if (made != history)
                                 std::filesystem::create_symlink(made, history);
                         },
                         "Ошибка: Не удалось прочитать историю команд " + history, {}});
    cases.push_back({"too long",
                     [&history] {
                         std::ofstream out(history);
                         for (int i = 0; i < 60000; ++i)
                             out << "01 03 00 00 00 01\n";
                     },
                     "файл длиннее 1048576 байт", {}});
    cases.push_back({"cut short inside the last line",
                     [&history] { std::ofstream(history) << "01 03 00 00 00 01\r\n01 03 00 00 00 02\n01 03 0"; },
                     "", {"01 03 00 00 00 01", "01 03 00 00 00 02"}});
    cases.push_back({"no command it can send",
                     [&history] { std::ofstream(history) << "hello\nzz zz\n\n"; }, "", {}});

    for (const Case &c : cases) {
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        c.make();
        ui.ClearCalls();
        const auto names = DirectoryNames(dir);
        const std::uintmax_t size =
            std::filesystem::is_regular_file(history) ? std::filesystem::file_size(history) : 0;
        {
            const FifoReleaser release(history);
            const auto start = std::chrono::steady_clock::now();
            TModbusSend window;
            EXPECT_LT(std::chrono::steady_clock::now() - start, kLoadCeiling) << c.name << ": the load waited";
            std::vector<QString> offered;
            for (int i = 0; i < window.CommandComboBox->count(); ++i)
                offered.push_back(window.CommandComboBox->itemText(i));
            EXPECT_EQ(offered, c.offered) << c.name;
            const auto messages = ui.ArgumentsOf("ShowMessageBox");
            if (c.told.empty()) {
                EXPECT_TRUE(messages.empty()) << c.name;
                continue;
            }
            ASSERT_EQ(messages.size(), 1u) << c.name;
            EXPECT_NE(messages[0].find(c.told), std::string::npos) << c.name << ": " << messages[0];
            // A new command does not replace a history that could not be read.
            TypeAndSend(window, "01 03 00 01 00 01");
        }
        EXPECT_EQ(DirectoryNames(dir), names) << c.name << ": nothing is written";
        if (size != 0) {
            EXPECT_EQ(std::filesystem::file_size(history), size) << c.name;
        }
    }
}

TEST_F(ModbusSendWindowTest, AHistorySaveThatCannotCompleteKeepsTheOldFileAndSaysWhyOnce)
{
    const std::string root = settings.Directory() + "/saves";
    std::filesystem::create_directories(root);
    const std::string tail = "/Kestrune/comcmd.txt";
    int sent = 0;
    ExpectEverySaveSafe(root, ui,
                        {[&](const std::string &folder) { return folder + tail; },
                         [&](const std::string &file) {
                             TModbusSend window; // its history read where nothing is in the way
                             const ScopedDataHome dataHome(file.substr(0, file.size() - tail.size()));
                             TypeAndSend(window, QStringLiteral("01 03 00 0%1 00 01").arg(++sent));
                         }});

    // While the disk stays full the user is not told again at every command.
    ui.ClearCalls();
    TModbusSend window;
    {
        const FileSizeLimit full(4);
        TypeAndSend(window, "01 03 00 0A 00 01");
        TypeAndSend(window, "01 03 00 0B 00 01");
    }
    EXPECT_EQ(ui.CountOf("ShowMessageBox"), 1u);
    // The next save that can complete holds the commands the failed ones missed.
    TypeAndSend(window, "01 03 00 0C 00 01");
    EXPECT_EQ(ui.CountOf("ShowMessageBox"), 1u);
    EXPECT_EQ(FileText(TModbusSend::HistoryFilePath()), "01 03 00 0A 00 01\n01 03 00 0B 00 01\n01 03 00 0C 00 01\n");
}

// The log shows every byte that came after the request: another station's
// frame ahead of the reply, every burst when none could be the reply, and
// two replies of the request's shape, or one and the start of another,
// which leave none taken. The reply taken, if any, is underlined; a failure
// says why, as for any reply.
TEST_F(ModbusSendWindowTest, EveryByteReceivedIsLoggedAndTheReplyTakenMarked)
{
    platform::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Open());
    devsim::RegisterComPort(platform::SettingsFilePath(), 3, terminal.SlavePath());
    ComManager.RefreshPorts();
    const Bytes reply = WithCrc({0x01, 0x03, 0x04, 0x01, 0x02, 0x03, 0x04});
    const Bytes otherStation = WithCrc({0x02, 0x03, 0x04, 0x0A, 0x0B, 0x0C, 0x0D});
    const Bytes thirdStation = WithCrc({0x03, 0x03, 0x02, 0x11, 0x22});
    const Bytes lateReply = WithCrc({0x01, 0x03, 0x04, 0x09, 0x08, 0x07, 0x06});
    const Bytes lateOfThree = WithCrc({0x01, 0x03, 0x06, 0x09, 0x08, 0x07, 0x06, 0x05, 0x04});
    const Bytes lateOfOne = WithCrc({0x01, 0x03, 0x02, 0x09, 0x08});
    const Bytes lateException = WithCrc({0x01, 0x83, 0x02});
    const Bytes echo = WithCrc({0x01, 0x03, 0x00, 0x00, 0x00, 0x02});
    // A request to station 2 whose data hold this station's address and
    // function.
    const Bytes foreignRequest = WithCrc({0x02, 0x03, 0x01, 0x03, 0x00, 0x02});
    Bytes wrongCrc = reply;
    wrongCrc.back() ^= 0x5A;
    const Bytes cut(reply.begin(), reply.begin() + 5);
    auto hex = [](const std::vector<Bytes> &frames) {
        QStringList bytes;
        for (const Bytes &frame : frames)
            for (const std::uint8_t b : frame)
                bytes << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        return bytes.join(QLatin1Char(' '));
    };
    auto joined = [](Bytes a, const Bytes &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Case
    {
        const char *name;
        std::vector<BurstsOnTheLine::Burst> bursts;
        std::vector<Bytes> shown;
        Bytes taken; // empty: none
        std::string why; // empty: no failure line
    } cases[] = {
        {"another station's frame ahead of the reply", {{0ms, joined(otherStation, reply)}}, {otherStation, reply},
         reply, ""},
        // At 1200 bit/s a pause of 119 ms ends a frame, and the reply may
        // begin up to 332 ms after the request.
        {"two bursts, neither the reply", {{0ms, otherStation}, {180ms, thirdStation}}, {otherStation, thirdStation},
         {}, "Ошибка адрес не равен ожидаемому"},
        {"a late reply of the same station before its reply", {{0ms, joined(lateReply, reply)}}, {lateReply, reply},
         {}, "Ошибка  CRC"},
        // The late reply is then the one stretch whose CRC holds.
        {"a late reply of the same station before its reply with a wrong CRC",
         {{0ms, joined(lateReply, wrongCrc)}}, {lateReply, wrongCrc}, {}, "Ошибка  CRC"},
        {"a late reply of the same station before its reply cut short", {{0ms, joined(lateReply, cut)}},
         {lateReply, cut}, {}, "Ошибка  CRC"},
        // Frames whose length or station says they cannot be the reply.
        {"a late reply for three registers before the reply", {{0ms, joined(lateOfThree, reply)}},
         {lateOfThree, reply}, reply, ""},
        {"a late reply for one register before the reply", {{0ms, joined(lateOfOne, reply)}}, {lateOfOne, reply},
         reply, ""},
        {"another station's request before the reply", {{0ms, joined(foreignRequest, reply)}},
         {foreignRequest, reply}, reply, ""},
        {"another station's request behind the reply", {{0ms, joined(reply, foreignRequest)}},
         {reply, foreignRequest}, reply, ""},
        {"one zero behind the reply", {{0ms, joined(reply, {0x00})}}, {reply, {0x00}}, reply, ""},
        {"two zeros behind the reply", {{0ms, joined(reply, {0x00, 0x00})}}, {reply, {0x00, 0x00}}, reply, ""},
        // Beside them, what could still be the reply.
        {"a late reply for three registers before the reply cut short", {{0ms, joined(lateOfThree, cut)}},
         {lateOfThree, cut}, {}, "Ошибка  CRC"},
        {"a late exception before the reply", {{0ms, joined(lateException, reply)}}, {lateException, reply}, {},
         "Ошибка  CRC"},
        // From these the port learns that its adapter echoes, and then
        // takes no reply that comes without an echo: they come last.
        {"the request's echo before the reply", {{0ms, joined(echo, reply)}}, {echo, reply}, reply, ""},
        {"the request's echo before the reply with a wrong CRC", {{0ms, joined(echo, wrongCrc)}}, {echo, wrongCrc},
         {}, "Ошибка  CRC"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TModbusSend window;
        window.COMPortComboBox->setCurrentIndex(window.COMPortComboBox->count() - 1);
        window.COMPortComboBoxChange();
        window.COMSpeedComboBox->setCurrentIndex(0);
        window.COMSpeedComboBoxChange();
        {
            BurstsOnTheLine line(terminal.Master(), c.bursts);
            TypeAndSend(window, "01 03 00 00 00 02");
        }
        const auto lines = LogLines(window);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[1].Text, "01 03 00 00 00 02 C4 0B");
        EXPECT_EQ(lines[2].Text.toStdString(), hex(c.shown).toStdString());
        EXPECT_EQ(lines[2].Colour, TModbusSend::ReceivedColour());
        EXPECT_EQ(UnderlinedText(window).toStdString(), hex({c.taken}).toStdString());
        if (c.why.empty()) {
            EXPECT_TRUE(window.Failures().empty()) << window.Failures()[0];
        } else {
            ASSERT_EQ(window.Failures().size(), 1u);
            EXPECT_TRUE(window.Failures()[0].starts_with(c.why)) << window.Failures()[0];
            ASSERT_GE(lines.size(), 4u);
            EXPECT_TRUE(lines[3].Text.startsWith(QString::fromStdString(c.why))) << lines[3].Text.toStdString();
        }
    }
}

// Over an adapter that hands back every byte it sends, the log shows the
// request's echo ahead of the reply, and the reply behind it is the one
// taken (an exception says its code), at both speeds; a write of one coil or
// register, whose reply is a copy of the request, takes the second copy once
// the line has shown it echoes.
TEST_F(ModbusSendWindowTest, TheReplyBehindTheEchoOfTheRequestIsTaken)
{
    com2.Line().AddDevice({.Address = 1, .Baud = 115200});
    PrepareEchoedStation(com2.Device(0));
    PrepareEchoedStation(com2.Device(1));
    com2.Line().SetEcho(true);
    auto hex = [](const Bytes &bytes) {
        QStringList text;
        for (const std::uint8_t b : bytes)
            text << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        return text.join(QLatin1Char(' ')).toStdString();
    };
    for (const QString &speed : {QStringLiteral("9600"), QStringLiteral("115200")}) {
        for (const EchoedRequest &row : EchoedRequests()) {
            SCOPED_TRACE(std::string(row.Name) + " at " + speed.toStdString() + " bit/s");
            TModbusSend window;
            window.COMSpeedComboBox->setCurrentIndex(window.COMSpeedComboBox->findText(speed));
            window.COMSpeedComboBoxChange();
            Bytes typed{0x01};
            typed.insert(typed.end(), row.Pdu.begin(), row.Pdu.end());
            TypeAndSend(window, QString::fromStdString(hex(typed)));
            const Bytes request = WithCrc(typed);
            const auto lines = LogLines(window);
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines[1].Text.toStdString(), hex(request));
            EXPECT_TRUE(lines[2].Text.startsWith(QString::fromStdString(hex(request)))) << lines[2].Text.toStdString();
            EXPECT_EQ(UnderlinedText(window).toStdString(), hex(row.Reply));
            if (row.Error == 0) {
                EXPECT_TRUE(window.Failures().empty()) << window.Failures()[0];
            } else {
                std::string why;
                ASSERT_TRUE(ComManager.GetConnection(0)->GetErrorText(row.Error, 0, why));
                ASSERT_EQ(window.Failures().size(), 1u);
                EXPECT_EQ(window.Failures()[0], why);
            }
        }
    }
}

// Over an adapter that hands back every byte it sends, the echo marks when
// the request went out: what came ahead of it (a late reply of the same
// shape), the echo itself and the turnaround bytes behind it (00, FF, 00 00)
// are logged but none of them is taken. The reply behind them is taken, in
// the same burst or after a pause, also the longest read; with nothing
// behind them the send fails as with a silent station, also where the echo
// alone would pass a reply's checks (one register whose address's high byte
// is the byte count, 17 to 24 coils, writes of many, functions 17 and 43).
TEST_F(ModbusSendWindowTest, NothingUpToTheEchoOfTheRequestIsTakenForItsReply)
{
    platform::PseudoTerminal terminal;
    ASSERT_TRUE(terminal.Open());
    devsim::RegisterComPort(platform::SettingsFilePath(), 3, terminal.SlavePath());
    ComManager.RefreshPorts();
    auto joined = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes &part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    auto hex = [](const Bytes &bytes) {
        QStringList text;
        for (const std::uint8_t b : bytes)
            text << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        return text.join(QLatin1Char(' ')).toStdString();
    };
    const Bytes read20 = {0x01, 0x03, 0x00, 0x14, 0x00, 0x02};
    const Bytes reply20 = WithCrc({0x01, 0x03, 0x04, 0x07, 0xE4, 0x07, 0xE5});
    const Bytes late10 = WithCrc({0x01, 0x03, 0x04, 0x03, 0xF2, 0x03, 0xF3});
    const Bytes read405 = {0x01, 0x03, 0x04, 0x05, 0x00, 0x02};
    const Bytes reply405 = WithCrc({0x01, 0x03, 0x04, 0x02, 0xC5, 0x02, 0xC6});
    const Bytes coils = {0x01, 0x01, 0x03, 0x01, 0x00, 0x14};
    const Bytes coilsReply = WithCrc({0x01, 0x01, 0x03, 0x11, 0x00, 0x02});
    Bytes longRead = {0x01, 0x03, 0x00, 0x00, 0x00, 0x7E};
    Bytes longReply = {0x01, 0x03, 0xFC};
    for (int i = 0; i < 252; ++i)
        longReply.push_back(std::uint8_t(i));
    longReply = WithCrc(longReply);
    const Bytes serverIdException = WithCrc({0x01, 0x91, 0x01});
    const std::string noReply = "Ошибка чтение пакета";
    enum class Station { AtOnce, AfterAPause, Silent };
    struct Case
    {
        const char *name;
        Bytes typed;
        Bytes ahead;
        Bytes turnaround;
        Station station;
        Bytes reply;
        std::string why; // empty: the reply taken
    } cases[] = {
        {"registers 20-21, a late reply ahead", read20, late10, {}, Station::AfterAPause, reply20, ""},
        {"registers 20-21, a late reply ahead", read20, late10, {}, Station::AtOnce, reply20, ""},
        {"registers 20-21, a late reply ahead", read20, late10, {}, Station::Silent, {}, noReply},
        {"registers 0x405-0x406, 00 behind", read405, {}, {0x00}, Station::AfterAPause, reply405, ""},
        {"registers 0x405-0x406, 00 behind", read405, {}, {0x00}, Station::AtOnce, reply405, ""},
        {"registers 0x405-0x406, FF behind", read405, {}, {0xFF}, Station::AtOnce, reply405, ""},
        {"registers 0x405-0x406, FF behind", read405, {}, {0xFF}, Station::Silent, {}, noReply},
        {"registers 0x405-0x406, 00 00 behind", read405, {}, {0x00, 0x00}, Station::AfterAPause, reply405, ""},
        {"registers 0x405-0x406, 00 00 behind", read405, {}, {0x00, 0x00}, Station::Silent, {}, noReply},
        {"register 0x200 alone", {0x01, 0x03, 0x02, 0x00, 0x00, 0x01}, {}, {}, Station::Silent, {}, noReply},
        {"coils 0x301-0x314 alone", coils, {}, {}, Station::AfterAPause, coilsReply, ""},
        {"coils 0x301-0x314 alone", coils, {}, {}, Station::Silent, {}, noReply},
        {"write coils alone", {0x01, 0x0F, 0x00, 0x20, 0x00, 0x0A, 0x02, 0xFF, 0x01}, {}, {}, Station::Silent, {},
         noReply},
        {"write registers alone", {0x01, 0x10, 0x00, 0x30, 0x00, 0x02, 0x04, 0xAA, 0xBB, 0xCC, 0xDD}, {}, {},
         Station::Silent, {}, noReply},
        {"server identifier (17) alone", {0x01, 0x11}, {}, {}, Station::AfterAPause, serverIdException,
         "Ошибка принята неизвестная команда"},
        {"server identifier (17) alone", {0x01, 0x11}, {}, {}, Station::Silent, {}, noReply},
        {"identification (43) alone", {0x01, 0x2B, 0x0E, 0x01, 0x00}, {}, {}, Station::Silent, {}, noReply},
        {"126 registers", longRead, {}, {}, Station::AtOnce, longReply, ""},
    };
    struct Speed
    {
        const char *text;
        // Longer than the pause that ends a burst, within the wait for a
        // reply's first byte.
        std::chrono::milliseconds slow;
    } speeds[] = {{"9600", 70ms}, {"115200", 50ms}};
    for (const Speed &speed : speeds) {
        for (const Case &c : cases) {
            const char *const stations[] = {"at once", "after a pause", "silent"};
            SCOPED_TRACE(std::string(c.name) + ", the station answering " + stations[int(c.station)] + ", " +
                         speed.text + " bit/s");
            TModbusSend window;
            window.COMPortComboBox->setCurrentIndex(window.COMPortComboBox->count() - 1);
            window.COMPortComboBoxChange();
            window.COMSpeedComboBox->setCurrentIndex(window.COMSpeedComboBox->findText(speed.text));
            window.COMSpeedComboBoxChange();
            const Bytes echo = WithCrc(c.typed);
            std::vector<BurstsOnTheLine::Burst> bursts = {{0ms, joined({c.ahead, echo, c.turnaround})}};
            if (c.station == Station::AtOnce)
                bursts.front().Data = joined({bursts.front().Data, c.reply});
            else if (c.station == Station::AfterAPause)
                bursts.push_back({speed.slow, c.reply});
            {
                BurstsOnTheLine line(terminal.Master(), bursts, echo.size());
                TypeAndSend(window, QString::fromStdString(hex(c.typed)));
            }
            const auto lines = LogLines(window);
            ASSERT_GE(lines.size(), 3u);
            EXPECT_EQ(lines[1].Text.toStdString(), hex(echo));
            EXPECT_EQ(lines[2].Text.toStdString(), hex(joined({c.ahead, echo, c.turnaround, c.reply})));
            EXPECT_EQ(UnderlinedText(window).toStdString(), hex(c.reply));
            if (c.why.empty()) {
                EXPECT_TRUE(window.Failures().empty()) << window.Failures()[0];
            } else {
                EXPECT_EQ(window.Failures().size(), 1u);
                if (!window.Failures().empty()) {
                    EXPECT_TRUE(window.Failures()[0].starts_with(c.why)) << window.Failures()[0];
                }
            }
        }
    }
}
