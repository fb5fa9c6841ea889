/*
 * Turns journal numbers into display text: fixed column captions per journal kind, the texts of
 * event and flash-operation codes, and a frequency computed from a period in ticks. The caption
 * tables are namespace-scope constexpr arrays, so the spans handed out stay valid for the whole
 * program. CaptionText appends Blanks spaces to a caption word. GetJournalColumnCount uses a
 * table's size as the journal's column count.
 */
#include "devices/journals/journal_text_tables.h"

#include "platform/number_format.h"

#include <array>

namespace {

// The order of the entries is the column order that GetJournalCellText switches on by column
// index.
constexpr std::array<TJournalColumnCaption, 6> kEventColumns{{
    {"Код события", 30},
    {"Время события", 18},
    {"Состояние ТУ", 7},
    {"Состояние ТС", 7},
    {"Значение", 8},
    {"Частота", 3},
}};
constexpr std::array<TJournalColumnCaption, 2> kFlashAccessColumns{{
    {"Код доступа", 31},
    {"Время регистрации", 16},
}};
constexpr std::array<TJournalColumnCaption, 2> kPowerOnOffColumns{{
    {"Время выключения", 16},
    {"Время включения", 17},
}};
constexpr std::array<TJournalColumnCaption, 2> kTimeCorrectionColumns{{
    {"Время до корректировки", 11},
    {"Время после корректировки", 8},
}};
constexpr std::array<TJournalColumnCaption, 2> kInputChangeColumns{{
    {"Изменение входов", 5},
    {"Время изменения", 57},
}};

// The ticks of the device's period counter per second.
constexpr double kPeriodTicksPerSecond = 2457600.0;

} // namespace

std::span<const TJournalColumnCaption> JournalColumnCaptions(std::uint64_t kind)
{
    // Any kind not listed here, including the profiles journal, gets an empty span, which callers
    // read as zero columns.
    switch (kind) {
    case 4: return kEventColumns;
    case 5: return kFlashAccessColumns;
    case 14: return kPowerOnOffColumns;
    case 15: return kTimeCorrectionColumns;
    case 120: return kInputChangeColumns;
    default: return {};
    }
}

std::string CaptionText(const TJournalColumnCaption &caption)
{
    // A caption with Blanks 3 becomes its word followed by three spaces. A Blanks of 0 leaves the
    // word alone.
    return std::string(caption.Word) + std::string(static_cast<std::size_t>(caption.Blanks), ' ');
}

std::string EventCodeText(std::uint32_t code)
{
    if (code == 0)
        return "Нет аварийной ситуации";
    // Codes 1 to 16 are shown with their own number. Codes 17 to 127, and any code above 131, get
    // the unknown-situation text.
    if (code >= 1 && code <= 16)
        return "Сработала уставка " + std::to_string(code);
    switch (code) {
    case 128: return "Сработал ТС";
    case 129: return "Сработал ТУ";
    case 130: return "Сработал ТУ и ТС";
    case 131: return "Останов журнала профилей";
    default: return "Неизвестная ситуация";
    }
}

std::string FlashAccessOperationText(std::uint32_t code)
{
    static constexpr std::array<const char *, 13> kOperations{
        "Пустая запись",
        "Установка текущего времени",
        "Установка скорости передачи",
        "Установка сезонов (зима/лето)",
        "Установка адреса датчика",
        "Неизвестная операция",
        "Изменение уставок",
        "Модификация тарифных зон",
        "Сброс счетчиков импульсов",
        "Сброс счетчиков энергии",
        "Смена пароля для сброса счетчиков",
        "Смена пароля для записи уставок",
        "Изменение конфигурации срезов мощности",
    };
    // Codes 0 to 12 index the table directly, and codes 13 to 15 get the unknown-operation text.
    // Codes 16 to 31 share one text and codes from 32 up share another, so 20 and 31 print the
    // same.
    if (code < kOperations.size())
        return kOperations[code];
    if (code < 16)
        return "Неизвестная операция";
    return code < 32 ? "Стирание журнала" : "Запись журнала";
}

std::string JournalFrequencyText(std::uint32_t period)
{
    // A period of 49152 ticks gives 2457600 / 49152 = 50.000. A period of 0 is mapped to 0.0
    // instead of being divided.
    return platform::FormatFixed(period == 0 ? 0.0 : kPeriodTicksPerSecond / period, 3, true);
}
