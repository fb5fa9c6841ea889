#pragma once

class zvkTClassThread;

// How the user-interface thread waits for the worker of a long operation (a
// device search, the search for network ports) while the main window is
// disabled and the cancel form is shown: it handles events in slices of
// kWorkerWaitSliceMs, in steps of stepMs, so the worker's calls onto this
// thread complete; when "Стоп" has been pressed it stops the worker with the
// operation's stop timeout and leaves. Returns true when the user stopped it.
bool WaitForWorkerOrCancel(zvkTClassThread &worker, unsigned stopTimeoutMs, unsigned stepMs);

inline constexpr unsigned kWorkerWaitSliceMs = 300;
