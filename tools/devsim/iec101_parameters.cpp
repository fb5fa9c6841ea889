/*
 * Keeps the parameter values of a simulated device by object address and turns activation ASDUs
 * into stored values and confirmations. Handle picks the case by type, checks writability under
 * mutex_, and for set-points runs Operate's select-before-operate step; an accepted value goes
 * through Store, which records the write, then Publish, which rebuilds the object's read answer
 * with ReadAnswer and hands it to the secondary. Confirm then queues the echoed ASDU in class 2 or
 * silences the device. mutex_ guards every map; Publish and Confirm release it before calling the
 * secondary.
 */
#include "devsim/iec101_parameters.h"

namespace devsim {

namespace {

constexpr std::uint8_t kBitstringCommand = 51;   // C_BO_NA_1: 32 bits
constexpr std::uint8_t kSetPointScaled = 49;     // C_SE_NB_1: value, QOS
constexpr std::uint8_t kSingleCommand = 45;      // C_SC_NA_1: SCO
constexpr std::uint8_t kApertureParameter = 111; // P_ME_NB_1: value, QPM
constexpr std::uint8_t kBitstring = 7;           // M_BO_NA_1: 32 bits, QDS
constexpr std::uint8_t kScaledValue = 11;        // M_ME_NB_1: value, QDS
constexpr std::uint8_t kActivation = 6;
constexpr std::uint8_t kActivationConfirm = 7;
constexpr std::uint8_t kNegative = 0x40;
constexpr std::uint8_t kRequest = 5;
constexpr std::uint8_t kSelect = 0x80;
// Type, object count, cause, two common-address bytes and two object-address bytes come first, so
// the value starts at byte 7.
constexpr std::size_t kValueOffset = 7;

// What a read of the object answers: its value in the object's form, then
// the quality byte.
Bytes ReadAnswer(std::uint16_t commonAddress, std::uint16_t address, const Bytes &value, Iec101ParameterForm form)
{
    const std::uint8_t type = form == Iec101ParameterForm::Bitstring ? kBitstring
                              : form == Iec101ParameterForm::Scaled  ? kScaledValue
                                                                     : kApertureParameter;
    // Values longer than the width are cut and shorter ones padded with zeros: {0x34, 0x12} as a
    // bitstring answers 34 12 00 00.
    const std::size_t width = form == Iec101ParameterForm::Bitstring ? 4 : 2;
    Bytes asdu{type,
               1,
               kRequest,
               static_cast<std::uint8_t>(commonAddress & 0xFF),
               static_cast<std::uint8_t>(commonAddress >> 8),
               static_cast<std::uint8_t>(address & 0xFF),
               static_cast<std::uint8_t>(address >> 8)};
    for (std::size_t i = 0; i < width; ++i)
        asdu.push_back(i < value.size() ? value[i] : 0);
    // Quality or QPM byte, always zero.
    asdu.push_back(0);
    return asdu;
}

} // namespace

Iec101ParameterStore::Iec101ParameterStore(Iec101Secondary &secondary, bool anyObject)
    : secondary_(secondary), anyObject_(anyObject)
{
}

std::shared_ptr<Iec101ParameterStore> Iec101ParameterStore::Attach(Iec101Secondary &secondary)
{
    auto store = std::make_shared<Iec101ParameterStore>(secondary, true);
    // The lambda holds a shared_ptr, so the handler keeps the store alive; Handle's result is
    // dropped.
    secondary.SetAsduHandler(
        [store](const Bytes &asdu, Iec101Secondary &device) { store->Handle(asdu, device); });
    return store;
}

void Iec101ParameterStore::Define(std::uint16_t address, const Bytes &value, Iec101ParameterForm form)
{
    {
        std::lock_guard lock(mutex_);
        values_[address] = value;
        forms_[address] = form;
    }
    // Called after the lock is released, since Publish takes the same non-recursive mutex.
    Publish(address);
}

std::optional<Bytes> Iec101ParameterStore::Value(std::uint16_t address) const
{
    std::lock_guard lock(mutex_);
    const auto found = values_.find(address);
    if (found == values_.end())
        return std::nullopt;
    return found->second;
}

std::optional<std::uint16_t> Iec101ParameterStore::Word(std::uint16_t address) const
{
    const std::optional<Bytes> value = Value(address);
    if (!value)
        return std::nullopt;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint16_t>(i < value->size() ? (*value)[i] : 0); };
    // Missing bytes count as zero: {0x34} gives 0x0034.
    return static_cast<std::uint16_t>(byte(0) | byte(1) << 8);
}

void Iec101ParameterStore::Set(std::uint16_t address, const Bytes &value)
{
    {
        std::lock_guard lock(mutex_);
        values_[address] = value;
        // An object already defined keeps its form; a new one reads back as a bitstring.
        forms_.try_emplace(address, Iec101ParameterForm::Bitstring);
    }
    Publish(address);
}

std::vector<std::uint16_t> Iec101ParameterStore::Written() const
{
    std::lock_guard lock(mutex_);
    return written_;
}

void Iec101ParameterStore::Refuse(std::uint16_t address)
{
    std::lock_guard lock(mutex_);
    refused_.insert(address);
}

bool Iec101ParameterStore::Refused(std::uint16_t address) const
{
    std::lock_guard lock(mutex_);
    return refused_.contains(address);
}

void Iec101ParameterStore::RefuseExecute(std::uint16_t address)
{
    std::lock_guard lock(mutex_);
    executeRefused_.insert(address);
}

void Iec101ParameterStore::FallSilentAfterExecute(std::uint16_t address)
{
    std::lock_guard lock(mutex_);
    silentAfterExecute_.insert(address);
}

bool Iec101ParameterStore::Operate(std::uint16_t address, bool select, const Bytes &command)
{
    std::lock_guard lock(mutex_);
    if (refused_.contains(address))
        return false;
    if (select) {
        selected_[address] = command;
        return true;
    }
    // An execute without its select is refused, as select-before-operate
    // asks; so is one whose command differs from what the select announced.
    const auto it = selected_.find(address);
    // The selection is erased whatever the outcome, so each select allows one execute; an
    // execute-refused address still accepts its select above.
    const bool matches = it != selected_.end() && it->second == command && !executeRefused_.contains(address);
    selected_.erase(address);
    return matches;
}

void Iec101ParameterStore::Confirm(const Bytes &asdu, bool positive, bool executed, Iec101Secondary &secondary) const
{
    // Handle has already checked the ASDU holds at least eight bytes.
    const auto address = static_cast<std::uint16_t>(asdu[5] | asdu[6] << 8);
    bool fallSilent = false;
    {
        std::lock_guard lock(mutex_);
        // Selects and refused commands are still confirmed; only an accepted execute goes silent.
        fallSilent = positive && executed && silentAfterExecute_.contains(address);
    }
    if (fallSilent) {
        secondary.InjectFault({.Kind = Iec101FaultKind::Silence});
        return;
    }
    Bytes reply = asdu;
    // Only the cause byte changes: a negative confirmation is 7 | 0x40 = 0x47.
    reply[2] = static_cast<std::uint8_t>(kActivationConfirm | (positive ? 0 : kNegative));
    secondary.PushClass2(reply);
}

bool Iec101ParameterStore::Writable(std::uint16_t address) const
{
    // Callers hold mutex_.
    return !refused_.contains(address) && (anyObject_ || values_.contains(address));
}

void Iec101ParameterStore::Store(std::uint16_t address, const Bytes &value)
{
    std::lock_guard lock(mutex_);
    values_[address] = value;
    forms_.try_emplace(address, Iec101ParameterForm::Bitstring);
    // Repeated writes of one address are each recorded.
    written_.push_back(address);
}

void Iec101ParameterStore::Publish(std::uint16_t address) const
{
    Bytes answer;
    {
        std::lock_guard lock(mutex_);
        const auto value = values_.find(address);
        if (value == values_.end())
            return;
        // at() cannot throw here: every path that fills values_ also gives forms_ an entry.
        answer = ReadAnswer(secondary_.Address(), address, value->second, forms_.at(address));
    }
    secondary_.SetReadAnswer(address, answer);
}

bool Iec101ParameterStore::Handle(const Bytes &asdu, Iec101Secondary &secondary)
{
    // Anything but an activation, or too short to hold a value, is left to other services.
    if (asdu.size() < kValueOffset + 1 || asdu[2] != kActivation)
        return false;
    const auto address = static_cast<std::uint16_t>(asdu[5] | asdu[6] << 8);
    const Bytes value(asdu.begin() + kValueOffset, asdu.end());
    bool positive = false;
    bool executed = false;
    // What an accepted write leaves as the object's value.
    std::optional<Bytes> stored;
    // Reads are answered by the secondary itself from the read answers
    // kept up to date below.
    switch (asdu[0]) {
    case kBitstringCommand: {
        // Extra bytes after the 32 bits are ignored; with no select step executed stays false, so
        // this write never silences the device.
        if (value.size() < 4)
            return false;
        std::lock_guard lock(mutex_);
        positive = Writable(address);
        stored = Bytes(value.begin(), value.begin() + 4);
        break;
    }
    case kSetPointScaled: {
        if (value.size() < 3)
            return false;
        const bool select = (value[2] & kSelect) != 0;
        {
            std::lock_guard lock(mutex_);
            positive = Writable(address);
        }
        // Only the two value bytes are compared, so an execute must repeat the selected value
        // while its QOS, whose select bit differs, is not compared.
        const Bytes word(value.begin(), value.begin() + 2);
        positive = positive && Operate(address, select, word);
        executed = !select;
        if (executed)
            stored = word;
        break;
    }
    case kApertureParameter: {
        if (value.size() < 2)
            return false;
        std::lock_guard lock(mutex_);
        const auto form = forms_.find(address);
        // Aperture writes need an object defined in Aperture form, even in a store open to any
        // object.
        positive = !refused_.contains(address) && form != forms_.end() &&
                   form->second == Iec101ParameterForm::Aperture;
        stored = Bytes(value.begin(), value.begin() + 2);
        break;
    }
    case kSingleCommand: {
        // A switch kept as a parameter: a direct execute sets bit 0 of its
        // value; a select is only confirmed.
        std::lock_guard lock(mutex_);
        // Returning false lets another handler take single commands when the address is no
        // parameter here.
        if (!anyObject_ || !values_.contains(address))
            return false;
        positive = !refused_.contains(address);
        executed = (value[0] & kSelect) == 0;
        if (executed)
            stored = Bytes{static_cast<std::uint8_t>(value[0] & 1), 0, 0, 0};
        break;
    }
    default: return false;
    }
    if (positive && stored) {
        Store(address, *stored);
        Publish(address);
    }
    // The new read answer is published before the confirmation is queued.
    Confirm(asdu, positive, executed, secondary);
    return true;
}

} // namespace devsim
