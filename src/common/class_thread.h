#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

// Worker thread of the program: runs a plain callback once or in a loop and
// hands it the address of a one-byte stop flag that long operations watch.
//
// The callback tests the flag at its start and wherever it may stop, and
// returns when the flag is 1. In loop mode it is called again and again until
// the flag is 1 after a call, then one last time with the flag set.
//
// Workers are never killed: a worker that does not leave within the stop
// timeout is abandoned (logged, its flags kept alive until it really ends)
// and the object refuses a new start until that run has ended.
class zvkTClassThread
{
public:
    using CallbackType = int (*)(void *user, std::atomic<uint8_t> *stopFlag);

    zvkTClassThread();
    // Owners stop a running worker first. A worker still alive here is asked
    // to stop and left to end on its own; it never runs on freed flags.
    virtual ~zvkTClassThread();

    zvkTClassThread(const zvkTClassThread &) = delete;
    zvkTClassThread &operator=(const zvkTClassThread &) = delete;

    // Loop mode. False when the thread could not be created, or when the
    // previous run is still alive (not stopped yet, or abandoned).
    virtual bool Start();
    // Single-run mode; otherwise as Start.
    virtual bool StartOnce();
    // Sets the stop flag and waits up to timeoutMs in 10 ms rounds (at least
    // one). On the user-interface thread the rounds handle pending events, so
    // a worker's synchronous call to the user interface completes.
    virtual void Stop(unsigned timeoutMs);
    // The same with plain sleeps; for worker threads.
    virtual void StopWithoutPump(unsigned timeoutMs);
    // Scheduling priorities are not changed on this system; kept for owners
    // that ask. Returns whether a thread was there to ask for.
    virtual bool SetPriority(int priority);

    // A thread was started and not stopped, and its stop flag is 0.
    bool IsRunning() const;
    // The stop flag; its address stays the same for the object's lifetime.
    std::atomic<uint8_t> *StopFlag();
    // 1 while the thread procedure is inside its run.
    bool IsInsideRun() const;
    // True while a worker that did not leave in time is still alive.
    bool IsAbandonedRunAlive() const;
    // Result of the last callback call.
    int LastResult() const;

    CallbackType Callback = nullptr;
    void *UserData = nullptr;
    // Whether the runs use devices or connections (the default). Whatever
    // deletes ports or devices waits until no such run is alive, an
    // abandoned one included; a worker that touches neither says so.
    bool UsesConnections = true;

    // Runs of workers that use devices or connections, from their start
    // until their procedure ends (an abandoned run counts until it ends).
    static int ConnectionRunsAlive();

    // Message of an exception that ends a worker quietly.
    static constexpr const char *kThreadExitMessage = "ZV_THREAD_EXIT";
    // Log lines written to the program log.
    static constexpr const char *kExceptionLogLine = "zvkTClassThread Exception";
    static constexpr const char *kAbandonedLogLine = "zvkTClassThread Abandoned";

    struct SharedState;

private:
    // The thread procedures of the two modes; the shared state keeps the
    // flags alive for as long as the thread runs.
    static void ThreadProcLoop(std::shared_ptr<SharedState> state);
    static void ThreadProcOnce(std::shared_ptr<SharedState> state);

    bool StartMode(bool loop);
    void StopImpl(unsigned timeoutMs, bool pump);
    bool ReapFinishedThread();

    std::shared_ptr<SharedState> state_;
    std::thread thread_;
    bool handleOpen_ = false;
    bool abandoned_ = false;
};
