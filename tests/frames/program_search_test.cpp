// The menu's device search as the tests that start the program run it: on a
// loaded machine the simulated line may be held up past what the search
// waits for a device's answer, and such a search is run again; a device that
// did not answer, or answered late by its own shape, is still missing.

#include "common/class_thread.h"
#include "common/settings_keys.h"
#include "devices/core/device_manager.h"
#include "devsim/fault.h"
#include "frames/frame_parts.h"
#include "shell/application.h"
#include "shell/device_tree_filler.h"
#include "shell/device_window.h"
#include "support/event_waits.h"
#include "support/program_search.h"
#include "support/replayed_rows.h"
#include "support/simulated_com_port.h"
#include "transport/global_connections.h"

#include <gtest/gtest.h>

#include <QTreeWidgetItem>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

class ProgramSearchTest : public TempSettingsTest
{
protected:
    ProgramSearchTest()
    {
        GlobalDeviceManager.Clear();
        ComManager.Clear();
        Settings::MinFindComAddress.Write(1);
        Settings::MaxFindComAddress.Write(2);
        GlobalDeviceManager.SetSearchSpeeds({115200});
    }
    ~ProgramSearchTest() override
    {
        GlobalDeviceManager.Clear();
        GlobalDeviceManager.SetSearchSpeeds(allSpeeds);
        ComManager.Clear();
    }

    const std::vector<std::int32_t> allSpeeds = GlobalDeviceManager.GetSearchSpeeds();
};

// The addresses of the devices under the port's node, in the tree's order.
std::vector<std::uint64_t> AddressesUnder(QTreeWidgetItem *port)
{
    std::vector<std::uint64_t> addresses;
    for (int node = 0; port != nullptr && node < port->childCount(); ++node) {
        const int index = DeviceTreeFiller.GetDeviceIndexOfNode(port->child(node));
        if (const zvkTDevice *device = GlobalDeviceManager.GetDevice(index))
            addresses.push_back(device->GetAddress());
    }
    return addresses;
}

// A frame log, which runs on the line's thread, that holds the thread up
// with hold on the search's Modbus request to the address (its address,
// then the identification's function), the first times it comes: as a
// loaded machine may, before the line answers.
devsim::FrameLogger HoldingUp(std::uint8_t address, int times, std::function<void()> hold)
{
    auto seen = std::make_shared<std::atomic<int>>(0);
    return [=](const devsim::LoggedFrame &frame) {
        if (address != 0 && !frame.Sent && frame.Bytes.size() > 2 && frame.Bytes[0] == address &&
            frame.Bytes[1] == 0x2B && seen->fetch_add(1) < times)
            hold();
    };
}

// A row of the search test: the first device's fault, whose requests the
// machine holds up, and what the search is to give.
struct SearchRow
{
    const char *name;
    std::optional<devsim::Fault> first;
    std::uint8_t heldUpFor; // the address whose requests the machine holds up (0: none)
    int heldUpTimes;
    bool pastTheSearch; // held up until 300 ms after the search is over, not 300 ms
    std::vector<std::uint64_t> found;
    int searches;
};

// What one play of a row gave.
struct SearchPlay
{
    std::vector<std::uint64_t> Found;
    int Searches = 0;
    int Listed = 0;
};

// Starts the program on a line of two devices, at addresses 1 and 2, shaped
// as the row says, and runs the menu's search on it.
void PlaySearchRow(const SearchRow &row, SearchPlay &play)
{
    std::atomic<const zvkTClassThread *> searchWorker{nullptr};
    const auto hold = [&searchWorker, pastTheSearch = row.pastTheSearch] {
        if (pastTheSearch)
            (void)SleepUntil([&] {
                const zvkTClassThread *worker = searchWorker.load();
                return worker == nullptr || !worker->IsInsideRun();
            });
        std::this_thread::sleep_for(300ms);
    };
    SimulatedComPort com1{1,
                          {{.Address = 1, .DeviceCode = 6, .Firmware = 3, .Baud = 115200},
                           {.Address = 2, .DeviceCode = 5, .Firmware = 30, .Baud = 115200}},
                          HoldingUp(row.heldUpFor, row.heldUpTimes, hold)};
    if (row.first)
        com1.Device(0).InjectFault(*row.first);
    {
        Application application(ProgramParts());
        application.Show();
        PumpEventsFor(50ms);
        auto *window = qobject_cast<TDeviceForm *>(application.MainWindow().GetActiveMDIChild());
        ASSERT_NE(window, nullptr);
        // The line's hold no longer looks at the worker once it is gone.
        struct Watched
        {
            std::atomic<const zvkTClassThread *> &worker;
            ~Watched() { worker = nullptr; }
        } watched{searchWorker};
        searchWorker = &window->Searches.SearchThread;
        FirstPortSearch search;
        ASSERT_NO_FATAL_FAILURE(SearchFirstPort(application.MainWindow(), *window, com1.Line(), 2, search));
        play.Found = AddressesUnder(search.Port);
        play.Searches = search.Searches;
        play.Listed = GlobalDeviceManager.GetCount();
    }
    GlobalDeviceManager.Clear();
    ComManager.Clear();
}

} // namespace

// The machine holding the line's thread up is played by the line's frame
// log (HoldingUp): 300 ms before the line answers a device, far past the
// 105 ms the search waits for the answer (and the 45 ms any Modbus read
// waits at the least), or until 300 ms after the search is over, so that
// the line tells how late it was only then. A search is run again only
// where that made a device missing, and then the devices stand in the order
// one search gives them; neither a device silent for one request nor one
// whose shape delays its answer by a second (so long that no program read
// the machine wakes late takes it) is searched for again, though a second
// search would find each. The loaded machine may also hold the line up on
// its own, or wake a read of the program late, and make a play search once
// more, or miss or find a device, as the row does not mean: such a row is
// played again. A search that judges a row wrongly does so in every play.
TEST_F(ProgramSearchTest, SearchedAgainOnlyWhereTheMachineHeldTheLineUp)
{
    using devsim::Fault;
    using devsim::FaultKind;
    constexpr int kAlways = 1000;
    const SearchRow rows[] = {
        {"both answer", {}, 0, 0, false, {1, 2}, 1},
        {"the first silent once", Fault{FaultKind::Silence, 0, {}, 1}, 0, 0, false, {2}, 1},
        {"the first a second late by its shape once", Fault{FaultKind::LateReply, 1000, {}, 1}, 0, 0, false, {2}, 1},
        {"the line held up before the first answers once", {}, 1, 1, false, {1, 2}, 2},
        {"the line held up before the first answers past the search", {}, 1, 1, true, {1, 2}, 2},
        {"the line held up before the first answers every time", {}, 1, kAlways, false, {2}, kMostPlays},
        {"the first silent, the line held up before the second answers once", Fault{FaultKind::Silence}, 2, 1,
         false, {2}, 2},
    };
    for (const SearchRow &row : rows) {
        SCOPED_TRACE(row.name);
        SearchPlay play;
        PlayUntilTheMachineKeepsTheRow([&] {
            play = {};
            PlaySearchRow(row, play);
            return HasFatalFailure() || (play.Searches == row.searches && play.Found == row.found);
        });
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(play.Found, row.found);
        EXPECT_EQ(play.Searches, row.searches);
        EXPECT_EQ(play.Listed, static_cast<int>(row.found.size()));
    }
}
