#include "shell/search_commands.h"

#include <string>

#include "common/ipv4.h"
#include "common/long_operation.h"
#include "common/search_address.h"
#include "common/settings_store.h"
#include "common/ui_services.h"
#include "common/waits.h"
#include "devices/core/device_manager.h"
#include "devices/search/device_search_job.h"
#include "shell/device_tree_filler.h"
#include "shell/ui_thread_call.h"
#include "transport/global_connections.h"

namespace {

// The settings hold 32-bit numbers; the range is 64 bits with a zero high half.
std::uint64_t Widened(std::int32_t value)
{
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(value));
}

} // namespace

std::string TDeviceSearchCommands::TcpIpRangeReversedText(const std::string &min, const std::string &max)
{
    return "Диапазон поиска TCP/IP задан неверно: Min адрес " + min + " выше Max адреса " + max + ". " +
           SearchRangeBoundText(kLowestSearchAddress, max);
}

int SearchThreadBody(void *user, std::atomic<std::uint8_t> *stopFlag)
{
    UiCallStopScope stopScope(stopFlag);
    return RunDeviceSearchJob(user, stopFlag);
}

TDeviceSearchCommands::TDeviceSearchCommands(zvkTDeviceManager &manager, TDeviceTreeViewFiller &filler)
    : manager_(manager), filler_(filler), job_(std::make_unique<DeviceSearchJob>())
{
    job_->Manager = &manager_;
}

TDeviceSearchCommands::~TDeviceSearchCommands()
{
    SearchThread.Stop(kFindDevicesStopMs);
    // A worker that did not leave in time still reads the job: it is left to
    // it rather than freed under it.
    if (SearchThread.IsAbandonedRunAlive())
        static_cast<void>(job_.release());
}

void TDeviceSearchCommands::SetFoundCallbackAndFlags()
{
    manager_.SetOnDeviceFound(&DeviceFoundCallback);
    manager_.SetCancelFlag(SearchThread.StopFlag());
    manager_.SkipProbe = IsFindDeviceByLoopAddress() ? 1 : 0;
}

void TDeviceSearchCommands::CaptureTarget()
{
    job_->ComPorts.clear();
    job_->TcpIpConnection = nullptr;
    job_->Result = 0;
    if (filler_.IsUnderTCPIPRoot()) {
        job_->TcpIpConnection = &SharedTcpIpConnection;
        return;
    }
    if (filler_.IsPortRootSelected()) {
        ConnectionView.SetFilter(filler_.GetSelectionKind());
        for (int i = 0; i < ConnectionView.Count(); ++i) {
            if (zvkTConnection *port = ConnectionView.Item(i))
                job_->ComPorts.push_back(port);
        }
        return;
    }
    if (zvkTConnection *port = filler_.GetSelectionConnection())
        job_->ComPorts.push_back(port);
}

bool TDeviceSearchCommands::Run(unsigned stopTimeoutMs, unsigned pumpStepMs)
{
    bool ran = false;
    try {
        CaptureTarget();
        SearchThread.Callback = &SearchThreadBody;
        SearchThread.UserData = job_.get();
        ran = RunWorkerWithCancelForm(SearchThread, true, stopTimeoutMs, pumpStepMs);
    } catch (...) {
        // The wait has put the main window, the status and the cancel form
        // back; a search command reports nothing more.
    }
    if (ran)
        ShowMainReadyStatus(true);
    // A notice withdrawn by "Стоп" left its device without a node.
    if (ran && filler_.TreeView() != nullptr)
        filler_.AddAllDeviceNodes();
    return ran;
}

bool TDeviceSearchCommands::FindDevices()
{
    if (filler_.IsUnderTCPIPRoot()) {
        std::string min;
        std::string max;
        GetMinFindTcpIpAddress(min);
        GetMaxFindTcpIpAddress(max);
        // A bound that is no address (a settings file edited by hand) would
        // leave the range of an earlier search to be walked in its place.
        if (!IsIPv4Text(min) || !IsIPv4Text(max)) {
            ShowMessageBox(kTcpIpRangeRefusedText, kCaptionError);
            return false;
        }
        // A stored bound the range's fields would have refused (a settings
        // file from before, or edited by hand) is refused for the same
        // reason the search by address gives.
        for (std::string *bound : {&min, &max}) {
            const std::string refusal = SearchAddressRefusal(*bound);
            if (!refusal.empty()) {
                ShowMessageBox(refusal, kCaptionError);
                return false;
            }
        }
        // The search would walk upward from the first through addresses
        // outside both bounds until stopped.
        if (SearchRangeReversed(min, max)) {
            ShowMessageBox(TcpIpRangeReversedText(min, max), kCaptionError);
            return false;
        }
        manager_.SetTCPIPRange(min, max);
        manager_.BreakOnFirst = IsTcpIpBreakFindOnFirstDevice() ? 1 : 0;
    } else {
        manager_.SetCOMAddressRange(Widened(GetMinFindComAddress()), Widened(GetMaxFindComAddress()));
        manager_.BreakOnFirst = IsBreakFindOnFirstDevice() ? 1 : 0;
    }
    SetFoundCallbackAndFlags();
    return Run(kFindDevicesStopMs);
}

bool TDeviceSearchCommands::FindDeviceByAddress()
{
    if (filler_.IsUnderTCPIPRoot()) {
        std::string text;
        if (!AskTcpIpAddress(text))
            return false;
        manager_.SetTCPIPAddress(text);
    } else {
        std::uint64_t address = 0;
        if (!AskDeviceAddress(address))
            return false;
        manager_.SetCOMAddressRange(address, address);
    }
    manager_.BreakOnFirst = IsBreakFindOnFirstDevice() ? 1 : 0;
    SetFoundCallbackAndFlags();
    return Run(kFindDeviceByAddressStopMs);
}

bool TDeviceSearchCommands::FindOneDeviceFast()
{
    manager_.SetCOMAddressRange(zvkTDeviceManager::kNoAddress, zvkTDeviceManager::kNoAddress);
    manager_.BreakOnFirst = IsBreakFindOnFirstDevice() ? 1 : 0;
    SetFoundCallbackAndFlags();
    return Run(kFindOneDeviceFastStopMs);
}

bool TDeviceSearchCommands::FindNetDevices()
{
    manager_.BreakOnFirst = IsBreakFindOnFirstDevice() ? 1 : 0;
    manager_.SetCOMAddressRange(Widened(GetMinFindComAddress()), Widened(GetMaxFindComAddress()));
    SetFoundCallbackAndFlags();
    // The toolbar's search answers in finer steps than the menu's searches.
    return Run(kToolbarSearchStopMs, 10);
}
