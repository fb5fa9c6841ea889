// The KX4123 layer: the thermocouple table's coding, its block and file,
// and the module's exchanges against a simulated module (model data, ADC
// mode, filter, calibration, the table written and verified).

#include "devices/kx/kx4123_application_layer.h"
#include "devices/kx_module_bench.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bench = ModuleBench<zvkTModbusApplicationLayerDevice4123>;
using Bytes = Bench::Bytes;

constexpr std::uint32_t kPassword = devsim::kDefaultPassword;

// Values start at -30000 and rise in steps of 300. The start -128 and step 255 are the lowest
// start and the highest step the checks below accept.
zvkTKX4123TemperatureTable SampleTable()
{
    zvkTKX4123TemperatureTable table;
    std::vector<std::int32_t> values(KX4123_TABLE_SIZE);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::int32_t>(i * 300) - 30000;
    table.SetValues(values);
    table.SetStartTemperature(-128);
    table.SetStep(255);
    table.SetName("ТХА-K");
    return table;
}

std::vector<std::int32_t> ValuesOf(const zvkTKX4123TemperatureTable &table)
{
    std::vector<std::int32_t> values;
    table.GetValues(values);
    return values;
}

std::string NameOf(const zvkTKX4123TemperatureTable &table)
{
    std::string name;
    table.GetName(name);
    return name;
}

// Writes size bytes of 0x5a, for files where only the size matters.
void WriteFile(const std::filesystem::path &path, std::size_t size)
{
    std::ofstream(path, std::ios::binary) << std::string(size, '\x5a');
}

TEST(KX4123Table, ValuesCodeIntoWordsAndBack)
{
    struct Case
    {
        std::int32_t value;
        std::uint16_t word;
        std::int32_t back;
    };
    // The coding loses values. 0 codes to 0x7FFF while word 0 decodes to 0, so 1 comes back as 0,
    // and 32767 comes back as 32766. The extremes are -80003 at 0x8000 and 79996 at 32766, and
    // each comes back one step nearer zero.
    const Case cases[] = {
        {0, 0x7FFF, 0},       {100, 41, 100},          {-100, 0xFFD7, -100},  {50000, 20480, 50000},
        {1, 0, 0},            {32767, 13421, 32766},   {-80003, 0x8000, -80002}, {79996, 32766, 79995},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(EncodeThermocoupleValue(c.value), c.word) << c.value;
        EXPECT_EQ(DecodeThermocoupleWord(c.word), c.back) << c.value;
    }
}

TEST(KX4123Table, BlockHoldsStartStepAndName)
{
    KX4123TableBlock block{};
    std::string message;
    zvkTKX4123TemperatureTable table = SampleTable();
    ASSERT_TRUE(KX4123TableToBlock(table, block, message)) << message;
    // Byte 512 is the start as a signed byte (-128 is 0x80), and byte 513 is the step.
    EXPECT_EQ(block[512], 0x80);
    EXPECT_EQ(block[513], 0xFF);
    // "ТХА-K" in cp1251, then the zero byte of a shorter name.
    EXPECT_EQ(Bytes(block.begin() + 514, block.end()), (Bytes{0xD2, 0xD5, 0xC0, '-', 'K', 0}));
    // Values are stored as little-endian words from byte 0.
    EXPECT_EQ(block[0] | block[1] << 8, EncodeThermocoupleValue(-30000));

    zvkTKX4123TemperatureTable back;
    KX4123BlockToTable(block, back);
    EXPECT_EQ(back.GetStartTemperature(), -128);
    EXPECT_EQ(back.GetStep(), 255);
    // The name comes back as all six bytes, the zero padding included.
    EXPECT_EQ(NameOf(back), std::string("ТХА-K") + '\0');
    ASSERT_EQ(ValuesOf(back).size(), KX4123_TABLE_SIZE);

    table.SetName("ABCDEFGH");
    table.SetValues({100});
    ASSERT_TRUE(KX4123TableToBlock(table, block, message));
    // Names longer than six bytes are cut to six.
    EXPECT_EQ(Bytes(block.begin() + 514, block.end()), (Bytes{'A', 'B', 'C', 'D', 'E', 'F'}));
    EXPECT_EQ(block[2] | block[3] << 8, 0x7FFF) << "a short table is filled with value 0";

    // Cells left blank, or holding only the sign, enter as 32767.
    zvkTKX4123TemperatureTable blanks;
    for (const char *cell : {"", "-", "5"})
        EXPECT_TRUE(blanks.AddValueText(cell)) << '"' << cell << '"';
    ASSERT_TRUE(KX4123TableToBlock(blanks, block, message)) << message;
    EXPECT_EQ(ValuesOf(blanks), (std::vector<std::int32_t>{32767, 32767, 5}));
    // A blank cell or a lone sign enters as 32767, which codes to 13421.
    EXPECT_EQ(block[0] | block[1] << 8, 13421);
    EXPECT_EQ(block[2] | block[3] << 8, 13421);
}

TEST(KX4123Table, TableThatCannotBeCodedIsRefusedNamingTheCell)
{
    struct Case
    {
        const char *name;
        std::vector<std::string> cells;
        std::int32_t start;
        std::int32_t step;
        std::string message;
    };
    // Each case fails with exactly this message, leaves a prefilled block untouched and writes no
    // file; cells are numbered from 1.
    const std::vector<Case> cases = {
        {"blank", {"1", " ", "3"}, 0, 1, "Ячейка 2 таблицы: \" \" не целое число"},
        {"minus twice", {"1", "2", "--"}, 0, 1, "Ячейка 3 таблицы: \"--\" не целое число"},
        {"letters", {"12a"}, 0, 1, "Ячейка 1 таблицы: \"12a\" не целое число"},
        {"fraction", {"1.5"}, 0, 1, "Ячейка 1 таблицы: \"1.5\" не целое число"},
        {"past the coding", {"5", "90000"}, 0, 1, "Ячейка 2 таблицы: значение 90000 вне диапазона от -80003 до 79996"},
        {"codes to the word of 0", {"79997"}, 0, 1, "Ячейка 1 таблицы: значение 79997 вне диапазона от -80003 до 79996"},
        {"below the coding", {"-80004"}, 0, 1, "Ячейка 1 таблицы: значение -80004 вне диапазона от -80003 до 79996"},
        {"start past a signed byte", {"1"}, 128, 1, "Начальная температура 128 вне диапазона от -128 до 127"},
        {"negative step", {"1"}, 0, -1, "Шаг -1 вне диапазона от 0 до 255"},
    };
    TempSettings temp;
    const std::filesystem::path file = std::filesystem::path(temp.Directory()) / "refused.dat";
    for (const Case &c : cases) {
        zvkTKX4123TemperatureTable table;
        for (const std::string &cell : c.cells)
            table.AddValueText(cell);
        table.SetStartTemperature(c.start);
        table.SetStep(c.step);
        std::string message;
        KX4123TableBlock block{};
        block.fill(0xEE);
        EXPECT_FALSE(KX4123TableToBlock(table, block, message)) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_EQ(block[0], 0xEE) << c.name << ": block untouched";
        // Saving runs the same checks, so a refused table creates no file.
        EXPECT_FALSE(SaveKX4123TableFile(table, file.string(), message)) << c.name;
        EXPECT_FALSE(std::filesystem::exists(file)) << c.name << ": no file written";
    }
    zvkTKX4123TemperatureTable table;
    table.AddValueText("x");
    table.ClearValues();
    table.AddValueText(" 7");
    std::string message;
    EXPECT_FALSE(table.CheckTable(message)) << "spaces make no integer";
    // SetValues replaces the text cells, so the table passes CheckTable again.
    table.SetValues({7});
    EXPECT_TRUE(table.CheckTable(message)) << "new values drop the old cell error";
}

TEST(KX4123Table, FileRoundTripAndFilesOfTheWrongSize)
{
    TempSettings temp;
    const std::filesystem::path dir(temp.Directory());
    const zvkTKX4123TemperatureTable table = SampleTable();
    std::string message;

    const std::filesystem::path fresh = dir / "fresh.dat";
    ASSERT_TRUE(SaveKX4123TableFile(table, fresh.string(), message)) << message;
    // The file is the bare block, KX4123_TABLE_BLOCK_SIZE bytes.
    EXPECT_EQ(std::filesystem::file_size(fresh), KX4123_TABLE_BLOCK_SIZE);
    zvkTKX4123TemperatureTable loaded;
    ASSERT_TRUE(LoadKX4123TableFile(loaded, fresh.string(), message)) << message;
    std::vector<std::int32_t> expected = ValuesOf(table);
    // Loaded values are what the coding keeps, so the expected values go through one encode and
    // one decode.
    for (std::int32_t &v : expected)
        v = DecodeThermocoupleWord(EncodeThermocoupleValue(v));
    EXPECT_EQ(ValuesOf(loaded), expected);
    EXPECT_EQ(loaded.GetStartTemperature(), -128);
    EXPECT_EQ(loaded.GetStep(), 255);

    // Saving over a longer file leaves exactly the block.
    const std::filesystem::path longer = dir / "longer.dat";
    WriteFile(longer, 1000);
    ASSERT_TRUE(SaveKX4123TableFile(table, longer.string(), message));
    EXPECT_EQ(std::filesystem::file_size(longer), KX4123_TABLE_BLOCK_SIZE);

    struct Case
    {
        const char *name;
        std::optional<std::size_t> size; // none: no file
        std::string message;
    };
    // Each failing load names its reason, leaves the target table as it was and creates no file;
    // the size must be exactly 520 bytes, no more and no fewer.
    const Case cases[] = {
        {"missing", std::nullopt, "не найден"},
        {"empty", 0, "ровно 520 байт"},
        {"short by one", 519, "ровно 520 байт"},
        {"long by one", 521, "ровно 520 байт"},
    };
    for (const Case &c : cases) {
        const std::filesystem::path path = dir / (std::string(c.name) + ".dat");
        if (c.size)
            WriteFile(path, *c.size);
        zvkTKX4123TemperatureTable untouched = SampleTable();
        message.clear();
        EXPECT_FALSE(LoadKX4123TableFile(untouched, path.string(), message)) << c.name;
        EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
        EXPECT_EQ(ValuesOf(untouched), ValuesOf(SampleTable())) << c.name;
        EXPECT_EQ(std::filesystem::exists(path), c.size.has_value()) << c.name << ": a load creates no file";
    }
    EXPECT_FALSE(LoadKX4123TableFile(loaded, dir.string(), message)) << "a directory is no table file";
}

class KX4123Test : public TempSettingsTest
{
protected:
    // gtest builds the fixture anew for each test, so every test starts with a fresh bench.
    Bench bench{4123, 2};
};

TEST_F(KX4123Test, TableIsWrittenInChunksAndVerified)
{
    const zvkTKX4123TemperatureTable table = SampleTable();
    std::string message;
    struct Case
    {
        const char *name;
        std::vector<devsim::Fault> faults;
        bool wrongReadBack;
        KX4123TableWriteResult result;
    };
    // Delays of 0 ms let the requests before the failing one through.
    const std::vector<Case> cases = {
        {"written and read back", {}, false, KX4123TableWriteResult::Written},
        {"write refused", {devsim::Fault(devsim::FaultKind::Exception, 4, {}, 1)}, false,
         KX4123TableWriteResult::WriteFailed},
        {"no reply to the read-back",
         {devsim::Fault(devsim::FaultKind::Delay, 0, {}, 11), devsim::Fault(devsim::FaultKind::WrongCrc, 0, {}, -1)},
         false, KX4123TableWriteResult::ReadBackFailed},
        {"read-back differs", {}, true, KX4123TableWriteResult::ReadBackDiffers},
    };
    // The cases share one bench, so faults and the wrong-read-back flag are reset before each
    // case. In the no-reply case the eleven delayed requests are the eleven write chunks, so the
    // CRC fault lands on the read-back.
    for (const Case &c : cases) {
        bench.device().ClearFaults();
        for (const devsim::Fault &f : c.faults)
            bench.device().InjectFault(f);
        bench.device().SetWrongReadBack(c.wrongReadBack);
        EXPECT_EQ(bench.layer().WriteTemperatureTable(table, message), c.result) << c.name;
        bench.Take();
    }
    bench.device().ClearFaults();
    bench.device().SetWrongReadBack(false);

    ASSERT_EQ(bench.layer().WriteTemperatureTable(table, message), KX4123TableWriteResult::Written);
    const auto pdus = bench.Take();
    // The 260 registers of the block go out as 11 writes (ten of 25, one of 10) and come back as
    // 12 reads (eleven of 23, one of 7), 23 requests in all.
    ASSERT_EQ(pdus.size(), 23u);
    for (std::size_t i = 0; i < 11; ++i) {
        EXPECT_EQ(pdus[i][0], 16);
        // Write chunks follow one another from register 4358, 25 apart.
        EXPECT_EQ(Bench::StartOf(pdus[i]), 4358 + 25 * i);
        EXPECT_EQ(Bench::QuantityOf(pdus[i]), i < 10 ? 25 : 10);
    }
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_EQ(pdus[11 + i][0], 4);
        EXPECT_EQ(Bench::StartOf(pdus[11 + i]), 4358 + 23 * i);
        EXPECT_EQ(Bench::QuantityOf(pdus[11 + i]), i < 11 ? 23 : 7);
    }
    // Register 4614 holds the start (low byte) and the step (high byte).
    EXPECT_EQ(bench.device().Register(4614), 0xFF80);

    zvkTKX4123TemperatureTable read;
    // The read gives the name with its zero padding, as a block decode does.
    ASSERT_TRUE(bench.layer().ReadTemperatureTable(read));
    EXPECT_EQ(read.GetStartTemperature(), -128);
    EXPECT_EQ(NameOf(read), std::string("ТХА-K") + '\0');

    bench.Take();
    zvkTKX4123TemperatureTable refused;
    refused.AddValueText("x");
    // A table that fails its checks gives Refused with the cell's message, and nothing is sent.
    EXPECT_EQ(bench.layer().WriteTemperatureTable(refused, message), KX4123TableWriteResult::Refused);
    EXPECT_EQ(message, "Ячейка 1 таблицы: \"x\" не целое число");
    EXPECT_TRUE(bench.Take().empty()) << "nothing of a refused table is sent";
}

TEST_F(KX4123Test, ModelDataAdcModeFilterAndCalibration)
{
    struct Reading
    {
        const char *name;
        std::vector<std::uint16_t> registers; // 512 to 515
        int index;
        double value;
        std::string unit;
    };
    // Registers 512 to 515 hold the mode code, the measurement as a 32-bit value low word first,
    // and the state word. Code 16 with 100000 gives 0.1 and code 33 with 250 gives 25.0. Code 1
    // with 0xFFFFFFFF = -1 gives -0.000001, and code 8 with 65536 gives 0.065536. Code 9 maps to
    // no index and gives 0.
    const Reading readings[] = {
        {"current", {16, 0x86A0, 0x0001, 0x0042}, 8, 0.1, "Ток,А"},
        {"thermocouple", {33, 250, 0, 0}, 9, 25.0, "Температура,С"},
        {"voltage, raw -1", {1, 0xFFFF, 0xFFFF, 0}, 0, -0.000001, "Напряжение,В"},
        {"voltage, raw 65536", {8, 0x0000, 0x0001, 0}, 7, 0.065536, "Напряжение,В"},
        {"unknown code", {9, 100, 0, 0}, -1, 0.0, ""},
    };
    for (const Reading &r : readings) {
        bench.device().SetRegisters(512, r.registers);
        ASSERT_TRUE(bench.layer().ReadModelData()) << r.name;
        EXPECT_EQ(bench.layer().GetADCModeIndex(), r.index) << r.name;
        EXPECT_DOUBLE_EQ(bench.layer().GetMeasuredValue(), r.value) << r.name;
        EXPECT_EQ(bench.layer().GetStateWord(), r.registers[3]) << r.name;
        std::string unit = "?";
        // Even index -1 returns true, with an empty unit.
        EXPECT_TRUE(bench.layer().GetMeasuredUnitText(r.index, unit));
        EXPECT_EQ(unit, r.unit) << r.name;
    }
    // The read is answered with an exception, so the fields from the last reading, index -1,
    // remain.
    bench.device().InjectFault(devsim::Fault(devsim::FaultKind::Exception, 2, {}, 1));
    EXPECT_FALSE(bench.layer().ReadModelData());
    EXPECT_EQ(bench.layer().GetADCModeIndex(), -1) << "a failed read keeps the fields";
    bench.Take();

    ASSERT_TRUE(bench.layer().WriteADCMode(8));
    // Index 8 is written as its code 16 to 4352 and checked by reading register 0x0200, which
    // holds the code.
    EXPECT_EQ(bench.Take(), (std::vector<Bytes>{Bench::Single(4352, 16), {4, 0x02, 0x00, 0, 1}}));
    int index = -1;
    ASSERT_TRUE(bench.layer().ReadADCMode(index));
    EXPECT_EQ(index, 8);
    // Indexes outside 0 to 9 are refused.
    for (const int bad : {10, -1}) {
        EXPECT_FALSE(bench.layer().WriteADCMode(bad));
    }
    bench.Take();
    EXPECT_TRUE(bench.Take().empty());

    // The filter is written and then read back.
    EXPECT_EQ(bench.layer().WriteFilterRegister(13), KX4123FilterWriteResult::Written);
    std::uint8_t filter = 0;
    ASSERT_TRUE(bench.layer().ReadFilterRegister(filter));
    EXPECT_EQ(filter, 13);

    bench.device().SetWrongReadBack(true);
    EXPECT_FALSE(bench.layer().WriteADCMode(9)) << "the device did not take the mode";
    // With a wrong read-back the filter write reports ReadBackDiffers, and with an exception it
    // reports ExchangeFailed.
    EXPECT_EQ(bench.layer().WriteFilterRegister(20), KX4123FilterWriteResult::ReadBackDiffers);
    bench.device().SetWrongReadBack(false);
    bench.device().InjectFault(devsim::Fault(devsim::FaultKind::Exception, 4, {}, 1));
    EXPECT_EQ(bench.layer().WriteFilterRegister(20), KX4123FilterWriteResult::ExchangeFailed);
    bench.Take();

    ASSERT_TRUE(bench.layer().StartCalibration(2, kPassword));
    // Calibration sends access mode 6 at 0x8010, then the password, then 15 written to 4355.
    EXPECT_EQ(bench.Take(), (std::vector<Bytes>{Bench::Single(0x8010, 6), Bench::Password(kPassword),
                                                Bench::Single(4355, 15)}));
    EXPECT_FALSE(bench.layer().StartCalibration(0, std::nullopt)) << "calibration needs the password";
    bench.Take();
    // Calibration 4 is refused before any request.
    EXPECT_FALSE(bench.layer().StartCalibration(4, kPassword));
    EXPECT_TRUE(bench.Take().empty());

    ASSERT_TRUE(bench.layer().ChangeDevicePassword(kPassword, 4242));
    // The new password reaches the simulator's settings password.
    EXPECT_EQ(bench.device().SettingsPassword(), 4242u);
}

} // namespace
