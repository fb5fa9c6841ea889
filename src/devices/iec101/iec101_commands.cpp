// IEC 60870-5-101 commands of the layer family: telecontrol as select then
// execute, parameters read and written at fixed information objects,
// apertures, counter resets and the device clock.

#include "devices/iec101/iec101_application_layer.h"

#include "common/error_ids.h"
#include "common/time_routines.h"
#include "devices/values/sporadic_aperture.h"
#include "transport/iec101_protocol.h"

#include <cmath>

namespace {

constexpr std::int32_t kSingleCommand = 45;
constexpr std::int32_t kDoubleCommand = 46;
constexpr std::int32_t kSetPointScaled = 49;
constexpr std::int32_t kCounterInterrogation = 101;
constexpr std::int32_t kReadCommand = 102;
constexpr std::int32_t kClockSynchronisation = 103;
constexpr std::int32_t kApertureParameter = 111;

// The select bit of a command qualifier.
constexpr std::uint8_t kSelect = 0x80;
// Qualifier 3, persistent output, in bits 2 to 6.
constexpr std::uint8_t kPersistent = 0x0C;
constexpr std::uint8_t kDoubleOff = 1;
constexpr std::uint8_t kDoubleOn = 2;
// Counter interrogation with reset of group 1 (energy) or 2 (TS counters).
constexpr std::uint8_t kResetEnergyCounters = 0xC1;
constexpr std::uint8_t kResetTSCounters = 0xC2;

// Commands address the data-map object of their type plus this.
constexpr std::int64_t kCommandAddressOffset = 4096;
constexpr std::int32_t kTUOutputTypes = 5000;
constexpr std::int32_t kTwoPositionTUTypes = 1900;
constexpr std::int32_t kTwoPositionTUInverseTypes = 1920;

// Parameter objects.
constexpr std::uint16_t kDeviceAddressParameter = 2048;
constexpr std::uint16_t kSpeedParameter = 2049;
constexpr std::uint16_t kProtocolParameter = 2050;
constexpr std::uint16_t kPeriodicIntervalParameter = 2051;
constexpr std::uint16_t kSporadicEnergyTimeParameter = 2052;
constexpr std::uint16_t kSporadicDiscreteAsduParameter = 2064;
constexpr std::uint16_t kSporadicMeasuredAsduParameter = 2065;
constexpr std::uint16_t kSporadicCounterAsduParameter = 2066;
constexpr std::uint16_t kPeriodicDiscreteAsduParameter = 2067;
constexpr std::uint16_t kPeriodicMeasuredAsduParameter = 2068;
constexpr std::uint16_t kPeriodicCounterAsduParameter = 2069;
constexpr std::uint16_t kTwoPositionTUCountParameter = 2070;
constexpr std::uint16_t kTwoPositionTSCountParameter = 2071;
constexpr std::uint16_t kTwoPositionTUDelayParameter = 2072;

std::vector<std::uint8_t> Word(std::uint32_t value)
{
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>((value >> 8) & 0xFF)};
}

} // namespace

// Common setup for every request: it clears any information bytes left from the previous request
// and points the link at this layer's own frame count bit state, so that state carries from one
// exchange to the next. It returns false when there is no link, or when the link rejects the type
// or the object address.
bool zvkTProtocol101ApplicationLayer::PrepareObjectRequest(std::int32_t type, std::uint16_t address,
                                                           const std::vector<std::uint8_t> &information)
{
    zvkTProtocol101 *link = Link();
    if (link == nullptr)
        return false;
    link->ClearRequestInfo();
    if (!information.empty())
        link->SetRequestInfo(information);
    link->SetFcbState(&fcbState_);
    return link->SetRequestType(type) && link->SetRequestObjectAddress(address);
}

// Sends one activation and succeeds only when the link gets an activation confirmation for the
// same type back. The qualifier is set only when one is given, so single and double commands carry
// their select bit inside the information byte instead.
bool zvkTProtocol101ApplicationLayer::ActivateObject(std::int32_t type, std::uint16_t address,
                                                     const std::vector<std::uint8_t> &information,
                                                     std::optional<std::uint8_t> qualifier)
{
    if (!PrepareObjectRequest(type, address, information))
        return false;
    zvkTProtocol101 *link = Link();
    if (qualifier && !link->SetRequestQualifier(*qualifier))
        return false;
    return link->ExchangeAsdu(iec101::kCauseActivation, iec101::kCauseActivationConfirm, type);
}

// ---- Telecontrol ----

bool zvkTProtocol101ApplicationLayer::ExecuteTUCommand(std::int32_t output, std::int32_t state)
{
    // The output's data-map object is shifted by the command offset. For example, object 10
    // becomes address 4106. A missing object (negative) or a sum above 16 bits is refused before
    // anything is sent.
    const std::int64_t object = GetIoaOfType(kTUOutputTypes + output, kIec101DataMap);
    if (object < 0 || object + kCommandAddressOffset > 0xFFFF)
        return false;
    const auto address = static_cast<std::uint16_t>(object + kCommandAddressOffset);
    // Only bit 0 of state is used. State 1 sends 0x8D to select and then 0x0D to execute; state 0
    // sends 0x8C and then 0x0C.
    const auto bit = static_cast<std::uint8_t>(state & 1);
    // No execute follows a select the device did not confirm.
    return ActivateObject(kSingleCommand, address, {static_cast<std::uint8_t>(kSelect | kPersistent | bit)},
                          std::nullopt) &&
           ActivateObject(kSingleCommand, address, {static_cast<std::uint8_t>(kPersistent | bit)}, std::nullopt);
}

// Every output is tried, even after one fails. Each failure records its own error, ErrorTuFirst
// plus the output index, so the caller can tell which outputs did not switch.
bool zvkTProtocol101ApplicationLayer::WriteTUOutputs(const std::vector<std::uint8_t> &states,
                                                     const std::vector<std::uint32_t> & /*holdSeconds*/)
{
    bool all = true;
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (ExecuteTUCommand(static_cast<std::int32_t>(i), states[i]))
            continue;
        all = false;
        // The error is recorded only when a protocol object exists; the false result is returned
        // either way.
        if (zvkTProtocol *protocol = GetProtocol())
            protocol->SetError(static_cast<std::uint32_t>(ErrorTuFirst + i), 0);
    }
    return all;
}

// Uses the same select-then-execute pair as the single command, but with a double-point state. On
// sends 0x8E and then 0x0E; off sends 0x8D and then 0x0D.
bool zvkTProtocol101ApplicationLayer::DoubleCommand(std::int32_t mapType, bool on)
{
    const std::int64_t object = GetIoaOfType(mapType, kIec101DataMap);
    if (object < 0 || object + kCommandAddressOffset > 0xFFFF)
        return false;
    const auto address = static_cast<std::uint16_t>(object + kCommandAddressOffset);
    const std::uint8_t state = on ? kDoubleOn : kDoubleOff;
    return ActivateObject(kDoubleCommand, address, {static_cast<std::uint8_t>(kSelect | kPersistent | state)},
                          std::nullopt) &&
           ActivateObject(kDoubleCommand, address, {static_cast<std::uint8_t>(kPersistent | state)}, std::nullopt);
}

bool zvkTProtocol101ApplicationLayer::Write2TU(std::int32_t channel, std::int32_t state)
{
    // Bit 0 set means on. For example, state 3 switches channel 3's two-position object on.
    return DoubleCommand(kTwoPositionTUTypes + channel, (state & 1) == 1);
}

bool zvkTProtocol101ApplicationLayer::Write2TUInverse(std::int32_t channel, std::int32_t state)
{
    // The inverse map type flips the meaning: bit 0 clear means on. So state 1 sends the off
    // state.
    return DoubleCommand(kTwoPositionTUInverseTypes + channel, (state & 1) == 0);
}

// ---- Parameters ----

bool zvkTProtocol101ApplicationLayer::ReadParameter(std::uint16_t address, std::vector<std::uint8_t> &bytes)
{
    // The reply bytes are copied out only after the read request itself succeeded; otherwise bytes
    // is left untouched.
    if (!PrepareObjectRequest(kReadCommand, address, {}) || !Link()->ReadRequest())
        return false;
    Link()->GetReplyInfo(bytes);
    return true;
}

bool zvkTProtocol101ApplicationLayer::ReadParameterWord(std::uint16_t address, std::uint32_t &value)
{
    std::vector<std::uint8_t> bytes;
    // A reply without a whole word carries no value: the caller's is kept.
    if (!ReadParameter(address, bytes) || bytes.size() < 2)
        return false;
    // Parameter words are little-endian. Reply bytes {0x34, 0x12} give 0x1234; any bytes past the
    // second are ignored.
    value = std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8;
    return true;
}

bool zvkTProtocol101ApplicationLayer::WriteParameter(std::uint16_t address, const std::vector<std::uint8_t> &bytes)
{
    // Select and execute go out on one open connection.
    TExceptionSafeUnlock unlock;
    // HoldPort keeps the port for the lifetime of unlock, so both activations below run before
    // another user can reach the link. A failure at select returns at once without sending an
    // execute.
    if (Link() == nullptr || !HoldPort(unlock))
        return false;
    return ActivateObject(kSetPointScaled, address, bytes, kSelect) &&
           ActivateObject(kSetPointScaled, address, bytes, std::uint8_t{0});
}

bool zvkTProtocol101ApplicationLayer::WriteParameterWord(std::uint16_t address, std::uint16_t value)
{
    // Word(0x1234) sends {0x34, 0x12}, low byte first, matching how ReadParameterWord decodes a
    // reply.
    return WriteParameter(address, Word(value));
}

namespace {

// Parameters are 16-bit words: a larger value is refused rather than
// written cut short.
bool FitsWord(std::uint64_t value)
{
    return value <= 0xFFFF;
}

} // namespace

bool zvkTProtocol101ApplicationLayer::ChangeAddress(std::uint64_t address)
{
    return FitsWord(address) && WriteParameterWord(kDeviceAddressParameter, static_cast<std::uint16_t>(address));
}

bool zvkTProtocol101ApplicationLayer::ChangeBaudRate(std::int32_t baud)
{
    // DeviceSpeedCode turns the baud rate into the device's own code for the speed parameter.
    return WriteParameterWord(kSpeedParameter, DeviceSpeedCode(baud));
}

bool zvkTProtocol101ApplicationLayer::ChangeProtocol(std::int32_t code)
{
    // The codes the protocol parameter knows; any other is sent as 0.
    const std::uint16_t known =
        code >= PROTOCOL_CODE_FT3 && code <= PROTOCOL_CODE_IEC101 ? static_cast<std::uint16_t>(code) : 0;
    TExceptionSafeUnlock unlock;
    if (Link() == nullptr || !HoldPort(unlock))
        return false;
    const auto bytes = Word(known);
    // The select must be confirmed; only the execute step is allowed to end without a reply.
    if (!ActivateObject(kSetPointScaled, kProtocolParameter, bytes, kSelect))
        return false;
    if (ActivateObject(kSetPointScaled, kProtocolParameter, bytes, std::uint8_t{0}))
        return true;
    // The device switched before it could confirm the execute.
    return Link()->LastLinkResult() == iec101::LinkNoFrame;
}

// Each use defines a Set and Get pair for one parameter word. Set refuses values above 0xFFFF, and
// Get leaves value unchanged when the reply is shorter than two bytes.
#define KESTRUNE_IEC101_WORD_PARAMETER(Name, Address)                                                                  \
    bool zvkTProtocol101ApplicationLayer::Set##Name(std::uint32_t value)                                             \
    {                                                                                                                  \
        return FitsWord(value) && WriteParameterWord(Address, static_cast<std::uint16_t>(value));                    \
    }                                                                                                                  \
    bool zvkTProtocol101ApplicationLayer::Get##Name(std::uint32_t &value)                                            \
    {                                                                                                                  \
        return ReadParameterWord(Address, value);                                                                      \
    }

KESTRUNE_IEC101_WORD_PARAMETER(PeriodicInterval, kPeriodicIntervalParameter)
KESTRUNE_IEC101_WORD_PARAMETER(SporadicEnergyTime, kSporadicEnergyTimeParameter)
KESTRUNE_IEC101_WORD_PARAMETER(SporadicDiscreteAsduType, kSporadicDiscreteAsduParameter)
KESTRUNE_IEC101_WORD_PARAMETER(SporadicMeasuredAsduType, kSporadicMeasuredAsduParameter)
KESTRUNE_IEC101_WORD_PARAMETER(SporadicCounterAsduType, kSporadicCounterAsduParameter)
KESTRUNE_IEC101_WORD_PARAMETER(PeriodicDiscreteAsduType, kPeriodicDiscreteAsduParameter)
KESTRUNE_IEC101_WORD_PARAMETER(PeriodicMeasuredAsduType, kPeriodicMeasuredAsduParameter)
KESTRUNE_IEC101_WORD_PARAMETER(PeriodicCounterAsduType, kPeriodicCounterAsduParameter)
KESTRUNE_IEC101_WORD_PARAMETER(2TUCount, kTwoPositionTUCountParameter)
KESTRUNE_IEC101_WORD_PARAMETER(2TCCount, kTwoPositionTSCountParameter)

#undef KESTRUNE_IEC101_WORD_PARAMETER

bool zvkTProtocol101ApplicationLayer::Set2TUTimeout(std::int32_t channel, std::uint32_t timeout)
{
    // Each channel has its own parameter object, 2072 plus the channel. For example, channel 2 is
    // written at 2074. Channels outside 0 to GetMax2TUCount() - 1 are refused, so the address
    // never runs past that count.
    if (channel < 0 || channel >= GetMax2TUCount() || !FitsWord(timeout))
        return false;
    return WriteParameterWord(static_cast<std::uint16_t>(kTwoPositionTUDelayParameter + channel),
                              static_cast<std::uint16_t>(timeout));
}

bool zvkTProtocol101ApplicationLayer::Get2TUTimeout(std::int32_t channel, std::uint32_t &timeout)
{
    // Uses the same channel bound as the setter, so reads and writes cover the same parameter
    // objects.
    if (channel < 0 || channel >= GetMax2TUCount())
        return false;
    return ReadParameterWord(static_cast<std::uint16_t>(kTwoPositionTUDelayParameter + channel), timeout);
}

// ---- Apertures ----

bool zvkTProtocol101ApplicationLayer::WriteAperture(const zvkTSporadicApperture &aperture)
{
    const std::int64_t address = aperture.GetTypeId();
    // Fractions are dropped toward zero, so 12.7 becomes 12 and -3.9 becomes -3. A NaN value fails
    // the range test below because every comparison with it is false.
    const double value = std::trunc(aperture.GetValue());
    // Whatever does not fit the 16 bits of the parameter is refused rather
    // than sent as another number.
    if (address < 0 || address > 0xFFFF || !(value >= -32768.0 && value <= 65535.0))
        return false;
    // Negative values go through a signed cast so that Word keeps their two's-complement low 16
    // bits. For example, -1 becomes 0xFFFFFFFF and is sent as {0xFF, 0xFF}.
    const auto word = static_cast<std::uint32_t>(static_cast<std::int32_t>(value));
    // Aperture writes are a single activation, with no select step and no held port, unlike
    // parameter writes.
    return ActivateObject(kApertureParameter, static_cast<std::uint16_t>(address), Word(word), std::nullopt);
}

bool zvkTProtocol101ApplicationLayer::ReadAperture(zvkTSporadicApperture &aperture)
{
    const std::int64_t address = aperture.GetTypeId();
    std::uint32_t value = 0;
    // The type id serves directly as the parameter object address and must fit 16 bits. On any
    // failure the aperture is left unchanged.
    if (address < 0 || address > 0xFFFF || !ReadParameterWord(static_cast<std::uint16_t>(address), value))
        return false;
    // The word is stored without a sign, so a value written as -1 reads back as 65535.
    aperture.SetValue(value);
    aperture.SetTypeId(address);
    return true;
}

// ---- Counters ----

bool zvkTProtocol101ApplicationLayer::ClearTSCounters(DevicePassword /*password*/)
{
    // The reset qualifier is carried as the only information byte, with the request sent to the
    // no-object address.
    return ActivateObject(kCounterInterrogation, kNoObjectAddress, {kResetTSCounters}, std::nullopt);
}

bool zvkTProtocol101ApplicationLayer::ClearEnergyCounters(DevicePassword /*password*/)
{
    return ActivateObject(kCounterInterrogation, kNoObjectAddress, {kResetEnergyCounters}, std::nullopt);
}

// ---- Clock ----

bool zvkTProtocol101ApplicationLayer::ClearLinkBeforeTimedWrite()
{
    zvkTProtocol101 *link = Link();
    return link != nullptr && link->ReadOffBeforeTimedRequest();
}

bool zvkTProtocol101ApplicationLayer::WriteTime(const SYSTEMTIME &time, int /*layout*/)
{
    // The buffer starts zeroed and is kCp56Time2aSize bytes long. The encoder fills it in place
    // through out.
    std::vector<std::uint8_t> cp56(kCp56Time2aSize, 0);
    const Cp56Time2aOut out(cp56.data(), kCp56Time2aSize);
    // A time that cannot be encoded is not sent: seven zero bytes would set
    // the device's clock to nonsense.
    const bool encoded = GetTimeLayout() != 0 ? EncodeDeviceTime(out, time) : SystemTimeToCp56Time2a(out, time);
    if (!encoded || !ActivateObject(kClockSynchronisation, kNoObjectAddress, cp56, std::nullopt))
        return false;
    std::vector<std::uint8_t> reply;
    // The device's confirmation is expected to echo a time. A reply shorter than one full time
    // value fails without changing the stored time.
    Link()->GetReplyInfo(reply);
    if (reply.size() < kCp56Time2aSize)
        return false;
    const Cp56Time2aBytes confirmed(reply.data(), kCp56Time2aSize);
    SYSTEMTIME deviceTime{};
    if (GetTimeLayout() != 0)
        DecodeDeviceTime(confirmed, deviceTime);
    else
        Cp56Time2aToSystemTime(deviceTime, confirmed);
    // Only a fully confirmed write updates the cached time. An earlier value stays in place after
    // any failure.
    confirmedTime_ = deviceTime;
    return true;
}

bool zvkTProtocol101ApplicationLayer::ReadTime(SYSTEMTIME &time, int /*layout*/)
{
    // No request goes to the device here. The result is the time cached by the last confirmed
    // WriteTime, and the call fails until one has succeeded.
    if (!confirmedTime_)
        return false;
    time = *confirmedTime_;
    return true;
}

double zvkTProtocol101ApplicationLayer::GetFrameTime(bool /*timeWrite*/) const
{
    // Eleven bits per character times 1000, divided by the baud rate. For example, 9600 baud gives
    // about 1.15. A zero rate avoids the division and returns 10.0.
    return baudRate_ == 0 ? 10.0 : 11000.0 / baudRate_;
}
