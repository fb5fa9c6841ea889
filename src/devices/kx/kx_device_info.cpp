/*
 * Builds the caption and value text of the KX41xx device-information rows. The full list has eight
 * rows, with the count row at index 2: its caption comes from the caller and its value is the
 * count passed in. The module variants reach the same two functions through WithCountRow, which
 * skips index 2, so they show seven rows. Values come from the layer's identification getters, and
 * checksums are formatted by the layer's ChecksumText.
 */
#include "devices/kx/kx_device_info.h"

#include <array>

namespace {

// Index 2 stays empty because KxDeviceInfoCaption puts the caller's count caption in its place.
constexpr std::array<const char *, kKxDeviceInfoRowCount> kCaptions = {
    "Название устройства", "Серийный номер",    "",
    "Програмная версия",   "Аппаратная версия", "Код устройства",
    "КС всей программы",   "КС метрологической части",
};

} // namespace

bool KxDeviceInfoCaption(int row, const char *countCaption, std::string &text)
{
    if (row < 0 || row >= kKxDeviceInfoRowCount)
        return false;
    // Row 2 takes countCaption, so one table serves both the TS-input and the TU-output models.
    text = row == 2 ? countCaption : kCaptions[static_cast<std::size_t>(row)];
    return true;
}

bool KxDeviceInfoValue(const zvkTApplicationLayer &layer, int row, std::int32_t count, std::string &text)
{
    switch (row) {
    // GetModelName writes straight into text; every other row assigns a new string.
    case 0: layer.GetModelName(text); return true;
    case 1: text = std::to_string(layer.GetSerialNumber()); return true;
    case 2: text = std::to_string(count); return true;
    case 3: text = std::to_string(layer.GetFirmwareVersion()); return true;
    case 4: text = std::to_string(layer.GetHardwareVersion()); return true;
    case 5: text = std::to_string(layer.GetDeviceCode()); return true;
    case 6: text = layer.ChecksumText(layer.GetProgramChecksum()); return true;
    case 7: text = layer.ChecksumText(layer.GetMetrologyChecksum()); return true;
    default: return false;
    }
}

namespace {

// The row of the full list that a row without the count row stands for.
int WithCountRow(int row)
{
    // Skips the count row: module row 1 stays 1, row 2 becomes 3 and row 6 becomes 7.
    return row < 2 ? row : row + 1;
}

} // namespace

bool KxModuleDeviceInfoCaption(int row, std::string &text)
{
    // The empty count caption is never shown, because WithCountRow never yields row 2.
    return row >= 0 && row < kKxModuleDeviceInfoRowCount && KxDeviceInfoCaption(WithCountRow(row), "", text);
}

bool KxModuleDeviceInfoValue(const zvkTApplicationLayer &layer, int row, std::string &text)
{
    // Count 0 is passed only to fill the argument; the mapped rows never reach the count case.
    return row >= 0 && row < kKxModuleDeviceInfoRowCount && KxDeviceInfoValue(layer, WithCountRow(row), 0, text);
}
