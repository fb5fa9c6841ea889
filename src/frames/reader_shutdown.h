#pragma once

#include <functional>

// Waits until a reader's workers have left, asking them again and again to
// stop. A director's snapshots die with it, and a worker that outlived its
// stop timeout still reads them; its exchanges were aborted and every wait
// of a read is bounded and watches the stop flags, so it leaves soon. The
// first wait is noted in the program log under the reader's name.
void WaitUntilReadersLeave(const std::function<bool()> &alive, const std::function<void()> &askToStop,
                           const char *readerName);
