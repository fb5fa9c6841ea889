// The profile chart window against a simulated RV7702-AM over Modbus whose
// profile journal records six channels with a time field: every series
// carries its own channel's label and values (also after the device's
// configuration changed since the window opened), paging, line widths and
// the kept settings, and the device window's menu item that opens the one
// window.

#include "common/settings_keys.h"
#include "devices/core/application_layer.h"
#include "devices/core/device.h"
#include "devices/core/port_lock.h"
#include "devices/journals/profiles_config.h"
#include "devsim/iec101_device_services.h"
#include "devsim/iec101_personalities.h"
#include "devsim/journal_files.h"
#include "devsim/parameter_registers.h"
#include "devsim/personalities.h"
#include "devsim/profile_journal.h"
#include "frames/frame_parts.h"
#include "frames/pages/profiles_chart_form.h"
#include "shell/application.h"
#include "shell/device_window.h"
#include "shell/device_window_parts.h"
#include "shell/main_window.h"
#include "shell/mdi_child_window.h"
#include "support/event_waits.h"
#include "support/program_search.h"
#include "support/window_snapshot.h"
#include "transport/global_connections.h"
#include "frames/configuration_fixture.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QChart>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineSeries>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QTreeWidget>
#include <QValueAxis>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr std::uint16_t kConfigRegister = 0x1102;
// The profile journal's file on the RV7702-AM.
constexpr std::uint16_t kProfileFile = 4;
constexpr std::uint16_t kRecords = 25;

constexpr int kIa = 0, kUa = 1, kPaa = 2, kUc = 9, kFreq = 17, kPasum = 18;

std::uint32_t Mask(std::initializer_list<int> channels)
{
    std::uint32_t mask = 0;
    for (const int channel : channels)
        mask |= 1u << channel;
    return mask;
}

// Raw values that differ from channel to channel and from record to record.
std::int32_t Raw(std::uint32_t record, int channel)
{
    const auto r = static_cast<std::int32_t>(record);
    switch (channel) {
    case kIa: return 1000 + r;
    case kUa: return 2200 + r;
    case kPaa: return -(10 + r);
    case kUc: return 2300 + 2 * r;
    case kFreq: return 49152 + 16 * r;
    case kPasum: return -500 - 3 * r;
    default: return 7000 + 100 * channel + r;
    }
}

// What the engineer reads for a raw value: currents in mA steps, voltages
// and phase powers in tenths, summed powers in hundredths, the frequency
// from the period in ticks of 2457600 Hz.
double Value(std::uint32_t record, int channel)
{
    const double raw = Raw(record, channel);
    switch (channel) {
    case kIa: return raw * 0.001;
    case kUa:
    case kPaa:
    case kUc: return raw * 0.1;
    case kFreq: return 2457600.0 / raw;
    case kPasum: return raw * 0.01;
    default: return NAN;
    }
}

std::string Label(int channel)
{
    switch (channel) {
    case kIa: return "Ток фаза A";
    case kUa: return "Напряжение фаза A";
    case kPaa: return "Активная мощность фаза A";
    case kUc: return "Напряжение фаза C";
    case kFreq: return "Частота";
    case kPasum: return "Мощность сумм. активная";
    default: return "?";
    }
}

class ProfileChartTest : public ConfigurationFrameTest
{
protected:
    ProfileChartTest() : ConfigurationFrameTest({{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200}}) {}

    // The device records the channels every second (a time field in each record).
    void Record(std::initializer_list<int> channels, std::uint16_t records = kRecords)
    {
        const std::uint32_t mask = Mask(channels);
        com1.Device().SetRegisters(kConfigRegister,
                                   {static_cast<std::uint16_t>(mask), static_cast<std::uint16_t>(mask >> 16), 1, 1,
                                    0, 0});
        devsim::InstallProfileJournal(com1.Device(), kProfileFile, mask, true, records, &Raw);
    }

    static void Choose(TProfileChartForm &form, int channel)
    {
        const auto found =
            form.ProfileFieldListBox->findItems(QString::fromStdString(Label(channel)), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1) << Label(channel);
        form.ProfileFieldListBox->setCurrentItem(found.front());
        form.AddButtonClick();
    }

    static std::vector<std::string> Texts(const QListWidget *list)
    {
        std::vector<std::string> texts;
        for (int i = 0; i < list->count(); ++i)
            texts.push_back(list->item(i)->text().toStdString());
        return texts;
    }

    // The series of a channel holds the records newest first, one point each.
    static void ExpectSeriesOf(const QLineSeries *series, int channel, std::uint32_t records)
    {
        SCOPED_TRACE(Label(channel));
        EXPECT_EQ(series->name().toStdString(), Label(channel));
        const QList<QPointF> points = series->points();
        ASSERT_EQ(points.size(), static_cast<qsizetype>(records));
        for (std::uint32_t i = 0; i < records; ++i) {
            EXPECT_EQ(points[i].x(), i);
            EXPECT_NEAR(points[i].y(), Value(records - 1 - i, channel), 1e-9) << "point " << i;
        }
    }
};

} // namespace

TEST_F(ProfileChartTest, SixChannelsEachUnderItsOwnLabel)
{
    Record({kIa, kUa, kPaa, kUc, kFreq, kPasum});
    Find(1);
    TProfileChartForm form;
    form.resize(1000, 600);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Графики профиля"));
    EXPECT_EQ(Texts(form.ProfileFieldListBox),
              (std::vector<std::string>{Label(kIa), Label(kUa), Label(kPaa), Label(kUc), Label(kFreq),
                                        Label(kPasum)}));

    // Chosen out of the journal's order; the same channel twice is refused.
    const int order[] = {kFreq, kIa, kPasum, kUc, kPaa, kUa};
    Choose(form, order[0]);
    Choose(form, order[0]);
    EXPECT_EQ(Messages(), std::vector<std::string>{"Сообщение: Уже существует"});
    for (int k = 1; k < 6; ++k)
        Choose(form, order[k]);
    Choose(form, kIa);
    EXPECT_EQ(Messages().back(), "Сообщение: Больше 6 нельзя");
    ASSERT_EQ(form.ChartSeriesListBox->count(), 6);

    ui.ClearCalls();
    form.CreateChartActionExecute();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    EXPECT_EQ(ui.ArgumentsOf("ShowCancelForm"), (std::vector<std::string>{"1", "0"}))
        << "the journal is read behind the cancel form";
    const QList<QLineSeries *> series = form.Series();
    ASSERT_EQ(series.size(), 6);
    for (int d = 0; d < 6; ++d) {
        ExpectSeriesOf(series[d], order[d], kRecords);
        EXPECT_EQ(series[d]->color(), TProfileChartForm::kSeriesColours[static_cast<std::size_t>(d)]);
        EXPECT_EQ(form.Lines[static_cast<std::size_t>(d)]->text().toStdString(), Label(order[d]));
        EXPECT_EQ(series[d]->pen().width(), 2) << "the default line width";
    }
    form.show();
    PumpEventsFor(50ms);
    SaveWindowPng(form, "profile_chart_six_channels");
}

// The window lists the channels of the configuration when it opens; the
// device may record others by the time the chart is made. Each series still
// shows its own channel, and a channel no longer recorded shows nothing.
TEST_F(ProfileChartTest, SeriesFollowTheConfigurationTheRecordsWereMadeWith)
{
    Record({kUa, kPaa, kUc});
    Find(1);
    TProfileChartForm form;
    Choose(form, kUc);
    Choose(form, kPaa);
    Choose(form, kUa);
    Record({kIa, kUa, kUc}, 7);
    form.CreateChart();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    const QList<QLineSeries *> series = form.Series();
    ASSERT_EQ(series.size(), 3);
    ExpectSeriesOf(series[0], kUc, 7);
    EXPECT_EQ(series[1]->name().toStdString(), Label(kPaa));
    EXPECT_TRUE(series[1]->points().isEmpty());
    ExpectSeriesOf(series[2], kUa, 7);
}

TEST_F(ProfileChartTest, PagingWidthsAndKeptSettings)
{
    Settings::ChartPagePoint.Write(10);
    Record({kIa, kUa});
    Find(1);
    {
        TProfileChartForm form;
        EXPECT_EQ(form.PointOnPageCalcEdit->value(), 10);
        EXPECT_EQ(form.LineWidth->value(), 2);
        EXPECT_FALSE(form.N3D1->isChecked());

        // Nothing chosen: the journal is read, no series, empty legend.
        form.CreateChart();
        EXPECT_TRUE(form.Series().isEmpty());
        for (const QLabel *line : form.Lines)
            EXPECT_TRUE(line->text().isEmpty());

        Choose(form, kUa);
        form.CreateChart();
        ASSERT_EQ(form.Series().size(), 1);
        EXPECT_EQ(form.PageCount(), 3) << "25 records, 10 a page";
        EXPECT_EQ(form.ChartScrollBar->maximum(), 3);
        EXPECT_EQ(form.Page(), 1);
        EXPECT_EQ(form.BottomAxis()->min(), 0);
        EXPECT_EQ(form.BottomAxis()->max(), 9);
        // The left axis fits the page's points: records 24 down to 15.
        EXPECT_NEAR(form.LeftAxis()->min(), Value(15, kUa), 1e-9);
        EXPECT_NEAR(form.LeftAxis()->max(), Value(24, kUa), 1e-9);

        form.PgDownActionExecute();
        EXPECT_EQ(form.Page(), 2);
        EXPECT_EQ(form.ChartScrollBar->value(), 2);
        EXPECT_EQ(form.BottomAxis()->min(), 10);
        form.PgDownActionExecute();
        form.PgDownActionExecute();
        EXPECT_EQ(form.Page(), 3) << "no page past the last";
        EXPECT_EQ(form.BottomAxis()->max(), 29) << "the last page keeps the page's width";
        form.PgUpActionExecute();
        EXPECT_EQ(form.Page(), 2);
        form.ChartScrollBar->setValue(1);
        EXPECT_EQ(form.Page(), 1);

        // Fixed axes override paging; unticked, the page comes back.
        form.MinX->setValue(5);
        form.MaxX->setValue(50);
        form.CheckBoxX->click();
        EXPECT_EQ(form.BottomAxis()->min(), 5);
        EXPECT_EQ(form.BottomAxis()->max(), 50);
        form.CheckBoxX->click();
        EXPECT_EQ(form.BottomAxis()->max(), 9);

        // Points per page 0: no paging at all.
        form.PointOnPageCalcEdit->setValue(0.7);
        EXPECT_EQ(Settings::ChartPagePoint.Read(), 0);
        form.PgDownActionExecute();
        EXPECT_EQ(form.Page(), 1);
        EXPECT_EQ(form.BottomAxis()->max(), kRecords - 1);

        form.LineWidth->setValue(5);
        EXPECT_EQ(form.Series().front()->pen().width(), 5);
        form.N3D1->trigger();
        EXPECT_EQ(form.Series().front()->pen().width(), 1) << "thin lines in the 3D choice";
        form.LineWidth->setValue(4);
        EXPECT_EQ(form.Series().front()->pen().width(), 1);
    }
    EXPECT_EQ(Settings::ChartLineWidth.Read(), 4);
    EXPECT_TRUE(Settings::ChartLine3D.Read());
    TProfileChartForm again;
    EXPECT_EQ(again.LineWidth->value(), 4);
    EXPECT_TRUE(again.N3D1->isChecked());
    EXPECT_EQ(again.PointOnPageCalcEdit->value(), 0);
}

// The scaling's headings, as the window lays them out: each stands over the
// column of its own field, whatever width the panel has.
TEST_F(ProfileChartTest, EachScalingHeadingStandsOverItsField)
{
    Record({kIa});
    Find(1);
    TProfileChartForm form;
    const auto *scaling = form.findChild<QGroupBox *>(QStringLiteral("GroupBox1"));
    ASSERT_NE(scaling, nullptr);
    struct Heading
    {
        const char *text; // the two M are Latin
        const QDoubleSpinBox *x;
        const QDoubleSpinBox *y;
    };
    const Heading headings[] = {
        {"Mин", form.MinX, form.MinY},
        {"Mакс", form.MaxX, form.MaxY},
        {"Инкремент", form.EdX, form.EdY},
    };
    for (const int width : {1000, 1600}) {
        form.resize(width, 600);
        form.show();
        PumpEventsFor(30ms);
        for (const Heading &heading : headings) {
            const QString text = QString::fromUtf8(heading.text);
            SCOPED_TRACE(text.toStdString() + " at width " + std::to_string(width));
            // Where the heading's own letters are drawn, in the group's
            // coordinates, also when one label holds more than one heading.
            const QLabel *label = nullptr;
            for (const QLabel *candidate : scaling->findChildren<QLabel *>())
                if (candidate->text().contains(text))
                    label = candidate;
            ASSERT_NE(label, nullptr);
            const QFontMetrics metrics = label->fontMetrics();
            const QRect drawn = label->style()->itemTextRect(metrics, label->contentsRect(), label->alignment(),
                                                             true, label->text());
            const int left = drawn.left() + metrics.horizontalAdvance(label->text().left(label->text().indexOf(text)));
            const int right = left + metrics.horizontalAdvance(text);
            const int centre = label->mapTo(scaling, QPoint((left + right) / 2, 0)).x();
            for (const QDoubleSpinBox *field : {heading.x, heading.y}) {
                const QRect column = field->geometry();
                EXPECT_GE(centre, column.left()) << field->objectName().toStdString();
                EXPECT_LE(centre, column.right()) << field->objectName().toStdString();
                EXPECT_LT(label->geometry().bottom(), column.top()) << "above its field";
            }
        }
    }
}

TEST_F(ProfileChartTest, UnreadableJournalOrConfigurationLeavesTheChartEmpty)
{
    Record({kIa});
    Find(1);
    // The configuration cannot be read when the window opens: told with
    // what the link met.
    com1.Device().InjectFault({devsim::FaultKind::Silence});
    {
        TProfileChartForm form;
        EXPECT_EQ(Messages(), std::vector<std::string>{"Ошибка: Ошибка чтения конфигурации: Ошибка чтение пакета"});
        EXPECT_EQ(form.ProfileFieldListBox->count(), 0);
    }
    com1.Device().ClearFaults();
    ui.ClearCalls();
    TProfileChartForm form;
    Choose(form, kIa);
    // Twice: a read that fails as the one before it says why all the same.
    const std::string headerNotRead = "Ошибка: Заголовок журнала профилей не прочитан: ";
    for (int read = 1; read <= 2; ++read) {
        SCOPED_TRACE("failed read " + std::to_string(read));
        ui.ClearCalls();
        com1.Device().InjectFault({devsim::FaultKind::Silence});
        form.CreateChart();
        com1.Device().ClearFaults();
        EXPECT_TRUE(form.Series().isEmpty());
        ASSERT_EQ(Messages().size(), 1u) << "a failed read says why";
        EXPECT_EQ(Messages().front().rfind(headerNotRead, 0), 0u) << Messages().front();
        EXPECT_GT(Messages().front().size(), headerNotRead.size()) << "the link's reason";
    }
    ui.ClearCalls();
    // An empty journal: the series is there, without points.
    Record({kIa}, 0);
    form.CreateChart();
    ASSERT_EQ(form.Series().size(), 1);
    EXPECT_TRUE(form.Series().front()->points().isEmpty());
    Record({kIa});
    form.CreateChart();
    ASSERT_EQ(form.Series().size(), 1);
    ExpectSeriesOf(form.Series().front(), kIa, kRecords);
}

// A chart drawn, then a read that fails: the legend names no series of the
// earlier chart beside the empty one, and the user learns which part of the
// read failed.
TEST_F(ProfileChartTest, AFailedReadSaysWhyAndClearsTheLegend)
{
    Record({kIa, kUa});
    Find(1);
    TProfileChartForm form;
    Choose(form, kIa);
    Choose(form, kUa);
    form.CreateChart();
    ASSERT_EQ(form.Series().size(), 2);
    ASSERT_EQ(form.Lines[1]->text().toStdString(), Label(kUa));

    // The records arrive with a checksum that does not add up.
    devsim::Bytes data = com1.Device().FileBytes(kProfileFile);
    ASSERT_FALSE(data.empty());
    data[data.size() - 1] ^= 0xFF;
    com1.Device().SetFileBytes(kProfileFile, static_cast<std::uint16_t>(data.size() / kRecords / 2), data);
    form.CreateChart();
    EXPECT_TRUE(form.Series().isEmpty());
    for (const QLabel *line : form.Lines)
        EXPECT_TRUE(line->text().isEmpty()) << line->objectName().toStdString();
    EXPECT_EQ(Messages(), std::vector<std::string>{
                              "Ошибка: Записи журнала профилей не прочитаны: Ошибка контрольной суммы в записи файла"});
}

TEST_F(ProfileChartTest, StopEndsTheReadAndTheNextReadWorks)
{
    constexpr std::uint16_t kLongJournal = 300;
    Record({kIa}, kLongJournal);
    Find(1);
    TProfileChartForm form;
    Choose(form, kIa);
    // Each reply comes late: the read of the long journal takes seconds, and
    // "Стоп" is pressed as soon as the cancel form is shown.
    com1.Device().InjectFault({devsim::FaultKind::Delay, 100});
    std::thread presser([&] {
        SleepUntil([&] { return ui.IsCancelFormShown(); }, std::chrono::seconds(30));
        ui.PressCancel();
    });
    com1.Device().ClearReceived();
    form.CreateChart();
    presser.join();
    const std::size_t stoppedRequests = com1.Device().RequestCount();
    EXPECT_TRUE(form.Series().isEmpty());
    EXPECT_TRUE(Messages().empty());
    EXPECT_FALSE(ui.IsCancelFormShown());
    EXPECT_FALSE(ui.IsMainWindowDisabled());

    // The reply the stop cut short is let go by before the next read.
    com1.Device().ClearFaults();
    PumpEventsFor(300ms);
    com1.Device().ClearReceived();
    form.CreateChart();
    ASSERT_EQ(form.Series().size(), 1);
    ExpectSeriesOf(form.Series().front(), kIa, kLongJournal);
    EXPECT_LT(stoppedRequests, com1.Device().RequestCount()) << "the stop cut the read short";
}

namespace {

// A meter as the simulator presents it by default: its own profile
// configuration and a journal recorded with it.
class MeterProfileChartTest : public ProfileChartTest
{
protected:
    MeterProfileChartTest() { EXPECT_TRUE(devsim::ApplyPersonality(com1.Device())); }

    zvkTApplicationLayer &Layer() { return *GlobalDeviceManager.GetDevice(CurrentDevice)->GetApplicationLayer(); }

    // A channel and the range a meter on a 230 V, 50 Hz line with a 5 A
    // load reads in it.
    struct Channel
    {
        int bit;
        double low, high;
    };

    // A new chart window lists exactly these channels, and the line of each
    // runs through its range, record after record: the records' fields
    // fall where the configuration puts them.
    void ExpectPlausibleLines(const std::vector<Channel> &channels)
    {
        TProfileChartForm form;
        std::vector<std::string> labels;
        for (const Channel &channel : channels)
            labels.push_back(Label(channel.bit));
        ASSERT_EQ(Texts(form.ProfileFieldListBox), labels);
        for (const Channel &channel : channels)
            Choose(form, channel.bit);
        form.CreateChart();
        EXPECT_TRUE(Messages().empty()) << Messages().front();
        const QList<QLineSeries *> series = form.Series();
        ASSERT_EQ(series.size(), static_cast<qsizetype>(channels.size()));
        for (std::size_t d = 0; d < channels.size(); ++d) {
            SCOPED_TRACE(labels[d]);
            EXPECT_EQ(series[static_cast<qsizetype>(d)]->name().toStdString(), labels[d]);
            const QList<QPointF> points = series[static_cast<qsizetype>(d)]->points();
            ASSERT_EQ(points.size(), static_cast<qsizetype>(devsim::kDefaultJournalRecords));
            std::set<double> distinct;
            for (const QPointF &point : points) {
                EXPECT_GE(point.y(), channels[d].low);
                EXPECT_LE(point.y(), channels[d].high);
                distinct.insert(point.y());
            }
            EXPECT_GT(distinct.size(), 1u) << "the values drift from record to record";
        }
    }
};

} // namespace

TEST_F(MeterProfileChartTest, TheMetersOwnJournalShowsPlausibleLines)
{
    Find(1);
    ExpectPlausibleLines(
        {{kIa, 3.5, 6.5}, {kUa, 225, 235}, {kPaa, 700, 1300}, {kFreq, 49.9, 50.1}, {kPasum, 2100, 3900}});
}

// A configuration the program writes is the one the meter records with
// from then on: other channels, no time field.
TEST_F(MeterProfileChartTest, TheJournalFollowsAWrittenConfiguration)
{
    Find(1);
    TProfilesConfig config;
    config.TypeMask = Mask({kIa, kUc, kFreq});
    config.IntervalType = 0;
    config.RecordInterval = 15;
    config.StopSetting = 0;
    config.RecordAfterStop = 0;
    {
        // Written under the port lock, as the configuration page writes it.
        const PortLock lock(Layer(), 50);
        ASSERT_TRUE(lock.Locked());
        ASSERT_EQ(Layer().WriteProfilesConfig(&config, devsim::kDefaultPassword),
                  zvkTApplicationLayer::kProfilesDone);
    }
    ExpectPlausibleLines({{kIa, 3.5, 6.5}, {kUc, 225, 235}, {kFreq, 49.9, 50.1}});
}

namespace {

// An RV7702-C over IEC 60870-5-101 beside the Modbus meter: no description
// of its own, a profile journal recorded with the configuration in its
// profile parameters.
class IecProfileChartTest : public ProfileChartTest
{
protected:
    static constexpr std::uint8_t kAddress = 7;
    static constexpr std::uint16_t kIecRecords = 12;

    IecProfileChartTest()
    {
        GlobalDeviceManager.UseModbusAndIEC101();
        devsim::Iec101Secondary &meter = com1.Line().AddIec101Device({.Address = kAddress, .Baud = 115200});
        devsim::Iec101Identity identity;
        identity.Code = 18;
        devsim::ApplyIec101Personality(meter, identity);
        services = devsim::InstallIec101Services(meter, 18);
    }
    ~IecProfileChartTest() override { GlobalDeviceManager.UseModbusOnly(); }

    std::shared_ptr<devsim::Iec101DeviceServices> services;
};

} // namespace

TEST_F(IecProfileChartTest, TheProfileJournalOfAnRv7702CIsDrawn)
{
    struct Case
    {
        const char *name;
        std::initializer_list<int> channels;
        bool timeField;
    };
    const Case cases[] = {
        {"with time", {kIa, kUa}, true},
        {"summed power, no time", {kPaa, kPasum}, false},
    };
    Find(kAddress);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ui.ClearCalls();
        devsim::InstallIec101ProfileJournal(*services, Mask(c.channels), c.timeField, kIecRecords, &Raw);
        TProfileChartForm form;
        ASSERT_EQ(form.ProfileFieldListBox->count(), static_cast<int>(c.channels.size()));
        for (const int channel : c.channels)
            Choose(form, channel);
        form.CreateChart();
        EXPECT_TRUE(Messages().empty()) << Messages().front();
        ASSERT_EQ(form.Series().size(), static_cast<qsizetype>(c.channels.size()));
        int d = 0;
        for (const int channel : c.channels)
            ExpectSeriesOf(form.Series()[d++], channel, kIecRecords);
    }
}

// The device answers the call of the journal's first section with its last
// one: the journal holds no record yet, so the chart has its series and no
// point, and nothing to complain of.
TEST_F(IecProfileChartTest, AJournalTheDeviceSaysIsEmptyIsAnEmptyChart)
{
    devsim::InstallIec101ProfileJournal(*services, Mask({kIa}), true, 0, &Raw);
    Find(kAddress);
    TProfileChartForm form;
    Choose(form, kIa);
    form.CreateChart();
    EXPECT_TRUE(Messages().empty()) << Messages().front();
    ASSERT_EQ(form.Series().size(), 1);
    EXPECT_TRUE(form.Series().front()->points().isEmpty());
}

// One reply lost on the line at every position of a chart's read in turn
// (the profile journal's header and records, then the configuration): the
// chart is drawn whole, or no series is drawn and the message names the
// part not read and the link's error. The journal holds three records: the
// first, a middle and the last segment; more would only repeat the middle.
TEST_F(IecProfileChartTest, AReplyLostAnywhereInTheReadDrawsAllOrSaysWhy)
{
    constexpr std::uint16_t kRecords = 3;
    devsim::Iec101Secondary &meter = com1.Line().Iec101Device(0);
    devsim::InstallIec101ProfileJournal(*services, Mask({kIa}), true, kRecords, &Raw);
    Find(kAddress);
    TProfileChartForm form;
    Choose(form, kIa);
    auto drawnWhole = [&] {
        return Messages().empty() && form.Series().size() == 1 &&
               form.Series().front()->points().size() == static_cast<qsizetype>(kRecords);
    };
    meter.ClearReceived();
    form.CreateChart();
    ASSERT_TRUE(drawnWhole()) << (Messages().empty() ? "" : Messages().front());
    ExpectSeriesOf(form.Series().front(), kIa, kRecords);
    const std::size_t replies = meter.ReceivedFrames().size();
    for (std::size_t lost = 0; lost < replies; ++lost) {
        SCOPED_TRACE("reply " + std::to_string(lost) + " of " + std::to_string(replies) + " lost");
        ui.ClearCalls();
        meter.ClearReceived();
        meter.InjectFault({.Kind = devsim::Iec101FaultKind::Silence, .Times = 1, .After = static_cast<int>(lost)});
        form.CreateChart();
        meter.ClearFaults();
        ASSERT_GT(meter.ReceivedFrames().size(), lost) << "the read ended before the lost reply";
        if (Messages().empty()) {
            ASSERT_EQ(form.Series().size(), 1);
            ExpectSeriesOf(form.Series().front(), kIa, kRecords);
            continue;
        }
        EXPECT_TRUE(form.Series().isEmpty());
        ASSERT_EQ(Messages().size(), 1u);
        const std::string message = Messages().front();
        bool named = false;
        for (const char *part : {"Заголовок журнала профилей не прочитан", "Записи журнала профилей не прочитаны",
                                 "Конфигурация профилей не прочитана"})
            named = named || message == std::string("Ошибка: ") + part + ": Ошибка чтение пакета";
        EXPECT_TRUE(named) << message;
        // The read after a failed one draws the chart whole; an answer a lost
        // confirmation left waiting is passed over.
        ui.ClearCalls();
        form.CreateChart();
        EXPECT_TRUE(drawnWhole()) << "the read after it: " << (Messages().empty() ? "" : Messages().front());
    }
}

namespace {

int ChartWindows(const TMDIFrame &main)
{
    int count = 0;
    for (QMdiSubWindow *frame : main.MdiArea()->subWindowList())
        if (qobject_cast<TProfileChartForm *>(frame->widget()) != nullptr)
            ++count;
    return count;
}

class ProfileChartMenuTest : public ConfigurationFrameTest
{
protected:
    ProfileChartMenuTest()
        : ConfigurationFrameTest({{.Address = 1, .DeviceCode = 5, .Firmware = 30, .Baud = 115200},
                                  {.Address = 2, .DeviceCode = 6, .Firmware = 12, .Baud = 115200}})
    {
        ComManager.Clear();
    }
    ~ProfileChartMenuTest() override { ComManager.Clear(); }
};

} // namespace

TEST_F(ProfileChartMenuTest, DeviceWindowOpensTheOneChartWindow)
{
    Settings::MinFindComAddress.Write(1);
    Settings::MaxFindComAddress.Write(2);
    const std::vector<std::int32_t> speeds = GlobalDeviceManager.GetSearchSpeeds();
    GlobalDeviceManager.SetSearchSpeeds({115200});
    com1.Device().SetRegisters(kConfigRegister, {static_cast<std::uint16_t>(Mask({kIa})), 0, 0, 1, 0, 0});
    devsim::InstallProfileJournal(com1.Device(), kProfileFile, Mask({kIa}), false, 3, &Raw);
    {
        ApplicationParts parts = DefaultApplicationParts();
        AddDeviceWindowParts(parts);
        AddLiveDataFrames(parts);
        Application application(std::move(parts));
        // The program installs its own services; the test's answer instead.
        ScopedUiServices scriptedUi(ui);
        ScopedShellDialogs scriptedDialogs(dialogs);
        TDeviceForm *window = nullptr;
        QTreeWidgetItem *port = nullptr;
        ASSERT_NO_FATAL_FAILURE(ShowAndSearchFirstPort(application, window, port, com1.Line(), 2));
        TMDIFrame &main = application.MainWindow();
        QTreeWidget *tree = window->DeviceTreeView;

        // Installed with the program, the item is on; a port node or a
        // device without a profile journal is told so.
        emit window->OperationsMenu->aboutToShow();
        EXPECT_TRUE(window->N6->isEnabled());
        ui.ClearCalls();
        window->N6->trigger();
        tree->setCurrentItem(port->child(1));
        PumpEventsFor(20ms);
        window->N6->trigger();
        EXPECT_EQ(Messages(), (std::vector<std::string>{"Сообщение: Выбирите устройство",
                                                        "Сообщение: Устройство не поддерживает журнал профилей"}));
        EXPECT_EQ(ChartWindows(main), 0);

        tree->setCurrentItem(port->child(0));
        PumpEventsFor(20ms);
        window->N6->trigger();
        PumpEventsFor(20ms);
        ASSERT_EQ(ChartWindows(main), 1);
        MdiChildWindow *chart = main.FindMDIChildByTag(MdiChildTag::ProfileChartWindow);
        ASSERT_NE(qobject_cast<TProfileChartForm *>(chart), nullptr);
        EXPECT_EQ(qobject_cast<TProfileChartForm *>(chart)->ProfileFieldListBox->count(), 1);

        // Asked again from the device window, the same window comes forward.
        window->setFocus();
        main.OpenOrActivateChild(MdiChildTag::DeviceWindow, true);
        PumpEventsFor(20ms);
        window->N6->trigger();
        PumpEventsFor(20ms);
        EXPECT_EQ(ChartWindows(main), 1);
        EXPECT_EQ(main.FindMDIChildByTag(MdiChildTag::ProfileChartWindow), chart);
        EXPECT_EQ(main.GetActiveMDIChild(), chart);
    }
    GlobalDeviceManager.SetSearchSpeeds(speeds);
}
