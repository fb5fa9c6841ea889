#pragma once

// What the IEC 60870-5-101 link procedures must know of ASDU contents,
// which they otherwise carry as opaque bytes. The ASDU header is fixed by
// the link's configuration (one-byte cause of transmission, two-byte common
// address, two-byte object address); the sizes of an object's parts and the
// reading of a reply's values depend on the type table, which belongs to the
// application layer, so it supplies them.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace iec101 {

inline constexpr std::size_t kAsduTypeOffset = 0;
inline constexpr std::size_t kAsduVsqOffset = 1;
inline constexpr std::size_t kAsduCauseOffset = 2;
inline constexpr std::size_t kAsduCommonAddressOffset = 3;
inline constexpr std::size_t kAsduFirstObjectOffset = 5;
// Value of the first object of an ASDU with SQ = 0: after its address.
inline constexpr std::size_t kAsduFirstValueOffset = 7;

// Causes of transmission the procedures use; 1 (periodic) to 3
// (spontaneous), background scan between, mark data a device sends of its
// own.
inline constexpr std::uint8_t kCausePeriodic = 1;
inline constexpr std::uint8_t kCauseSpontaneous = 3;
inline constexpr std::uint8_t kCauseRequest = 5;
inline constexpr std::uint8_t kCauseActivation = 6;
inline constexpr std::uint8_t kCauseActivationConfirm = 7;
inline constexpr std::uint8_t kCauseDeactivation = 8;
inline constexpr std::uint8_t kCauseActivationTermination = 10;
inline constexpr std::uint8_t kCauseFileTransfer = 13;

// Type identifications of the file services.
inline constexpr std::uint8_t kTypeFileDirectory = 126;
inline constexpr std::uint8_t kTypeSelectCallFile = 122;
inline constexpr std::uint8_t kTypeLastSegment = 123;
inline constexpr std::uint8_t kTypeAcknowledgeFile = 124;
inline constexpr std::uint8_t kTypeSegment = 125;

// Sizes of the parts of one information object after its address.
struct ObjectLayout
{
    std::int32_t ValueSize = 0;
    std::int32_t QualifierSize = 0;
    std::int32_t TimeSize = 0;
};

class AsduRules
{
public:
    virtual ~AsduRules() = default;
    // The layout of the type's objects; false for a type without one.
    virtual bool Layout(std::int32_t type, ObjectLayout &layout) const = 0;
    // Appends the value bytes of the first ASDU of the bytes to out.
    virtual void FirstAsduValues(const std::vector<std::uint8_t> &asdus, std::vector<std::uint8_t> &out) const = 0;
};

} // namespace iec101
