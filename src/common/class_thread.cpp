#include "common/class_thread.h"
#include "common/plain_text_exception.h"

#include <chrono>
#include <cstring>
#include <string>
#include <system_error>

#include "common/append_log.h"
#include "common/ui_services.h"
#include "common/waits.h"

// Everything the worker touches lives here, shared by the object and the
// thread, so that a worker left running after a stop timeout (or after its
// object was destroyed) still finds valid flags.
struct zvkTClassThread::SharedState
{
    std::atomic<uint8_t> stopFlag{1};
    std::atomic<uint8_t> running{0};
    // Set by the thread procedure as its very last step.
    std::atomic<bool> procedureDone{true};
    std::atomic<int> lastResult{0};
    CallbackType callback = nullptr;
    void *user = nullptr;
    bool loop = false;
    bool usesConnections = true;
};

namespace {

std::atomic<int> g_connectionRunsAlive{0};

constexpr unsigned kRoundMs = 10;
// Text shown for a thrown object that carries no message of its own.
constexpr const char *kUnknownExceptionText = "Неизвестная ошибка в рабочем потоке";

// One 10 ms round of a stop wait, in 1 ms steps so that the wait ends as soon
// as the worker has left.
void WaitOneRound(bool pump, const std::atomic<uint8_t> &running)
{
    for (unsigned step = 0; step < kRoundMs && running.load() != 0; ++step) {
        if (pump)
            WaitPumpingMessages(1, 1);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ReportException(zvkTClassThread::SharedState &state, const std::string &message)
{
    state.stopFlag = 1;
    if (state.loop)
        AppendLog(zvkTClassThread::kExceptionLogLine);
    if (message != zvkTClassThread::kThreadExitMessage)
        ShowExceptionMessage(message);
}

void RunLoop(zvkTClassThread::SharedState &state)
{
    do {
        state.lastResult = state.callback(state.user, &state.stopFlag);
    } while (state.stopFlag.load() == 0);
    // The last call, with the flag set, lets the callback tidy up.
    state.lastResult = state.callback(state.user, &state.stopFlag);
}

void RunOnce(zvkTClassThread::SharedState &state)
{
    state.lastResult = state.callback(state.user, &state.stopFlag);
}

// The body of both thread procedures: run, then report what escaped.
void RunGuarded(zvkTClassThread::SharedState &state, void (*run)(zvkTClassThread::SharedState &))
{
    // Nothing may escape a worker: an exception leaving a thread ends the process.
    try {
        run(state);
        state.stopFlag = 1;
    } catch (const std::exception &e) {
        ReportException(state, e.what());
    } catch (const char *message) {
        ReportException(state, message ? message : kUnknownExceptionText);
    } catch (const std::string &message) {
        ReportException(state, message);
    } catch (const PlainTextException &e) {
        ReportException(state, e.Text());
    } catch (...) {
        ReportException(state, kUnknownExceptionText);
    }
    // Reported before Running drops, so a Stop that returns has seen the report.
    if (state.usesConnections)
        --g_connectionRunsAlive;
    state.running = 0;
    state.procedureDone = true;
}

} // namespace

void zvkTClassThread::ThreadProcLoop(std::shared_ptr<SharedState> state)
{
    RunGuarded(*state, RunLoop);
}

void zvkTClassThread::ThreadProcOnce(std::shared_ptr<SharedState> state)
{
    RunGuarded(*state, RunOnce);
}

zvkTClassThread::zvkTClassThread() : state_(std::make_shared<SharedState>()) {}

int zvkTClassThread::ConnectionRunsAlive()
{
    return g_connectionRunsAlive.load();
}

zvkTClassThread::~zvkTClassThread()
{
    if (!thread_.joinable())
        return;
    if (state_->procedureDone.load()) {
        thread_.join();
        return;
    }
    // The owner did not stop the worker: tell it to stop and let it end on
    // its own; its flags stay alive with it.
    state_->stopFlag = 1;
    thread_.detach();
}

bool zvkTClassThread::Start()
{
    return StartMode(true);
}

bool zvkTClassThread::StartOnce()
{
    return StartMode(false);
}

bool zvkTClassThread::ReapFinishedThread()
{
    if (!thread_.joinable())
        return true;
    if (!state_->procedureDone.load()) {
        if (abandoned_)
            return false;
        if (state_->stopFlag.load() == 0)
            return false; // still running and never stopped: one run per flag
        // The run is ending (its flag is set): give it a moment to leave.
        const bool pump = IsUserInterfaceThread();
        for (int round = 0; round < 20 && state_->running.load() != 0; ++round)
            WaitOneRound(pump, state_->running);
        if (state_->running.load() != 0)
            return false;
    }
    thread_.join();
    abandoned_ = false;
    handleOpen_ = false;
    return true;
}

bool zvkTClassThread::StartMode(bool loop)
{
    if (Callback == nullptr)
        return false;
    if (!ReapFinishedThread())
        return false;
    SharedState &s = *state_;
    s.callback = Callback;
    s.user = UserData;
    s.loop = loop;
    s.usesConnections = UsesConnections;
    s.lastResult = 0;
    s.procedureDone = false;
    // Both flags are set before the thread exists, so a Stop that comes
    // before the thread's first step is seen by it and waited for; the run
    // counts from here, so nothing deletes a port it is about to use.
    s.running = 1;
    s.stopFlag = 0;
    if (s.usesConnections)
        ++g_connectionRunsAlive;
    try {
        thread_ = std::thread(loop ? &zvkTClassThread::ThreadProcLoop : &zvkTClassThread::ThreadProcOnce, state_);
    } catch (const std::system_error &) {
        if (s.usesConnections)
            --g_connectionRunsAlive;
        s.stopFlag = 1;
        s.running = 0;
        s.procedureDone = true;
        return false;
    }
    handleOpen_ = true;
    return true;
}

void zvkTClassThread::Stop(unsigned timeoutMs)
{
    StopImpl(timeoutMs, IsUserInterfaceThread());
}

void zvkTClassThread::StopWithoutPump(unsigned timeoutMs)
{
    StopImpl(timeoutMs, false);
}

void zvkTClassThread::StopImpl(unsigned timeoutMs, bool pump)
{
    if (!handleOpen_)
        return;
    state_->stopFlag = 1;
    if (thread_.get_id() == std::this_thread::get_id())
        return; // a worker stopping itself only asks; its procedure ends the run

    const unsigned maxRounds = timeoutMs / kRoundMs;
    unsigned rounds = 0;
    while (state_->running.load() != 0) {
        WaitOneRound(pump, state_->running);
        ++rounds;
        if (rounds >= maxRounds) {
            if (state_->running.load() == 0)
                break;
            // Killing the worker would leave its port locks held and its
            // memory in any state: leave it to notice the flag instead.
            abandoned_ = true;
            handleOpen_ = false;
            AppendLog(kAbandonedLogLine);
            return;
        }
    }
    thread_.join();
    handleOpen_ = false;
}

bool zvkTClassThread::SetPriority(int /*priority*/)
{
    return handleOpen_;
}

bool zvkTClassThread::IsRunning() const
{
    return handleOpen_ && state_->stopFlag.load() == 0;
}

std::atomic<uint8_t> *zvkTClassThread::StopFlag()
{
    return &state_->stopFlag;
}

bool zvkTClassThread::IsInsideRun() const
{
    return state_->running.load() != 0;
}

bool zvkTClassThread::IsAbandonedRunAlive() const
{
    return abandoned_ && !state_->procedureDone.load();
}

int zvkTClassThread::LastResult() const
{
    return state_->lastResult.load();
}
