#include "devices/journals/profiles_channels.h"

// The captions keep their blanks: the journal grid sizes its columns by them.
// The labels name phases with Latin A, B and C, except the Cyrillic С in two
// line-voltage labels, as the device documentation writes them.
const std::array<ProfileChannel, kProfileChannelCount> kProfileChannels = {{
    {"  Ia   ", "Ток фаза A", 2, ProfileConversion::Current, 3},
    {" Ua  ", "Напряжение фаза A", 2, ProfileConversion::Voltage, 1},
    {" Paa  ", "Активная мощность фаза A", 2, ProfileConversion::Power, 1},
    {" Pra   ", "Реактивная мощность фаза A", 2, ProfileConversion::Power, 1},
    {"  Ib   ", "Ток фаза B", 2, ProfileConversion::Current, 3},
    {"  Ub  ", "Напряжение фаза B", 2, ProfileConversion::Voltage, 1},
    {" Pab  ", "Активная мощность фаза B", 2, ProfileConversion::Power, 1},
    {" Prb  ", "Реактивная мощность фаза B", 2, ProfileConversion::Power, 1},
    {" Ic   ", "Ток фаза C", 2, ProfileConversion::Current, 3},
    {" Uc  ", "Напряжение фаза C", 2, ProfileConversion::Voltage, 1},
    {" Pac ", "Активная мощность фаза C", 2, ProfileConversion::Power, 1},
    {" Prc ", "Реактивная мощность фаза C", 2, ProfileConversion::Power, 1},
    {" Ulab  ", "Линейное напряжение AB", 2, ProfileConversion::Voltage, 1},
    {" Ulbc  ", "Линейное напряжение BС", 2, ProfileConversion::Voltage, 1},
    {" Ulca  ", "Линейное напряжение СA", 2, ProfileConversion::Voltage, 1},
    {" Izero  ", "Нулевой ток", 2, ProfileConversion::Current, 3},
    {" Uzero  ", "Нулевое напряжение", 2, ProfileConversion::Voltage, 1},
    {" Freq  ", "Частота", 2, ProfileConversion::Frequency, 3},
    {" Pasum  ", "Мощность сумм. активная", 4, ProfileConversion::SumPower, 3},
    {" Prsum  ", "Мощность сумм. реактивная", 4, ProfileConversion::SumPower, 3},
    {" TUTC   ", "Состояние ТУ и ТС", 2, ProfileConversion::States, 0},
}};

// Three blanks, the word, a no-break space, six blanks.
const char *const kProfileTimeCaption = "   Время\u00A0      ";
const char *const kProfileIncompletenessCaption = "   Бит неполноты    ";
