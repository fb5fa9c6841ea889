#include "devsim/iec101_command_service.h"

#include "devsim/iec101_personalities.h"

namespace devsim {

namespace {

constexpr std::uint8_t kSingleCommand = 45;     // C_SC_NA_1: SCO
constexpr std::uint8_t kDoubleCommand = 46;     // C_DC_NA_1: DCO
constexpr std::uint8_t kCounterInterrogation = 101;
constexpr std::uint8_t kClockSync = 103;        // C_CS_NA_1: CP56Time2a
constexpr std::uint8_t kScaledValue = 11;       // M_ME_NB_1: measured values
constexpr std::uint8_t kActivation = 6;
constexpr std::uint8_t kSelect = 0x80;
constexpr std::uint8_t kFreezeBits = 0xC0;
constexpr std::size_t kValueOffset = 7;

// Objects of the commands and parameters of the models with telecontrol:
// four TU outputs and two two-position channels (with their inverse
// objects), and the parameter words of the link, intervals, ASDU types
// and two-position channels.
constexpr std::uint16_t kFirstSingleCommand = 4800;
constexpr std::uint16_t kFirstDoubleCommand = 4848;
constexpr std::uint16_t kApertureOffset = 4096;
// A command's object lies this far above the data object it switches.
constexpr std::uint16_t kCommandOffset = 4096;
constexpr std::uint16_t kPeriodicApertureOffset = 8192;

} // namespace

Iec101CommandPoints Iec101ModelCommandPoints(std::uint8_t code, std::uint8_t address)
{
    Iec101CommandPoints points;
    for (std::uint16_t i = 0; i < 4; ++i)
        points.SingleCommands.insert(static_cast<std::uint16_t>(kFirstSingleCommand + i));
    for (std::uint16_t i = 0; i < 6; ++i)
        points.DoubleCommands.insert(static_cast<std::uint16_t>(kFirstDoubleCommand + i));
    points.Parameters = {{2048, address}, {2049, 2}, {2050, 3},  {2051, 10}, {2052, 60}, {2064, 30},
                         {2065, 36},      {2066, 37}, {2067, 1}, {2068, 11}, {2069, 15}, {2070, 2},
                         {2071, 2},       {2072, 100}, {2073, 100}};
    // Every measured object of the model has a sporadic and a periodic aperture.
    for (const Iec101Group &group : Iec101ModelGroups(code))
        for (const Iec101ObjectRun &run : group.Runs)
            for (std::uint16_t i = 0; run.AsduType == kScaledValue && i < run.Count; ++i) {
                points.Apertures.insert(static_cast<std::uint16_t>(run.FirstAddress + i + kApertureOffset));
                points.Apertures.insert(static_cast<std::uint16_t>(run.FirstAddress + i + kPeriodicApertureOffset));
            }
    return points;
}

Iec101CommandService::Iec101CommandService(Iec101CommandPoints points, Iec101ParameterStore &parameters)
    : parameters_(parameters), points_(std::move(points))
{
    const auto word = [](std::uint16_t value) {
        return Bytes{static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
    };
    for (const auto &[address, value] : points_.Parameters)
        parameters_.Define(address, word(value), Iec101ParameterForm::Scaled);
    for (std::uint16_t address : points_.Apertures)
        parameters_.Define(address, word(0), Iec101ParameterForm::Aperture);
}

std::optional<std::uint8_t> Iec101CommandService::State(std::uint16_t address) const
{
    std::lock_guard lock(mutex_);
    const auto it = states_.find(address);
    return it == states_.end() ? std::nullopt : std::optional(it->second);
}

std::size_t Iec101CommandService::CounterResets(std::uint8_t group) const
{
    std::lock_guard lock(mutex_);
    const auto it = counterResets_.find(group);
    return it == counterResets_.end() ? 0 : it->second;
}

Bytes Iec101CommandService::Clock() const
{
    std::lock_guard lock(mutex_);
    return clock_;
}

bool Iec101CommandService::Handle(const Bytes &asdu, Iec101Secondary &secondary)
{
    if (asdu.size() < kValueOffset + 1 || asdu[2] != kActivation)
        return false;
    const auto address = static_cast<std::uint16_t>(asdu[5] | asdu[6] << 8);
    const Bytes value(asdu.begin() + kValueOffset, asdu.end());
    const bool select = (value[0] & kSelect) != 0;
    bool positive = false;
    bool executed = false;
    switch (asdu[0]) {
    case kSingleCommand:
    case kDoubleCommand: {
        const auto &objects = asdu[0] == kSingleCommand ? points_.SingleCommands : points_.DoubleCommands;
        const auto command = static_cast<std::uint8_t>(value[0] & ~kSelect);
        positive = objects.contains(address) && parameters_.Operate(address, select, Bytes{command});
        executed = positive && !select;
        if (executed) {
            std::lock_guard lock(mutex_);
            states_[address] = static_cast<std::uint8_t>(command & (asdu[0] == kSingleCommand ? 0x01 : 0x03));
        }
        break;
    }
    case kCounterInterrogation:
        // Only the resets are answered here; reads and freezes are the
        // secondary's own.
        if ((value[0] & kFreezeBits) != kFreezeBits)
            return false;
        positive = !parameters_.Refused(address);
        if (positive) {
            std::lock_guard lock(mutex_);
            ++counterResets_[static_cast<std::uint8_t>(value[0] & 0x3F)];
        }
        break;
    case kClockSync:
        if (value.size() < 7)
            return false;
        positive = !parameters_.Refused(address);
        if (positive) {
            std::lock_guard lock(mutex_);
            clock_.assign(value.begin(), value.begin() + 7);
        }
        break;
    default: return false;
    }
    // An executed telecontrol output shows in the TU state the device reports
    // as reads and interrogations give it.
    if (executed && asdu[0] == kSingleCommand && address >= kCommandOffset)
        secondary.SetInterrogatedValue(static_cast<std::uint16_t>(address - kCommandOffset),
                                       {static_cast<std::uint8_t>(value[0] & 0x01)});
    parameters_.Confirm(asdu, positive, executed, secondary);
    return true;
}

} // namespace devsim
