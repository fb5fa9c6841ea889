#include "devsim/personalities.h"

#include "devsim/journal_files.h"
#include "devsim/model_registers.h"
#include "devsim/profile_journal.h"

#include <cmath>
#include <iterator>
#include <vector>

namespace devsim {

namespace {

// Blocks: coils and discrete inputs in bits, holding and input registers in
// registers, status register. A block whose last element ends inside a
// register still occupies that whole register.
constexpr Personality kPersonalities[] = {
    {"RV7702-AM, firmware 30 and later", 5, 31, "31.2", {12, 16, 589, 858, true}},
    {"RV7702-AM, firmware 29", 5, 29, "29.99", {12, 16, 589, 854, true}},
    {"RV7702-AM, firmware 28", 5, 28, "28", {12, 16, 589, 850, true}},
    {"RV7702-AM, firmware 20 to 27", 5, 24, "24", {12, 16, 589, 850, true}},
    {"RV7702-AM, firmware before 20", 5, 17, "17", {12, 16, 589, 589, true}},
    {"RV7702-A, code 6", 6, 12, "12", {12, 16, 589, 850, true}},
    {"RV7702-A, code 4", 4, 30, "30", {12, 16, 586, 586, true}},
    {"RV7702-C", 18, 12, "12", {12, 16, 589, 850, true}},
    {"RV7702-B", 23, 10, "10", {0, 0, 0, 0, false}},
    {"TP90", 33, 12, "12", {12, 16, 589, 854, true}},
    {"KX4105", 4105, 1, "1.7", {8, 0, 0, 0, true}},
    {"KX4107", 4107, 3, "3", {0, 16, 552, 552, true}},
    {"KX4109", 4109, 3, "3", {8, 8, 0, 546, true}},
    {"KX4123", 4123, 2, "2", {0, 0, 0, 0, false}},
    {"KX4136", 4136, 2, "2", {0, 0, 0, 0, false}},
};

const Personality *Find(std::uint16_t code, std::uint16_t firmware)
{
    switch (code) {
    case 5:
        if (firmware >= 30)
            return &kPersonalities[0];
        if (firmware == 29)
            return &kPersonalities[1];
        if (firmware == 28)
            return &kPersonalities[2];
        if (firmware >= 20)
            return &kPersonalities[3];
        return &kPersonalities[4];
    case 4:
        // Before firmware 30 the RV7702-A of code 4 is served as a plain device.
        return firmware >= 30 ? &kPersonalities[6] : nullptr;
    case 4136:
        return firmware >= 2 ? &kPersonalities[14] : nullptr;
    default:
        break;
    }
    for (const Personality &p : kPersonalities)
        if (p.DeviceCode == code && code != 5 && code != 4)
            return &p;
    return nullptr;
}

} // namespace

std::span<const Personality> AllPersonalities()
{
    return {std::begin(kPersonalities), std::end(kPersonalities)};
}

std::optional<Personality> FindPersonality(std::uint16_t deviceCode, std::uint16_t firmware)
{
    const Personality *p = Find(deviceCode, firmware);
    return p ? std::optional<Personality>(*p) : std::nullopt;
}

DeviceConfig ConfigOf(const Personality &personality, std::uint8_t address, std::uint32_t baud)
{
    DeviceConfig config;
    config.Address = address;
    config.DeviceCode = personality.DeviceCode;
    config.Firmware = personality.Firmware;
    config.Baud = baud;
    return config;
}

namespace {

// The measurements a meter shows on a healthy three-phase line: about 230 V
// and 5 A per phase, 30 degrees of lag (power factor 0.866), 49.98 Hz.
constexpr double kPhaseVoltage[3] = {230.1, 229.8, 230.4};
constexpr double kPhaseCurrent[3] = {5.012, 4.987, 5.003};
constexpr double kLagDegrees = 30.0;
constexpr double kFrequency = 49.98;
constexpr double kPi = 3.14159265358979323846;

// Register images of the meters' current values, from register 512 on.
// The instantaneous and the integrated values have the same 28-register
// shape; the precise values (firmware 20 on) start at 768, then come the
// phase angles and, as of firmware 30, the power factors.
constexpr std::uint16_t kInstantValues = 512;
constexpr std::uint16_t kIntegratedValues = 540;
constexpr std::uint16_t kFrequencyRegister = 568;
constexpr std::uint16_t kTemperatureRegister = 569;
constexpr std::uint16_t kEnergyRegisters = 570;
constexpr std::uint16_t kPreciseValues = 768;
constexpr std::uint16_t kPreciseIntegratedValues = 808;
constexpr std::uint16_t kAnglesAfterPrecise = 848;
constexpr std::uint16_t kPowerFactors = 854;
// Input block sizes that tell the layouts apart: before firmware 20 there
// are no precise values; firmware 20 to 28 (and the RV7702-A of code 6 and
// the RV7702-C) keep only two voltage angles after them; firmware 29 adds
// the current angles; firmware 30 the power factors.
constexpr unsigned kBlockWithPreciseValues = 850;
constexpr unsigned kBlockWithAllAngles = 854;
constexpr unsigned kBlockWithPowerFactors = 858;

class RegisterImage
{
public:
    explicit RegisterImage(unsigned size) : size_(size) {}

    void Put(std::uint16_t reg, double value)
    {
        const long raw = std::lround(value);
        if (reg < size_)
            values_.emplace_back(reg, static_cast<std::uint16_t>(raw & 0xFFFF));
    }
    // Two registers, the low word first.
    void PutLong(std::uint16_t reg, double value)
    {
        const long raw = std::lround(value);
        Put(reg, static_cast<double>(raw & 0xFFFF));
        Put(static_cast<std::uint16_t>(reg + 1), static_cast<double>((raw >> 16) & 0xFFFF));
    }
    const std::vector<std::pair<std::uint16_t, std::uint16_t>> &Values() const { return values_; }

private:
    unsigned size_;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> values_;
};

double Radians(double degrees)
{
    return degrees * kPi / 180.0;
}

// Voltage between two phases 120 degrees apart.
double LineVoltage(double a, double b)
{
    return std::sqrt(a * a + b * b + a * b);
}

struct PhasePowers
{
    double Active[3], Reactive[3], Apparent[3];
    double ActiveSum = 0, ReactiveSum = 0, ApparentSum = 0;
};

PhasePowers Powers()
{
    PhasePowers p{};
    for (int k = 0; k < 3; ++k) {
        p.Apparent[k] = kPhaseVoltage[k] * kPhaseCurrent[k];
        p.Active[k] = p.Apparent[k] * std::cos(Radians(kLagDegrees));
        p.Reactive[k] = p.Apparent[k] * std::sin(Radians(kLagDegrees));
        p.ActiveSum += p.Active[k];
        p.ReactiveSum += p.Reactive[k];
        p.ApparentSum += p.Apparent[k];
    }
    return p;
}

// Voltages in 0.1 V, currents in mA, phase powers in 0.1 W (var, VA), sums
// in 0.01 W over two registers.
void PutValueBlock(RegisterImage &image, std::uint16_t base)
{
    const PhasePowers p = Powers();
    for (int k = 0; k < 3; ++k) {
        const auto at = [&](int offset) { return static_cast<std::uint16_t>(base + offset + k); };
        image.Put(at(0), kPhaseVoltage[k] * 10);
        image.Put(at(3), kPhaseCurrent[k] * 1000);
        image.Put(at(8), p.Active[k] * 10);
        image.Put(at(13), p.Reactive[k] * 10);
        image.Put(at(18), p.Apparent[k] * 10);
        image.Put(at(21), LineVoltage(kPhaseVoltage[k], kPhaseVoltage[(k + 1) % 3]) * 10);
    }
    image.PutLong(static_cast<std::uint16_t>(base + 6), p.ActiveSum * 100);
    image.PutLong(static_cast<std::uint16_t>(base + 11), p.ReactiveSum * 100);
    image.PutLong(static_cast<std::uint16_t>(base + 16), p.ApparentSum * 100);
    image.Put(static_cast<std::uint16_t>(base + 24), 3);  // zero-sequence voltage, 0.3 V
    image.Put(static_cast<std::uint16_t>(base + 25), 15); // zero-sequence current, 15 mA
    image.Put(static_cast<std::uint16_t>(base + 26), (kPhaseVoltage[0] + kPhaseVoltage[1] + kPhaseVoltage[2]) / 3 * 10);
    image.Put(static_cast<std::uint16_t>(base + 27), (kPhaseCurrent[0] + kPhaseCurrent[1] + kPhaseCurrent[2]) / 3 * 1000);
}

// The precise values: currents in 0.1 mA, voltages in 10 mV, powers in
// 0.01 W, each over two registers; per phase current, voltage, active,
// reactive and apparent power, then the line voltages and the zero sequence.
void PutPreciseBlock(RegisterImage &image, std::uint16_t base)
{
    const PhasePowers p = Powers();
    for (int k = 0; k < 3; ++k) {
        const auto at = [&](int offset) { return static_cast<std::uint16_t>(base + 10 * k + offset); };
        image.PutLong(at(0), kPhaseCurrent[k] * 10000);
        image.PutLong(at(2), kPhaseVoltage[k] * 100);
        image.PutLong(at(4), p.Active[k] * 100);
        image.PutLong(at(6), p.Reactive[k] * 100);
        image.PutLong(at(8), p.Apparent[k] * 100);
        image.PutLong(static_cast<std::uint16_t>(base + 30 + 2 * k),
                      LineVoltage(kPhaseVoltage[k], kPhaseVoltage[(k + 1) % 3]) * 100);
    }
    image.PutLong(static_cast<std::uint16_t>(base + 36), 150); // zero-sequence current, 15 mA
    image.PutLong(static_cast<std::uint16_t>(base + 38), 30);  // zero-sequence voltage, 0.3 V
}

// The current values of a meter of the RV7702 family (and the TP90) in a
// register image of the given input block size.
RegisterImage MeterValues(unsigned inputRegisters)
{
    RegisterImage image(inputRegisters);
    PutValueBlock(image, kInstantValues);
    PutValueBlock(image, kIntegratedValues);
    image.Put(kFrequencyRegister, 2457600.0 / kFrequency); // the period in ticks of 2.4576 MHz
    image.Put(kTemperatureRegister, 25 * 32);               // 25 degrees in 1/32
    // Energy counters over two registers each: active delivered and
    // received, reactive inductive and capacitive.
    image.PutLong(kEnergyRegisters, 15234);
    image.PutLong(kEnergyRegisters + 2, 12);
    image.PutLong(kEnergyRegisters + 4, 8791);
    image.PutLong(kEnergyRegisters + 6, 35);
    if (inputRegisters < kBlockWithPreciseValues)
        return image;
    PutPreciseBlock(image, kPreciseValues);
    PutPreciseBlock(image, kPreciseIntegratedValues);
    // Angles in 0.1 degree.
    if (inputRegisters < kBlockWithAllAngles) {
        image.Put(kAnglesAfterPrecise, 1200);     // Ua to Ub
        image.Put(kAnglesAfterPrecise + 1, 1200); // Uc to Ua
        return image;
    }
    for (int k = 0; k < 3; ++k) {
        image.Put(static_cast<std::uint16_t>(kAnglesAfterPrecise + k), kLagDegrees * 10);
        image.Put(static_cast<std::uint16_t>(kAnglesAfterPrecise + 3 + k), 1200);
    }
    if (inputRegisters < kBlockWithPowerFactors)
        return image;
    // Power factors in thousandths: phases A, B, C and the sum.
    for (int k = 0; k < 4; ++k)
        image.Put(static_cast<std::uint16_t>(kPowerFactors + k), std::cos(Radians(kLagDegrees)) * 1000);
    return image;
}

// Meters serve their current values from the input registers and the values
// latched by the last fix-data command, laid out the same, from the holding
// registers; the simulated meter shows the same values in both.
void PresetMeasurements(SimulatedDevice &device, const ModelBlocks &blocks)
{
    // Only meters have a current-value block that reaches past its time
    // registers (the telemechanics modules keep counters there).
    if (blocks.InputRegisters < 586)
        return;
    const RegisterImage image = MeterValues(blocks.InputRegisters);
    std::vector<std::uint16_t> latched(blocks.HoldingRegisters > kInstantValues ? blocks.HoldingRegisters - kInstantValues : 0);
    for (const auto &[reg, value] : image.Values()) {
        device.SetRegister(reg, value);
        if (reg >= kInstantValues && static_cast<std::size_t>(reg - kInstantValues) < latched.size())
            latched[reg - kInstantValues] = value;
    }
    if (!latched.empty())
        device.SetHoldingRegisters(kInstantValues, latched);
}

void ApplyModel(SimulatedDevice &device, const Personality &personality)
{
    device.SetIdentification(4, personality.Name);
    device.SetModelBlocks(personality.Blocks);
    PresetMeasurements(device, personality.Blocks);
    InstallModelJournals(device, personality.DeviceCode, kDefaultJournalRecords);
    // A meter's profile journal is laid out by its profile configuration, so
    // its records are the meter's own, coherent with that configuration.
    for (const SimJournal &journal : ModelJournals(personality.DeviceCode))
        if (journal.Kind == kProfilesJournalKind)
            InstallMeterProfiles(device, journal.File, kDefaultJournalRecords);
    PresetModuleRegisters(device, personality.DeviceCode);
}

} // namespace

void ApplyPersonality(SimulatedDevice &device, const Personality &personality)
{
    device.SetIdentification(1, std::to_string(personality.DeviceCode));
    device.SetIdentification(2, personality.Revision);
    ApplyModel(device, personality);
}

bool ApplyPersonality(SimulatedDevice &device)
{
    // The device keeps the code and firmware texts of its own configuration.
    const Personality *p = Find(device.DeviceCode(), device.Firmware());
    if (!p)
        return false;
    ApplyModel(device, *p);
    return true;
}

} // namespace devsim
