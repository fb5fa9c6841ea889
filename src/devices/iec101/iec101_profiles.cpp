// The journal masks of the RV7702-AM and the profile configuration of the
// meters over IEC 60870-5-101: 32-bit bitstring parameters written with
// activation and read with the read command, and the profile recording
// switched by a single command.

#include "devices/iec101/iec101_application_layer.h"

#include "devices/journals/journal_mask_config.h"
#include "transport/iec101_protocol.h"

#include <algorithm>
#include <array>

namespace {

// ASDU type for every 4-byte parameter that WriteBitstringParameter sends, whether a journal mask
// or one of the profile parameters.
constexpr std::int32_t kAsduBitstring = 51;    // C_BO_NA_1
constexpr std::int32_t kAsduSingleCommand = 45; // C_SC_NA_1
// OR'd with kPersistent and the state bit into the single command's one information byte; only the
// select step carries it.
constexpr std::uint8_t kSelect = 0x80;
constexpr std::uint8_t kPersistent = 0x0C;

constexpr std::uint16_t kJournalMaskParameter = 2112;
// Read and written in this order: 2113 fills block bytes 0 to 3, 2114 bytes 4 to 7, and 2115 bytes
// 8 to 11.
constexpr std::array<std::uint16_t, 3> kProfilesParameters{2113, 2114, 2115};
constexpr std::uint16_t kProfilesRecordingObject = 2116;
constexpr std::size_t kParameterSize = 4;

} // namespace

// With both select arguments at -1, only the execute command goes out. Otherwise a select command
// to selectObject must be confirmed first, and a failed select stops before the execute is sent.
bool zvkTProtocol101ApplicationLayer::SendObjectCommand(std::int64_t selectObject, std::int64_t selectKey,
                                                        std::uint16_t executeObject, std::int32_t /*unused*/,
                                                        std::int32_t state)
{
    if (Link() == nullptr)
        return false;
    // Only bit 0 of state counts: state 2 sends 0, state 3 sends 1.
    const auto bit = static_cast<std::uint8_t>(state & 1);
    if (selectObject != -1 || selectKey != -1) {
        // Also catches a set selectKey with selectObject left at -1, since -1 is below 0, so
        // nothing is sent.
        if (selectObject < 0 || selectObject > 0xFFFF)
            return false;
        if (!ActivateObject(kAsduSingleCommand, static_cast<std::uint16_t>(selectObject),
                            {static_cast<std::uint8_t>(kSelect | kPersistent | bit)}, std::nullopt))
            return false;
    }
    return ActivateObject(kAsduSingleCommand, executeObject, {static_cast<std::uint8_t>(kPersistent | bit)},
                          std::nullopt);
}

// Refuses any span not exactly four bytes long, so a 3- or 5-byte value fails before a request is
// built; success needs the activation confirmation.
bool zvkTProtocol101ApplicationLayer::WriteBitstringParameter(std::uint16_t address,
                                                              std::span<const std::uint8_t> bytes)
{
    zvkTProtocol101 *link = Link();
    if (link == nullptr || bytes.size() != kParameterSize ||
        !PrepareObjectRequest(kAsduBitstring, address, {bytes.begin(), bytes.end()}))
        return false;
    return link->ExchangeAsdu(iec101::kCauseActivation, iec101::kCauseActivationConfirm, -1);
}

bool zvkTProtocol101ApplicationLayer5::WriteJournalMaskConfig(int /*record*/, const std::vector<std::uint8_t> &bytes)
{
    // A shorter list would leave bytes of the parameter undefined.
    if (bytes.size() < kJournalMaskConfigSize)
        return false;
    // Only the list's first four bytes go out, as the single parameter 2112.
    return WriteBitstringParameter(kJournalMaskParameter, std::span(bytes).first(kParameterSize));
}

bool zvkTProtocol101ApplicationLayer5::ReadJournalMaskConfig(int /*record*/, std::vector<std::uint8_t> &bytes)
{
    std::vector<std::uint8_t> value;
    if (!ReadParameter(kJournalMaskParameter, value) || value.size() < kJournalMaskConfigSize)
        return false;
    // Appends to the caller's vector rather than replacing its contents; any reply bytes past
    // kJournalMaskConfigSize are dropped.
    bytes.insert(bytes.end(), value.begin(), value.begin() + kJournalMaskConfigSize);
    return true;
}

// A failed or short read of any of the three parameters returns before the target configuration is
// touched, so a partial block is never applied.
int zvkTProtocol101ApplicationLayer::ReadProfilesConfig(TProfilesConfig *config)
{
    std::array<std::uint8_t, kProfilesBlockSize> block{};
    for (std::size_t k = 0; k < kProfilesParameters.size(); ++k) {
        std::vector<std::uint8_t> value;
        // A reply of fewer than four bytes would shift every later field.
        if (!ReadParameter(kProfilesParameters[k], value) || value.size() < kParameterSize)
            return kProfilesWriteFailed;
        std::copy_n(value.begin(), kParameterSize, block.begin() + static_cast<std::ptrdiff_t>(k * kParameterSize));
    }
    (config ? *config : profilesConfig_).FromBlock(block);
    return kProfilesDone;
}

int zvkTProtocol101ApplicationLayer::WriteProfilesConfig(const TProfilesConfig *config, DevicePassword /*password*/)
{
    // Copied, so the block and the read-back both use one fixed snapshot even when config is null.
    const TProfilesConfig source = config ? *config : profilesConfig_;
    // An interval type never chosen would reach the device as 0xFFFF.
    if (!source.HasValidIntervalType())
        return kProfilesWriteFailed;
    const std::array<std::uint8_t, kProfilesBlockSize> block = source.ToBlock();
    // Stops at the first failed write; parameters written before it stay written on the device.
    for (std::size_t k = 0; k < kProfilesParameters.size(); ++k)
        if (!WriteBitstringParameter(kProfilesParameters[k], std::span(block).subspan(k * kParameterSize,
                                                                                        kParameterSize)))
            return kProfilesWriteFailed;
    // The result is whatever the read-back comparison returns, not kProfilesDone.
    return ReadBackProfilesConfig(source);
}

bool zvkTProtocol101ApplicationLayer::SetProfilesRecording(bool on)
{
    // Both select arguments at -1, so this is an execute without a select step.
    return SendObjectCommand(-1, -1, kProfilesRecordingObject, 0, on ? 1 : 0);
}

int zvkTProtocol101ApplicationLayer::GetProfilesRecording()
{
    std::vector<std::uint8_t> value;
    // -1 means the read failed or the reply was empty; otherwise the result is bit 0 of the first
    // byte, 0 or 1.
    if (!ReadParameter(kProfilesRecordingObject, value) || value.empty())
        return -1;
    return value[0] & 1;
}
