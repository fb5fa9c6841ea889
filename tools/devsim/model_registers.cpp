/*
 * Gives each simulated device model, chosen by device code, the effects its register writes have
 * beyond storing the values, and refuses its protected writes. CheckWrite judges a write before it
 * is stored, and AfterWrite runs once the values are in the register array. AfterWrite mirrors
 * KX4123 and KX4136 read-backs first, then copies the clock, applies TU commands and masks, and
 * clears counters. It forces the pinned registers last, so a pin overrides every other effect.
 * SetKX4136Sensors and PresetModuleRegisters write contents straight into a device.
 */
#include "devsim/model_registers.h"

#include "devsim/device.h"
#include "devsim/parameter_registers.h"

namespace devsim {

namespace {

constexpr std::uint16_t kKX4105 = 4105;
constexpr std::uint16_t kKX4107 = 4107;
constexpr std::uint16_t kKX4109 = 4109;
constexpr unsigned kKX4105Outputs = 8;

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

constexpr std::uint16_t kKX4123 = 4123;
constexpr std::uint16_t kKX4136 = 4136;

// KX4123 and KX4136 addresses overlap, with 512 used on both, so each constant is only used after
// its model's device code check.
constexpr std::uint16_t kMeasurement = 512; // KX4123: ADC code, raw value (2), state word
constexpr std::uint16_t kFilterRead = 516;
constexpr std::uint16_t kAdcMode = 4352;
constexpr std::uint16_t kCalibrationFirst = 4353;
constexpr std::uint16_t kCalibrationLast = 4356;
constexpr std::uint16_t kFilterWrite = 4357;
constexpr std::uint16_t kTableFirst = 4358;
constexpr std::uint16_t kTableLast = 4617;

constexpr std::uint16_t kSensorTable = 512; // KX4136: count, then five per sensor
// The count plus eight five-register records gives the 41 registers 512 to 552.
constexpr std::uint16_t kSensorRecords = 8;
constexpr std::uint16_t kLimits = 0x1000;
constexpr std::uint16_t kReferenceRead = 0x1003;
constexpr std::uint16_t kSensorSearch = 0x1100;
constexpr std::uint16_t kReferenceWrite = 0x1101;

constexpr std::uint16_t kModeTu = 4;
constexpr std::uint16_t kModeCalibration = 6;
constexpr std::uint16_t kModeSearch = 7;

// A protected register range, the access mode a write into it needs, and whether the settings
// password is also required.
struct Rule
{
    std::uint16_t First;
    std::uint16_t Last;
    std::uint16_t Mode;
    bool NeedsPassword;
};

// Where the model shows its clock among its current values (4 registers,
// laid out as written at kTimeRegister); 0 for a model that shows none.
std::uint16_t ClockRegisterOf(std::uint16_t deviceCode)
{
    switch (deviceCode) {
    case 4:
    case 5:
    case 6:
    case 18:
    case 33: return 582; // after the energy and TS counters
    case kKX4107: return 539;
    case kKX4109: return 533;
    default: return 0;
    }
}

// How many TU outputs a model sets from the mask of the TU block (coils 0
// on); 0 for a model without, or with a command of its own.
unsigned MaskedTUOutputsOf(std::uint16_t deviceCode)
{
    switch (deviceCode) {
    case 4:
    case 5:
    case 6:
    case 18:
    case 33: return 4;
    case kKX4109: return 3;
    default: return 0;
    }
}

} // namespace

void ModelRegisters::ApplyTUCommand(std::vector<std::uint16_t> &registers, std::vector<bool> &coils) const
{
    // Only writing the key into the register after the command fires the command; a command stored
    // alone does nothing.
    if (registers[kTUControlRegister + 1] != kTUCommandKey)
        return;
    const std::uint16_t outputs = registers[kKX4105OutputsRegister];
    const std::uint8_t bits = Combine(static_cast<std::uint8_t>(outputs), registers[kTUControlRegister]);
    // The high byte of the outputs register is kept, and only its low eight bits take the result.
    // Coils 0 to 7 mirror those bits, so coils must hold at least eight entries.
    registers[kKX4105OutputsRegister] = static_cast<std::uint16_t>((outputs & 0xFF00) | bits);
    for (unsigned i = 0; i < kKX4105Outputs; ++i)
        coils[i] = (bits >> i) & 1;
}

void ModelRegisters::AfterWrite(std::uint16_t start, std::size_t count, std::vector<std::uint16_t> &registers,
                                std::vector<bool> &coils) const
{
    // Read-backs come first so that a pinned read-back register, forced at the end, overrides the
    // mirrored value.
    ModuleReadBack(start, count, registers, coils);
    // The clock set is the clock shown.
    if (const std::uint16_t clock = ClockRegisterOf(deviceCode_);
        clock != 0 && Covers(start, count, kTimeRegister, kTimeRegister + 3))
        for (std::uint16_t i = 0; i < 4; ++i)
            registers[clock + i] = registers[kTimeRegister + i];
    // The KX4105 gets the combined command. MaskedTUOutputsOf gives it 0, so the mask step below
    // never also sets its coils.
    if (deviceCode_ == kKX4105 && Covers(start, count, kTUControlRegister + 1, kTUControlRegister + 1))
        ApplyTUCommand(registers, coils);
    // The TU block's mask, under the command key, is the outputs' new state.
    if (const unsigned outputs = MaskedTUOutputsOf(deviceCode_);
        outputs != 0 && Covers(start, count, kTUControlRegister + 1, kTUControlRegister + 1) &&
        registers[kTUControlRegister + 1] == kTUCommandKey)
        for (unsigned i = 0; i < outputs; ++i)
            coils[i] = (registers[kTUControlRegister] >> i) & 1;
    const bool countersModel = deviceCode_ == kKX4107 || deviceCode_ == kKX4109;
    // Only 0xFFFF in the clear register clears the counters; any other value is just stored.
    if (countersModel && Covers(start, count, kClearTSRegister, kClearTSRegister) &&
        registers[kClearTSRegister] == 0xFFFF) {
        // Counters take two registers each from 0x0200, so the KX4107 zeroes 16 registers and the
        // KX4109 12.
        const unsigned counters = deviceCode_ == kKX4107 ? 8 : 6;
        for (unsigned i = 0; i < 2 * counters; ++i)
            registers[kKXCountersRegister + i] = 0;
    }
    // Runs on every write, so a pinned register keeps its value even when the write touched other
    // registers.
    for (const auto &[address, value] : pinned_)
        registers[address] = value;
}

std::optional<std::uint8_t> ModelRegisters::CheckWrite(std::uint16_t start, const std::vector<std::uint16_t> &values,
                                                       std::optional<std::uint16_t> mode, bool authorised) const
{
    // The first matching rule decides. A KX4136 write covering both 0x1100 and 0x1101 is judged by
    // the reference rule alone.
    std::optional<Rule> rule;
    if (deviceCode_ == kKX4123 && Covers(start, values.size(), kCalibrationFirst, kCalibrationLast))
        rule = Rule{kCalibrationFirst, kCalibrationLast, kModeCalibration, true};
    else if (deviceCode_ == kKX4136 && Covers(start, values.size(), kReferenceWrite, kReferenceWrite))
        rule = Rule{kReferenceWrite, kReferenceWrite, kModeCalibration, true};
    else if (deviceCode_ == kKX4136 && Covers(start, values.size(), kSensorSearch, kSensorSearch))
        // Adding sensors keeps the known ones; a search anew needs the password.
        rule = Rule{kSensorSearch, kSensorSearch, kModeSearch, values.front() == 0};
    else if (deviceCode_ == kKX4136 && Covers(start, values.size(), kTUControlRegister, kTUControlRegister + 2))
        rule = Rule{kTUControlRegister, kTUControlRegister + 2, kModeTu, false};
    // Writes outside every rule are not refused here.
    if (!rule)
        return std::nullopt;
    // A write that reaches into a range but starts before it or runs past it gets exception code
    // 3. For example, two registers at 4356 on a KX4123 end at 4357, past 4356.
    if (start < rule->First || start + values.size() - 1 > rule->Last)
        return std::uint8_t{3};
    // Checked only after the range check. No mode, the wrong mode, or a missing password where one
    // is required gives kRefusedException.
    if (!mode || *mode != rule->Mode || (rule->NeedsPassword && !authorised))
        return kRefusedException;
    return std::nullopt;
}

void ModelRegisters::ModuleReadBack(std::uint16_t start, std::size_t count, std::vector<std::uint16_t> &registers,
                                    std::vector<bool> &coils) const
{
    // flip is 0 or 1, so the fault changes only the lowest bit: a filter of 13 reads back as 12.
    const std::uint16_t flip = wrongReadBack_ ? 1 : 0;
    if (deviceCode_ == kKX4123) {
        if (Covers(start, count, kAdcMode, kAdcMode))
            registers[kMeasurement] = registers[kAdcMode] ^ flip;
        if (Covers(start, count, kFilterWrite, kFilterWrite))
            registers[kFilterRead] = static_cast<std::uint16_t>((registers[kFilterRead] & 0xFF00) |
                                                                ((registers[kFilterWrite] ^ flip) & 0xFF));
        // The table block has no separate read-back, so the first written register itself is
        // flipped; later registers keep their written values. The limits below work the same way.
        if (Covers(start, count, kTableFirst, kTableLast))
            registers[start] ^= flip;
    } else if (deviceCode_ == kKX4136) {
        if (Covers(start, count, kReferenceWrite, kReferenceWrite))
            registers[kReferenceRead] = registers[kReferenceWrite] ^ flip;
        if (Covers(start, count, kLimits, kLimits + 2))
            registers[start] ^= flip;
        // Coil 0 follows bit 0 of the TU command register as soon as it is written, without the
        // command key.
        if (Covers(start, count, kTUControlRegister, kTUControlRegister))
            coils[0] = (registers[kTUControlRegister] & 1) != 0;
    }
}

void SetKX4136Sensors(SimulatedDevice &device, std::span<const KX4136Sensor> sensors,
                      std::optional<std::uint16_t> reportedCount)
{
    // The whole 41-register table is always written. Missing records read as zero, and sensors
    // past eight are dropped while the count still includes them unless reportedCount is given.
    std::vector<std::uint16_t> table(1 + 5 * kSensorRecords, 0);
    table[0] = reportedCount.value_or(static_cast<std::uint16_t>(sensors.size()));
    for (std::size_t n = 0; n < sensors.size() && n < kSensorRecords; ++n) {
        const KX4136Sensor &s = sensors[n];
        std::uint16_t *record = &table[1 + 5 * n];
        record[0] = s.Temperature;
        for (std::size_t i = 0; i < 3; ++i)
            record[1 + i] = static_cast<std::uint16_t>(s.Address[2 * i] | s.Address[2 * i + 1] << 8);
        record[4] = static_cast<std::uint16_t>(s.Address[6] | (s.AddressChecked ? 0x0100 : 0));
    }
    device.SetRegisters(kSensorTable, table);
}

void PresetModuleRegisters(SimulatedDevice &device, std::uint16_t deviceCode)
{
    if (deviceCode == kKX4123) {
        // Thermocouple mode, 25.0 degrees in tenths, state word 0, filter 13.
        device.SetRegisters(kMeasurement, {33, 250, 0, 0, 13});
    } else if (deviceCode == kKX4136) {
        // Temperatures are in 1/16 degree: 0x0190 is 400, or 25.0 degrees, and 0xFF90 is -112, or
        // -7.0 degrees.
        const KX4136Sensor sensors[] = {
            {0x0190, {0x5a, 0x00, 0x0f, 0x1e, 0x64, 0xff, 0x28}, true},
            {0xFF90, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x28}, true},
        };
        SetKX4136Sensors(device, sensors);
        // Four registers from 0x1000: limits 0x0558 (1368/16 = 85.5) and 0xFF5F (-161/16 =
        // -10.0625), a zero, and 0x0190 in the reference read-back at 0x1003.
        device.SetRegisters(kLimits, {0x0558, 0xFF5F, 0, 0x0190});
    }
}

} // namespace devsim
