// The device information page against simulated devices of every model: the
// identification registers read and the layer's rows listed under the title
// row, a lost device told and the grid kept, a device without the checksum
// registers shown with zero checksums.

#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devsim/iec101_personalities.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/pages/configuration_pages.h"
#include "frames/pages/device_info_frame.h"
#include "frames/widgets/string_grid.h"
#include "support/window_snapshot.h"
#include "frames/configuration_fixture.h"

#include <gtest/gtest.h>

#include <QTabWidget>
#include <QToolButton>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::uint8_t kIecAddress = 20;

// Identification registers from 0x2000: code, variants (input 3, supply 1
// in the high byte), hardware version 9, serial 131073, then the program
// and metrology checksums.
const std::vector<std::uint16_t> kIdentification = {0x0000, 0x31AA, 0x5509, 0x0001, 0x0002,
                                                    0x1A2B, 0x0000, 0xBEEF, 0xDEAD};

// Fixture with ten Modbus devices at addresses 1 to 10 (meters and modules) and one IEC meter,
// each Modbus device loaded with the same identification block. The page under test is a member,
// so within one test the same grid carries over from case to case and from press to press.
class DeviceInfoFrameTest : public ConfigurationFrameTest
{
protected:
    DeviceInfoFrameTest()
        : ConfigurationFrameTest({{.Address = 1, .DeviceCode = 6, .Firmware = 3, .Baud = 115200},
                                  {.Address = 2, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                                  {.Address = 3, .DeviceCode = 4, .Firmware = 30, .Baud = 115200},
                                  {.Address = 4, .DeviceCode = 18, .Firmware = 12, .Baud = 115200},
                                  {.Address = 5, .DeviceCode = 23, .Firmware = 1, .Baud = 115200},
                                  {.Address = 6, .DeviceCode = 4105, .Firmware = 1, .Baud = 115200},
                                  {.Address = 7, .DeviceCode = 4107, .Firmware = 3, .Baud = 115200},
                                  {.Address = 8, .DeviceCode = 4109, .Firmware = 3, .Baud = 115200},
                                  {.Address = 9, .DeviceCode = 4123, .Firmware = 2, .Baud = 115200},
                                  {.Address = 10, .DeviceCode = 4136, .Firmware = 2, .Baud = 115200}})
    {
        // Each Modbus device gets kIdentification with word 0 replaced by its own code, so "Код
        // устройства" shows that code. Words 3 and 4 (0x0001, 0x0002) read low word first: 2 ×
        // 65536 + 1 = 131073. The sums read the same way: 0x1A2B, 0x0000 gives "00001A2B", and
        // 0xBEEF, 0xDEAD gives "DEADBEEF".
        for (std::size_t k = 0; k < 10; ++k) {
            std::vector<std::uint16_t> registers = kIdentification;
            registers[0] = com1.Device(k).DeviceCode();
            com1.Device(k).SetRegisters(0x2000, registers);
        }
        // The IEC meter gets none of these registers; its identification comes from the code 33
        // personality, which is why its metrology sum is expected to differ.
        devsim::Iec101Secondary &iec = com1.Line().AddIec101Device({.Address = kIecAddress, .Baud = 115200});
        devsim::ApplyIec101Personality(iec, {.Code = 33});
        frame.resize(600, 460);
    }

    // The value beside the caption in the grid; "<none>" when no row has it.
    std::string Value(const std::string &caption) const
    {
        // The search starts at row 1 to skip the title row, and returns the first row whose
        // caption matches.
        const TStringGrid &grid = *frame.DeviceTypeStringGrid;
        for (int row = 1; row < grid.RowCount(); ++row)
            if (grid.Cell(0, row) == caption)
                return grid.Cell(1, row);
        return "<none>";
    }

    TfmmDeviceInfoFrame frame;
};

} // namespace

TEST_F(DeviceInfoFrameTest, EveryModelShowsItsIdentification)
{
    struct Case
    {
        const char *name;
        std::uint8_t address;
        // The row count differs by class: 15 for meters, 8 or 7 for modules.
        int rows; // information rows below the title row
        // A null name means only that the cell is not empty is checked.
        const char *deviceName;
        const char *code;
        const char *programSum;
        const char *metrologySum;
    };
    const std::vector<Case> cases = {
        {"RV7702-A", 1, 15, "RV7702-A/31", "6", "00001A2B", "DEADBEEF"},
        {"RV7702-AM", 2, 15, "RV7702-AM/31", "5", "00001A2B", "DEADBEEF"},
        {"code 4", 3, 15, "RV7702-A/31", "4", "00001A2B", "DEADBEEF"},
        {"code 18", 4, 15, nullptr, "18", "00001A2B", "DEADBEEF"},
        {"code 23", 5, 15, nullptr, "23", "00001A2B", "DEADBEEF"},
        {"KX4105", 6, 8, nullptr, "4105", "00001A2B", "DEADBEEF"},
        {"KX4107", 7, 8, nullptr, "4107", "00001A2B", "DEADBEEF"},
        {"KX4109", 8, 8, nullptr, "4109", "00001A2B", "DEADBEEF"},
        {"KX4123", 9, 7, nullptr, "4123", "00001A2B", "DEADBEEF"},
        {"KX4136", 10, 7, nullptr, "4136", "00001A2B", "DEADBEEF"},
        {"TP90 over IEC", kIecAddress, 15, "TP90/31", "33", "00001A2B", "00003C4D"},
    };
    // Without the IEC protocol enabled, the meter at kIecAddress could not be found on the line.
    GlobalDeviceManager.UseModbusAndIEC101();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Find(c.address);
        frame.Activate();
        // front() is only evaluated when the assertion fails, so the list is not empty then.
        ASSERT_TRUE(Messages().empty()) << Messages().front();
        const TStringGrid &grid = *frame.DeviceTypeStringGrid;
        // The extra row is the fixed title row.
        ASSERT_EQ(grid.RowCount(), c.rows + 1);
        EXPECT_EQ(grid.ColCount(), 2);
        EXPECT_EQ(grid.FixedRows(), 1);
        EXPECT_EQ(grid.Cell(0, 0), "Название");
        EXPECT_EQ(grid.Cell(1, 0), "Значение");
        EXPECT_EQ(grid.Cell(0, 1), "Название устройства");
        EXPECT_FALSE(grid.Cell(1, 1).empty());
        if (c.deviceName) {
            EXPECT_EQ(grid.Cell(1, 1), c.deviceName);
        }
        EXPECT_EQ(Value("Серийный номер"), "131073");
        EXPECT_EQ(Value("Код устройства"), c.code);
        EXPECT_EQ(Value("КС всей программы"), c.programSum);
        EXPECT_EQ(Value("КС метрологической части"), c.metrologySum);
        // Every row the layer gives, in its order.
        zvkTApplicationLayer &layer = *GlobalDeviceManager.GetDevice(CurrentDevice)->GetApplicationLayer();
        // The layer's captions fill grid rows 1 to rows in the same order, so row r of the layer
        // is grid row r + 1.
        for (int row = 0; row < c.rows; ++row) {
            std::string caption;
            ASSERT_TRUE(layer.GetDeviceInfoCaption(row, caption));
            EXPECT_EQ(grid.Cell(0, row + 1), caption) << row;
        }
        // A picture of one meter's filled page is saved while the window is shown.
        if (c.address == 2) {
            frame.show();
            SaveWindowPng(frame, "device_info_page");
            frame.hide();
        }
    }
}

TEST_F(DeviceInfoFrameTest, APressRereadsWithoutClearingAndTheRowsFollowTheLayer)
{
    Find(2);
    frame.Activate();
    ASSERT_EQ(frame.DeviceTypeStringGrid->RowCount(), 16);
    EXPECT_EQ(Value("Серийный номер"), "131073");

    // The serial changes on the device; the button reads it again.
    com1.Device(1).SetRegisters(0x2003, {0x0005, 0x0000});
    // The press reads the device again but keeps the grid's size. The serial is now low word 5 and
    // high word 0, so it reads 5.
    frame.RzToolButton1->click();
    EXPECT_EQ(frame.DeviceTypeStringGrid->RowCount(), 16);
    EXPECT_EQ(Value("Серийный номер"), "5");

    // A module's shorter list after a meter's: the grid shrinks to it.
    Find(9);
    // The KX4123 at address 9 has 7 rows, so the grid becomes 8 with its title row. A press alone
    // is enough to follow the new current device.
    frame.RzToolButton1->click();
    EXPECT_EQ(frame.DeviceTypeStringGrid->RowCount(), 8);
    EXPECT_TRUE(Messages().empty());
}

// Covers a silent device, an activation after a failure and a missing device. Each failure adds
// one message.
TEST_F(DeviceInfoFrameTest, FailuresAreToldAndLeaveTheGridAsItWas)
{
    Find(2);
    frame.Activate();
    ASSERT_EQ(frame.DeviceTypeStringGrid->RowCount(), 16);

    // The device stops answering: the rows read before stay.
    com1.Device(1).InjectFault(devsim::Fault(devsim::FaultKind::Silence));
    // The failed read reports one message and leaves the 16 rows and the old serial in place.
    frame.RzToolButton1->click();
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Ошибка: Ошибка не могу получить информацию об устройстве: Ошибка чтение пакета"}));
    EXPECT_EQ(frame.DeviceTypeStringGrid->RowCount(), 16);
    EXPECT_EQ(Value("Серийный номер"), "131073");

    // An activation clears first: the title row and one empty row remain.
    frame.Activate();
    // The device is still silent, so activation adds a second message. Having cleared first, it
    // leaves only the title row and one empty row.
    EXPECT_EQ(Messages().size(), 2u);
    ASSERT_EQ(frame.DeviceTypeStringGrid->RowCount(), 2);
    EXPECT_EQ(frame.DeviceTypeStringGrid->Cell(0, 0), "Название");
    EXPECT_EQ(frame.DeviceTypeStringGrid->Cell(0, 1), "");

    // No device at CurrentDevice: no port to reach.
    CurrentDevice = -1;
    // With CurrentDevice at -1 there is no device, so the message is about the port rather than
    // the packet.
    frame.Activate();
    EXPECT_EQ(Messages().back(), "Ошибка: Ошибка не могу получить доступ к порту");
}

TEST_F(DeviceInfoFrameTest, ADeviceWithoutChecksumRegistersShowsZeroSums)
{
    Find(2);
    // The first block answers; the checksum block is refused.
    devsim::Fault refused(devsim::FaultKind::Exception, 2);
    // After = 1 lets the first request, the identification block, be answered; the following
    // checksum request gets exception 2. The page treats that as missing sums, not as a failure:
    // no message, and both sums show as zero.
    refused.After = 1;
    com1.Device(1).InjectFault(refused);
    frame.Activate();
    EXPECT_TRUE(Messages().empty());
    ASSERT_EQ(frame.DeviceTypeStringGrid->RowCount(), 16);
    EXPECT_EQ(Value("Серийный номер"), "131073");
    EXPECT_EQ(Value("КС всей программы"), "00000000");
    EXPECT_EQ(Value("КС метрологической части"), "00000000");
}

TEST_F(DeviceInfoFrameTest, TheRv7702FrameShowsThePageAndLoadsItWhenItComesForward)
{
    // Inside the RV7702 frame the info page is one tab of OptionTabControl, found by object name.
    // Selecting the device alone does not read it, so the grid holds only the title and one empty
    // row.
    TCommon7702DeviceFrame common;
    AddConfigurationPages(common);
    common.resize(900, 600);
    common.show();
    common.SelectDevice(Find(2));
    auto *page = common.findChild<TfmmDeviceInfoFrame *>(QStringLiteral("fmmDeviceInfoFrame1"));
    ASSERT_NE(page, nullptr);
    QTabWidget *options = common.OptionTabControl;
    const int index = options->indexOf(page);
    ASSERT_GE(index, 0);
    EXPECT_EQ(options->tabText(index), QStringLiteral("Информация о устройстве"));
    EXPECT_TRUE(options->isTabVisible(index));
    ASSERT_EQ(page->DeviceTypeStringGrid->RowCount(), 2) << "nothing read before the page comes forward";

    // The options page is brought forward first and then the info tab is made current. That switch
    // triggers the read, filling 16 rows with the AM's name.
    common.ShowPageByTag(Rv7702PageTag::Options, false);
    options->setCurrentIndex(index);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(page->DeviceTypeStringGrid->RowCount(), 16);
    EXPECT_EQ(page->DeviceTypeStringGrid->Cell(1, 1), "RV7702-AM/31");
}
