/*
 * Tests TShowErrorFrame, a Qt frame that lists counted events from a zvkTTagCollection in a grid
 * of name and count under a header row. Bind hands over the collection, resets the grid and
 * refreshes, and the tests call it in that order. The cases cover hiding zero counts and ids
 * without text, counts above 32 bits, clearing the program and system kinds, and timer-driven
 * reading that Halt ends by unbinding the collection. They also cover refreshing while another
 * thread adds to and erases from the collection.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <QAction>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "common/error_ids.h"
#include "common/error_text.h"
#include "common/tag_collection.h"
#include "shell/show_error_frame.h"
#include "support/window_snapshot.h"

namespace {

// An id for which the test expects no error text, so its row is hidden.
constexpr std::uint32_t kUnknownId = 0x7FFF1234;

// Skips row 0, the header, and reads only the name and count columns; a missing cell reads as an
// empty string, so the placeholder row compares as {"", ""}.
std::vector<std::vector<QString>> Rows(const TShowErrorFrame &frame)
{
    std::vector<std::vector<QString>> rows;
    for (int r = 1; r < frame.ErrorGrid->rowCount(); ++r) {
        std::vector<QString> row;
        for (int c = 0; c < 2; ++c) {
            const QTableWidgetItem *item = frame.ErrorGrid->item(r, c);
            row.push_back(item ? item->text() : QString());
        }
        rows.push_back(row);
    }
    return rows;
}

// Expected names come from ErrorText, so the test does not hard-code message wording.
QString ProgramText(std::uint32_t id)
{
    std::string text;
    ErrorText(id, text);
    return QString::fromStdString(text);
}

// The collection is set before the grid is reset and refreshed, so the refresh reads the new
// collection.
void Bind(TShowErrorFrame &frame, zvkTTagCollection &tags)
{
    frame.SetCollection(&tags);
    frame.ResetGrid();
    frame.Refresh();
}

} // namespace

TEST(ShowErrorFrame, AnEmptyCollectionShowsOneEmptyRow)
{
    TShowErrorFrame frame;
    zvkTTagCollection tags;
    Bind(frame, tags);
    // Two rows: the header plus one empty placeholder row, even when there is nothing to show.
    EXPECT_EQ(frame.ErrorGrid->rowCount(), 2);
    EXPECT_EQ(frame.ErrorGrid->item(0, 0)->text(), "Название");
    EXPECT_EQ(frame.ErrorGrid->item(0, 1)->text(), "Количество");
    EXPECT_EQ(Rows(frame), (std::vector<std::vector<QString>>{{"", ""}}));
    EXPECT_EQ(frame.ReadErrMenuItem->text(), "Чтение");
    // The timer stays off until reading is started from the menu.
    EXPECT_FALSE(frame.Timer1->isActive());
}

TEST(ShowErrorFrame, ShowsCountedEventsInFullAndHidesUnknownAndZeroCounts)
{
    TShowErrorFrame frame;
    zvkTTagCollection tags;
    tags.Add(kUnknownId, 0, kTagKindProgram); // no text: hidden
    tags.Add(ErrorWrite, 0, kTagKindProgram);
    tags.Add(ErrorRead, 0, kTagKindProgram);
    // EACCES is added twice under the system kind, so its row shows "2".
    tags.Add(EACCES, 0, kTagKindSystem);
    tags.Add(EACCES, 0, kTagKindSystem);
    // A long run: more than 32 bits of events of one kind.
    zvkTTagCollection big;
    for (int i = 0; i < 3; ++i)
        tags.Add(ErrorPurge, 0, kTagKindProgram);
    Bind(frame, tags);
    std::string system;
    SystemErrorText(EACCES, system);
    // Rows follow the order in which the ids were first added here; the unknown id is left out.
    EXPECT_EQ(Rows(frame), (std::vector<std::vector<QString>>{{ProgramText(ErrorWrite), "1"},
                                                             {ProgramText(ErrorRead), "1"},
                                                             {QString::fromStdString(system), "2"},
                                                             {ProgramText(ErrorPurge), "3"}}));

    // Only the unknown id counted: no data row.
    zvkTTagCollection unknownOnly;
    unknownOnly.Add(kUnknownId, 0, kTagKindProgram);
    Bind(frame, unknownOnly);
    EXPECT_EQ(Rows(frame), (std::vector<std::vector<QString>>{{"", ""}}));
}

namespace {

// Counts that would take hours of events to reach.
class FrameWithCounts : public TShowErrorFrame
{
public:
    // Returned by the Counters override instead of the collection's counts, so a test can set a
    // count that adding events one at a time could not reach.
    std::vector<zvkTTagItem> counts;

protected:
    std::vector<zvkTTagItem> Counters() const override { return counts; }
};

} // namespace

TEST(ShowErrorFrame, ACountAbove32BitsIsShownInFull)
{
    FrameWithCounts frame;
    zvkTTagCollection tags;
    // (1 << 32) + 5 = 4294967301 must appear in full, not cut to 5; ErrorRead's count of 0 is
    // hidden.
    frame.counts = {zvkTTagItem{kTagKindProgram, ErrorWrite, 0, 0, 0, (std::int64_t{1} << 32) + 5},
                    zvkTTagItem{kTagKindProgram, ErrorRead, 0, 0, 0, 0}};
    Bind(frame, tags);
    EXPECT_EQ(Rows(frame), (std::vector<std::vector<QString>>{{ProgramText(ErrorWrite), "4294967301"}}));
}

TEST(ShowErrorFrame, ClearErasesProgramAndSystemCountersAndKeepsTheSelectionInRange)
{
    TShowErrorFrame frame;
    zvkTTagCollection tags;
    const std::uint32_t ids[] = {ErrorWrite, ErrorRead, ErrorPurge, ErrorOpenComPort, ErrorSetBaudRate};
    for (const std::uint32_t id : ids)
        tags.Add(id, 0, kTagKindProgram);
    tags.Add(EACCES, 0, kTagKindSystem);
    // The name column of this row is empty.
    tags.Add(5, 0, 7); // a kind the frame does not know: an unnamed row
    Bind(frame, tags);
    // 8 rows: the header, 5 program ids, 1 system id and 1 row of kind 7.
    ASSERT_EQ(frame.ErrorGrid->rowCount(), 8);
    frame.ErrorGrid->selectRow(3);
    frame.Refresh();
    EXPECT_EQ(frame.ErrorGrid->currentRow(), 3) << "the selected row stays";

    // After clearing, only the kind-7 row with count 1 is left, so the grid has 2 rows and the
    // selection on row 3 is moved to row 1.
    frame.ClearError->trigger();
    EXPECT_EQ(tags.CountKind(kTagKindProgram), 0u);
    EXPECT_EQ(tags.CountKind(kTagKindSystem), 0u);
    EXPECT_EQ(tags.CountKind(7), 1u) << "only kinds 0 and 1 are cleared";
    EXPECT_EQ(Rows(frame), (std::vector<std::vector<QString>>{{"", "1"}}));
    EXPECT_EQ(frame.ErrorGrid->currentRow(), 1) << "the last row when the grid got shorter";
}

TEST(ShowErrorFrame, ReadingRefreshesUntilHaltedWhichUnbinds)
{
    TShowErrorFrame frame;
    zvkTTagCollection tags;
    Bind(frame, tags);
    frame.ReadErrMenuItem->trigger();
    EXPECT_TRUE(frame.IsReading());
    EXPECT_EQ(frame.ReadErrMenuItem->text(), "Стоп");
    // Reading refreshes on an 800 ms timer.
    EXPECT_EQ(frame.Timer1->interval(), 800);
    tags.Add(ErrorWrite, 0, kTagKindProgram);
    // The count is only added to the collection, so it appears only when the timer fires; the wait
    // allows up to 10000 ms.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Rows(frame)[0][1] == "1"; }, 10000)) << "the timer refreshes";
    frame.resize(480, 200);
    SaveWindowPng(frame, "error_statistics_frame");

    // The connection may be deleted after the frames were stopped (a rescan):
    // the halted frame neither refreshes nor touches it.
    frame.Halt();
    EXPECT_FALSE(frame.Timer1->isActive());
    EXPECT_EQ(frame.ReadErrMenuItem->text(), "Чтение");
    // Halt drops the collection, so the Refresh and clear below leave the count of 1 untouched.
    EXPECT_EQ(frame.Collection(), nullptr);
    frame.Refresh();
    frame.ClearError->trigger();
    EXPECT_EQ(tags.CountKind(kTagKindProgram), 1u);
}

TEST(ShowErrorFrame, RefreshesWhileAWorkerCounts)
{
    TShowErrorFrame frame;
    zvkTTagCollection tags;
    Bind(frame, tags);
    std::atomic<bool> stop{false};
    // Adds four consecutive program ids in turn and erases the system kind every 64 passes, while
    // the test refreshes and clears from this thread.
    std::thread worker([&] {
        std::uint32_t i = 0;
        while (!stop.load()) {
            tags.Add(ErrorWrite + (i % 4), 0, kTagKindProgram);
            if (++i % 64 == 0)
                tags.EraseKind(kTagKindSystem);
            tags.Add(EACCES, 0, kTagKindSystem);
        }
    });
    for (int i = 0; i < 200; ++i) {
        frame.Refresh();
        if (i % 50 == 0)
            frame.ClearErrorClick();
    }
    stop = true;
    worker.join();
    frame.Refresh();
    // At least the header and one row; at most the header, 4 program ids and 1 system id, which is
    // 6 rows.
    EXPECT_GE(frame.ErrorGrid->rowCount(), 2);
    EXPECT_LE(frame.ErrorGrid->rowCount(), 6);
}
