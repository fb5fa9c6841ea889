/*
 * Keeps, for the main and the option tab widget, a record of tagged pages in rank order, and uses
 * it to place each new tab, to show or hide tabs and to map the tab in front back to its tag.
 * Loading always goes through the dispatch callback. ShowPageByTag and the change-of-page handlers
 * share the dispatched_ flag: a handler that runs inside setCurrentIndex marks the load as done,
 * and otherwise ShowPageByTag dispatches itself, so the page loads once.
 */
#include "frames/widgets/tagged_pages.h"

#include <QSignalBlocker>
#include <QTabWidget>

#include <algorithm>

TTaggedPages::TTaggedPages(QTabWidget *mainPages, QTabWidget *optionPages, RankOf mainRank, RankOf optionRank,
                           Dispatch dispatch)
    : mainPages_(mainPages), optionPages_(optionPages), mainRank_(mainRank), optionRank_(optionRank),
      dispatch_(std::move(dispatch))
{
}

void TTaggedPages::Insert(Record &record, QTabWidget *pages, RankOf rank, int tag, QWidget *page,
                          const QString &caption)
{
    // A tag names one page, so any earlier entry under it is dropped before the new one is placed.
    std::erase_if(record, [tag](const auto &entry) { return entry.first == tag; });
    const int pageRank = rank(tag);
    auto position = record.begin();
    int index = 0;
    // Passes every entry ranked at or below the new page and counts only those with a tab in this
    // widget. With ranks 1, 2, 2, 5 and a new rank of 2, it stops before 5 at index 3, after the
    // pages of equal rank.
    for (; position != record.end() && rank(position->first) <= pageRank; ++position)
        if (pages->indexOf(position->second) >= 0)
            ++index;
    record.insert(position, {tag, page});
    // Inserting a tab, above all the first one, can change the current tab; blocking the signals
    // keeps that from triggering a load.
    const QSignalBlocker blocker(pages);
    pages->insertTab(index, page, caption);
}

void TTaggedPages::AddMainPage(int tag, QWidget *page, const QString &caption)
{
    Insert(main_, mainPages_, mainRank_, tag, page, caption);
}

void TTaggedPages::AddOptionPage(int tag, QWidget *page, const QString &caption)
{
    Insert(options_, optionPages_, optionRank_, tag, page, caption);
}

void TTaggedPages::SetPageLoader(int tag, std::function<void()> loader)
{
    loaders_[tag] = std::move(loader);
}

bool TTaggedPages::RunLoader(int tag) const
{
    const auto loader = loaders_.find(tag);
    // An unknown tag and an empty function both count as no loader.
    if (loader == loaders_.end() || !loader->second)
        return false;
    loader->second();
    return true;
}

void TTaggedPages::ApplyVisibility(const std::function<bool(int tag)> &shows) const
{
    const QSignalBlocker mainBlocker(mainPages_);
    const QSignalBlocker optionBlocker(optionPages_);
    // Hidden tabs keep their index, so indexOf still finds them; pages without a tab here are
    // skipped.
    for (const auto &[record, pages] : {std::pair{&main_, mainPages_}, std::pair{&options_, optionPages_}})
        for (const auto &[tag, page] : *record) {
            const int index = pages->indexOf(page);
            if (index >= 0)
                pages->setTabVisible(index, shows(tag));
        }
}

int TTaggedPages::ActiveTag(const Record &record, const QTabWidget *pages)
{
    const QWidget *current = pages->currentWidget();
    for (const auto &[tag, page] : record)
        if (page == current)
            return tag;
    return -1;
}

int TTaggedPages::ActiveMainTag() const
{
    return ActiveTag(main_, mainPages_);
}

int TTaggedPages::ActiveOptionTag() const
{
    return ActiveTag(options_, optionPages_);
}

void TTaggedPages::ShowPageByTag(int tag, bool flag)
{
    // Cleared first, so a true left by an earlier handler call cannot suppress this dispatch.
    dispatched_ = false;
    const auto found = std::find_if(main_.begin(), main_.end(), [tag](const auto &entry) { return entry.first == tag; });
    // The change of page runs the handler here and now.
    if (found != main_.end()) {
        const int index = mainPages_->indexOf(found->second);
        if (index >= 0)
            mainPages_->setCurrentIndex(index);
    }
    // Already in front (or hidden): the change handler did not load it.
    if (!dispatched_)
        dispatch_(tag, flag);
    dispatched_ = false;
}

void TTaggedPages::MainPageChanged(bool frameShown)
{
    if (!frameShown)
        return;
    // Set before dispatching, so an enclosing ShowPageByTag sees the load as done.
    dispatched_ = true;
    dispatch_(ActiveMainTag(), true);
}

void TTaggedPages::OptionPageChanged(bool frameShown)
{
    if (!frameShown)
        return;
    dispatched_ = true;
    const int tag = ActiveOptionTag();
    if (tag >= 0)
        dispatch_(tag, true);
}

// Unlike the handlers, this neither checks whether the frame is shown nor touches dispatched_.
void TTaggedPages::DispatchActiveOption()
{
    const int tag = ActiveOptionTag();
    if (tag >= 0)
        dispatch_(tag, true);
}
