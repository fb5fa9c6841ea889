// Register and journal layouts of the RV7702 family and of the TP90 over Modbus.
// The models share the block positions of the RV7702-AM, whose blocks are written
// out below; every other layout is one of them with the model's differences.

#include "devices/descriptions/model_descriptions.h"

#include "description/description_table.h"
#include "devices/descriptions/description_builder.h"

#include <array>
#include <cstdint>

namespace {

using namespace description_builder;

// TU outputs, then their latched copies.
constexpr auto kCoils = std::to_array<int32_t>({
    1500, // ТУ1
    1501, // ТУ2
    1502, // ТУ3
    1503, // ТУ4
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
    1600, // Фикс. ТУ1
    1601, // Фикс. ТУ2
    1602, // Фикс. ТУ3
    1603, // Фикс. ТУ4
});

// Holding registers: the values latched by the fix-data command.
constexpr auto kLatchedValues = std::to_array<int32_t>({
    // The values start at register 512 of the block.
    kFiller1000Bytes,
    kFiller10Bytes,
    kFiller10Bytes,
    kFiller2Bytes,
    kFiller2Bytes,
    3304, // FixFastUA
    3305, // FixFastUB
    3306, // FixFastUC
    3301, // FixFastIA
    3302, // FixFastIB
    3303, // FixFastIC
    3307, // FixFastPaSum
    3308, // FixFastPaA
    3309, // FixFastPaB
    3310, // FixFastPaB
    3311, // FixFastPrSum
    3312, // FixFastPrA
    3313, // FixFastPrB
    3314, // FixFastPrC
    3315, // FixFastSSum
    3316, // FixFastSA
    3317, // FixFastSB
    3318, // FixFastSC
    3351, // FixFastLinearUAB
    3352, // FixFastLinearUBC
    3353, // FixFastLinearUCA
    3354, // FixFastZeroSeqU
    3355, // FixFastZeroSeqU
    3366, // FixFastMediumU
    3367, // FixFastMediumI
    3322, // FixIntgrUA
    3323, // FixIntgrUB
    3324, // FixIntgrUC
    3319, // FixIntgrIA
    3320, // FixIntgrIB
    3321, // FixIntgrIC
    3325, // FixIntgrPaSum
    3326, // FixIntgrPaA
    3327, // FixIntgrPaB
    3328, // FixIntgrPaC
    3329, // FixIntgrPrSum
    3330, // FixIntgrPrA
    3331, // FixIntgrPrB
    3332, // FixIntgrPrC
    3333, // FixIntgrSSum
    3334, // FixIntgrSA
    3335, // FixIntgrSB
    3336, // FixIntgrSC
    3368, // FixIntgrLinearUAB
    3369, // FixIntgrLinearUBC
    3370, // FixIntgrLinearUCA
    3371, // FixIntgrZeroSeqU
    3372, // FixIntgrZeroSeqI
    3373, // FixIntgrMediumU
    3374, // FixIntgrMediumU
    3337, // no key
    3350, // no key
    3347, // EaCustom
    3346, // FixEaReturn
    3349, // ErInduction
    3348, // ErCapasitor
    3397, // FixCountTC1
    3398, // FixCountTC2
    3385, // Time
    3399, // FixActSetting
    kFiller2Bytes,
    3400, // FixTULock
});

// Input registers: the current values, as of firmware 30.
constexpr auto kCurrentValues = std::to_array<int32_t>({
    // The values start at register 512 of the block.
    kFiller1000Bytes,
    kFiller10Bytes,
    kFiller10Bytes,
    kFiller2Bytes,
    kFiller2Bytes,
    4, // FastUA
    5, // FastUB
    6, // FastUC
    1, // FastIA
    2, // FastIB
    3, // FastIC
    7, // FastPaSum
    8, // FastPaA
    9, // FastPaB
    10, // FastPaC
    11, // FastPrSum
    12, // FastPrA
    13, // FastPrB
    14, // FastPrC
    15, // FastSSum
    16, // FastSA
    17, // FastSB
    18, // FastSC
    57, // FastLinearUAB
    58, // FastLinearUBC
    59, // FastLinearUCA
    60, // FastZeroSeqU
    61, // FastZeroSeqI
    62, // FastMediumU
    63, // FastMediumI
    22, // IntgrUA
    23, // IntgrUB
    24, // IntgrUC
    19, // IntgrIA
    20, // IntgrIB
    21, // IntgrIC
    25, // IntgrPaSum
    26, // IntgrPaA
    27, // IntgrPaB
    28, // IntgrPaC
    29, // IntgrPrSum
    30, // IntgrPrA
    31, // IntgrPrB
    32, // IntgrPrC
    33, // IntgrSSum
    34, // IntgrSA
    35, // IntgrSB
    36, // IntgrSC
    64, // IntgrLinearUAB
    65, // IntgrLinearUBC
    66, // IntgrLinearUCA
    67, // IntgrZeroSeqU
    68, // IntgrZeroSeqI
    69, // IntgrMediumU
    70, // IntgrMediumI
    45, // Freq
    50, // Temperature
    47, // EaCustom
    46, // EaReturn
    49, // ErInduction
    48, // ErCapasator
    105, // CountTC1
    106, // CountTC2
    92, // Time
    107, // ActSetting
    kFiller2Bytes,
    117, // TULock
    kFiller100Bytes,
    kFiller100Bytes,
    kFiller100Bytes,
    kFiller50Bytes,
    kFiller4Bytes,
    kFiller4Bytes,
    201, // BigFastIA
    204, // BigFastUA
    208, // BigFastPaA
    212, // BigFastPrA
    216, // BigFastSA
    202, // BigFastIB
    205, // BigFastUB
    209, // BigFastPaB
    213, // BigFastPrB
    217, // BigFastSB
    203, // BigFastIC
    206, // BigFastUC
    210, // BigFastPaC
    214, // BigFastPrC
    218, // BigFastSC
    237, // BigFastLinearUAB
    238, // BigFastLinearUBC
    239, // BigFastLinearUCA
    241, // BigFastZeroSeqI
    240, // BigFastZeroSeqU
    219, // BigIntgrIA
    222, // BigIntgrUA
    226, // BigIntgrPaA
    230, // BigIntgrPrA
    234, // BigIntgrSA
    220, // BigIntgrIB
    223, // BigIntgrUB
    227, // BigIntgrPaB
    231, // BigIntgrPrB
    235, // BigIntgrSB
    221, // BigIntgrIC
    224, // BigIntgrUC
    228, // BigIntgrPaC
    232, // BigIntgrPrC
    236, // BigIntgrSC
    242, // BigIntgrLinearUAB
    258, // BigIntgrLinearUBC
    243, // BigIntgrLinearUCA
    245, // BigIntgrZeroSeqI
    244, // BigIntgrZeroSeqU
    249, // ArcUaIa
    250, // ArcUbIb
    251, // ArcUcIc
    246, // ArcUaUb
    247, // ArcUbUc
    248, // ArcUcUa
    252, // CosA
    253, // CosB
    254, // CosC
    255, // CosSum
});

constexpr auto kStatusBits = std::to_array<int32_t>({
    71, // ErrReset
    76, // ErrDataKS
    77, // ErrTypeKS
    81, // ErrСRCCoff
    108, // ErrСRCSet
    109, // ErrCRCEnergyAndTC
    73, // ErrFrame
    74, // ErrCRC
    72, // ErrWathDog
    114, // ErrLSD
    111, // ErrStartRTC
    110, // ErrRTC
    75, // ErrOverflow
    112, // ErrCRCTuConfig
    113, // ErrConfigRV
    119, // ProfilesWrite
});

// Status bits of the RV7702-A, codes 4 and 6.
constexpr auto kCode4StatusBits = std::to_array<int32_t>({
    71, // ErrReset
    76, // ErrDataKS
    114, // ErrLSD
    81, // ErrСRCCoff
    108, // ErrСRCSet
    109, // ErrCRCEnergyAndTC
    73, // ErrFrame
    74, // ErrCRC
    80, // ErrInitADC
    kFillerBit,
    kFillerBit,
    kFillerBit,
    kFillerBit,
    116, // ErrTemperatureDevice
    kFillerBit,
    kFillerBit,
});

constexpr auto kEventRecord = std::to_array<int32_t>({
    5067, // event code
    5062, // time
    5064, // TU states
    5063, // TS states
    5065, // value
    5066, // frequency period
    104, // record checksum
    kFillerByte,
});

constexpr auto kPowerOnOffRecord = std::to_array<int32_t>({
    5058, // power-off time
    5057, // power-on time
    104, // record checksum
    kFillerByte,
});

// A placeholder: the real profile record follows the profile configuration.
constexpr auto kProfileRecord = std::to_array<int32_t>({
    kFiller2Bytes,
    104, // record checksum
    kFillerByte,
});

constexpr auto kTimeCorrectionRecord = std::to_array<int32_t>({
    5057, // time before
    5058, // time after
    104, // record checksum
    kFillerByte,
});

constexpr auto kFlashAccessRecord = std::to_array<int32_t>({
    5067, // operation code
    5057, // time
    104, // record checksum
    kFillerByte,
});

// The current-value block grew with the firmware: version 20 added the precise
// values and two phase angles, version 29 the other four angles and version 30 the
// power factors. Each firmware range has its own layout, so that only registers
// the device has are requested.
constexpr auto kCurrentValuesFirmware29 = Head<119>(kCurrentValues);
constexpr auto kCurrentValuesFirmware20To28 = Join(Head<113>(kCurrentValues), std::to_array<int32_t>({246, 248}));
constexpr auto kCurrentValuesBefore20 = Head<67>(kCurrentValues);

// The profile-write bit exists as of firmware 28.
constexpr auto kStatusBitsBefore28 = ReplaceEach(kStatusBits, {119}, kFillerBit);

constexpr auto kJournals = Join(Struct(STRUCT_MARKER_JOURNAL, 4, kEventRecord),
                                Struct(STRUCT_MARKER_JOURNAL, 14, kPowerOnOffRecord),
                                Struct(STRUCT_MARKER_JOURNAL, 16, kProfileRecord));

constexpr auto kCommonBits = Join(Struct(STRUCT_MARKER_DATA, STRUCT_COILS, kCoils),
                                  Struct(STRUCT_MARKER_DATA, STRUCT_DISCRETE_INPUTS, kTelesignalInputs));

// The RV7702-AM layout: the blocks every firmware has, with the current
// values and status bits of the firmware.
template <size_t CurrentValues, size_t StatusBits>
constexpr auto Device5Layout(const Elements<CurrentValues> &currentValues, const Elements<StatusBits> &statusBits)
{
    return Join(kCommonBits, Struct(STRUCT_MARKER_DATA, STRUCT_HOLDING_REGISTERS, kLatchedValues),
                Struct(STRUCT_MARKER_DATA, STRUCT_INPUT_REGISTERS, currentValues),
                Struct(STRUCT_MARKER_DATA, STRUCT_STATUS_BITS, statusBits), kJournals);
}

constexpr auto kDevice5Firmware30 = Device5Layout(kCurrentValues, kStatusBits);
constexpr auto kDevice5Firmware29 = Device5Layout(kCurrentValuesFirmware29, kStatusBits);
constexpr auto kDevice5Firmware28 = Device5Layout(kCurrentValuesFirmware20To28, kStatusBits);
constexpr auto kDevice5Firmware20To27 = Device5Layout(kCurrentValuesFirmware20To28, kStatusBitsBefore28);
constexpr auto kDevice5FirmwareBefore20 = Device5Layout(kCurrentValuesBefore20, kStatusBitsBefore28);

// RV7702-C: the firmware-28 current values, no profile-write bit, two more journals.
constexpr auto kDevice18 = Join(Device5Layout(kCurrentValuesFirmware20To28, kStatusBitsBefore28),
                                Struct(STRUCT_MARKER_JOURNAL, 15, kTimeCorrectionRecord),
                                Struct(STRUCT_MARKER_JOURNAL, 5, kFlashAccessRecord));

// RV7702-A, code 6: no clock, so both time registers (four each) are fillers.
constexpr auto kDevice6 =
    Join(kCommonBits,
         Struct(STRUCT_MARKER_DATA, STRUCT_HOLDING_REGISTERS, Expand<4>(kLatchedValues, 3385, kFiller2Bytes)),
         Struct(STRUCT_MARKER_DATA, STRUCT_INPUT_REGISTERS, Expand<4>(kCurrentValuesFirmware20To28, 92, kFiller2Bytes)),
         Struct(STRUCT_MARKER_DATA, STRUCT_STATUS_BITS, kCode4StatusBits));

// RV7702-A, code 4: six TC inputs, and one register where the others keep the four
// of the time, so the registers after it sit three lower than on the RV7702-AM.
constexpr auto kDevice4_30 =
    Join(Struct(STRUCT_MARKER_DATA, STRUCT_COILS, kCoils),
         Struct(STRUCT_MARKER_DATA, STRUCT_DISCRETE_INPUTS,
                ReplaceEach(kTelesignalInputs, {1706, 1707, 1806, 1807}, kFillerBit)),
         Struct(STRUCT_MARKER_DATA, STRUCT_HOLDING_REGISTERS, ReplaceEach(kLatchedValues, {3385}, kFiller2Bytes)),
         Struct(STRUCT_MARKER_DATA, STRUCT_INPUT_REGISTERS, ReplaceEach(kCurrentValuesBefore20, {92}, kFiller2Bytes)),
         Struct(STRUCT_MARKER_DATA, STRUCT_STATUS_BITS, kCode4StatusBits));

// RV7702-B: three blocks whose elements are all type 0, which has no size record.
constexpr auto kDevice0x17 = Join(Struct(STRUCT_MARKER_DATA, STRUCT_HOLDING_REGISTERS, std::to_array<int32_t>({0, 0})),
                                  Struct(STRUCT_MARKER_DATA, STRUCT_INPUT_REGISTERS, std::to_array<int32_t>({0, 0, 0})),
                                  Struct(STRUCT_MARKER_DATA, 5, std::to_array<int32_t>({0, 0, 0})));

// TP90: three TU outputs, four TC inputs and no energy counters.
constexpr auto kDevice0x21 =
    Join(Struct(STRUCT_MARKER_DATA, STRUCT_COILS, ReplaceEach(kCoils, {1503, 1603}, kFillerBit)),
         Struct(STRUCT_MARKER_DATA, STRUCT_DISCRETE_INPUTS,
                ReplaceEach(kTelesignalInputs, {1704, 1705, 1706, 1707, 1804, 1805, 1806, 1807}, kFillerBit)),
         Struct(STRUCT_MARKER_DATA, STRUCT_HOLDING_REGISTERS, kLatchedValues),
         Struct(STRUCT_MARKER_DATA, STRUCT_INPUT_REGISTERS,
                ReplaceEach(kCurrentValuesFirmware29, {47, 46, 49, 48}, kFiller4Bytes)),
         Struct(STRUCT_MARKER_DATA, STRUCT_STATUS_BITS, kStatusBitsBefore28), kJournals);

} // namespace

const TStaticDescription &ModbusDevice5Firmware30Description()
{
    static constexpr TStaticDescription description{
        "RV7702-AM, firmware 30 and later", kDevice5Firmware30.data(), kDevice5Firmware30.size()};
    return description;
}

const TStaticDescription &ModbusDevice5Firmware29Description()
{
    static constexpr TStaticDescription description{
        "RV7702-AM, firmware 29", kDevice5Firmware29.data(), kDevice5Firmware29.size()};
    return description;
}

const TStaticDescription &ModbusDevice5Firmware28Description()
{
    static constexpr TStaticDescription description{
        "RV7702-AM, firmware 28", kDevice5Firmware28.data(), kDevice5Firmware28.size()};
    return description;
}

const TStaticDescription &ModbusDevice5Firmware20To27Description()
{
    static constexpr TStaticDescription description{
        "RV7702-AM, firmware 20 to 27", kDevice5Firmware20To27.data(), kDevice5Firmware20To27.size()};
    return description;
}

const TStaticDescription &ModbusDevice5FirmwareBefore20Description()
{
    static constexpr TStaticDescription description{
        "RV7702-AM, firmware before 20", kDevice5FirmwareBefore20.data(), kDevice5FirmwareBefore20.size()};
    return description;
}

const TStaticDescription &ModbusDevice18Description()
{
    static constexpr TStaticDescription description{
        "RV7702-C", kDevice18.data(), kDevice18.size()};
    return description;
}

const TStaticDescription &ModbusDevice6Description()
{
    static constexpr TStaticDescription description{
        "RV7702-A, code 6", kDevice6.data(), kDevice6.size()};
    return description;
}

const TStaticDescription &ModbusDevice4_30Description()
{
    static constexpr TStaticDescription description{
        "RV7702-A, code 4, firmware 30 and later", kDevice4_30.data(), kDevice4_30.size()};
    return description;
}

const TStaticDescription &ModbusDevice0x17Description()
{
    static constexpr TStaticDescription description{
        "RV7702-B", kDevice0x17.data(), kDevice0x17.size()};
    return description;
}

const TStaticDescription &ModbusDevice0x21Description()
{
    static constexpr TStaticDescription description{
        "TP90", kDevice0x21.data(), kDevice0x21.size()};
    return description;
}
