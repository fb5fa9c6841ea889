// Every command operation of every Modbus class against the simulator: a
// true result must have reached the device, and with nobody at the address
// none may be true. A program of its own: its silences take most of the
// time the device-services tests need.

#include "devices/modbus/modbus_model_layers.h"
#include "devices/services_bench.h"
#include "devices/values/time_season.h"
#include "support/temp_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using LayerMaker = std::function<std::unique_ptr<zvkTModbusApplicationLayer>()>;

template <class Layer>
LayerMaker MakerOf()
{
    return [] { return std::make_unique<Layer>(); };
}

// Every command of the layers: a true result must have reached the device.
struct Command
{
    const char *name;
    std::function<bool(zvkTModbusApplicationLayer &)> run;
};

std::vector<Command> Commands()
{
    SYSTEMTIME time{};
    time.wYear = 2026;
    time.wMonth = 1;
    time.wDay = 2;
    return {
        {"FixData", [](auto &l) { return l.FixData(15); }},
        {"SetAccessMode", [](auto &l) { return l.SetAccessMode(0); }},
        {"ChangeAddress", [](auto &l) { return l.ChangeAddress(1); }},
        {"ChangeBaudRate", [](auto &l) { return l.ChangeBaudRate(l.GetBaudRate()); }},
        {"ChangeParity", [](auto &l) { return l.ChangeParity(0); }},
        {"WriteTime", [time](auto &l) { return l.WriteTime(time, l.GetTimeLayout()); }},
        {"SynchronizeTime", [](auto &l) { return l.SynchronizeTime(); }},
        {"WriteTUOutputs", [](auto &l) { return l.WriteTUOutputs({1}, {5}); }},
        {"WriteIPAddress", [](auto &l) { return l.WriteIPAddress("10.0.0.2"); }},
        {"WriteNetMask", [](auto &l) { return l.WriteNetMask("255.0.0.0"); }},
        {"WriteSeasons",
         [](auto &l) {
             zvkTTimeSeason season;
             season.SetRules(3, 5, 2, 10, 5, 3);
             return l.WriteSeasons(season);
         }},
        {"DisableSeasons", [](auto &l) { return l.DisableSeasons(); }},
        {"WriteRelocationTable", [](auto &l) { return l.WriteRelocationTable(std::vector<std::uint16_t>(256, 513)); }},
        {"ChangeSettingsPassword", [](auto &l) { return l.ChangeSettingsPassword(kSimPassword, kSimPassword); }},
        {"ChangeCounterPassword", [](auto &l) { return l.ChangeCounterPassword(kSimPassword, kSimPassword); }},
        {"SendSettingsPassword", [](auto &l) { return l.SendSettingsPassword(kSimPassword); }},
        {"SendCounterPassword", [](auto &l) { return l.SendCounterPassword(kSimPassword); }},
        {"SendJournalPassword", [](auto &l) { return l.SendJournalPassword(kSimPassword); }},
        {"ChangeJournalPassword", [](auto &l) { return l.ChangeJournalPassword(kSimPassword, kSimPassword); }},
        {"WriteSettings",
         [](auto &l) {
             // Records enough for every format; a layer without a settings
             // block has nothing to write and is left out below.
             return l.WriteSettings(std::vector<TSetting>(16), std::vector<TTU>(16), kSimPassword);
         }},
        {"ClearTSCounters", [](auto &l) { return l.ClearTSCounters(std::nullopt); }},
        {"ClearEnergyCounters", [](auto &l) { return l.ClearEnergyCounters(kSimPassword); }},
        {"ClearTULatch", [](auto &l) { return l.ClearTULatch(); }},
        {"ClearStateRegister", [](auto &l) { return l.ClearStateRegister(); }},
    };
}

} // namespace

TEST(DeviceServices, EveryCommandOfEveryModbusClassReachesTheDevice)
{
    TempSettings temp;
    const std::vector<std::pair<const char *, LayerMaker>> classes = {
        {"Modbus", MakerOf<zvkTModbusApplicationLayer>()},
        {"0x21", MakerOf<zvkTModbusApplicationLayerDevice0x21>()},
        {"5", MakerOf<zvkTModbusApplicationLayerDevice5>()},
        {"6", MakerOf<zvkTModbusApplicationLayerDevice6>()},
        {"0x17", MakerOf<zvkTModbusApplicationLayerDevice0x17>()},
        {"18", MakerOf<zvkTModbusApplicationLayerDevice18>()},
        {"4_30", MakerOf<zvkTModbusApplicationLayerDevice4_30>()},
        {"4136", MakerOf<zvkTModbusApplicationLayerDevice4136>()},
        {"4107", MakerOf<zvkTModbusApplicationLayerDevice4107>()},
        {"4109", MakerOf<zvkTModbusApplicationLayerDevice4109>()},
        {"4105", MakerOf<zvkTModbusApplicationLayerDevice4105>()},
        {"4123", MakerOf<zvkTModbusApplicationLayerDevice4123>()},
    };
    // At the highest speed: some 300 exchanges and their silences.
    constexpr std::uint32_t kFast = 115200;
    for (const auto &[className, make] : classes) {
        Bench bench(false, make(), kFast);
        for (const Command &command : Commands()) {
            const std::int32_t format = bench.layer().GetSettingFormat();
            if (std::string_view(command.name) == "WriteSettings" && format != 1 && format != 2)
                continue;
            bench.Take();
            const bool ok = command.run(bench.layer());
            EXPECT_TRUE(ok) << className << " " << command.name;
            EXPECT_FALSE(bench.Take().empty()) << className << " " << command.name << " sent nothing";
        }
    }
    // With nobody at the address no command may report success (the
    // bodies are shared, so one class with a settings block stands for all).
    Bench bench(false, std::make_unique<zvkTModbusApplicationLayerDevice5>(), kFast);
    bench.layer().SetAddress(42);
    for (const Command &command : Commands())
        EXPECT_FALSE(command.run(bench.layer())) << command.name << " without a device";
    // The base layer has no exchange, so none of its commands succeeds.
    zvkTApplicationLayer base;
    EXPECT_FALSE(base.FixData(15));
    EXPECT_FALSE(base.SetAccessMode(0));
    EXPECT_FALSE(base.ChangeAddress(1));
    EXPECT_FALSE(base.ChangeBaudRate(9600));
    EXPECT_FALSE(base.ChangeParity(0));
    EXPECT_FALSE(base.WriteTime(SYSTEMTIME{}, 0));
    EXPECT_FALSE(base.SynchronizeTime());
}

