#include "devices/iec101/asdu.h"

#include <array>

namespace
{

// TypeId, ObjectSize, ValueSize, TimeSize, ReservedSize, QualifierSize. Where
// the standard's qualifier lies inside the value (FRQ, LSQ with its checksum,
// the time of a clock synchronisation) the row counts it as value.
constexpr std::array<TASDUObjectDescriptor, 30> kTypeTable{{
    {1, 3, 1, 0, 0, 0},     // M_SP_NA_1
    {2, 6, 1, 3, 0, 0},     // M_SP_TA_1
    {3, 3, 1, 0, 0, 0},     // M_DP_NA_1
    {4, 6, 1, 3, 0, 0},     // M_DP_TA_1
    {31, 10, 1, 7, 0, 0},   // M_DP_TB_1
    {7, 7, 4, 0, 0, 1},     // M_BO_NA_1
    {11, 5, 2, 0, 0, 1},    // M_ME_NB_1
    {12, 8, 2, 3, 0, 1},    // M_ME_TB_1
    {15, 7, 4, 0, 0, 1},    // M_IT_NA_1
    {16, 10, 4, 3, 0, 1},   // M_IT_TA_1
    {30, 10, 1, 7, 0, 0},   // M_SP_TB_1
    {35, 12, 2, 7, 0, 1},   // M_ME_TE_1
    {37, 14, 4, 7, 0, 1},   // M_IT_TB_1
    {45, 3, 1, 0, 0, 0},    // C_SC_NA_1
    {46, 3, 1, 0, 0, 0},    // C_DC_NA_1
    {49, 5, 2, 0, 0, 1},    // C_SE_NB_1
    {51, 6, 4, 0, 0, 0},    // C_BO_NA_1
    {70, 3, 1, 0, 0, 0},    // M_EI_NA_1
    {100, 3, 1, 0, 0, 0},   // C_IC_NA_1
    {101, 3, 1, 0, 0, 0},   // C_CI_NA_1
    {102, 2, 0, 0, 0, 0},   // C_RD_NA_1
    {103, 9, 7, 0, 0, 0},   // C_CS_NA_1
    {111, 5, 2, 0, 0, 1},   // P_ME_NB_1
    {120, 8, 6, 0, 0, 0},   // F_FR_NA_1
    {121, 9, 6, 0, 0, 1},   // F_SR_NA_1
    {122, 6, 3, 0, 0, 1},   // F_SC_NA_1
    {123, 7, 5, 0, 0, 0},   // F_LS_NA_1
    {124, 6, 3, 0, 0, 1},   // F_AF_NA_1
    {125, 1, -1, 0, 0, 0},  // F_SG_NA_1
    {126, 15, 13, 0, 0, 0}, // F_DR_TA_1
}};

} // namespace

std::span<const TASDUObjectDescriptor> AsduTypeTable()
{
    return kTypeTable;
}
