#pragma once

// The page bookkeeping that the device frames share: main pages and option
// sub-pages join under a tag, stand in the order of their ranks, are shown
// as the device allows, and are loaded exactly once when they come forward,
// whether the user turned to them or the device window asked for them.
//
// A tag names one page: a page that joins under a tag already taken replaces
// it in the record (its tab stays where it is).

#include <QString>

#include <functional>
#include <map>
#include <utility>
#include <vector>

class QTabWidget;
class QWidget;

class TTaggedPages
{
public:
    // Where a page of the tag stands: lower ranks first, equal ranks in the
    // order they joined.
    using RankOf = int (*)(int tag);
    // Loads the page with the tag (the frame's DispatchPage).
    using Dispatch = std::function<void(int tag, bool flag)>;

    TTaggedPages(QTabWidget *mainPages, QTabWidget *optionPages, RankOf mainRank, RankOf optionRank,
                 Dispatch dispatch);

    // Inserts the page's tab at its rank; the tab widget's signals stay
    // quiet, so joining is no change of page.
    void AddMainPage(int tag, QWidget *page, const QString &caption);
    void AddOptionPage(int tag, QWidget *page, const QString &caption);
    void SetPageLoader(int tag, std::function<void()> loader);
    // Runs the loader of the tag; false where the tag has none.
    bool RunLoader(int tag) const;

    // Shows the tab of every joined page for which `shows` holds and hides
    // the others, without a change-of-page signal.
    void ApplyVisibility(const std::function<bool(int tag)> &shows) const;

    // The tag of the page in front; -1 where no joined page is.
    int ActiveMainTag() const;
    int ActiveOptionTag() const;

    // Brings the main page with the tag forward and loads it once: through
    // the change of page, or directly where it was already in front, hidden
    // or the frame not shown.
    void ShowPageByTag(int tag, bool flag);
    // The change-of-page handlers: load the page now in front while the
    // frame is shown.
    void MainPageChanged(bool frameShown);
    void OptionPageChanged(bool frameShown);
    // Loads the option sub-page in front (the main options page came forward).
    void DispatchActiveOption();

private:
    using Record = std::vector<std::pair<int, QWidget *>>;
    static void Insert(Record &record, QTabWidget *pages, RankOf rank, int tag, QWidget *page,
                       const QString &caption);
    static int ActiveTag(const Record &record, const QTabWidget *pages);

    QTabWidget *mainPages_;
    QTabWidget *optionPages_;
    RankOf mainRank_;
    RankOf optionRank_;
    Dispatch dispatch_;
    // Main and option pages in the order of their ranks.
    Record main_;
    Record options_;
    std::map<int, std::function<void()>> loaders_;
    // Set by a change-of-page handler while ShowPageByTag runs.
    bool dispatched_ = false;
};
