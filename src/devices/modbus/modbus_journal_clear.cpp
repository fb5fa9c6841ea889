// Clearing a journal of a Modbus device, and whether its header allows it.

#include "devices/modbus/modbus_application_layer.h"

#include "devices/modbus/modbus_register_map.h"

namespace {

constexpr std::uint64_t kClearingForbidden = 0;
constexpr std::uint64_t kClearingWithPassword = 2;

} // namespace

std::uint64_t zvkTModbusApplicationLayer::GetJournalAccessCode(std::uint64_t kind)
{
    std::int64_t index = FindFileRequest(kind);
    if (index == -1)
        index = ReadJournalHeader(kind, nullptr);
    const zvkTFileRequest *request = GetFileRequest(index);
    return request == nullptr ? kClearingForbidden : request->AccessCode;
}

bool zvkTModbusApplicationLayer::CanClearJournal(std::uint64_t kind)
{
    const std::uint64_t code = GetJournalAccessCode(kind);
    return code == 1 || code == kClearingWithPassword;
}

bool zvkTModbusApplicationLayer::JournalClearNeedsPassword(std::uint64_t kind)
{
    return GetJournalAccessCode(kind) == kClearingWithPassword;
}

bool zvkTModbusApplicationLayer::ClearJournal(std::uint64_t kind, DevicePassword password)
{
    // A kind without a journal file has nothing to clear, and nothing is
    // sent for it; its number cut to 16 bits could name another journal's file.
    const std::uint64_t file = GetJournalFileNumber(kind);
    if (file < 2 || file > 0xFFFF)
        return false;
    if (!SetAccessMode(ACCESS_MODE_CLEAR_JOURNAL))
        return false;
    if (JournalClearNeedsPassword(kind) && password && !SendJournalPassword(*password))
        return false;
    return WriteSingleRegister(GetRegClearJournal(), static_cast<std::uint16_t>(file));
}
