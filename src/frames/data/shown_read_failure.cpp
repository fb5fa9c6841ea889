/*
 * Remembers at most one shown read failure, with its device index and the status line's change
 * count at that moment. When another device is shown and the count has not moved, it restores the
 * ready status.
 */
#include "frames/data/shown_read_failure.h"

#include "common/ui_services.h"

#include <cstdint>
#include <optional>

namespace {

struct ShownFailure
{
    int DeviceIndex;
    // The status line's count of texts right after the failure's.
    std::uint64_t StatusChanges;
};

std::optional<ShownFailure> g_shown;

} // namespace

void NoteReadFailureShown(int deviceIndex)
{
    g_shown = ShownFailure{deviceIndex, MainStatusChanges()};
}

void TakeDownReadFailureOfOtherDevice(int deviceIndex)
{
    if (!g_shown || g_shown->DeviceIndex == deviceIndex)
        return;
    // An unchanged count means no other text has replaced the failure's since then. The record is
    // dropped either way.
    const bool stillShown = g_shown->StatusChanges == MainStatusChanges();
    g_shown.reset();
    if (stillShown)
        ShowMainReadyStatus(true);
}
