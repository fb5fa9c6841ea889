// The KX4123 frame's table page and commands against a simulated module:
// the table edited, written, read back, saved and loaded (a short file
// refused), the ADC range and the filter, the calibration with a password
// that is not kept, the password change, and a device that is no module.

#include "devices/core/device.h"
#include "devices/kx/kx4123_application_layer.h"
#include "devices/modbus/modbus_register_map.h"
#include "devsim/personalities.h"
#include "frames/kx/kx4123_commands.h"
#include "frames/kx/kx4123_device.h"
#include "frames/kx/kx4123_radio_group.h"
#include "frames/kx/kx4123_table_page.h"
#include "frames/widgets/string_grid.h"
#include "frames/kx/visual_form_director.h"
#include "shell/number_edit.h"
#include "frames/configuration_fixture.h"
#include "support/failing_saves.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// First of the 256 table registers; the written checks expect entry i+1 at kTableRegister + i.
constexpr std::uint16_t kTableRegister = 4358;
// Comes right after the table, at 4358 + 256; one register holds the start temperature and the
// step.
constexpr std::uint16_t kStartStepRegister = 4614;
constexpr std::uint32_t kPassword = devsim::kDefaultPassword;

// Device 0 (address 1) is the thermocouple module; device 1 (address 2, code 5) is used only as a
// device of the wrong kind.
class KX4123CommandsTest : public ConfigurationFrameTest
{
protected:
    KX4123CommandsTest()
        : ConfigurationFrameTest({{.Address = 1, .DeviceCode = 4123, .Firmware = 2, .Baud = 115200},
                                  {.Address = 2, .DeviceCode = 5, .Firmware = 30, .Baud = 115200}})
    {
        EXPECT_TRUE(devsim::ApplyPersonality(com1.Device(0)));
        EXPECT_TRUE(devsim::ApplyPersonality(com1.Device(1)));
    }

    devsim::SimulatedDevice &Module() { return com1.Device(0); }

    // Requests the module received since the last call, cleared.
    std::vector<Bytes> Take()
    {
        auto pdus = Module().ReceivedPdus();
        Module().ClearReceived();
        return pdus;
    }
    // True if a single-register (6) or multiple-register (16) write starts at reg, with the
    // address read big-endian from bytes 1 and 2; a multi-write that covers reg without starting
    // there does not count.
    static bool Writes(const std::vector<Bytes> &pdus, std::uint16_t reg)
    {
        for (const Bytes &pdu : pdus)
            if ((pdu[0] == 6 || pdu[0] == 16) && (pdu[1] << 8 | pdu[2]) == reg)
                return true;
        return false;
    }
    // Counts only the write function codes 6 and 16, so reads made by a refused command do not
    // make it true.
    static bool AnyWrite(const std::vector<Bytes> &pdus)
    {
        for (const Bytes &pdu : pdus)
            if (pdu[0] == 6 || pdu[0] == 16)
                return true;
        return false;
    }

    // Resolves the name inside the fixture's settings directory, so the test files stay in that
    // directory.
    std::string Path(const std::string &name) const
    {
        return (std::filesystem::path(settings.Directory()) / name).string();
    }

    // Cell i (from 1) gets i * 300 - 30000.
    static void FillSample(TKX4123TablePage &page)
    {
        page.TableNameEdit->setText(QStringLiteral("ТХА-K"));
        // -128 and 255 are the extremes of a signed and an unsigned byte; the write packs them
        // into 0xFF80.
        page.BeginTemperatureEdit->SetValue(-128);
        page.TemperatureStepEdit->SetValue(255);
        for (int row = 1; row <= 256; ++row)
            page.TermaParaTableGrid->SetCellText(1, row, QString::number(row * 300 - 30000));
    }
    // What the sample shows after a trip through the device's coding.
    static std::vector<std::string> SampleAfterCoding()
    {
        std::vector<std::string> cells;
        for (int row = 1; row <= 256; ++row)
            cells.push_back(std::to_string(DecodeThermocoupleWord(EncodeThermocoupleValue(row * 300 - 30000))));
        return cells;
    }
    static std::vector<std::string> Cells(const TKX4123TablePage &page)
    {
        std::vector<std::string> cells;
        // Reads column 1 from row 1 on, the same cells FillSample writes.
        for (int row = 1; row < page.TermaParaTableGrid->RowCount(); ++row)
            cells.push_back(page.TermaParaTableGrid->Cell(1, row));
        return cells;
    }
};

TEST_F(KX4123CommandsTest, TableEditedWrittenReadBackSavedAndLoaded)
{
    Find(1);
    TKX4123TablePage page;
    FillSample(page);
    // Drops requests made earlier, so the register checks below follow only this write.
    Take();
    page.WriteThermocoupleTable();
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(Module().Register(static_cast<std::uint16_t>(kTableRegister + i)),
                  EncodeThermocoupleValue((i + 1) * 300 - 30000))
            << "entry " << i + 1;
    EXPECT_EQ(Module().Register(kStartStepRegister), 0xFF80) << "start -128 low, step 255 high";
    // The status is set with 0 before the exchange and with 1 after it.
    EXPECT_EQ(ui.ArgumentsOf("ShowMainReadyStatus"), (std::vector<std::string>{"0 <none>", "1 <none>"}));

    page.ClearGridToolButtonClick();
    EXPECT_EQ(Cells(page), std::vector<std::string>(256, "")) << "cleared";
    page.ReadThermocoupleTable();
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(Cells(page), SampleAfterCoding());
    EXPECT_EQ(page.BeginTemperatureEdit->text(), QStringLiteral("-128"));
    EXPECT_EQ(page.TemperatureStepEdit->text(), QStringLiteral("255"));
    // The name comes back with a QChar(0) after the typed text.
    EXPECT_EQ(page.TableNameEdit->text(), QStringLiteral("ТХА-K") + QChar(0));

    const std::string file = Path("table.dat");
    dialogs.AnswerFile(file);
    page.SaveThermocoupleTableToFile();
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    // The saved file holds exactly one table block; the short file of the next test is refused for
    // lacking that size.
    EXPECT_EQ(std::filesystem::file_size(file), KX4123_TABLE_BLOCK_SIZE);

    page.ClearGridToolButtonClick();
    dialogs.AnswerFile(file);
    page.LoadThermocoupleTableFromFile();
    ASSERT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(Cells(page), SampleAfterCoding());
    EXPECT_EQ(page.TemperatureStepEdit->text(), QStringLiteral("255"));
    EXPECT_EQ(dialogs.Requests(), (std::vector<std::string>{"ChooseSaveFile Сохранить таблицу термопары",
                                                            "ChooseOpenFile Загрузить таблицу термопары"}));
}

TEST_F(KX4123CommandsTest, FilesThatAreNoTableChangeNothing)
{
    TKX4123TablePage page;
    page.TermaParaTableGrid->SetCellText(1, 3, QStringLiteral("5"));
    page.TableNameEdit->setText(QStringLiteral("old"));
    const std::string shortFile = Path("short.dat");
    // 519 bytes of 0x01, too short to hold a table block.
    std::ofstream(shortFile, std::ios::binary) << std::string(519, '\x01');
    const std::string missing = Path("missing.dat");
    for (const std::string &file : {shortFile, missing}) {
        ui.ClearCalls();
        dialogs.AnswerFile(file);
        page.LoadThermocoupleTableFromFile();
        ASSERT_EQ(Messages().size(), 1u) << file;
        EXPECT_EQ(Messages().front().rfind("Ошибка: Таблица не прочитана из файла\n", 0), 0u) << Messages().front();
        // A refused load leaves the grid and the name as they were, for a short file and for a
        // missing one alike.
        EXPECT_EQ(page.TermaParaTableGrid->Cell(1, 3), "5") << file << ": nothing shown that was not read";
        EXPECT_EQ(page.TableNameEdit->text(), QStringLiteral("old"));
    }
    EXPECT_FALSE(std::filesystem::exists(missing)) << "a load creates no file";

    // Saving into a folder that does not exist is told.
    ui.ClearCalls();
    dialogs.AnswerFile(Path("no/such/folder/table.dat"));
    page.TermaParaTableGrid->SetCellText(1, 1, QString());
    for (int row = 1; row <= 256; ++row)
        page.TermaParaTableGrid->SetCellText(1, row, QStringLiteral("1"));
    page.SaveThermocoupleTableToFile();
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages().front().rfind("Ошибка: Таблица не записана в файл\n", 0), 0u) << Messages().front();
    // Cancelling the dialog does nothing.
    ui.ClearCalls();
    page.SaveThermocoupleTableToFile();
    page.LoadThermocoupleTableFromFile();
    EXPECT_TRUE(Messages().empty());
}

TEST_F(KX4123CommandsTest, ASaveThatCannotCompleteKeepsTheOldFileAndSaysWhy)
{
    TKX4123TablePage page;
    FillSample(page);
    const std::string root = Path("saves");
    std::filesystem::create_directories(root);
    // Hands the helper a path inside each folder it prepares and a save step that answers the
    // dialog with that path and saves.
    ExpectEverySaveSafe(root, ui,
                        {[](const std::string &folder) { return folder + "/table.dat"; },
                         [&](const std::string &file) {
                             dialogs.AnswerFile(file);
                             page.SaveThermocoupleTableToFile();
                         }});
}

TEST_F(KX4123CommandsTest, WriteOutcomes)
{
    Find(1);
    TKX4123TablePage page;
    // A freshly cleared table is written as shown: every empty cell enters
    // as 32767, the word 13421, with start 0, step 0 and no name.
    Take();
    page.WriteThermocoupleTable();
    EXPECT_TRUE(Messages().empty()) << ::testing::PrintToString(Messages());
    // An empty grid is not refused: the whole table block is written.
    EXPECT_TRUE(Writes(Take(), REG_KX4123_TABLE_BLOCK));
    EXPECT_EQ(Registers(REG_KX4123_TABLE_BLOCK, KX4123_TABLE_SIZE),
              std::vector<std::uint16_t>(KX4123_TABLE_SIZE, 13421));
    const auto afterValues = static_cast<std::uint16_t>(REG_KX4123_TABLE_BLOCK + KX4123_TABLE_SIZE);
    // The four registers right after the values are all zero for the cleared page.
    EXPECT_EQ(Registers(afterValues, 4), std::vector<std::uint16_t>(4, 0));
    // A write asks for no file.
    EXPECT_TRUE(dialogs.Requests().empty());

    // Text that is no number is still refused unsent, naming the cell.
    ui.ClearCalls();
    page.TermaParaTableGrid->SetCellText(1, 3, QStringLiteral("12a"));
    page.WriteThermocoupleTable();
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"Ошибка: Ошибка записи\nЯчейка 3 таблицы: \"12a\" не целое число"}));
    // The bad cell is found before anything goes to the module, so no write reaches it.
    EXPECT_FALSE(AnyWrite(Take()));

    FillSample(page);
    ui.ClearCalls();
    // The module answers the verifying read with data that differs from what was written; it is
    // switched off afterwards so the later steps see true data.
    Module().SetWrongReadBack(true);
    page.WriteThermocoupleTable();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Ошибка: Ошибка нет совпадения записаного и зачитаного"}));
    Module().SetWrongReadBack(false);

    // The port held by another exchange: nothing is sent, the status is ready again.
    zvkTApplicationLayer *listed = GlobalDeviceManager.GetDevice(0)->GetApplicationLayer();
    ASSERT_TRUE(listed->LockPort(1));
    ui.ClearCalls();
    Take();
    page.ReadThermocoupleTable();
    listed->UnlockPort();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Ошибка: Не могу получить доступ к порту"}));
    EXPECT_TRUE(Take().empty());
    EXPECT_EQ(ui.ArgumentsOf("ShowMainReadyStatus").back(), "1 <none>");
}

TEST_F(KX4123CommandsTest, TypedCellsAreChecked)
{
    TKX4123TablePage page;
    struct Case
    {
        const char *text;
        bool told;
    };
    // Empty text and a lone minus are accepted as partial input; a fraction, a letter, or a number
    // past the integer range are refused.
    const Case cases[] = {{"", false}, {"-", false}, {"-5", false}, {"12", false},
                          {"12a", true}, {"1.5", true}, {"99999999999", true}};
    for (const Case &c : cases) {
        ui.ClearCalls();
        // Moves the current cell away from row 7, so a refusal can be seen bringing it back there.
        page.TermaParaTableGrid->setCurrentCell(1, 1);
        page.TermaParaTableGridSetEditText(1, 7, QString::fromUtf8(c.text));
        EXPECT_EQ(!Messages().empty(), c.told) << c.text;
        if (c.told) {
            EXPECT_EQ(Messages().front(), "Ошибка: Неверное число") << c.text;
            EXPECT_EQ(page.TermaParaTableGrid->currentRow(), 7) << "back on the edited cell";
        }
    }
    // The value cells take the user's typing, the numbers do not.
    EXPECT_TRUE(page.TermaParaTableGrid->item(5, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(page.TermaParaTableGrid->item(5, 0)->flags() & Qt::ItemIsEditable);

    // Typed into the cell editor: told at the keystroke that makes no number.
    ui.ClearCalls();
    page.show();
    page.TermaParaTableGrid->editItem(page.TermaParaTableGrid->item(5, 1));
    auto *editor = page.TermaParaTableGrid->viewport()->findChild<QLineEdit *>();
    ASSERT_NE(editor, nullptr);
    // Each keystroke of "-12" leaves a valid partial number, so nothing is told until the letter.
    QTest::keyClicks(editor, QStringLiteral("-12"));
    EXPECT_TRUE(Messages().empty());
    QTest::keyClick(editor, Qt::Key_A);
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Ошибка: Неверное число"}));
}

TEST_F(KX4123CommandsTest, AdcRangeAndFilter)
{
    Find(1);
    QWidget host;
    TKX4123OptionGroups groups(&host);
    groups.LoadADCMode();
    // The personality starts the module in the mode shown as index 9.
    EXPECT_EQ(groups.ADCTypeRadioGroup->ItemIndex(), 9) << "the preset thermocouple mode";

    groups.ADCTypeRadioGroup->SetItemIndex(8);
    groups.SetADCModeClick();
    EXPECT_TRUE(Messages().empty());
    // Index 8 is stored as 16 in register 4352, and loading maps 16 back to index 8.
    EXPECT_EQ(Module().Register(4352), 16);
    // Set to 0 first, so the index can only come back from the module.
    groups.ADCTypeRadioGroup->SetItemIndex(0);
    groups.LoadADCMode();
    EXPECT_EQ(groups.ADCTypeRadioGroup->ItemIndex(), 8);

    // No range chosen: nothing is sent.
    groups.ADCTypeRadioGroup->SetItemIndex(-1);
    Take();
    groups.SetADCModeClick();
    // With no range chosen the message is a notice ("Сообщение"), not an error, and no write goes
    // out.
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Сообщение: Ошибка записи режима АЦП"}));
    EXPECT_FALSE(AnyWrite(Take()));

    ui.ClearCalls();
    groups.FilterLFValue->SetValue(200);
    groups.FilterSWValueSetClick();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Module().Register(4357), 200);
    // 13 is changed to 200 only by the read from register 4357.
    groups.FilterLFValue->SetValue(13);
    groups.FilterSWValueGetClick();
    EXPECT_EQ(groups.FilterLFValue->text(), QStringLiteral("200"));

    Module().SetWrongReadBack(true);
    groups.FilterSWValueSetClick();
    EXPECT_EQ(Messages(), (std::vector<std::string>{"Сообщение: Несовпадение записаного и прочитаного"}));
    Module().SetWrongReadBack(false);

    ui.ClearCalls();
    // Set as text so the value goes through the edit's own check.
    groups.FilterLFValue->setText(QStringLiteral("5"));
    Take();
    groups.FilterSWValueSetClick();
    EXPECT_EQ(Messages().size(), 1u) << "a value below 13 is refused";
    EXPECT_FALSE(AnyWrite(Take()));
}

TEST_F(KX4123CommandsTest, CalibrationPasswordIsNotKept)
{
    Find(1);
    TKX4123CalibrationGroup group;
    group.CalibrationTypeRadioGroup->SetItemIndex(2);
    Take();
    dialogs.AnswerPassword(kPassword);
    group.StartCalibrationClick();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    std::vector<Bytes> sent = Take();
    // The password goes to 0x7FD0 alongside the command; calibration type 2 writes 4355 and leaves
    // 4353 untouched.
    EXPECT_TRUE(Writes(sent, 0x7FD0)) << "the password goes with the command";
    EXPECT_TRUE(Writes(sent, 4355));
    EXPECT_FALSE(Writes(sent, 4353));

    // A second start without a password sends none: the first one was not kept.
    dialogs.AnswerPassword(-1);
    group.StartCalibrationClick();
    sent = Take();
    EXPECT_FALSE(Writes(sent, 0x7FD0));
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Ошибка: Калибровка не стартовала: Ошибка  критическая ошибка устройства(Код 4)"}));

    // Cancel sends nothing.
    ui.ClearCalls();
    group.StartCalibrationClick();
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(KX4123CommandsTest, CalibrationPasswordChange)
{
    Find(1);
    QWidget host;
    TKX4123OptionGroups groups(&host);
    struct Case
    {
        const char *name;
        std::int64_t oldPassword;
        std::int64_t newPassword;
        bool sent;
        bool told;
        std::uint32_t after;
    };
    // The cases run in order on one module, each starting from the password the one before left:
    // the first sets 777, the refused ones keep it, and the last sets the largest 32-bit value.
    const Case cases[] = {
        {"changed", kPassword, 777, true, false, 777},
        {"new past 32 bits", 777, 4294967296LL, false, true, 777},
        {"negative new", 777, -1, false, true, 777},
        {"largest new", 777, 4294967295LL, true, false, 4294967295U},
    };
    for (const Case &c : cases) {
        ui.ClearCalls();
        Take();
        dialogs.AnswerPasswordChange(std::make_pair(c.oldPassword, c.newPassword));
        groups.RzButton8Click();
        EXPECT_EQ(AnyWrite(Take()), c.sent) << c.name;
        EXPECT_EQ(Messages().empty(), !c.told) << c.name;
        // Both refusals give the same message naming the range 0 to 4294967295, and no write
        // reaches the module.
        if (c.told) {
            EXPECT_EQ(Messages().front(), "Ошибка: Ошибка не могу изменить пароль. Введите пароль от 0 до 4294967295")
                << c.name;
        }
        EXPECT_EQ(Module().SettingsPassword(), c.after) << c.name;
    }
}

TEST_F(KX4123CommandsTest, ADeviceThatIsNoModuleIsRefused)
{
    Find(1);
    Find(2);
    // After Find(2) the current device has a Modbus5 layer, not the module's.
    ASSERT_EQ(GlobalDeviceManager.GetDevice(CurrentDevice)->GetApplicationLayer()->GetKind(),
              ApplicationLayerKind::Modbus5);
    TKX4123TablePage page;
    QWidget host;
    TKX4123OptionGroups groups(&host);
    TKX4123CalibrationGroup calibration;
    com1.Device(1).ClearReceived();
    page.ReadThermocoupleTable();
    groups.FilterSWValueGetClick();
    groups.SetADCModeClick();
    calibration.StartCalibrationClick();
    // Each of the four commands is refused with the same text followed by the layer's class name.
    EXPECT_EQ(Messages(), std::vector<std::string>(4, "Ошибка: " + std::string(kWrongLayerText) +
                                                          "zvkTModbusApplicationLayerDevice5"));
    EXPECT_TRUE(dialogs.Requests().empty()) << "no password asked for a command that cannot run";
    // Device 1 is the one at address 2: the refusal comes before any request is sent to it.
    EXPECT_TRUE(com1.Device(1).ReceivedPdus().empty());
}

} // namespace
