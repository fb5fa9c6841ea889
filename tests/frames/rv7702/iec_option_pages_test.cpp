// The RV7702 frame's "Типы АСДУ " and "2TУ/2TC" option pages against
// simulated IEC 60870-5-101 devices beside a Modbus meter: which devices
// show them, values read from and written to the device's parameters, and
// refusals told to the user without the later values going out.

#include "frames/configuration_fixture.h"
#include "devsim/iec101_device_services.h"
#include "devsim/iec101_personalities.h"
#include "devsim/parameter_registers.h"
#include "frames/rv7702/asdu_types_sub_page.h"
#include "frames/rv7702/options_sub_page.h"
#include "frames/rv7702/common_7702_device_frame.h"
#include "frames/pages/configuration_pages.h"
#include "frames/rv7702/two_position_sub_page.h"
#include "shell/number_edit.h"
#include "support/modbus_requests.h"
#include "support/window_snapshot.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Bus addresses of the three devices: the Modbus meter comes from the base fixture, and the two
// IEC 60870-5-101 devices are added in the constructor through AddIec.
constexpr std::uint8_t kModbusMeter = 1;
constexpr std::uint8_t kIecMeter = 2; // RV7702-AM: two-position channels
constexpr std::uint8_t kIecTP90 = 3;  // no two-position channel

// Parameter objects of the device.
constexpr std::uint16_t kPeriodicInterval = 2051;
// Parameter object numbers as the simulated IEC device's commands hold them; Word reads them back
// after a page writes.
constexpr std::uint16_t kEnergyInterval = 2052;
// The first of six consecutive ASDU type objects, 2064 through 2069, read by AsduWords in the
// order the six lists appear in ListIndexes.
constexpr std::uint16_t kFirstAsduType = 2064;
constexpr std::uint16_t k2TUCount = 2070;
constexpr std::uint16_t k2TCCount = 2071;
// The first 2TU delay; the second delay is the next object, kFirst2TUDelay + 1.
constexpr std::uint16_t kFirst2TUDelay = 2072;

// Fixture with one Modbus meter and two IEC devices on com1, the configuration pages built into a
// RV7702 frame, and the ASDU and two-position sub-pages found by object name.
class IecOptionPagesTest : public ConfigurationFrameTest
{
protected:
    IecOptionPagesTest()
        : ConfigurationFrameTest({{.Address = kModbusMeter, .DeviceCode = 5, .Firmware = 30, .Baud = 115200}})
    {
        // IEC 101 must be enabled before the IEC devices are added and listed; the destructor
        // switches back so the global manager does not carry the setting into later tests.
        GlobalDeviceManager.UseModbusAndIEC101();
        // Device code 5 is the two-position RV7702-AM; code 33 is the TP90 that has no
        // two-position channel.
        meter = AddIec(kIecMeter, 5);
        tp90 = AddIec(kIecTP90, 33);
        // The sub-pages exist only after the pages are added, so the lookups below must follow; a
        // failed lookup leaves a null pointer that the first test asserts against.
        AddConfigurationPages(frame);
        asdu = frame.findChild<TAsduTypesSubPage *>(QStringLiteral("ASDUTypeTabSheet"));
        twoPosition = frame.findChild<T2TUTCSubPage *>(QStringLiteral("TwoTUTCTabSheet"));
    }
    ~IecOptionPagesTest() override { GlobalDeviceManager.UseModbusOnly(); }

    // Adds a secondary at the address, gives it the identity of the device code, and installs that
    // code's services, whose shared pointer the caller keeps to inspect written values.
    std::shared_ptr<devsim::Iec101DeviceServices> AddIec(std::uint8_t address, std::uint8_t code)
    {
        auto &secondary = com1.Line().AddIec101Device({.Address = address, .Baud = 115200});
        devsim::Iec101Identity identity;
        identity.Code = code;
        devsim::ApplyIec101Personality(secondary, identity);
        // The order of adding is the index in secondaries: 0 is the meter, 1 is the TP90, and 2 is
        // any device a test adds later, as iecRequests relies on.
        secondaries.push_back(&secondary);
        return devsim::InstallIec101Services(secondary, code);
    }

    // Lists the device and shows it in the frame.
    void Show(std::uint8_t address) { frame.SelectDevice(Find(address)); }

    // A picture of the sub-page in front, for a person to look at.
    void Snapshot(QWidget *page, const std::string &name)
    {
        // A fixed size with the option page and the given sub-page in front, so each saved picture
        // shows the same view.
        frame.resize(900, 560);
        frame.DevicePageControl->setCurrentWidget(frame.OptionTabSheet);
        frame.OptionTabControl->setCurrentWidget(page);
        frame.show();
        SaveWindowPng(frame, name);
    }

    bool TabShown(QWidget *page) const
    {
        // A page not in the control has index -1, which isTabVisible reports as not shown.
        return frame.OptionTabControl->isTabVisible(frame.OptionTabControl->indexOf(page));
    }
    // Reads only the RV7702-AM's simulated commands, whichever device is shown.
    std::optional<std::uint16_t> Word(std::uint16_t address) const { return meter->Commands.Word(address); }
    std::vector<std::uint16_t> AsduWords() const
    {
        std::vector<std::uint16_t> words;
        for (std::uint16_t i = 0; i < 6; ++i)
            words.push_back(Word(static_cast<std::uint16_t>(kFirstAsduType + i)).value_or(0xFFFF));
        return words;
    }
    std::vector<int> ListIndexes() const
    {
        std::vector<int> indexes;
        // The list order matches the six objects from kFirstAsduType; the tests compare index i
        // with word i.
        for (const QComboBox *list : {asdu->SporadicTU, asdu->SporadicTIT, asdu->SporadicCount, asdu->PeriodicTU,
                                      asdu->PeriodicTIT, asdu->PeriodicCount})
            indexes.push_back(list->currentIndex());
        return indexes;
    }

    std::shared_ptr<devsim::Iec101DeviceServices> meter;
    std::shared_ptr<devsim::Iec101DeviceServices> tp90;
    std::vector<devsim::Iec101Secondary *> secondaries;
    TCommon7702DeviceFrame frame;
    TAsduTypesSubPage *asdu = nullptr;
    T2TUTCSubPage *twoPosition = nullptr;
};

// Checks that each device shows the option tabs its kind allows and leaves the TU window button
// enabled.
TEST_F(IecOptionPagesTest, PagesShownAsTheDevicesLayerAllows)
{
    ASSERT_NE(asdu, nullptr);
    ASSERT_NE(twoPosition, nullptr);
    // The caption ends in a space, and the comparison keeps it.
    EXPECT_EQ(frame.OptionTabControl->tabText(frame.OptionTabControl->indexOf(asdu)), QStringLiteral("Типы АСДУ "));
    // Compared as UTF-8 bytes so that a look-alike letter from the other script fails; the failure
    // message names the script of each letter.
    EXPECT_EQ(frame.OptionTabControl->tabText(frame.OptionTabControl->indexOf(twoPosition)).toUtf8(),
              QByteArray("2T\xD0\xA3/2TC")) << "Latin T, Cyrillic У, Latin TC";
    struct Case
    {
        const char *name;
        std::uint8_t address;
        bool asduTypes;
        bool twoPosition;
    };
    const Case cases[] = {
        {"RV7702-A over Modbus", kModbusMeter, false, false},
        {"RV7702-AM over IEC 101", kIecMeter, true, true},
        {"TP90 over IEC 101: no two-position channel, no TU output", kIecTP90, true, false},
    };
    for (const Case &c : cases) {
        Show(c.address);
        EXPECT_EQ(TabShown(asdu), c.asduTypes) << c.name;
        EXPECT_EQ(TabShown(twoPosition), c.twoPosition) << c.name;
        // The TU window opens for every device and tells when it has no output.
        EXPECT_TRUE(frame.ToolButton3->isEnabled()) << c.name;
    }
    // No selection among the three may raise a message.
    EXPECT_TRUE(Messages().empty());
}

// The captions of the tabs of a page control, all or only those shown.
std::vector<std::string> Captions(const QTabWidget *pages, bool shownOnly)
{
    // With shownOnly false, hidden tabs count too, so the full fixed order can be checked apart
    // from visibility.
    std::vector<std::string> captions;
    for (int i = 0; i < pages->count(); ++i)
        if (!shownOnly || pages->isTabVisible(i))
            captions.push_back(pages->tabText(i).toStdString());
    return captions;
}

// Four main pages whose tags are their positions; the option sub-pages in
// one fixed order, the profile configuration among them, for a Modbus and an
// IEC 60870-5-101 device alike.
TEST_F(IecOptionPagesTest, PagesStandInTheirFixedOrder)
{
    const std::vector<std::string> mainPages{"Данные", "Опции", "Журналы", "Уставки"};
    const std::vector<std::string> optionPages{"Опции",
                                               "Время",
                                               "Конфигурация",
                                               "Информация о устройстве",
                                               "Конфиг профилей",
                                               "Спорадические данные",
                                               "Типы АСДУ ",
                                               "Периодические данные",
                                               "2TУ/2TC"};
    // All tabs in order, shown or not: four main pages and nine option sub-pages.
    EXPECT_EQ(Captions(frame.DevicePageControl, false), mainPages);
    EXPECT_EQ(Captions(frame.OptionTabControl, false), optionPages);
    auto *profiles = frame.findChild<QWidget *>(QStringLiteral("TfmProfilesConfigFrame1"));
    ASSERT_NE(profiles, nullptr);
    // Position 4 is the fifth option sub-page, between the device information and the sporadic
    // data.
    EXPECT_EQ(frame.OptionTabControl->indexOf(profiles), 4) << "the profile configuration is an option sub-page";
    EXPECT_EQ(frame.DevicePageControl->indexOf(profiles), -1);

    struct Case
    {
        const char *name;
        std::uint8_t address;
        std::vector<std::string> mainShown;
        std::vector<std::string> optionsShown;
    };
    // The Modbus meter shows all main pages but only the first five option sub-pages; the IEC
    // meter shows all nine.
    const Case cases[] = {
        {"RV7702-A over Modbus",
         kModbusMeter,
         mainPages,
         {"Опции", "Время", "Конфигурация", "Информация о устройстве", "Конфиг профилей"}},
        {"RV7702-AM over IEC 101: every sub-page", kIecMeter, mainPages, optionPages},
    };
    for (const Case &c : cases) {
        Show(c.address);
        EXPECT_EQ(Captions(frame.DevicePageControl, true), c.mainShown) << c.name;
        EXPECT_EQ(Captions(frame.OptionTabControl, true), c.optionsShown) << c.name;
        // The device window asks for pages by tag: the tag is the position.
        for (const int tag : {Rv7702PageTag::Data, Rv7702PageTag::Options}) {
            frame.ShowPageByTag(tag, false);
            EXPECT_EQ(frame.DevicePageControl->currentIndex(), tag) << c.name;
        }
    }
}

TEST_F(IecOptionPagesTest, AsduTypesReadFromAndWrittenToTheDevice)
{
    Show(kIecMeter);
    // The first read fills the edits and lists from the device's initial values: intervals of 10
    // and 60.
    asdu->ReadToolButton->click();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(asdu->PeriodicDataInterval->Value(), 10);
    EXPECT_EQ(asdu->EnergyTimeoutVal->Value(), 60);
    // The device holds 30, 36, 37, 1, 11, 15; 36 is none of its list's
    // types, which shows the list's first.
    EXPECT_EQ(ListIndexes(), (std::vector<int>{2, 0, 2, 0, 0, 0}));
    Snapshot(asdu, "rv7702_asdu_types_page");

    // Three lists and both intervals change; the other three lists keep the indexes they were read
    // with.
    asdu->PeriodicDataInterval->SetValue(25);
    asdu->EnergyTimeoutVal->SetValue(120);
    asdu->SporadicTU->setCurrentIndex(1);
    asdu->PeriodicTIT->setCurrentIndex(2);
    asdu->PeriodicCount->setCurrentIndex(1);
    asdu->WriteToolButton->click();
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Word(kPeriodicInterval), 25);
    EXPECT_EQ(Word(kEnergyInterval), 120);
    // Worked through: SporadicTU index 1 gives 2; SporadicTIT stayed at index 0, shown for the
    // unknown 36, so 11 went out; PeriodicTIT index 2 gives 35; PeriodicCount index 1 gives 16.
    EXPECT_EQ(AsduWords(), (std::vector<std::uint16_t>{2, 11, 37, 1, 35, 16}))
        << "the unknown type went back as its list's first";

    // Read back into a cleared page.
    asdu->ClearToolButton->click();
    EXPECT_EQ(ListIndexes(), (std::vector<int>(6, 0)));
    EXPECT_EQ(asdu->PeriodicDataInterval->text(), QStringLiteral("0"));
    asdu->ReadToolButton->click();
    EXPECT_EQ(asdu->PeriodicDataInterval->Value(), 25);
    EXPECT_EQ(asdu->EnergyTimeoutVal->Value(), 120);
    // The second list reads 11, its first type, so it shows index 0 again.
    EXPECT_EQ(ListIndexes(), (std::vector<int>{1, 0, 2, 0, 2, 1}));
}

TEST_F(IecOptionPagesTest, AsduWriteStopsAtTheFirstRefusal)
{
    Show(kIecMeter);
    asdu->ReadToolButton->click();
    // Kept to show which ASDU words a refused write leaves unchanged.
    const std::vector<std::uint16_t> before = AsduWords();

    // A cleared interval is outside its range: refused before anything goes out.
    asdu->ClearToolButton->click();
    // The range check comes before any send, so the interval keeps 10 and no type word moves.
    asdu->WriteToolButton->click();
    EXPECT_TRUE(Told("Ошибка: Интервал периодических данных не установлен"));
    EXPECT_EQ(Word(kPeriodicInterval), 10);
    EXPECT_EQ(AsduWords(), before);

    // The third type refused: the first two are written, nothing after it;
    // the message says what the device answered.
    ui.ClearCalls();
    // Object 2066, the third type (sporadic count), is answered with a negative confirmation.
    meter->Commands.Refuse(kFirstAsduType + 2);
    asdu->PeriodicDataInterval->SetValue(7);
    asdu->EnergyTimeoutVal->SetValue(99);
    for (QComboBox *list : {asdu->SporadicTU, asdu->SporadicTIT, asdu->SporadicCount, asdu->PeriodicTU,
                            asdu->PeriodicTIT, asdu->PeriodicCount})
        list->setCurrentIndex(1);
    asdu->WriteToolButton->click();
    EXPECT_EQ(Messages(), (std::vector<std::string>{
                              "Ошибка: Спорадический АСДУ Счетчиков не установлен: Ошибка посылки отрицательная квитация"}));
    EXPECT_EQ(Word(kPeriodicInterval), 7);
    // The periodic interval goes first and is written, index 1 gives types 2 and 12, and the write
    // stops at the refused third type, so words 3 to 6 keep their read values.
    EXPECT_EQ(AsduWords(), (std::vector<std::uint16_t>{2, 12, before[2], before[3], before[4], before[5]}));
    EXPECT_EQ(Word(kEnergyInterval), 60) << "the energy interval is not sent after a refusal";
}

TEST_F(IecOptionPagesTest, TwoPositionCountsAndDelaysReadAndWritten)
{
    Show(kIecMeter);
    // On this page the button named Write2TUTC performs the read: after it the edits hold the
    // device's values.
    twoPosition->Write2TUTCToolButton->click(); // "Читать данные"
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(twoPosition->Count2TUCalcEdit->Value(), 2);
    EXPECT_EQ(twoPosition->Count2TCCalcEdit->Value(), 2);
    EXPECT_EQ(twoPosition->Timeout2TU1->Value(), 100);
    EXPECT_EQ(twoPosition->Timeout2TU2->Value(), 100);
    Snapshot(twoPosition, "rv7702_two_position_page");

    twoPosition->Count2TUCalcEdit->SetValue(1);
    twoPosition->Count2TCCalcEdit->SetValue(4);
    twoPosition->Timeout2TU1->SetValue(250);
    // 65535, the top of a 16-bit word, must go out unchanged.
    twoPosition->Timeout2TU2->SetValue(65535);
    twoPosition->Read2TUTCToolButton->click(); // "Писать данные"
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(Word(k2TUCount), 1);
    EXPECT_EQ(Word(k2TCCount), 4);
    EXPECT_EQ(Word(kFirst2TUDelay), 250);
    EXPECT_EQ(Word(kFirst2TUDelay + 1), 65535);

    // A refused count does not keep the other values from going out, and
    // an empty edit is refused without a send (so with no answer to tell).
    meter->Commands.Refuse(k2TUCount);
    twoPosition->Count2TUCalcEdit->SetValue(2);
    twoPosition->Count2TCCalcEdit->SetValue(3);
    twoPosition->Timeout2TU1->clear();
    twoPosition->Timeout2TU2->SetValue(40);
    twoPosition->Read2TUTCToolButton->click();
    // The refused count's message carries the device's answer; the empty delay is refused before
    // any send, so its message has no answer part.
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"Ошибка: Количестов 2TU каналов не установлено: Ошибка посылки отрицательная квитация",
                                        "Ошибка: 2TU Таймаут не установлен"}));
    // The count keeps 1 and the first delay keeps 250, while the TC count 3 and the second delay
    // 40 are written.
    EXPECT_EQ(Word(k2TUCount), 1);
    EXPECT_EQ(Word(k2TCCount), 3);
    EXPECT_EQ(Word(kFirst2TUDelay), 250);
    EXPECT_EQ(Word(kFirst2TUDelay + 1), 40);

    twoPosition->Clear2TUTCToolButton->click();
    EXPECT_EQ(twoPosition->Timeout2TU2->text(), QStringLiteral("0"));
    // Clear only sets the edits; the device keeps the 40 written before.
    EXPECT_EQ(Word(kFirst2TUDelay + 1), 40) << "clearing sends nothing";
}

TEST_F(IecOptionPagesTest, AFailedDelayReadLeavesBothDelaysAlone)
{
    Show(kIecMeter);
    // The device answers the first delay without a value.
    const std::uint16_t object = kFirst2TUDelay;
    // secondaries[0] is the meter at kIecMeter; the answer ends with the object number, low byte
    // first, and carries no value after it.
    secondaries[0]->SetReadAnswer(object, {11, 1, 5, kIecMeter, 0, static_cast<std::uint8_t>(object & 0xFF),
                                           static_cast<std::uint8_t>(object >> 8)});
    // Values preset in the edits, so that a read which replaces them can be told from one that
    // leaves them.
    twoPosition->Timeout2TU1->SetValue(7);
    twoPosition->Timeout2TU2->SetValue(8);
    twoPosition->Count2TCCalcEdit->SetValue(9);
    twoPosition->Write2TUTCToolButton->click();
    EXPECT_EQ(Messages(),
              (std::vector<std::string>{"Ошибка: 2TU Таймаут не читается: Ошибка  несовпадение размера данных"}));
    // The TC count's 9 becomes the device's 2, so counts are read even though a delay read fails.
    EXPECT_EQ(twoPosition->Count2TCCalcEdit->Value(), 2) << "the counts are still read";
    EXPECT_EQ(twoPosition->Timeout2TU1->Value(), 7);
    // The second delay keeps 8 as well: one failed delay read leaves both edits unchanged.
    EXPECT_EQ(twoPosition->Timeout2TU2->Value(), 8);
}

} // namespace

// Every counter clear that needs a password asks it, -1 ("no password")
// offered: the Modbus meter is sent all bits set for it, the password a
// device holds when none was given; an IEC 60870-5-101 link carries no
// password, and its clear is asked all the same. Cancel sends nothing.
TEST_F(IecOptionPagesTest, ACounterClearAsksItsPasswordAndCancelSendsNothing)
{
    // A fourth IEC device, added after the constructor, so it is secondaries[2]; code 18 is the
    // one that offers a TS counter reset.
    constexpr std::uint8_t kIecWithTSReset = 4;
    const auto withTSReset = AddIec(kIecWithTSReset, 18);
    auto *options = frame.findChild<TOptionsSubPage *>(QStringLiteral("OptionSubTabSheet"));
    ASSERT_NE(options, nullptr);
    // The counter password of all bits set is what the -1 answer must arrive as on the Modbus
    // meter.
    com1.Device().SetPasswords(devsim::kDefaultPassword, 0xFFFFFFFFu);
    com1.Device().SetClearNeedsPassword(true);
    enum Counters { Energy = 1, TS = 2 };
    const auto modbusRequests = [&] { return com1.Device().RequestCount(); };
    // Captures this and i by value, so each counter stays valid inside the case array and counts
    // frames since the last ClearReceived.
    const auto iecRequests = [&](std::size_t i) { return [this, i] { return secondaries[i]->ReceivedFrames().size(); }; };
    struct Case
    {
        const char *name;
        std::uint8_t address;
        Counters counters;
        std::function<std::size_t()> clears;
        std::function<std::size_t()> requests;
    };
    const Case cases[] = {
        {"Modbus meter, energy", kModbusMeter, Energy, [&] { return std::size_t{com1.Device().ClearCount()}; },
         modbusRequests},
        {"Modbus meter, TS", kModbusMeter, TS, [&] { return std::size_t{com1.Device().ClearCount()}; },
         modbusRequests},
        {"IEC meter, energy", kIecMeter, Energy, [&] { return meter->Commands.CounterResets(Energy); },
         iecRequests(0)},
        {"IEC TP90, energy", kIecTP90, Energy, [&] { return tp90->Commands.CounterResets(Energy); },
         iecRequests(1)},
        {"IEC meter with TS counters, TS", kIecWithTSReset, TS,
         [&] { return withTSReset->Commands.CounterResets(TS); }, iecRequests(2)},
    };
    std::map<std::uint8_t, int> listed;
    for (const std::uint8_t address : {kModbusMeter, kIecMeter, kIecTP90, kIecWithTSReset})
        listed[address] = Find(address);
    for (const Case &c : cases) {
        // Both the global current device and the frame's selection are set, then the options page
        // is loaded so the clear buttons reflect the device.
        CurrentDevice = listed[c.address];
        frame.SelectDevice(CurrentDevice);
        options->LoadOptionsPage();
        QPushButton *button = c.counters == Energy ? options->ClearEnergyButton : options->ClearTCCountButton;
        ASSERT_TRUE(button->isEnabled()) << c.name;
        // An empty answer stands for Cancel, and -1 for "no password"; Cancel runs first so that
        // the Modbus PDUs checked below come from the -1 pass.
        for (const std::optional<std::int64_t> answer : {std::optional<std::int64_t>{}, std::optional<std::int64_t>{-1}}) {
            SCOPED_TRACE(std::string(c.name) + (answer ? ", no password" : ", cancelled"));
            // Messages, received frames and baseline counts are reset per answer, so each pass is
            // judged on its own.
            ui.ClearCalls();
            com1.Device().ClearReceived();
            for (devsim::Iec101Secondary *secondary : secondaries)
                secondary->ClearReceived();
            const std::size_t clearsBefore = c.clears();
            const std::size_t asked = dialogs.Requests().size();
            // The answer is queued before the click, since the click opens the password dialog at
            // once.
            dialogs.AnswerPassword(answer);
            button->click();
            // Only the requests made by this click count: exactly one password dialog.
            EXPECT_EQ(std::vector<std::string>(dialogs.Requests().begin() + static_cast<std::ptrdiff_t>(asked),
                                               dialogs.Requests().end()),
                      std::vector<std::string>{"InputPassword"});
            // One clear per accepted answer, none after Cancel.
            EXPECT_EQ(c.clears() - clearsBefore, answer ? 1u : 0u);
            if (!answer) {
                EXPECT_EQ(c.requests(), 0u) << "nothing on the line after Cancel";
            }
            EXPECT_EQ(Messages(), std::vector<std::string>{});
        }
        if (c.address == kModbusMeter) {
            const std::vector<devsim::Bytes> pdus = com1.Device().ReceivedPdus();
            // -1 goes out as 0xFFFFFFFF, split into two 0xFFFF registers written at 0x7FD2.
            EXPECT_NE(std::find(pdus.begin(), pdus.end(), WriteRegistersPdu(0x7FD2, {0xFFFF, 0xFFFF})), pdus.end())
                << "no password goes out as the counter password 0xFFFFFFFF";
        }
    }
}
