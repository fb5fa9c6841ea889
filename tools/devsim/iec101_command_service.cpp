#include "devsim/iec101_command_service.h"

#include "devsim/iec101_personalities.h"

namespace devsim {

namespace {

constexpr std::uint8_t kSingleCommand = 45;     // C_SC_NA_1: SCO
constexpr std::uint8_t kDoubleCommand = 46;     // C_DC_NA_1: DCO
constexpr std::uint8_t kSetPointScaled = 49;    // C_SE_NB_1: value, QOS
constexpr std::uint8_t kCounterInterrogation = 101;
constexpr std::uint8_t kClockSync = 103;        // C_CS_NA_1: CP56Time2a
constexpr std::uint8_t kApertureParameter = 111; // P_ME_NB_1: value, QPM
constexpr std::uint8_t kScaledValue = 11;       // M_ME_NB_1: read answers
constexpr std::uint8_t kActivation = 6;
constexpr std::uint8_t kActivationConfirm = 7;
constexpr std::uint8_t kNegative = 0x40;
constexpr std::uint8_t kRequest = 5;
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

Iec101CommandService::Iec101CommandService(Iec101CommandPoints points) : points_(std::move(points))
{
    words_.insert(points_.Parameters.begin(), points_.Parameters.end());
    for (std::uint16_t address : points_.Apertures)
        words_.emplace(address, 0);
}

Bytes Iec101CommandService::ReadAnswer(std::uint8_t type, std::uint16_t commonAddress, std::uint16_t address,
                                       std::uint16_t value) const
{
    return {type,
            1,
            kRequest,
            static_cast<std::uint8_t>(commonAddress & 0xFF),
            static_cast<std::uint8_t>(commonAddress >> 8),
            static_cast<std::uint8_t>(address & 0xFF),
            static_cast<std::uint8_t>(address >> 8),
            static_cast<std::uint8_t>(value & 0xFF),
            static_cast<std::uint8_t>(value >> 8),
            0};
}

void Iec101CommandService::PublishReadAnswers(Iec101Secondary &secondary) const
{
    std::map<std::uint16_t, std::uint16_t> words;
    {
        std::lock_guard lock(mutex_);
        words = words_;
    }
    for (const auto &[address, value] : words) {
        const std::uint8_t type = points_.Apertures.contains(address) ? kApertureParameter : kScaledValue;
        secondary.SetReadAnswer(address, ReadAnswer(type, secondary.Address(), address, value));
    }
}

void Iec101CommandService::Refuse(std::uint16_t address)
{
    std::lock_guard lock(mutex_);
    refused_.insert(address);
}

void Iec101CommandService::RefuseExecute(std::uint16_t address)
{
    std::lock_guard lock(mutex_);
    executeRefused_.insert(address);
}

std::optional<std::uint8_t> Iec101CommandService::State(std::uint16_t address) const
{
    std::lock_guard lock(mutex_);
    const auto it = states_.find(address);
    return it == states_.end() ? std::nullopt : std::optional(it->second);
}

std::optional<std::uint16_t> Iec101CommandService::Word(std::uint16_t address) const
{
    std::lock_guard lock(mutex_);
    const auto it = words_.find(address);
    return it == words_.end() ? std::nullopt : std::optional(it->second);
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

bool Iec101CommandService::SelectExecute(const Bytes &asdu, std::uint16_t address, bool select, const Bytes &command)
{
    if (select) {
        selected_[address] = command;
        return true;
    }
    // An execute must repeat the command its select announced.
    const auto it = selected_.find(address);
    const bool matches = it != selected_.end() && it->second == command && !executeRefused_.contains(address);
    selected_.erase(address);
    if (!matches)
        return false;
    switch (asdu[0]) {
    case kSingleCommand: states_[address] = static_cast<std::uint8_t>(command[0] & 0x01); break;
    case kDoubleCommand: states_[address] = static_cast<std::uint8_t>(command[0] & 0x03); break;
    default: words_[address] = static_cast<std::uint16_t>(command[0] | command[1] << 8); break;
    }
    return true;
}

bool Iec101CommandService::Handle(const Bytes &asdu, Iec101Secondary &secondary)
{
    if (asdu.size() < kValueOffset + 1 || asdu[2] != kActivation)
        return false;
    const auto address = static_cast<std::uint16_t>(asdu[5] | asdu[6] << 8);
    const Bytes value(asdu.begin() + kValueOffset, asdu.end());
    bool positive = false;
    bool publish = false;
    {
        std::lock_guard lock(mutex_);
        const bool refused = refused_.contains(address);
        switch (asdu[0]) {
        case kSingleCommand:
        case kDoubleCommand: {
            const auto &objects = asdu[0] == kSingleCommand ? points_.SingleCommands : points_.DoubleCommands;
            const Bytes command{static_cast<std::uint8_t>(value[0] & ~kSelect)};
            positive = !refused && objects.contains(address) &&
                       SelectExecute(asdu, address, (value[0] & kSelect) != 0, command);
            break;
        }
        case kSetPointScaled:
            if (value.size() < 3)
                return false;
            positive = !refused && points_.Parameters.contains(address) &&
                       SelectExecute(asdu, address, (value[2] & kSelect) != 0, Bytes(value.begin(), value.begin() + 2));
            publish = positive && (value[2] & kSelect) == 0;
            break;
        case kApertureParameter:
            if (value.size() < 2)
                return false;
            positive = !refused && points_.Apertures.contains(address);
            if (positive)
                words_[address] = static_cast<std::uint16_t>(value[0] | value[1] << 8);
            publish = positive;
            break;
        case kCounterInterrogation:
            // Only the resets are answered here; reads and freezes are the
            // secondary's own.
            if ((value[0] & kFreezeBits) != kFreezeBits)
                return false;
            positive = !refused;
            if (positive)
                ++counterResets_[static_cast<std::uint8_t>(value[0] & 0x3F)];
            break;
        case kClockSync:
            if (value.size() < 7)
                return false;
            positive = !refused;
            if (positive)
                clock_.assign(value.begin(), value.begin() + 7);
            break;
        default: return false;
        }
    }
    // An executed telecontrol output shows in the TU state the device reports
    // as reads and interrogations give it.
    if (positive && asdu[0] == kSingleCommand && (value[0] & kSelect) == 0 && address >= kCommandOffset)
        secondary.SetInterrogatedValue(static_cast<std::uint16_t>(address - kCommandOffset),
                                       {static_cast<std::uint8_t>(value[0] & 0x01)});
    Bytes reply = asdu;
    reply[2] = positive ? kActivationConfirm : static_cast<std::uint8_t>(kActivationConfirm | kNegative);
    secondary.PushClass2(reply);
    if (publish)
        PublishReadAnswers(secondary);
    return true;
}

} // namespace devsim
