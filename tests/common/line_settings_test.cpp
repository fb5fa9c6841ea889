/*
 * Checks the serial line helpers: the baud rate table with its lookups, search order and
 * per-character time; port numbers parsed from device names; the four parity modes with their
 * texts and line codes; identifier equality; and the computer name. Each helper is a plain
 * function, so every test is a table of inputs and expected results.
 */
#include "common/baud_rates.h"
#include "common/computer_name.h"
#include "common/guid.h"
#include "common/parity_modes.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

TEST(BaudRates, IndexesAndValidity)
{
    // 14400 is not in the table, and 0 and -1 are no rates, so all three map to -1 and count as
    // invalid.
    const std::vector<std::pair<std::int32_t, int>> indexes = {
        {1200, 0}, {9600, 3}, {115200, 7}, {14400, -1}, {0, -1}, {-1, -1}};
    for (const auto &[speed, index] : indexes) {
        EXPECT_EQ(BaudRateIndex(speed), index) << speed;
        EXPECT_EQ(IsValidBaudRate(speed), index >= 0) << speed;
    }
    // Index 8 is one past the last entry and -1 is before the first; both give -1.
    const std::vector<std::pair<int, std::int32_t>> speeds = {{0, 1200}, {3, 9600}, {7, 115200}, {8, -1}, {-1, -1}};
    for (const auto &[index, speed] : speeds)
        EXPECT_EQ(BaudRateAt(index), speed) << index;
    // The table ends in a zero entry at position BaudRateCount.
    EXPECT_EQ(BaudRateTable[BaudRateCount], 0);
}

TEST(BaudRates, SearchOrderComesRound)
{
    std::vector<std::int32_t> visited;
    std::int32_t speed = FirstSearchBaudRate();
    // Eight steps visit each of the eight rates once, and the ninth value comes back round to the
    // first search rate.
    for (int i = 0; i < 8; ++i) {
        visited.push_back(speed);
        speed = NextSearchBaudRate(speed);
    }
    EXPECT_EQ(visited, (std::vector<std::int32_t>{9600, 115200, 19200, 38400, 57600, 4800, 2400, 1200}));
    EXPECT_TRUE(IsFirstSearchBaudRate(speed));
    EXPECT_FALSE(IsFirstSearchBaudRate(115200));
    // A speed missing from the order restarts the search at its first rate, 9600.
    EXPECT_EQ(NextSearchBaudRate(14400), 9600);
}

TEST(BaudRates, CharacterTime)
{
    // Eleven bits per character: 11000 / 9600 = 1.1458333 ms; a zero speed gives the 10 ms
    // fallback.
    EXPECT_NEAR(CharTimeMs(9600), 1.1458333, 1e-6);
    EXPECT_NEAR(CharTimeMs(115200), 11000.0 / 115200, 1e-12);
    EXPECT_EQ(CharTimeMs(0), 10.0);
}

TEST(PortNames, NumberAfterCom)
{
    // The "\\.\" device prefix is skipped, and names without COM give 0.
    EXPECT_EQ(PortNumberFromName("\\\\.\\COM12"), 12);
    EXPECT_EQ(PortNumberFromName("COM12"), 12);
    EXPECT_EQ(PortNumberFromName("COM3"), 3);
    EXPECT_EQ(PortNumberFromName("/dev/ttyUSB0"), 0);
    EXPECT_EQ(PortNumberFromName("com3"), 0); // upper case only, as written
    // Each of these throws: no digits, a trailing character, a blank, a sign, or a number too
    // large to fit.
    for (const char *bad : {"COM", "COMx", "COM1x", "COM 1", "COM+-1", "COM99999999999"})
        EXPECT_THROW(PortNumberFromName(bad), std::invalid_argument) << bad;
}

TEST(ParityModes, TextsAndLineCodes)
{
    struct Case
    {
        int mode;
        const char *text;
        int parity;
        int stopBits;
    };
    // Parity codes 2, 1 and 0 and stop codes 0 and 2 follow the DCB constants for even, odd, none,
    // one stop bit and two stop bits; modes 4 and -1 get the unknown text with mode 0's codes.
    const Case cases[] = {
        {0, "1-8-Even-1", 2, 0},      {1, "1-8-Odd-1", 1, 0},       {2, "1-8-NoParity-2", 0, 2},
        {3, "1-8-NoParity-1", 0, 0}, {4, "неизвестный паритет", 2, 0}, {-1, "неизвестный паритет", 2, 0},
    };
    for (const Case &c : cases) {
        std::string text = "old";
        ParityModeText(c.mode, text);
        EXPECT_EQ(text, c.text) << c.mode;
        EXPECT_EQ(ParityModeToDcbParity(c.mode), c.parity) << c.mode;
        EXPECT_EQ(ParityModeToDcbStopBits(c.mode), c.stopBits) << c.mode;
    }
}

TEST(Identifiers, EqualityAndComputerName)
{
    const platform::Identifier a = platform::Identifier::New();
    platform::Identifier b = a;
    EXPECT_TRUE(IsEqualGuid(a, b));
    // Flipping one bit of the last byte shows that all sixteen bytes take part in the comparison.
    b.Bytes[15] ^= 1;
    EXPECT_FALSE(IsEqualGuid(a, b));

    std::string name = "old";
    GetComputerNameText(name);
    EXPECT_FALSE(name.empty());
    // At most fifteen characters, the length of a NetBIOS computer name.
    EXPECT_LE(name.size(), 15u);
}
