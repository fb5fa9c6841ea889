#pragma once

#include <functional>

// Waits until a reader's workers have left, asking them again and again to
// stop. A director's snapshots die with it, and a worker that outlived its
// stop timeout still reads them; its exchanges were aborted and every wait
// of a read is bounded and watches the stop flags, so it leaves soon. The
// first wait is noted in the program log under the reader's name.
void WaitUntilReadersLeave(const std::function<bool()> &alive, const std::function<void()> &askToStop,
                           const char *readerName);

// Why a read did not start, for the status line: the worker of an earlier
// read is still alive (it outlived its stop and still uses the device), or
// no worker could be started at all.
inline constexpr const char *kEarlierReadAliveText = "Предыдущее чтение ещё не завершено, повторите позже";
inline constexpr const char *kReadNotStartedText = "Не удалось запустить чтение";
// Shows the reason in the main window's status line.
void ReportReadNotStarted(bool earlierReadAlive);
