#include "devsim/model_registers.h"

#include "devsim/parameter_registers.h"

namespace devsim {

namespace {

constexpr std::uint16_t kKX4105 = 4105;
constexpr std::uint16_t kKX4107 = 4107;
constexpr std::uint16_t kKX4109 = 4109;
constexpr unsigned kKX4105Outputs = 8;

bool Covers(std::uint16_t start, std::size_t count, std::uint16_t address)
{
    return start <= address && address < start + count;
}

// The output bits after a command: the mask operation in the high byte
// combines the command's bits with the present ones.
std::uint8_t Combine(std::uint8_t present, std::uint16_t command)
{
    const auto bits = static_cast<std::uint8_t>(command & 0xFF);
    switch (command >> 8) {
    case 0: return bits;
    case 1: return present | bits;
    case 2: return present ^ bits;
    case 3: return present & bits;
    case 4: return present & static_cast<std::uint8_t>(~bits);
    default: return present;
    }
}

} // namespace

void ModelRegisters::ApplyTUCommand(std::vector<std::uint16_t> &registers, std::vector<bool> &coils) const
{
    if (registers[kTUControlRegister + 1] != kTUCommandKey)
        return;
    const std::uint16_t outputs = registers[kKX4105OutputsRegister];
    const std::uint8_t bits = Combine(static_cast<std::uint8_t>(outputs), registers[kTUControlRegister]);
    registers[kKX4105OutputsRegister] = static_cast<std::uint16_t>((outputs & 0xFF00) | bits);
    for (unsigned i = 0; i < kKX4105Outputs; ++i)
        coils[i] = (bits >> i) & 1;
}

void ModelRegisters::AfterWrite(std::uint16_t start, std::size_t count, std::vector<std::uint16_t> &registers,
                                std::vector<bool> &coils) const
{
    if (deviceCode_ == kKX4105 && Covers(start, count, kTUControlRegister + 1))
        ApplyTUCommand(registers, coils);
    if ((deviceCode_ == kKX4107 || deviceCode_ == kKX4109) && Covers(start, count, kClearTSRegister) &&
        registers[kClearTSRegister] == 0xFFFF) {
        const unsigned counters = deviceCode_ == kKX4107 ? 8 : 6;
        for (unsigned i = 0; i < 2 * counters; ++i)
            registers[kKXCountersRegister + i] = 0;
    }
    for (const auto &[address, value] : pinned_)
        registers[address] = value;
}

} // namespace devsim
