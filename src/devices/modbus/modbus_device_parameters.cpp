// A device's communication parameters and simple commands over Modbus: the
// address, speed, parity, protocol, IPv4 address and mask, the fix-data
// command, the TU outputs, the clock and the relocation table. Each
// protected write is preceded by the access mode the device expects.

#include "devices/modbus/modbus_application_layer.h"

#include "common/baud_rates.h"
#include "common/error_ids.h"
#include "common/ipv4.h"
#include "common/time_routines.h"
#include "common/waits.h"
#include "devices/modbus/modbus_register_map.h"
#include "devices/core/port_lock.h"

#include <array>

namespace {

// Number of attempts handed to each PortLock below; when the lock is not obtained, the method
// returns false before anything is sent.
constexpr std::uint32_t kLockAttempts = 50;
constexpr std::uint16_t kTimeSyncCommand = 15;
constexpr std::uint32_t kBroadcastAddressPauseMs = 100;
// Data type queued by ReadTime and then read back as a date-time at index 0.
constexpr std::int32_t kDeviceTimeType = 92;
// Used by GetFrameTime: over TCP/IP a frame takes this fixed time, whatever the baud rate.
constexpr double kTcpFrameTimeMs = 5.0;
// Over a serial line, GetFrameTime multiplies the time of one character by this count for a time
// write, or by kTimeReplyChars otherwise.
constexpr double kTimeWriteChars = 17.0;
constexpr double kTimeReplyChars = 8.0;
// First data type of each run that CountConsecutiveTypes counts upward from.
constexpr std::int32_t kFirstTuType = 1500;
constexpr std::int32_t kFirstTsType = 1700;
constexpr std::int32_t kFirstTwoPosTuType = 1900;
constexpr std::int32_t kFirstTwoPosTcType = 1920;

// Words as little-endian bytes, the form WriteMultipleRegisters takes numbers in.
std::vector<std::uint8_t> WordBytes(const std::vector<std::uint16_t> &words)
{
    // Each word becomes its low byte then its high byte, so {0x1234} gives {0x34, 0x12}.
    std::vector<std::uint8_t> bytes;
    bytes.reserve(2 * words.size());
    for (const std::uint16_t w : words) {
        bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    return bytes;
}

} // namespace

bool zvkTModbusApplicationLayer::WriteWords(std::uint16_t first, const std::vector<std::uint16_t> &words)
{
    const std::vector<std::uint8_t> bytes = WordBytes(words);
    // The register count is the word count, and the byte buffer is twice that long.
    return WriteMultipleRegisters(first, static_cast<std::uint16_t>(words.size()), bytes.data(), true, kWriteChunk);
}

bool zvkTModbusApplicationLayer::SetAccessMode(std::uint16_t mode)
{
    // Protected writes below call this just before their own write, after the port lock where one
    // is taken.
    return WriteSingleRegister(GetRegAccessMode(), mode);
}

bool zvkTModbusApplicationLayer::ChangeAddress(std::uint64_t address)
{
    // Short-circuit order matters: no lock sends nothing, and a refused access mode stops the
    // address write. Only the low byte is kept, so 0x1234 is written as 0x34.
    PortLock lock(*this, kLockAttempts);
    return lock.Locked() && SetAccessMode(ACCESS_MODE_ADDRESS) &&
           WriteSingleRegister(GetRegDeviceAddress(), static_cast<std::uint16_t>(address & 0xFF));
}

bool zvkTModbusApplicationLayer::WriteDeviceAddress(std::uint64_t address)
{
    // Sent to the broadcast address, where nothing answers: the access mode
    // cannot be confirmed, so its result says nothing.
    (void)SetAccessMode(ACCESS_MODE_ADDRESS);
    StartRequestPdu();
    // The 100 ms pause separates the unanswered access-mode write from the address write.
    WaitPrecise(kBroadcastAddressPauseMs);
    const bool written = WriteSingleRegister(GetRegDeviceAddress(), static_cast<std::uint16_t>(address & 0xFF));
    StartRequestPdu();
    return written;
}

bool zvkTModbusApplicationLayer::ChangeBaudRate(std::int32_t baud)
{
    PortLock lock(*this, kLockAttempts);
    // DeviceSpeedCode turns the baud rate into the device's speed code.
    if (!lock.Locked() || !SetAccessMode(ACCESS_MODE_LINE) || !WriteSingleRegister(GetRegBaudRate(), DeviceSpeedCode(baud)))
        return false;
    // The local port changes speed only after the device accepted the new one. On any failure it
    // keeps the old speed.
    SetBaudRate(baud);
    return true;
}

bool zvkTModbusApplicationLayer::ChangeParity(std::int32_t mode)
{
    PortLock lock(*this, kLockAttempts);
    if (!lock.Locked() || !SetAccessMode(ACCESS_MODE_LINE) ||
        !WriteSingleRegister(GetRegParityIP(), static_cast<std::uint16_t>(mode)))
        return false;
    // As with the baud rate, the local parity follows only a confirmed device write.
    SetParityMode(mode);
    return true;
}

bool zvkTModbusApplicationLayer::ChangeProtocol(std::int32_t code)
{
    PortLock lock(*this, kLockAttempts);
    if (!lock.Locked() || !SetAccessMode(ACCESS_MODE_PROTOCOL))
        return false;
    // The device may switch protocol before its reply goes out, so a
    // missing reply still counts; a write that could not be sent, was
    // refused or was answered wrongly does not.
    if (WriteSingleRegister(GetRegProtocol(), static_cast<std::uint16_t>(code)))
        return true;
    // Only ErrorReadFrame, a reply that did not come, turns a failed write into success.
    return protocol_->LastErrorCode() == ErrorReadFrame;
}

bool zvkTModbusApplicationLayer::ReadIPv4(std::uint16_t reg, std::string &text)
{
    PortLock lock(*this, kLockAttempts);
    std::array<std::uint8_t, 4> bytes{};
    // Two input registers fill exactly the four bytes.
    if (!lock.Locked() || !ReadInputRegisters(reg, 2, bytes, true, kReadChunk))
        return false;
    // Little-endian 32-bit value: the highest byte is the first octet.
    text = std::to_string(bytes[3]) + "." + std::to_string(bytes[2]) + "." + std::to_string(bytes[1]) + "." +
           std::to_string(bytes[0]);
    return true;
}

bool zvkTModbusApplicationLayer::WriteIPv4(std::uint16_t reg, const std::string &text)
{
    std::string checked = text;
    IPv4Address address{};
    // The text is checked and parsed before the lock is taken, so bad text sends nothing.
    if (!IsValidIPv4Text(checked) || !TextToIPv4(address, checked))
        return false;
    PortLock lock(*this, kLockAttempts);
    if (!lock.Locked() || !SetAccessMode(ACCESS_MODE_ADDRESS))
        return false;
    return WriteWords(reg, {static_cast<std::uint16_t>(address[2] << 8 | address[3]),
                            static_cast<std::uint16_t>(address[0] << 8 | address[1])});
}

bool zvkTModbusApplicationLayer::ReadIPAddress(std::string &text) { return ReadIPv4(GetRegParityIP(), text); }
bool zvkTModbusApplicationLayer::WriteIPAddress(const std::string &text) { return WriteIPv4(GetRegParityIP(), text); }
bool zvkTModbusApplicationLayer::ReadNetMask(std::string &text) { return ReadIPv4(GetRegNetMask(), text); }
bool zvkTModbusApplicationLayer::WriteNetMask(const std::string &text) { return WriteIPv4(GetRegNetMask(), text); }

bool zvkTModbusApplicationLayer::FixData(std::uint64_t mask)
{
    // No port lock and no access mode here; only the low 16 bits of the mask are sent.
    return WriteSingleRegister(GetRegFixData(), static_cast<std::uint16_t>(mask));
}

bool zvkTModbusApplicationLayer::SynchronizeTime()
{
    return WriteSingleRegister(GetRegTimeSync(), kTimeSyncCommand);
}

bool zvkTModbusApplicationLayer::WriteTUOutputs(const std::vector<std::uint8_t> &states,
                                                const std::vector<std::uint32_t> &holdSeconds)
{
    std::uint16_t mask = 0;
    // Bit i is set for each nonzero states[i], and only the first 16 states count; {1, 0, 1} gives
    // mask 0x0005.
    for (std::size_t i = 0; i < states.size() && i < 16; ++i)
        if (states[i] != 0)
            mask = static_cast<std::uint16_t>(mask | 1u << i);
    // The block starts with the mask and the control key. Each hold time follows in one register,
    // cut to its low 16 bits.
    std::vector<std::uint16_t> block = {mask, TU_CONTROL_KEY};
    for (const std::uint32_t hold : holdSeconds)
        block.push_back(static_cast<std::uint16_t>(hold));
    return WriteWords(GetRegTUControl(), block);
}

bool zvkTModbusApplicationLayer::WriteTime(const SYSTEMTIME &time, int layout)
{
    // The zero-filled record is one byte longer than the CP56Time2a encoding, so an odd encoded
    // length still fills whole registers. A nonzero layout chooses the device's own encoding.
    std::array<std::uint8_t, kCp56Time2aSize + 1> record{};
    const Cp56Time2aOut cp56(record.data(), kCp56Time2aSize);
    if (layout != 0)
        EncodeDeviceTime(cp56, time);
    else
        SystemTimeToCp56Time2a(cp56, time);
    // Register k carries bytes 2k (low) and 2k + 1 (high).
    return WriteMultipleRegisters(GetRegTime(), REG_TIME_COUNT, record.data(), true, kWriteChunk);
}

bool zvkTModbusApplicationLayer::ReadTime(SYSTEMTIME &time, int /*layout*/)
{
    // The time is read through the request queue: clear it, queue the time type, execute, then
    // fetch. The layout argument is not used.
    ClearRequests();
    if (!AddDataType(kDeviceTimeType, 0) || !ExecuteRequests())
        return false;
    GetValueAsDateTime(time, kDeviceTimeType, 0);
    return true;
}

bool zvkTModbusApplicationLayer::WriteRelocationTable(const std::vector<std::uint16_t> &entries)
{
    const std::int32_t size = GetRelocationTableSize();
    // Fewer entries than the table size are refused; entries past the size are dropped.
    if (size <= 0 || GetRelocationTableStart() < 0 || entries.size() < static_cast<std::size_t>(size))
        return false;
    return WriteWords(static_cast<std::uint16_t>(GetRelocationTableStart()),
                      std::vector<std::uint16_t>(entries.begin(), entries.begin() + size));
}

bool zvkTModbusApplicationLayer::ReadRelocationTable(std::vector<std::uint16_t> &entries)
{
    const std::int32_t size = GetRelocationTableSize();
    if (size <= 0 || GetRelocationTableStart() < 0)
        return false;
    // Two bytes per register of the table.
    std::vector<std::uint8_t> bytes(2 * static_cast<std::size_t>(size));
    if (!ReadInputRegisters(static_cast<std::uint16_t>(GetRelocationTableStart()), static_cast<std::uint16_t>(size),
                            bytes, true, kReadChunk))
        return false;
    entries.resize(static_cast<std::size_t>(size));
    for (std::size_t i = 0; i < entries.size(); ++i)
        entries[i] = static_cast<std::uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
    return true;
}

double zvkTModbusApplicationLayer::GetFrameTime(bool timeWrite) const
{
    if (IsTCPIPConnection())
        return kTcpFrameTimeMs;
    // Milliseconds of one character at the current baud rate, times the frame's character count.
    return CharTimeMs(baudRate_) * (timeWrite ? kTimeWriteChars : kTimeReplyChars);
}

bool zvkTModbusApplicationLayer::IsTCPIPConnection() const
{
    // With no protocol object, the connection counts as serial.
    if (!protocol_)
        return false;
    std::string name;
    protocol_->GetConnectionClassName(name);
    // TCP/IP is recognised only by this exact connection class name.
    return name == "zvkTTCPIPConnection";
}

std::int32_t zvkTModbusApplicationLayer::CountConsecutiveTypes(std::int32_t first) const
{
    std::int32_t count = 0;
    // Counting stops at the first missing type: with 1500, 1501 and 1503 present, the count from
    // 1500 is 2.
    while (HasDataType(first + count, 0))
        ++count;
    return count;
}

std::int32_t zvkTModbusApplicationLayer::GetTUCount() { return CountConsecutiveTypes(kFirstTuType); }
std::int32_t zvkTModbusApplicationLayer::GetTSCount() { return CountConsecutiveTypes(kFirstTsType); }
std::int32_t zvkTModbusApplicationLayer::GetTwoPosTUCount() { return CountConsecutiveTypes(kFirstTwoPosTuType); }
std::int32_t zvkTModbusApplicationLayer::GetTwoPosTCCount() { return CountConsecutiveTypes(kFirstTwoPosTcType); }
