// The numbering of serial devices in the settings: new devices join the
// numbers already given on every scan, and nothing is written without them.

#include "common/settings_store.h"
#include "devsim/serial_line.h"
#include "support/temp_settings.h"
#include "transport/com_device_map.h"
#include "transport/com_manager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The devices the fake scan reports; the test sets them before each scan.
std::vector<std::string> g_present;

// Stands in for the real serial scan and returns a copy of g_present, so each UpdateComDevices or
// ScanPorts sees whatever the test assigned last.
std::vector<std::string> PresentDevices()
{
    return g_present;
}

class ComDeviceMapTest : public TempSettingsTest
{
protected:
    ComDeviceMapTest()
    {
        // Keeps the lister being replaced so the destructor can restore it, and empties g_present
        // so no device from an earlier test is reported.
        saved_ = SetSerialDeviceLister(&PresentDevices);
        g_present.clear();
        // Also creates the dev directory itself; by-id holds the symlink made in
        // ALinkToAListedDeviceIsTheSameDevice.
        fs::create_directories(DeviceDirectory() + "/by-id");
    }
    ~ComDeviceMapTest() override { SetSerialDeviceLister(saved_); }

    std::string DeviceDirectory() const { return settings.Directory() + "/dev"; }
    // A stand-in device file in the fake device directory; its path.
    std::string MakeDevice(const std::string &name) const
    {
        const std::string path = DeviceDirectory() + "/" + name;
        // The file only has to exist at a real path so that symlinks to it resolve; the single
        // newline is enough to create it.
        std::ofstream(path).put('\n');
        return path;
    }

    // The section as number -> path.
    static std::map<std::string, std::string> Section()
    {
        std::map<std::string, std::string> out;
        // Copied into a std::map so that equality with a row's expected map depends only on the
        // key and value pairs, not on the order the registry returns them in.
        for (auto &[key, value] : GetMainRegistry()->ReadSectionValues(kComDevicesSection))
            out[key] = value;
        return out;
    }

    // Stays null until the constructor stores the lister it replaced.
    SerialDeviceLister saved_ = nullptr;
};

} // namespace

TEST_F(ComDeviceMapTest, NoDeviceWritesNoSection)
{
    // g_present is empty here, so there is nothing to number.
    UpdateComDevices();
    EXPECT_EQ(settings.ReadSettingsFile().find("ComDevices"), std::string::npos);
    zvkTCOMManager manager;
    std::vector<std::uint32_t> ports;
    manager.ScanPorts(ports);
    EXPECT_TRUE(ports.empty());
    // ScanPorts must not create the section either when it finds no port.
    EXPECT_EQ(settings.ReadSettingsFile().find("ComDevices"), std::string::npos) << "a scan leaves no empty section";
    EXPECT_FALSE(GetMainRegistry()->SectionExists(kComDevicesSection));
}

// Each row: the section before, the devices present, the section after.
TEST_F(ComDeviceMapTest, NewDevicesTakeTheNextFreeNumbersAndOldOnesKeepTheirs)
{
    // Three real, distinct paths under the temporary settings directory.
    const std::string a = MakeDevice("ttyUSB0"), b = MakeDevice("ttyUSB1"), c = MakeDevice("ttyACM0");
    using Map = std::map<std::string, std::string>;
    struct Row
    {
        const char *what;
        Map before;
        std::vector<std::string> present;
        Map after;
    } rows[] = {
        {"first scan numbers from 1 in scan order", {}, {a, b}, {{"1", a}, {"2", b}}},
        {"a device plugged in later is appended", {{"1", a}, {"2", b}}, {a, b, c}, {{"1", a}, {"2", b}, {"3", c}}},
        {"an absent device keeps its number", {{"1", a}, {"2", b}}, {b, c}, {{"1", a}, {"2", b}, {"3", c}}},
        {"a gap is filled first", {{"2", a}}, {a, b, c}, {{"1", b}, {"2", a}, {"3", c}}},
        {"a pinned number stays, even with an empty value",
         {{"1", "/dev/pinned"}, {"2", ""}},
         {a},
         {{"1", "/dev/pinned"}, {"2", ""}, {"3", a}}},
        {"a key that is no number takes no number", {{"x", a}}, {a, b}, {{"x", a}, {"1", b}}},
        {"nothing new: nothing changes", {{"5", c}}, {c}, {{"5", c}}},
    };
    // For "a gap is filled first", a already holds 2, so b takes the lowest free number 1 and c
    // takes 3. For the non-number key, a counts as already listed under x, and b takes 1 because x
    // occupies no number.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        // Each row starts from its own before-state rather than the previous row's after-state.
        GetMainRegistry()->EraseSection(kComDevicesSection);
        for (const auto &[key, value] : row.before)
            GetMainRegistry()->WriteString(kComDevicesSection, key, value);
        g_present = row.present;
        UpdateComDevices();
        EXPECT_EQ(Section(), row.after);
        // Run a second time to check that numbering is idempotent.
        UpdateComDevices();
        EXPECT_EQ(Section(), row.after) << "a second scan adds nothing";
    }
}

TEST_F(ComDeviceMapTest, ALinkToAListedDeviceIsTheSameDevice)
{
    const std::string device = MakeDevice("ttyUSB0");
    const std::string link = DeviceDirectory() + "/by-id/usb-Adapter_A1-if00-port0";
    // The by-id link points at the very file that is listed, so path and link must resolve to one
    // device, in either direction.
    fs::create_symlink(device, link);
    GetMainRegistry()->WriteString(kComDevicesSection, "4", device);
    g_present = {link};
    UpdateComDevices();
    EXPECT_EQ(Section(), (std::map<std::string, std::string>{{"4", device}}));

    GetMainRegistry()->EraseSection(kComDevicesSection);
    GetMainRegistry()->WriteString(kComDevicesSection, "1", link);
    g_present = {device};
    UpdateComDevices();
    EXPECT_EQ(Section(), (std::map<std::string, std::string>{{"1", link}}));
}

TEST_F(ComDeviceMapTest, NumbersStopAtTheScannedPorts)
{
    // The 25 devices exceed the 20 numbers the scan covers. Device 0 already holds 20, so devices
    // 1 to 19 take 1 to 19, and devices 20 to 24 get no number at all.
    for (int i = 0; i < 25; ++i)
        g_present.push_back(MakeDevice("ttyUSB" + std::to_string(i)));
    GetMainRegistry()->WriteString(kComDevicesSection, "20", g_present[0]);
    UpdateComDevices();
    const auto section = Section();
    EXPECT_EQ(section.size(), 20u);
    EXPECT_EQ(section.at("19"), g_present[19]);
    EXPECT_EQ(section.count("21"), 0u);
    EXPECT_EQ(section.at("20"), g_present[0]);
}

// The fault this numbering fixes: an adapter that was not there at the
// first start is found by a later rescan, under its own number.
TEST_F(ComDeviceMapTest, AnAdapterPluggedInAfterTheFirstScanIsFoundByTheRescan)
{
    // Real pseudo-terminals whose paths the fake lister reports only once the test puts them in
    // g_present.
    devsim::SimulatedLine first, later;
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(later.Start());
    zvkTCOMManager manager;
    std::vector<std::uint32_t> ports;

    manager.ScanPorts(ports);
    EXPECT_TRUE(ports.empty()) << "no adapter yet";

    g_present = {first.Path()};
    manager.ScanPorts(ports);
    EXPECT_EQ(ports, (std::vector<std::uint32_t>{1}));

    // later is listed first, yet it gets 2 because first already holds 1.
    g_present = {later.Path(), first.Path()};
    manager.ScanPorts(ports);
    EXPECT_EQ(ports, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(ComDevicePath(1), first.Path()) << "the first adapter keeps its number";
    EXPECT_EQ(ComDevicePath(2), later.Path());
}
