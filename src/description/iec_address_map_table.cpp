// The data map of an IEC 60870-5-101 device in the order the maps are filled.
// The aperture maps hold the same types but the counters, at these addresses
// plus their offset.

#include "description/iec_address_maps.h"

#include <array>

namespace
{

constexpr TIecObjectKind kMeasured = TIecObjectKind::Measured;
constexpr TIecObjectKind kDiscrete = TIecObjectKind::Discrete;
constexpr TIecObjectKind kCounter = TIecObjectKind::Counter;

constexpr std::array<TIecAddressMapRow, 102> kDataMap{{
    // Instant values
    {4, 512, kMeasured}, // FastUA
    {5, 513, kMeasured}, // FastUB
    {6, 514, kMeasured}, // FastUC
    {1, 515, kMeasured}, // FastIA
    {2, 516, kMeasured}, // FastIB
    {3, 517, kMeasured}, // FastIC
    {8, 518, kMeasured}, // FastPaA
    {9, 519, kMeasured}, // FastPaB
    {10, 520, kMeasured}, // FastPaC
    {12, 521, kMeasured}, // FastPrA
    {13, 522, kMeasured}, // FastPrB
    {14, 523, kMeasured}, // FastPrC
    {16, 524, kMeasured}, // FastSA
    {17, 525, kMeasured}, // FastSB
    {18, 526, kMeasured}, // FastSC
    {57, 527, kMeasured}, // FastLinearUAB
    {58, 528, kMeasured}, // FastLinearUBC
    {59, 529, kMeasured}, // FastLinearUCA
    {60, 530, kMeasured}, // FastZeroSeqU
    {61, 531, kMeasured}, // FastZeroSeqI
    {62, 532, kMeasured}, // FastMediumU
    {63, 533, kMeasured}, // FastMediumI
    {120, 534, kMeasured}, // FastPaSumW
    {121, 535, kMeasured}, // FastPrSumW
    {122, 536, kMeasured}, // FastSrSumW
    // Integrated values
    {22, 576, kMeasured}, // IntgrUA
    {23, 577, kMeasured}, // IntgrUB
    {24, 578, kMeasured}, // IntgrUC
    {19, 579, kMeasured}, // IntgrIA
    {20, 580, kMeasured}, // IntgrIB
    {21, 581, kMeasured}, // IntgrIC
    {26, 582, kMeasured}, // IntgrPaA
    {27, 583, kMeasured}, // IntgrPaB
    {28, 584, kMeasured}, // IntgrPaC
    {30, 585, kMeasured}, // IntgrPrA
    {31, 586, kMeasured}, // IntgrPrB
    {32, 587, kMeasured}, // IntgrPrC
    {34, 588, kMeasured}, // IntgrSA
    {35, 589, kMeasured}, // IntgrSB
    {36, 590, kMeasured}, // IntgrSC
    {64, 591, kMeasured}, // IntgrLinearUAB
    {65, 592, kMeasured}, // IntgrLinearUBC
    {66, 593, kMeasured}, // IntgrLinearUCA
    {67, 594, kMeasured}, // IntgrZeroSeqU
    {68, 595, kMeasured}, // IntgrZeroSeqI
    {69, 596, kMeasured}, // IntgrMediumU
    {70, 597, kMeasured}, // IntgrMediumI
    {123, 598, kMeasured}, // integrated active power sum
    {124, 599, kMeasured}, // integrated reactive power sum
    {125, 600, kMeasured}, // integrated apparent power sum
    // Other and precise values
    {45, 640, kMeasured}, // Freq
    {50, 641, kMeasured}, // Temperature
    {249, 642, kMeasured}, // ArcUaIa
    {250, 643, kMeasured}, // ArcUbIb
    {251, 644, kMeasured}, // ArcUcIc
    {246, 645, kMeasured}, // ArcUaUb
    {247, 646, kMeasured}, // ArcUbUc
    {248, 647, kMeasured}, // ArcUcUa
    {252, 648, kMeasured}, // CosA
    {253, 649, kMeasured}, // CosB
    {254, 650, kMeasured}, // CosC
    {255, 651, kMeasured}, // CosSum
    // Telesignal inputs
    {5100, 688, kDiscrete}, // TC_1
    {5101, 689, kDiscrete}, // TC_2
    {5102, 690, kDiscrete}, // TC_3
    {5103, 691, kDiscrete}, // TC_4
    {5104, 692, kDiscrete}, // TC_5
    {5105, 693, kDiscrete}, // TC_6
    {5106, 694, kDiscrete}, // TC_7
    {5107, 695, kDiscrete}, // TC_8
    // Telecontrol outputs
    {5000, 704, kDiscrete}, // TU_1
    {5001, 705, kDiscrete}, // TU_2
    {5002, 706, kDiscrete}, // TU_3
    {5003, 707, kDiscrete}, // TU_4
    // Setpoint states
    {5200, 720, kDiscrete}, // ST_1
    {5201, 721, kDiscrete}, // ST_2
    {5202, 722, kDiscrete}, // ST_3
    {5203, 723, kDiscrete}, // ST_4
    {5204, 724, kDiscrete}, // ST_5
    {5205, 725, kDiscrete}, // ST_6
    {5206, 726, kDiscrete}, // ST_7
    {5207, 727, kDiscrete}, // ST_8
    {5208, 728, kDiscrete}, // ST_9
    {5209, 729, kDiscrete}, // ST_10
    {5210, 730, kDiscrete}, // ST_11
    {5211, 731, kDiscrete}, // ST_12
    {5212, 732, kDiscrete}, // ST_13
    {5213, 733, kDiscrete}, // ST_14
    {5214, 734, kDiscrete}, // ST_15
    {5215, 735, kDiscrete}, // ST_16
    // Energy and TS counters: their addresses lie before the integrated values, but they are added after the setpoint states
    {47, 570, kCounter}, // EaCustom
    {46, 571, kCounter}, // EaReturn
    {49, 572, kCounter}, // ErInduction
    {48, 573, kCounter}, // ErCapasator
    {105, 574, kCounter}, // CountTC1
    {106, 575, kCounter}, // CountTC2
    // Two-position TU
    {1900, 752, kDiscrete}, // TwoPosTU1
    {1901, 753, kDiscrete}, // TwoPosTU2
    // Two-position TS
    {1920, 756, kDiscrete}, // TwoPosTC1
    {1921, 757, kDiscrete}, // TwoPosTC2
    {1922, 758, kDiscrete}, // TwoPosTC3
    {1923, 759, kDiscrete}, // TwoPosTC4
}};

} // namespace

std::span<const TIecAddressMapRow> IecDataMapRows()
{
    return kDataMap;
}
