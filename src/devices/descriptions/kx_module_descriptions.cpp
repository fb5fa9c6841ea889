// Register and journal layouts of the telemechanics modules over Modbus.

#include "devices/descriptions/model_descriptions.h"

#include "description/description_table.h"
#include "devices/descriptions/description_builder.h"

#include <array>
#include <cstdint>

namespace {

using namespace description_builder;

// KX4105: eight TU outputs.
constexpr auto kKX4105Coils = std::to_array<int32_t>({
    1500, // ТУ1
    1501, // ТУ2
    1502, // ТУ3
    1503, // ТУ4
    1504, // ТУ5
    1505, // ТУ6
    1506, // ТУ7
    1507, // ТУ8
});

constexpr auto kKX4105StatusBits = std::to_array<int32_t>({
    71, // ErrReset
    74, // ErrCRC
    73, // ErrFrame
    75, // ErrOverflow
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
});

// KX4107: eight TC inputs with counters and contact-bounce times; its inputs
// block is the one the RV7702 family has.

constexpr auto kKX4107LatchedValues = std::to_array<int32_t>({
    // The values start at register 512 of the block.
    kFiller1000Bytes,
    kFiller10Bytes,
    kFiller10Bytes,
    kFiller2Bytes,
    kFiller2Bytes,
    3375, // FixCount1
    3376, // FixCount2
    3377, // FixCount3
    3378, // FixCount4
    3379, // FixCount5
    3380, // FixCount6
    3381, // FixCount7
    3382, // FixCount8
    3396, // FixInputChange
    3383, // FixInputChange
    3384, // FixPrevInputChange
    3388, // FixAdoTC1
    3389, // FixAdoTC2
    3390, // FixAdoTC3
    3391, // FixAdoTC4
    3392, // FixAdoTC5
    3393, // FixAdoTC6
    3394, // FixAdoTC7
    3395, // FixAdoTC8
    3385, // Time
    3386, // FixLastOnTime
    3387, // FixLastOffTime
    kFillerByte,
});

constexpr auto kKX4107CurrentValues = std::to_array<int32_t>({
    // The values start at register 512 of the block.
    kFiller1000Bytes,
    kFiller10Bytes,
    kFiller10Bytes,
    kFiller2Bytes,
    kFiller2Bytes,
    82, // Count1
    83, // Count2
    84, // Count3
    85, // Count4
    86, // Count5
    87, // Count6
    88, // Count7
    89, // Count8
    103, // InputChange
    90, // InputChange
    91, // PrevInputChange
    95, // AdoTC1
    96, // AdoTC2
    97, // AdoTC3
    98, // AdoTC4
    99, // AdoTC5
    100, // AdoTC6
    101, // AdoTC7
    102, // AdoTC8
    92, // Time
    93, // LastOnTime
    94, // LastOffTime
    kFillerByte,
});

// Status bits of the KX4107 and KX4109.
constexpr auto kInputModuleStatusBits = std::to_array<int32_t>({
    71, // ErrReset
    72, // ErrWathDog
    73, // ErrFrame
    74, // ErrCRC
    75, // ErrOverflow
    76, // ErrDataKS
    77, // ErrTypeKS
    81, // ErrСRCCoff
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
});

constexpr auto kInputChangeRecord = std::to_array<int32_t>({
    5059, // input states
    118, // time
    104, // record checksum
    kFillerByte,
});

// KX4109: three TU outputs and six TC inputs.
constexpr auto kKX4109Coils = std::to_array<int32_t>({
    1500, // ТУ1
    1501, // ТУ2
    1502, // ТУ3
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
});

constexpr auto kKX4109DiscreteInputs = std::to_array<int32_t>({
    1700, // ТC1
    1701, // ТC2
    1702, // ТC3
    1703, // ТC4
    1704, // ТC5
    1705, // ТC6
    kFillerBit,
    kFillerBit,
});

constexpr auto kKX4109CurrentValues = std::to_array<int32_t>({
    // The values start at register 512 of the block.
    kFiller1000Bytes,
    kFiller10Bytes,
    kFiller10Bytes,
    kFiller2Bytes,
    kFiller2Bytes,
    82, // Count1
    83, // Count2
    84, // Count3
    85, // Count4
    86, // Count5
    87, // Count6
    103, // InputChange
    90, // InputChange
    91, // PrevInputChange
    95, // AdoTC1
    96, // AdoTC2
    97, // AdoTC3
    98, // AdoTC4
    99, // AdoTC5
    100, // AdoTC6
    92, // Time
    93, // LastOnTime
    94, // LastOffTime
    kFillerByte,
});

// The KX4123 and KX4136 read their data with operations of their own; their
// descriptions hold one filler register only.
constexpr auto kModelBlock = std::to_array<int32_t>({kFiller2Bytes});

constexpr auto kDevice4105 = Join(Struct(STRUCT_MARKER_DATA, STRUCT_COILS, kKX4105Coils),
                                  Struct(STRUCT_MARKER_DATA, STRUCT_STATUS_BITS, kKX4105StatusBits));

constexpr auto kDevice4107 = Join(Struct(STRUCT_MARKER_DATA, STRUCT_DISCRETE_INPUTS, kTelesignalInputs),
                                  Struct(STRUCT_MARKER_DATA, STRUCT_HOLDING_REGISTERS, kKX4107LatchedValues),
                                  Struct(STRUCT_MARKER_DATA, STRUCT_INPUT_REGISTERS, kKX4107CurrentValues),
                                  Struct(STRUCT_MARKER_DATA, STRUCT_STATUS_BITS, kInputModuleStatusBits),
                                  Struct(STRUCT_MARKER_JOURNAL, 120, kInputChangeRecord));

constexpr auto kDevice4109 = Join(Struct(STRUCT_MARKER_DATA, STRUCT_COILS, kKX4109Coils),
                                  Struct(STRUCT_MARKER_DATA, STRUCT_DISCRETE_INPUTS, kKX4109DiscreteInputs),
                                  Struct(STRUCT_MARKER_DATA, STRUCT_INPUT_REGISTERS, kKX4109CurrentValues),
                                  Struct(STRUCT_MARKER_DATA, STRUCT_STATUS_BITS, kInputModuleStatusBits),
                                  Struct(STRUCT_MARKER_JOURNAL, 120, kInputChangeRecord));

constexpr auto kDevice4123 = Struct(STRUCT_MARKER_DATA, -16, kModelBlock);
constexpr auto kDevice4136 = Struct(STRUCT_MARKER_DATA, -16, kModelBlock);

} // namespace

const TStaticDescription &ModbusDevice4105Description()
{
    static constexpr TStaticDescription description{
        "KX4105", kDevice4105.data(), kDevice4105.size()};
    return description;
}

const TStaticDescription &ModbusDevice4107Description()
{
    static constexpr TStaticDescription description{
        "KX4107", kDevice4107.data(), kDevice4107.size()};
    return description;
}

const TStaticDescription &ModbusDevice4109Description()
{
    static constexpr TStaticDescription description{
        "KX4109", kDevice4109.data(), kDevice4109.size()};
    return description;
}

const TStaticDescription &ModbusDevice4123Description()
{
    static constexpr TStaticDescription description{
        "KX4123", kDevice4123.data(), kDevice4123.size()};
    return description;
}

const TStaticDescription &ModbusDevice4136Description()
{
    static constexpr TStaticDescription description{
        "KX4136", kDevice4136.data(), kDevice4136.size()};
    return description;
}
