/*
 * Checks the settings store against a temporary settings file that the TempSettingsTest fixture
 * gives through its settings member. It covers defaults from an empty file, values stored by hand
 * under the exact key names, writes that the next read sees, and the per-port key. The later tests
 * install a ScriptedUiServices through ScopedUiServices, so message boxes are recorded and not
 * shown. They check that ReportUnreadableSettings and ReportUnwritableSettings each tell the user
 * once at most, that a file that cannot be taken leaves the getters on their defaults, and that
 * later writes leave the file's bytes as they were.
 */
#include "common/append_log.h"
#include "common/settings_keys.h"
#include "common/settings_store.h"

#include "support/scripted_ui_services.h"
#include "support/temp_settings.h"
#include "support/unprivileged_user.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <variant>

namespace {

using Value = std::variant<std::int32_t, bool, std::string>;

// One row of the defaults table. key is only a label streamed with a failing expectation, and
// expected is compared with what read returns, so integer, boolean and string settings share one
// loop.
struct KeyCase
{
    const char *key;
    Value expected;
    std::function<Value()> read;
};

// std::variant equality also compares the held alternative, and a bare number in a row builds the
// int32_t alternative. So an integer setting must match an int row, and a getter returning bool
// must be checked against a bool row.
Value Int(const IntegerSetting &s)
{
    return s.Read();
}

} // namespace

// Every key of the program, read from an empty settings file, gives its default.
TEST_F(TempSettingsTest, EveryKeyReadsItsDefaultFromAnEmptyFile)
{
    // Some keys appear twice, once as the raw setting and once through a getter:
    // regGetPipeServerState stores 1 while its getter gives true. The TCP/IP getters start from
    // "old" to show they overwrite their out-parameter.
    const KeyCase cases[] = {
        {"ALLOW_USE_NET_PORT", 0, [] { return Int(Settings::AllowUseNetPort); }},
        {"regGetPipeServerState", 1, [] { return Int(Settings::PipeServerState); }},
        {"regGetPipeServerState getter", true, [] { return Value(GetPipeServerState()); }},
        {"USE_JORNAL_FROM_MEMORY_TABLE", 0, [] { return Int(Settings::UseJournalFromMemoryTable); }},
        {"MIN_FIND_COM_ADDRESS", 1, [] { return Value(GetMinFindComAddress()); }},
        {"MAX_FIND_COM_ADDRESS", 255, [] { return Value(GetMaxFindComAddress()); }},
        {"FIND_DEVICE_BY_LOOP_ADDRESS", true, [] { return Value(IsFindDeviceByLoopAddress()); }},
        {"BREAK_FIND_ON_FIRST_DEVICE", false, [] { return Value(IsBreakFindOnFirstDevice()); }},
        {"COM_READ_TIMEOT", 140, [] { return Value(GetComReadTimeout()); }},
        {"CICLE_OPERATION_TIMEOUT", 40, [] { return Value(GetCycleOperationTimeout()); }},
        {"GlobalComState3", 0, [] { return Value(GetGlobalComState(3)); }},
        {"MIN_FIND_TCPIP_ADDRESS_STRING search", std::string("169.254.1.0"),
         [] { std::string t = "old"; GetMinFindTcpIpAddress(t); return Value(t); }},
        {"MAX_FIND_TCPIP_ADDRESS_STRING", std::string("169.254.1.10"),
         [] { std::string t = "old"; GetMaxFindTcpIpAddress(t); return Value(t); }},
        {"TCPIP_BREAK_FIND_ON_FIRST_DEVICE", 0, [] { return Value(GetTcpIpBreakFindOnFirstDevice()); }},
        {"TCPIP_BREAK_FIND_ON_FIRST_DEVICE flag", false, [] { return Value(IsTcpIpBreakFindOnFirstDevice()); }},
        {"NET_INTERFACE_IP", std::string(), [] { return Value(Settings::NetInterfaceIp.Read()); }},
        {"regFindOneDeviceTCPIPAddress", std::string(), [] { return Value(Settings::FindOneDeviceTcpIpAddress.Read()); }},
        {"regFindOneDeviceAddress", 0, [] { return Int(Settings::FindOneDeviceAddress); }},
        {"AllowSporadicData", 0, [] { return Int(Settings::AllowSporadicData); }},
        {"DEGREE_TEMPERATURE_4136", 0, [] { return Int(Settings::DegreeTemperature4136); }},
        {"HAND_SEND_COM_PORT_IDX", 0, [] { return Int(Settings::HandSendComPortIndex); }},
        {"HAND_SEND_COM_PORT_SPEED_IDX", 3, [] { return Int(Settings::HandSendComPortSpeedIndex); }},
        {"regSpeedSyncTime", 3, [] { return Int(Settings::SpeedSyncTime); }},
        {"regSpeedSetAddress", 3, [] { return Int(Settings::SpeedSetAddress); }},
        {"CHART_PAGE_POINT", 100, [] { return Int(Settings::ChartPagePoint); }},
        {"CHART_LINE_WIDTH", 2, [] { return Int(Settings::ChartLineWidth); }},
        {"CHART_LINE_3D", false, [] { return Value(Settings::ChartLine3D.Read()); }},
        {"ProfilesRecordInterval", 0, [] { return Int(Settings::ProfilesRecordInterval); }},
        {"ProfilesTypeMask", 0, [] { return Int(Settings::ProfilesTypeMask); }},
        {"ProfilesIntervalType", 0, [] { return Int(Settings::ProfilesIntervalType); }},
        {"ProfilesStopSetting", 0, [] { return Int(Settings::ProfilesStopSetting); }},
        {"RecordAfterStop", 0, [] { return Int(Settings::RecordAfterStop); }},
    };
    for (const KeyCase &c : cases)
        EXPECT_EQ(c.read(), c.expected) << c.key;
    // Ports run from 1 to Settings::ComPortCount inclusive, and with no EnabledCOM key every one
    // of them reads as enabled.
    for (int port = 1; port <= Settings::ComPortCount; ++port)
        EXPECT_TRUE(IsComPortEnabled(port)) << "EnabledCOM" << port;
    // Reading wrote nothing.
    EXPECT_EQ(settings.ReadSettingsFile(), "");
}

// The keys' names as they stand in the file: a file written by hand (or by an
// earlier version) must be read under exactly these names.
TEST_F(TempSettingsTest, GettersReadTheStoredValuesUnderTheirNames)
{
    // A non-zero flag reads as true: BREAK_FIND_ON_FIRST_DEVICE=2 gives true, and
    // TCPIP_BREAK_FIND_ON_FIRST_DEVICE=7 gives 7 as a number and true as a flag. NET_INTERFACE_IP
    // holds non-ASCII text.
    settings.WriteSettingsFile("[General]\n"
                               "MIN_FIND_COM_ADDRESS=5\nMAX_FIND_COM_ADDRESS=9\n"
                               "FIND_DEVICE_BY_LOOP_ADDRESS=0\nBREAK_FIND_ON_FIRST_DEVICE=2\n"
                               "COM_READ_TIMEOT=300\nCICLE_OPERATION_TIMEOUT=15\n"
                               "MIN_FIND_TCPIP_ADDRESS_STRING=10.0.0.1\nMAX_FIND_TCPIP_ADDRESS_STRING=10.0.0.9\n"
                               "TCPIP_BREAK_FIND_ON_FIRST_DEVICE=7\nregGetPipeServerState=0\n"
                               "EnabledCOM4=0\nGlobalComState12=1\nNET_INTERFACE_IP=Нет\n");
    EXPECT_EQ(GetMinFindComAddress(), 5);
    EXPECT_EQ(GetMaxFindComAddress(), 9);
    EXPECT_FALSE(IsFindDeviceByLoopAddress());
    EXPECT_TRUE(IsBreakFindOnFirstDevice());
    EXPECT_EQ(GetComReadTimeout(), 300);
    EXPECT_EQ(GetCycleOperationTimeout(), 15);
    std::string min, max;
    GetMinFindTcpIpAddress(min);
    GetMaxFindTcpIpAddress(max);
    EXPECT_EQ(min, "10.0.0.1");
    EXPECT_EQ(max, "10.0.0.9");
    EXPECT_EQ(GetTcpIpBreakFindOnFirstDevice(), 7);
    EXPECT_TRUE(IsTcpIpBreakFindOnFirstDevice());
    EXPECT_FALSE(GetPipeServerState());
    EXPECT_FALSE(IsComPortEnabled(4));
    // Port 5 has no key of its own, so disabling port 4 does not reach its neighbour.
    EXPECT_TRUE(IsComPortEnabled(5));
    EXPECT_EQ(GetGlobalComState(12), 1);
    EXPECT_EQ(Settings::NetInterfaceIp.Read(), "Нет");
}

TEST_F(TempSettingsTest, WritesAreSeenAtOnceByTheNextRead)
{
    SetPipeServerState(false);
    EXPECT_FALSE(GetPipeServerState());
    SetPipeServerState(true);
    EXPECT_TRUE(GetPipeServerState());
    // Reading the raw integer with -1 as fallback shows that the bool setter stores 1 under the
    // key name.
    EXPECT_EQ(GetMainRegistry()->ReadInteger("", "regGetPipeServerState", -1), 1);

    SetComPortEnabled(20, false);
    EXPECT_FALSE(IsComPortEnabled(20));
    SetGlobalComState(3, 1);
    EXPECT_EQ(GetGlobalComState(3), 1);
    Settings::FindOneDeviceTcpIpAddress.Write("192.168.001.10");
    EXPECT_EQ(Settings::FindOneDeviceTcpIpAddress.Read(), "192.168.001.10");
    Settings::ChartLine3D.Write(true);
    EXPECT_TRUE(Settings::ChartLine3D.Read());
}

namespace {

// Supplies port 12 through GetPortNumber, for the overload of GetGlobalComStateKey that takes a
// connection pointer.
struct FakeConnection
{
    int GetPortNumber() { return 12; }
};

} // namespace

TEST(GlobalComStateKey, IsThePrefixFollowedByThePortNumber)
{
    // Starts non-empty, so the check shows the key is replaced and not appended to.
    std::string key = "previous";
    GetGlobalComStateKey(3, key);
    EXPECT_EQ(key, "GlobalComState3");
    FakeConnection connection;
    GetGlobalComStateKey(&connection, key);
    EXPECT_EQ(key, "GlobalComState12");
}

// A settings file that cannot be read (here: not text) is the user's file all
// the same: the program says so once, runs on the defaults and leaves it alone.
TEST_F(TempSettingsTest, AnUnreadableSettingsFileIsToldOnceAndLeftAlone)
{
    // The explicit length keeps the trailing NUL, which a plain literal would cut off: 10 bytes of
    // the section line, 24 of the key line, then the NUL, 35 in all.
    const std::string userFile = std::string("[General]\nMAX_FIND_COM_ADDRESS=17\n\0", 35);
    settings.WriteSettingsFile(userFile);
    ScriptedUiServices ui;
    ScopedUiServices installed(ui);

    // The first report shows the box and returns true. Repeats return false, and the unwritable
    // report stays silent for a file already told as unreadable.
    EXPECT_TRUE(ReportUnreadableSettings());
    EXPECT_FALSE(ReportUnreadableSettings());
    EXPECT_FALSE(ReportUnwritableSettings()) << "told already as unreadable";
    const auto shown = ui.ArgumentsOf("ShowMessageBox");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(settings.SettingsPath()), std::string::npos) << shown[0];

    // The 17 in the file is not taken, so the getter gives its default of 255.
    EXPECT_EQ(GetMaxFindComAddress(), 255);
    SetPipeServerState(false);
    Settings::ChartLine3D.Write(true);
    SetComPortEnabled(3, false);
    // Setters run after the report leave the user's file byte for byte as it was, NUL included.
    EXPECT_EQ(settings.ReadSettingsFile(), userFile);
    EXPECT_FALSE(ReportUnreadableSettings());
    EXPECT_EQ(ui.CountOf("ShowMessageBox"), 1u);
}

// The program's start writes defaults of its own before it reports on the
// file: a file that cannot be read is told once, as unreadable, not again as
// a write that failed.
TEST_F(TempSettingsTest, AnUnreadableSettingsFileWrittenBeforeTheReportIsToldOnceAsUnreadable)
{
    const std::string userFile = std::string("[General]\nMAX_FIND_COM_ADDRESS=17\n\0", 35);
    settings.WriteSettingsFile(userFile);
    ScriptedUiServices ui;
    ScopedUiServices installed(ui);

    // A write made before any report must not count as a failed write, or a second box would
    // appear and the size check below would fail.
    Settings::ChartLine3D.Write(true);
    if (!ReportUnreadableSettings())
        ReportUnwritableSettings();
    SetPipeServerState(false);
    const auto shown = ui.ArgumentsOf("ShowMessageBox");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Не удаётся прочитать файл настроек " + settings.SettingsPath()), std::string::npos)
        << shown[0];
    EXPECT_EQ(settings.ReadSettingsFile(), userFile);
}

// A file too long to be taken leaves the program on its defaults: the user is
// told, and the log keeps it for whoever looks into that start later.
TEST_F(TempSettingsTest, ASettingsFileTooLongIsToldAndLogged)
{
    // The 2097152-byte comment line pushes the file past the 1048576-byte limit named in the
    // message, so the length alone refuses the file.
    const std::string userFile = "[General]\nMAX_FIND_COM_ADDRESS=17\n;" + std::string(2 * 1024 * 1024, '-') + "\n";
    settings.WriteSettingsFile(userFile);
    ScriptedUiServices ui;
    ScopedUiServices installed(ui);

    EXPECT_TRUE(ReportUnreadableSettings());
    const auto shown = ui.ArgumentsOf("ShowMessageBox");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("файл длиннее 1048576 байт"), std::string::npos) << shown[0];
    // The whole log is read into one string so the reason can be found anywhere in it.
    std::ifstream log(LogFilePath());
    const std::string logged((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(logged.find("Файл настроек " + settings.SettingsPath() + " не прочитан (файл длиннее 1048576 байт)"),
              std::string::npos)
        << logged;
    EXPECT_EQ(GetMaxFindComAddress(), 255);
    SetPipeServerState(false);
    EXPECT_EQ(settings.ReadSettingsFile(), userFile);
}

TEST_F(TempSettingsTest, AReadableOrMissingSettingsFileIsNotReported)
{
    ScriptedUiServices ui;
    ScopedUiServices installed(ui);
    EXPECT_FALSE(ReportUnreadableSettings());
    EXPECT_FALSE(ReportUnwritableSettings());
    settings.WriteSettingsFile("[General]\nMAX_FIND_COM_ADDRESS=17\n");
    EXPECT_FALSE(ReportUnreadableSettings());
    EXPECT_FALSE(ReportUnwritableSettings());
    EXPECT_EQ(ui.CountOf("ShowMessageBox"), 0u);
}

// A settings file the user may not write is read all the same and keeps its
// bytes; the user learns at once why no change of a setting will last,
// instead of finding the old settings at the next start.
TEST_F(TempSettingsTest, ASettingsFileTheUserMayNotWriteIsToldAndKept)
{
    const std::string userFile = "[General]\nMAX_FIND_COM_ADDRESS=17\n";
    settings.WriteSettingsFile(userFile);
    // Root ignores file modes, so the calls below run in AsUnprivilegedUser's scope, with
    // UnprivilegedFolder set up on the settings directory first.
    ASSERT_EQ(::chmod(settings.SettingsPath().c_str(), 0444), 0);
    const UnprivilegedFolder folder(settings.Directory());
    ScriptedUiServices ui;
    ScopedUiServices installed(ui);
    {
        const AsUnprivilegedUser user;
        EXPECT_FALSE(ReportUnreadableSettings());
        EXPECT_TRUE(ReportUnwritableSettings());
        // A read-only file is still read, so 17 comes through, unlike in the unreadable cases.
        EXPECT_EQ(GetMaxFindComAddress(), 17);
        SetComPortEnabled(3, false);
        Settings::ChartLine3D.Write(true);
    }
    const auto shown = ui.ArgumentsOf("ShowMessageBox");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find(settings.SettingsPath()), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("нет прав на запись в этот файл"), std::string::npos) << shown[0];
    // The writes made under that user after the one report leave the file unchanged.
    EXPECT_EQ(settings.ReadSettingsFile(), userFile);
}
