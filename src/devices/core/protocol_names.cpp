// The protocol names of the selection boxes and their codes, the name of the
// protocol a layer talks, and what counts as a password entry.

#include "devices/core/application_layer.h"

#include <array>
#include <limits>

namespace {

// One selectable protocol: the code GetProtocolCode returns for its name, and the name
// GetProtocolName gives at its index.
struct ProtocolName
{
    std::int32_t Code;
    const char *Name;
};

// The order here is the index order of GetProtocolName, so index 0 gives FT.3 and index 2 the IEC
// name.
constexpr std::array<ProtocolName, 3> kSelectable = {{
    {PROTOCOL_CODE_FT3, "FT.3"},
    {PROTOCOL_CODE_MODBUS, "Modbus"},
    {PROTOCOL_CODE_IEC101, "МЭК 60870-101"},
}};

struct ClassDisplayName
{
    const char *ClassName;
    const char *Name;
};

// Keyed by the protocol object's class name, compared exactly; a class not listed gives no display
// name.
constexpr std::array<ClassDisplayName, 3> kByClass = {{
    {"zvkTModbusProtocol", "Modbus"},
    {"zvkTProtocol101", "МЭК 60870-101"},
    {"zvkTModbusTCPIPProtocol", "ModbusTCPIP"},
}};

} // namespace

bool PasswordFromEntry(std::int64_t entered, DevicePassword &out)
{
    // Rejects negatives and anything above 4294967295, so the cast below never wraps; out is left
    // untouched when false is returned.
    if (entered < 0 || entered > std::int64_t{std::numeric_limits<std::uint32_t>::max()})
        return false;
    out = static_cast<std::uint32_t>(entered);
    return true;
}

std::int32_t zvkTApplicationLayer::GetProtocolCode(const std::string &name)
{
    for (const ProtocolName &entry : kSelectable)
        if (name == entry.Name)
            return entry.Code;
    // 0 means no entry matched; names compare exactly, so a name that differs in case or spacing
    // also ends here.
    return 0;
}

bool zvkTApplicationLayer::GetProtocolName(std::int32_t index, std::string &name)
{
    // Cleared first, so every false result leaves name empty.
    name.clear();
    if (index < 0 || static_cast<std::size_t>(index) >= kSelectable.size())
        return false;
    name = kSelectable[static_cast<std::size_t>(index)].Name;
    return true;
}

bool zvkTApplicationLayer::GetCurrentProtocolName(std::string &name) const
{
    name.clear();
    // Without a protocol object there is no class name to look up.
    if (!protocol_)
        return false;
    std::string className;
    protocol_->GetClassName(className);
    for (const ClassDisplayName &entry : kByClass) {
        if (className == entry.ClassName) {
            name = entry.Name;
            return true;
        }
    }
    return false;
}

std::uint16_t DeviceSpeedCode(std::int32_t baud)
{
    switch (baud) {
    case 115200: return 19;
    case 57600: return 18;
    case 38400: return 17;
    case 19200: return 1;
    case 9600: return 2;
    case 4800: return 3;
    case 2400: return 4;
    case 1200: return 5;
    // Any rate not listed, such as 14400, maps to 0; note that 19200 to 1200 run 1 to 5 while the
    // faster rates take 17 to 19.
    default: return 0;
    }
}
