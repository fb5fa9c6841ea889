// Replies one byte longer than asked, over Modbus RTU: the serial link
// accepts them (a trailing 0xFF after the CRC, or one data byte more under a
// valid CRC), and every exchange that reads into memory of the request's
// size must still get exactly the values and write nothing past them. Built
// under the sanitizers, a byte too many is an error of its own.

#include "common/settings_keys.h"
#include "devices/kx/kx4136_application_layer.h"
#include "devices/model_line.h"
#include "devices/values/time_season.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using Bytes = std::vector<std::uint8_t>;
using devsim::Fault;
using devsim::FaultKind;

namespace {

// The journal number given to AddJournalRequest, GetJournalRecordCount and GetJournalRecord.
constexpr std::uint32_t kEvents = 4;

// Ends with a trailing comma, so {1,2} gives "1,2,"; texts are only compared between runs, so the
// comma is harmless.
template <class T>
std::string Join(const std::vector<T> &values)
{
    std::string text;
    for (const T &v : values)
        text += std::to_string(v) + ",";
    return text;
}

// One exchange: what it read, as text, or none when it failed.
struct Exchange
{
    const char *name;
    std::uint16_t deviceCode;
    std::uint16_t firmware;
    // Written to Settings::UseJournalFromMemoryTable before each line of the exchange is built, so
    // the reference run and the faulted runs use the same setting.
    int window; // journals read through the register window
    // May be empty; the test calls it only when set, on each fresh line.
    std::function<void(devsim::SimulatedDevice &)> preset;
    // Returns nullopt when the exchange fails, so a failure and a changed value both show in the
    // comparison.
    std::function<std::optional<std::string>(ModelLine &)> read;
};

// Builds a new list on every call; each entry names its own model by code and firmware.
std::vector<Exchange> Exchanges()
{
    return {
        {"TU state of the KX4136", 4136, 2, 0, [](auto &sim) { sim.SetCoil(0, true); },
         [](ModelLine &m) -> std::optional<std::string> {
             // A null cast, when the layer is of another type, is treated as a failed exchange.
             auto *layer = dynamic_cast<zvkTModbusApplicationLayerDevice4136 *>(&m.layer());
             int state = -1;
             if (!layer || !layer->ReadTUState(state))
                 return std::nullopt;
             return std::to_string(state);
         }},
        {"IP address", 5, 31, 0, {},
         [](ModelLine &m) -> std::optional<std::string> {
             std::string text;
             if (!m.layer().ReadIPAddress(text))
                 return std::nullopt;
             return text;
         }},
        {"net mask", 5, 31, 0, {},
         [](ModelLine &m) -> std::optional<std::string> {
             std::string text;
             if (!m.layer().ReadNetMask(text))
                 return std::nullopt;
             return text;
         }},
        {"seasons", 5, 31, 0, {},
         [](ModelLine &m) -> std::optional<std::string> {
             zvkTTimeSeason season;
             if (!m.layer().ReadSeasons(season))
                 return std::nullopt;
             return Join(std::vector<std::uint32_t>{season.SummerMonth, season.SummerWeek, season.SummerHour,
                                                    season.WinterMonth, season.WinterWeek, season.WinterHour});
         }},
        {"identification registers", 5, 31, 0, {},
         [](ModelLine &m) -> std::optional<std::string> {
             if (!m.layer().ReadIdentification())
                 return std::nullopt;
             return std::to_string(m.layer().GetSerialNumber());
         }},
        {"settings block, format 1", 4, 30, 0, {},
         [](ModelLine &m) -> std::optional<std::string> {
             // Only success matters here: the text "read" says nothing about the settings'
             // contents.
             std::vector<TSetting> settings(16);
             std::vector<TTU> tus(16);
             if (!m.layer().ReadSettings(settings, tus))
                 return std::nullopt;
             return std::string("read");
         }},
        {"settings block, format 2", 5, 31, 0, {},
         [](ModelLine &m) -> std::optional<std::string> {
             std::vector<TSetting> settings(16);
             std::vector<TTU> tus(16);
             if (!m.layer().ReadSettings(settings, tus))
                 return std::nullopt;
             return std::string("read");
         }},
        {"relocation table", 5, 31, 0,
         [](auto &sim) { sim.SetRegisters(256, std::vector<std::uint16_t>(256, 0x0403)); },
         [](ModelLine &m) -> std::optional<std::string> {
             std::vector<std::uint16_t> entries;
             if (!m.layer().ReadRelocationTable(entries))
                 return std::nullopt;
             return Join(entries);
         }},
        {"journal header and records through the window", 5, 31, 1, {},
         [](ModelLine &m) -> std::optional<std::string> {
             if (!m.device().AddJournalRequest(kEvents, 0) || !m.device().ExecuteRequests())
                 return std::nullopt;
             std::string text = std::to_string(m.device().GetJournalRecordCount(kEvents)) + ":";
             Bytes record;
             // Reads records until GetJournalRecord fails, so the count and every record's bytes
             // enter the text.
             for (std::uint32_t r = 0; m.device().GetJournalRecord(kEvents, r, record); ++r)
                 text += Join(record) + ";";
             return text;
         }},
    };
}

class LongReplyTest : public TempSettingsTest
{
};

} // namespace

TEST_F(LongReplyTest, ARepliesByteTooManyNeverReachesTheCallersMemory)
{
    const struct
    {
        const char *name;
        FaultKind kind;
    } longReplies[] = {
        {"a trailing FF after the CRC", FaultKind::TrailingFF},
        {"one data byte more under a valid CRC", FaultKind::LongByOne},
    };
    for (const Exchange &exchange : Exchanges()) {
        SCOPED_TRACE(exchange.name);
        Settings::UseJournalFromMemoryTable.Write(exchange.window);
        std::optional<std::string> plain;
        {
            ModelLine line(exchange.deviceCode, exchange.firmware);
            if (exchange.preset)
                exchange.preset(line.sim());
            plain = exchange.read(line);
            // ASSERT ends the whole test, since without a reference the long-reply runs cannot be
            // judged.
            ASSERT_TRUE(plain.has_value()) << "the exchange fails with a plain reply";
        }
        for (const auto &longReply : longReplies) {
            SCOPED_TRACE(longReply.name);
            // A fresh line with the same preset for each long reply, so the injected fault is the
            // only difference from the reference run.
            ModelLine line(exchange.deviceCode, exchange.firmware);
            if (exchange.preset)
                exchange.preset(line.sim());
            line.sim().InjectFault(Fault{longReply.kind});
            // Comparing the optionals checks success and failure as well as the values.
            EXPECT_EQ(exchange.read(line), plain);
        }
    }
}
