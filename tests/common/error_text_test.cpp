/*
 * Pins down the message table behind ErrorText. kExpected is the complete set of known ids with
 * their exact texts, and a sweep from 0 to 5000 checks every listed id and every gap between them.
 * It also checks that a value carrying bits above the low 32 is not treated as its low code, that
 * the named id helpers agree with the numbering, and that SystemErrorText takes its text from the
 * operating system.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#include "common/error_ids.h"
#include "common/error_text.h"

namespace {

// The texts the counters list shows, byte for byte (doubled blanks included).
const std::map<uint64_t, std::string> kExpected = {
    {8, "Ошибка  abandoned"},
    {9, "Ошибка закрытия порта"},
    {10, "Ошибка записи"},
    {12, "Ошибка чтения"},
    {13, "Ошибка purge"},
    {14, "Ошибка открытия COM порта"},
    {15, "Ошибка установки скорости"},
    {16, "Ошибка неправильный код скорости"},
    {17, "Ошибка получения скорости"},
    {18, "Ошибка установки таймаута"},
    {19, "Ошибка получения таймаута"},
    {20, "Ошибка размер полученных данных не совпадает"},
    {21, "Ошибка запись пакета"},
    {22, "Статистика отправлено пакетов"},
    {23, "Ошибка чтение пакета"},
    {24, "Статистика получено пакетов"},
    {25, "Ошибка  CRC"},
    {27, "Ошибка  несовпадение размера данных"},
    {29, "Ошибка  пакет слишком большой"},
    {30, "Ошибка подозрительный CRC"},
    {32, "Ошибка адрес не равен ожидаемому"},
    {33, "Ошибка  пакет не modbus"},
    {34, "Ошибка команда не равна ожидаемой"},
    {35, "Ошибка блокировка COM другим процесом"},
    {36, "Ошибка контрольной суммы в записи файла"},
    {37, "Ошибка размер записи файла не совпадает с ожидаемым"},
    {38, "Ошибка контрольной суммы в заголовке файла"},
    {39, "Ошибка соедининия с сетевым сервером(Error connect to pipe)"},
    {40, "Ошибка открытия TCPIP соедининия"},
    {41, "Ошибка значение бита PRM в контрольном байте принятого пакета"},
    {42, "Ошибка запроса отрицательная квитация"},
    {43, "Ошибка неправильный тип пакета в контрольном байте"},
    {44, "Ошибка ожидался пакет фиксированной длинны а пришел переменной"},
    {45, "Ошибка посылки отрицательная квитация"},
    {46, "Ошибка ожидался пакет пременной длинны а пришел фиксированный"},
    {47, "Статистика получено пакетов фиксированной длинны"},
    {48, "Ошибка у полученного пакета длинна не совпадает со своей копией"},
    {49, "Статистика спорадическая передача"},
    {1500, "Ошибка установки/сброса TU1"},
    {1501, "Ошибка установки/сброса TU2"},
    {1502, "Ошибка установки/сброса TU3"},
    {1503, "Ошибка установки/сброса TU4"},
    {1504, "Ошибка установки/сброса TU5"},
    {1505, "Ошибка установки/сброса TU6"},
    {1506, "Ошибка установки/сброса TU7"},
    {1507, "Ошибка установки/сброса TU8"},
    {1508, "Ошибка установки/сброса TU9"},
    {4001, "Ошибка принята неизвестная команда(Код 1 )"},
    {4002, "Ошибка  адрес данных в запросе не доступен(Код 2 )"},
    {4003, "Ошибка  значение данных  не корректно(Код 3)"},
    {4004, "Ошибка  критическая ошибка устройства(Код 4)"},
};

} // namespace

// Every id from 0 to 5000: the listed ones give their text and true, every
// gap (11, 26, 28, 31, 1499, 1509, 4005 among them) the unknown text and false.
TEST(ErrorText, EveryIdAndEveryGap)
{
    // The sweep runs well past the highest listed id, 4004, so the gaps after each numbered block
    // are covered too.
    for (uint64_t id = 0; id <= 5000; ++id) {
        // Preset to a non-empty value, so the test proves ErrorText overwrites the output even for
        // an unknown id.
        std::string text = "previous";
        const bool known = ErrorText(id, text);
        auto it = kExpected.find(id);
        if (it != kExpected.end()) {
            // Streaming the id into each check names the failing id in the report.
            EXPECT_TRUE(known) << id;
            EXPECT_EQ(text, it->second) << id;
        } else {
            EXPECT_FALSE(known) << id;
            EXPECT_EQ(text, "Ошибка неизвестна") << id;
        }
    }
}

TEST(ErrorText, IdsWithASubCodeHaveNoText)
{
    for (uint64_t code : {uint64_t{22}, uint64_t{1503}, uint64_t{4001}}) {
        std::string text;
        // With 1 in bit 32 the value for code 22 is 4294967318; the lookup must use the whole
        // value and not mask it down to the low code.
        EXPECT_FALSE(ErrorText((uint64_t{1} << 32) | code, text)) << code;
        EXPECT_EQ(text, "Ошибка неизвестна");
    }
}

TEST(ErrorText, NamedIdsMatchTheNumbering)
{
    // TU numbers count from 1 and start at 1500, so TU 4 is 1500 + 4 - 1 = 1503; Modbus exception
    // code 2 is 4000 + 2 = 4002.
    EXPECT_EQ(TuErrorId(4), 1503u);
    EXPECT_EQ(ModbusExceptionErrorId(2), 4002u);
    std::string text;
    // ASSERT stops the test here if the named constant has no text, instead of comparing against
    // the unknown text.
    ASSERT_TRUE(ErrorText(ErrorPortLocked, text));
    EXPECT_EQ(text, "Ошибка блокировка COM другим процесом");
}

TEST(ErrorText, SystemErrorTextComesFromTheSystem)
{
    // The wording of the ENOENT message depends on the system and its locale, so the test only
    // checks that it is non-empty and replaced the old value.
    std::string text = "stale";
    SystemErrorText(ENOENT, text);
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text, "stale");
}
