#include "devsim/iec101_parameters.h"

namespace devsim {

namespace {

constexpr std::uint8_t kBitstringCommand = 51;  // C_BO_NA_1: 32 bits
constexpr std::uint8_t kSetPointScaled = 49;    // C_SE_NB_1: value, QOS
constexpr std::uint8_t kSingleCommand = 45;     // C_SC_NA_1: SCO
constexpr std::uint8_t kBitstring = 7;          // M_BO_NA_1: 32 bits, QDS
constexpr std::uint8_t kActivation = 6;
constexpr std::uint8_t kActivationConfirm = 7;
constexpr std::uint8_t kNegative = 0x40;
constexpr std::uint8_t kRequest = 5;
constexpr std::uint8_t kSelect = 0x80;
constexpr std::size_t kValueOffset = 7;

std::uint16_t ObjectAddress(const Bytes &asdu)
{
    return static_cast<std::uint16_t>(asdu[5] | asdu[6] << 8);
}

Bytes Confirmation(const Bytes &asdu, bool positive)
{
    Bytes reply = asdu;
    reply[2] = static_cast<std::uint8_t>(kActivationConfirm | (positive ? 0 : kNegative));
    return reply;
}

// What a read of the object answers: its value widened to 32 bits.
Bytes ReadAnswer(std::uint16_t commonAddress, std::uint16_t address, const Bytes &value)
{
    Bytes asdu{kBitstring,
               1,
               kRequest,
               static_cast<std::uint8_t>(commonAddress & 0xFF),
               static_cast<std::uint8_t>(commonAddress >> 8),
               static_cast<std::uint8_t>(address & 0xFF),
               static_cast<std::uint8_t>(address >> 8)};
    for (std::size_t i = 0; i < 4; ++i)
        asdu.push_back(i < value.size() ? value[i] : 0);
    asdu.push_back(0);
    return asdu;
}

} // namespace

std::shared_ptr<Iec101ParameterStore> Iec101ParameterStore::Attach(Iec101Secondary &secondary)
{
    auto store = std::shared_ptr<Iec101ParameterStore>(new Iec101ParameterStore(secondary));
    secondary.SetAsduHandler(
        [store](const Bytes &asdu, Iec101Secondary &device) { store->Handle(asdu, device); });
    return store;
}

std::optional<Bytes> Iec101ParameterStore::Value(std::uint16_t address) const
{
    std::lock_guard lock(mutex_);
    const auto found = values_.find(address);
    if (found == values_.end())
        return std::nullopt;
    return found->second;
}

void Iec101ParameterStore::Set(std::uint16_t address, const Bytes &value)
{
    {
        std::lock_guard lock(mutex_);
        values_[address] = value;
    }
    secondary_.SetReadAnswer(address, ReadAnswer(secondary_.Address(), address, value));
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

void Iec101ParameterStore::FallSilentAfterExecute(std::uint16_t address)
{
    std::lock_guard lock(mutex_);
    silentAfterExecute_.insert(address);
}

void Iec101ParameterStore::Store(std::uint16_t address, const Bytes &value)
{
    values_[address] = value;
    written_.push_back(address);
}

bool Iec101ParameterStore::Handle(const Bytes &asdu, Iec101Secondary &secondary)
{
    if (asdu.size() < kValueOffset)
        return false;
    const std::uint16_t address = ObjectAddress(asdu);
    std::optional<Bytes> reply;
    bool fallSilent = false;
    {
        std::lock_guard lock(mutex_);
        const bool refused = refused_.count(address) != 0;
        // Reads are answered by the secondary itself from the read answers
        // kept up to date below.
        if (asdu[0] == kBitstringCommand && asdu[2] == kActivation && asdu.size() >= kValueOffset + 4) {
            if (!refused)
                Store(address, Bytes(asdu.begin() + kValueOffset, asdu.begin() + kValueOffset + 4));
            reply = Confirmation(asdu, !refused);
        } else if (asdu[0] == kSetPointScaled && asdu[2] == kActivation && asdu.size() >= kValueOffset + 3) {
            const bool select = (asdu[kValueOffset + 2] & kSelect) != 0;
            if (select) {
                selected_ = refused ? std::nullopt : std::optional<std::uint16_t>(address);
                reply = Confirmation(asdu, !refused);
            } else {
                // An execute without its select is refused, as the standard's
                // select-before-operate asks.
                const bool accepted = !refused && selected_ == address;
                if (accepted)
                    Store(address, Bytes(asdu.begin() + kValueOffset, asdu.begin() + kValueOffset + 2));
                selected_.reset();
                fallSilent = accepted && silentAfterExecute_.count(address) != 0;
                if (!fallSilent)
                    reply = Confirmation(asdu, accepted);
            }
        } else if (asdu[0] == kSingleCommand && asdu[2] == kActivation && asdu.size() >= kValueOffset + 1 &&
                   values_.count(address) != 0) {
            // A switch kept as a parameter: a direct execute sets bit 0 of its
            // value; a select is only confirmed.
            if (!refused && (asdu[kValueOffset] & kSelect) == 0)
                Store(address, Bytes{static_cast<std::uint8_t>(asdu[kValueOffset] & 1), 0, 0, 0});
            reply = Confirmation(asdu, !refused);
        } else {
            return false;
        }
    }
    if (const std::optional<Bytes> value = Value(address))
        secondary.SetReadAnswer(address, ReadAnswer(secondary.Address(), address, *value));
    if (reply)
        secondary.PushClass2(*reply);
    if (fallSilent)
        secondary.InjectFault({.Kind = Iec101FaultKind::Silence});
    return true;
}

} // namespace devsim
