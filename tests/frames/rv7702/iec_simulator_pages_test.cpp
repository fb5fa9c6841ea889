// The simulated IEC 60870-5-101 RV7702-AM as the simulator program sets up a
// device of `--iec ADDRESS:5`, tried page by page as a new user would: every
// page the device's frame shows, each of its read commands, and the profile
// chart. No read fails and no page says one did: every parameter the program
// reads is one the simulated device holds.

#include "common/parity_modes.h"
#include "devsim/iec101_device_services.h"
#include "devsim/iec101_personalities.h"
#include "frames/configuration_fixture.h"
#include "frames/pages/configuration_pages.h"
#include "frames/pages/profiles_chart_form.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "support/event_waits.h"

#include <gtest/gtest.h>

#include <QLineSeries>
#include <QListWidget>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr std::uint8_t kAddress = 3;
constexpr std::uint8_t kRv7702Am = 5;
constexpr std::uint8_t kReadCommand = 102; // C_RD_NA_1

class IecSimulatorPagesTest : public ConfigurationFrameTest
{
protected:
    IecSimulatorPagesTest() : ConfigurationFrameTest({})
    {
        GlobalDeviceManager.UseModbusAndIEC101();
        // What the simulator program does for each --iec device (at a faster
        // speed than its default, which only makes the walk take longer).
        secondary = &com1.Line().AddIec101Device({.Address = kAddress, .Baud = 115200});
        devsim::ApplyIec101Personality(*secondary, {.Code = kRv7702Am});
        services = devsim::InstallIec101Services(*secondary, kRv7702Am);
        devsim::QueueIec101SpontaneousData(*secondary);
        AddConfigurationPages(frame);
    }
    ~IecSimulatorPagesTest() override { GlobalDeviceManager.UseModbusOnly(); }

    // The objects the program has read so far, and how often.
    std::map<std::uint16_t, int> ReadObjects() const
    {
        std::map<std::uint16_t, int> objects;
        for (const devsim::Bytes &asdu : secondary->ReceivedAsdus())
            if (asdu.size() >= 7 && asdu[0] == kReadCommand)
                ++objects[static_cast<std::uint16_t>(asdu[5] | asdu[6] << 8)];
        return objects;
    }

    // The page's read commands, as its tool buttons' hints name them; a
    // loop, which runs until stopped, and a load from a file are no reads of
    // the device.
    static void GiveReadCommands(QWidget *page, std::vector<std::string> &given)
    {
        for (QToolButton *button : page->findChildren<QToolButton *>()) {
            const QString hint = button->toolTip();
            if (!button->isEnabled() || !(hint.startsWith(QStringLiteral("Читать")) ||
                                          hint.startsWith(QStringLiteral("Прочитать"))))
                continue;
            if (hint.contains(QStringLiteral("цикле")) || hint.contains(QStringLiteral("из файла")))
                continue;
            given.push_back(hint.toStdString());
            button->click();
            PumpEventsFor(10ms);
        }
    }

    devsim::Iec101Secondary *secondary = nullptr;
    std::shared_ptr<devsim::Iec101DeviceServices> services;
    TCommon7702DeviceFrame frame;
};

} // namespace

TEST_F(IecSimulatorPagesTest, EveryPageReadsWhatTheDeviceHolds)
{
    ASSERT_EQ(GlobalDeviceManager.FindOneCOM(&connection, kAddress, 115200, ParityModeEven1), 1);
    CurrentDevice = GlobalDeviceManager.GetCount() - 1;
    frame.resize(900, 560);
    frame.show();
    frame.SelectDevice(CurrentDevice);
    PumpEventsFor(20ms);

    // Every page shown, the option sub-pages one by one; showing a page
    // reads what it shows at once, the read commands the rest.
    std::vector<std::string> given;
    for (int page = 0; page < frame.DevicePageControl->count(); ++page) {
        // The data page reads the interrogation groups, no parameter.
        if (!frame.DevicePageControl->isTabVisible(page) ||
            frame.DevicePageControl->widget(page) == frame.DataTabSheet)
            continue;
        frame.DevicePageControl->setCurrentIndex(page);
        PumpEventsFor(10ms);
        if (frame.DevicePageControl->widget(page) != frame.OptionTabSheet) {
            GiveReadCommands(frame.DevicePageControl->widget(page), given);
            continue;
        }
        for (int option = 0; option < frame.OptionTabControl->count(); ++option) {
            if (!frame.OptionTabControl->isTabVisible(option))
                continue;
            SCOPED_TRACE(frame.OptionTabControl->tabText(option).toStdString());
            frame.OptionTabControl->setCurrentIndex(option);
            PumpEventsFor(10ms);
            GiveReadCommands(frame.OptionTabControl->widget(option), given);
        }
    }
    // The profile chart of the device, drawn from its journal.
    {
        TProfileChartForm chart;
        EXPECT_GT(chart.ProfileFieldListBox->count(), 0) << "the profile configuration was read";
        if (chart.ProfileFieldListBox->count() > 0) {
            chart.ProfileFieldListBox->setCurrentRow(0);
            chart.AddButtonClick();
            chart.CreateChart();
            ASSERT_EQ(chart.Series().size(), 1);
            EXPECT_FALSE(chart.Series().front()->points().isEmpty()) << "the journal's records were drawn";
        }
    }

    EXPECT_TRUE(Messages().empty()) << Messages().front();
    const std::map<std::uint16_t, int> read = ReadObjects();
    for (const auto &[object, times] : read)
        EXPECT_TRUE(services->Parameters.Value(object).has_value())
            << "object " << object << " read " << times << " times is none the device holds";
    // The walk reached the pages that read parameters: the journal masks,
    // the profile configuration and its recording state, the setpoints and
    // the TU outputs, the ASDU types, the two-position channels and the
    // apertures.
    for (const int object : {2112, 2113, 2114, 2115, 2116, 2144, 2175, 2192, 2199, 2064, 2070, 2072})
        EXPECT_EQ(read.count(static_cast<std::uint16_t>(object)), 1u)
            << "object " << object << " was not read; the commands given: " << ::testing::PrintToString(given);
    const auto apertures = std::count_if(read.begin(), read.end(), [](const auto &entry) {
        return entry.first >= 4096 + 512 && entry.first < 8192 + 1024;
    });
    EXPECT_GT(apertures, 0) << "no aperture was read";
}
