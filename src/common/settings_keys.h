#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Every key of the settings store with its type and default, so that a key's name
// and default are written in one place. Each key lives in the store's own section
// (the empty one) of GetMainRegistry(); Read gives the default when the key is absent.

struct IntegerSetting
{
    std::string_view Key;
    std::int32_t Default;
    // The stored value, or Default.
    std::int32_t Read() const;
    // Stores the value at once.
    void Write(std::int32_t value) const;
};

struct BooleanSetting
{
    std::string_view Key;
    bool Default;
    bool Read() const;
    void Write(bool value) const;
};

struct TextSetting
{
    std::string_view Key;
    std::string_view Default;
    std::string Read() const;
    void Write(std::string_view value) const;
};

namespace Settings {

inline constexpr IntegerSetting AllowUseNetPort{"ALLOW_USE_NET_PORT", 0};
inline constexpr IntegerSetting PipeServerState{"regGetPipeServerState", 1};
inline constexpr IntegerSetting UseJournalFromMemoryTable{"USE_JORNAL_FROM_MEMORY_TABLE", 0};
inline constexpr IntegerSetting MinFindComAddress{"MIN_FIND_COM_ADDRESS", 1};
inline constexpr IntegerSetting MaxFindComAddress{"MAX_FIND_COM_ADDRESS", 255};
inline constexpr IntegerSetting FindDeviceByLoopAddress{"FIND_DEVICE_BY_LOOP_ADDRESS", 1};
inline constexpr IntegerSetting BreakFindOnFirstDevice{"BREAK_FIND_ON_FIRST_DEVICE", 0};
inline constexpr IntegerSetting ComReadTimeout{"COM_READ_TIMEOT", 140};
inline constexpr IntegerSetting CycleOperationTimeout{"CICLE_OPERATION_TIMEOUT", 40};
// One default for the search, the TCP/IP frame that shows the range, the
// route scripts and the range check: the frame shows what is searched.
inline constexpr TextSetting MinFindTcpIpAddress{"MIN_FIND_TCPIP_ADDRESS_STRING", "169.254.1.0"};
inline constexpr TextSetting MaxFindTcpIpAddress{"MAX_FIND_TCPIP_ADDRESS_STRING", "169.254.1.10"};
inline constexpr IntegerSetting TcpIpBreakFindOnFirstDevice{"TCPIP_BREAK_FIND_ON_FIRST_DEVICE", 0};
inline constexpr TextSetting NetInterfaceIp{"NET_INTERFACE_IP", ""};
inline constexpr TextSetting FindOneDeviceTcpIpAddress{"regFindOneDeviceTCPIPAddress", ""};
inline constexpr IntegerSetting FindOneDeviceAddress{"regFindOneDeviceAddress", 0};
inline constexpr IntegerSetting AllowSporadicData{"AllowSporadicData", 0};
inline constexpr IntegerSetting DegreeTemperature4136{"DEGREE_TEMPERATURE_4136", 0};
inline constexpr IntegerSetting HandSendComPortIndex{"HAND_SEND_COM_PORT_IDX", 0};
inline constexpr IntegerSetting HandSendComPortSpeedIndex{"HAND_SEND_COM_PORT_SPEED_IDX", 3};
inline constexpr IntegerSetting SpeedSyncTime{"regSpeedSyncTime", 3};
inline constexpr IntegerSetting SpeedSetAddress{"regSpeedSetAddress", 3};
inline constexpr IntegerSetting ChartPagePoint{"CHART_PAGE_POINT", 100};
inline constexpr IntegerSetting ChartLineWidth{"CHART_LINE_WIDTH", 2};
inline constexpr BooleanSetting ChartLine3D{"CHART_LINE_3D", false};
inline constexpr IntegerSetting ProfilesRecordInterval{"ProfilesRecordInterval", 0};
inline constexpr IntegerSetting ProfilesTypeMask{"ProfilesTypeMask", 0};
inline constexpr IntegerSetting ProfilesIntervalType{"ProfilesIntervalType", 0};
inline constexpr IntegerSetting ProfilesStopSetting{"ProfilesStopSetting", 0};
inline constexpr IntegerSetting RecordAfterStop{"RecordAfterStop", 0};
// Sharing serial ports: the TCP port and the address the server listens on
// (all IPv4 addresses by default), and the computers a client asks for
// shared ports (names or addresses separated by commas or blanks).
inline constexpr IntegerSetting NetPortServerPort{"NET_PORT_SERVER_PORT", 20502};
inline constexpr TextSetting NetPortBindAddress{"NET_PORT_BIND_ADDRESS", "0.0.0.0"};
inline constexpr TextSetting NetPortHosts{"NET_PORT_HOSTS", ""};

// Keys numbered by COM port (1 to 20 for EnabledCOM; any port number for GlobalComState).
inline constexpr std::string_view EnabledComPrefix = "EnabledCOM";
inline constexpr bool EnabledComDefault = true;
inline constexpr std::string_view GlobalComStatePrefix = "GlobalComState";
inline constexpr std::int32_t GlobalComStateDefault = 0;
inline constexpr int ComPortCount = 20;

// The section holding the list of parity modes the COM search tries.
inline constexpr std::string_view ComPortParityModeListSection = "ComPortParityModeList";

} // namespace Settings

// "EnabledCOM" + n: COM port n is opened at start and searched (default true).
bool IsComPortEnabled(int portNumber);
void SetComPortEnabled(int portNumber, bool enabled);
// "GlobalComState" + n: 1 = COM port n is opened once and kept open (default 0).
std::int32_t GetGlobalComState(int portNumber);
void SetGlobalComState(int portNumber, std::int32_t state);
