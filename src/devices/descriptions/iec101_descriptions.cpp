// Object layouts of the models read over IEC 60870-5-101. A data struct holds the
// objects that one interrogation group delivers, in the order of their addresses;
// struct -256 holds the device time and the two-position objects. The element sizes
// come from the RV7702 catalogue, not from the size records, and the journal records
// carry no filler byte.

#include "devices/descriptions/model_descriptions.h"

#include "description/description_table.h"
#include "devices/descriptions/description_builder.h"

#include <array>
#include <cstdint>

namespace {

using namespace description_builder;

// RV7702-AM
constexpr auto kInstantValues = std::to_array<int32_t>({
    4, // FastUA
    5, // FastUB
    6, // FastUC
    1, // FastIA
    2, // FastIB
    3, // FastIC
    8, // FastPaA
    9, // FastPaB
    10, // FastPaC
    12, // FastPrA
    13, // FastPrB
    14, // FastPrC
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
    120, // FastPaSumW
    121, // FastPrSumW
    122, // FastSrSumW
});

constexpr auto kIntegratedValues = std::to_array<int32_t>({
    22, // IntgrUA
    23, // IntgrUB
    24, // IntgrUC
    19, // IntgrIA
    20, // IntgrIB
    21, // IntgrIC
    26, // IntgrPaA
    27, // IntgrPaB
    28, // IntgrPaC
    30, // IntgrPrA
    31, // IntgrPrB
    32, // IntgrPrC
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
    123, // FastPaSumW
    124, // FastPrSumW
    125, // FastSSumW
});

constexpr auto kOtherValues = std::to_array<int32_t>({
    45, // Freq
    50, // Temperature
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

constexpr auto kTelemechanics = std::to_array<int32_t>({
    5100, // TC_1
    5101, // TC_2
    5102, // TC_3
    5103, // TC_4
    5104, // TC_5
    5105, // TC_6
    5106, // TC_7
    5107, // TC_8
    5000, // TU_1
    5001, // TU_2
    5002, // TU_3
    5003, // TU_4
    5200, // ST_1
    5201, // ST_2
    5202, // ST_3
    5203, // ST_4
    5204, // ST_5
    5205, // ST_6
    5206, // ST_7
    5207, // ST_8
    5208, // ST_9
    5209, // ST_10
    5210, // ST_11
    5211, // ST_12
    5212, // ST_13
    5213, // ST_14
    5214, // ST_15
    5215, // ST_16
});

constexpr auto kEnergy = std::to_array<int32_t>({
    47, // EaCustom
    46, // EaReturn
    49, // ErInduction
    48, // ErCapasator
});

constexpr auto kTSCounters = std::to_array<int32_t>({
    105, // CountTC1
    106, // CountTC2
});

constexpr auto kTimeAndTwoPositionObjects = std::to_array<int32_t>({
    126, // Time7
    1900, // TwoPosTU1
    1901, // TwoPosTU2
    1920, // TwoPosTC1
    1921, // TwoPosTC2
    1922, // TwoPosTC3
    1923, // TwoPosTC4
});

constexpr auto kEventRecord = std::to_array<int32_t>({
    5067, // event code
    5062, // time
    5064, // TU states
    5063, // TS states
    5065, // value
    5066, // frequency period
    104, // record checksum
});

constexpr auto kPowerOnOffRecord = std::to_array<int32_t>({
    5058, // power-off time
    5057, // power-on time
    104, // record checksum
});

constexpr auto kProfileRecord = std::to_array<int32_t>({
    kFiller2Bytes,
    104, // record checksum
});

constexpr auto kDevice5 = Join(Struct(STRUCT_MARKER_DATA, 1, kInstantValues),
                               Struct(STRUCT_MARKER_DATA, 2, kIntegratedValues),
                               Struct(STRUCT_MARKER_DATA, 3, kOtherValues),
                               Struct(STRUCT_MARKER_DATA, 4, kTelemechanics),
                               Struct(STRUCT_MARKER_DATA, 17, kEnergy),
                               Struct(STRUCT_MARKER_DATA, 18, kTSCounters),
                               Struct(STRUCT_MARKER_DATA, -256, kTimeAndTwoPositionObjects),
                               Struct(STRUCT_MARKER_JOURNAL, 4, kEventRecord),
                               Struct(STRUCT_MARKER_JOURNAL, 14, kPowerOnOffRecord),
                               Struct(STRUCT_MARKER_JOURNAL, 16, kProfileRecord));

// TP90: groups 1 and 2 without the three power sums, which come in groups 3 and 4
// of their own; the other values in group 5; no journals.
constexpr auto kDevice0x21 = Join(Struct(STRUCT_MARKER_DATA, 1, Head<22>(kInstantValues)),
                                  Struct(STRUCT_MARKER_DATA, 2, Head<22>(kIntegratedValues)),
                                  Struct(STRUCT_MARKER_DATA, 3, std::to_array<int32_t>({7, 11, 15})),
                                  Struct(STRUCT_MARKER_DATA, 4, std::to_array<int32_t>({25, 29, 33})),
                                  Struct(STRUCT_MARKER_DATA, 5, Head<8>(kOtherValues)));

} // namespace

const TStaticDescription &Protocol101Device5Description()
{
    static constexpr TStaticDescription description{
        "RV7702-AM over IEC 60870-5-101", kDevice5.data(), kDevice5.size()};
    return description;
}

const TStaticDescription &Protocol101Device0x21Description()
{
    static constexpr TStaticDescription description{
        "TP90 over IEC 60870-5-101", kDevice0x21.data(), kDevice0x21.size()};
    return description;
}
