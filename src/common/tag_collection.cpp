/*
 * Counts (kind, code) events in a list kept in first-occurrence order. Beside it, a bounded queue
 * holds the latest errors and a running total counts them, so a watcher can note ErrorsRecorded
 * and later ask ErrorsSince for what came after. Every member takes the collection's mutex.
 * Positions from Find, FindKind and First are walked later with Next, IsEnd and ItemAt, each call
 * under the lock again.
 */
#include "common/tag_collection.h"

#include "common/error_ids.h"

#include <algorithm>

namespace {

// Linear search on both kind and code; sub plays no part, so events that differ only in sub share
// one counter.
template <class List>
auto FindIn(List &items, uint32_t code, int32_t kind)
{
    return std::find_if(items.begin(), items.end(),
                        [&](const zvkTTagItem &item) { return item.Kind == kind && item.Code == code; });
}

} // namespace

zvkTTagCollection::zvkTTagCollection(const zvkTTagCollection &other)
{
    // Only the source's mutex is locked; the new object's mutex is default-constructed, not
    // copied.
    std::lock_guard lock(other.mutex_);
    items_ = other.items_;
    recentErrors_ = other.recentErrors_;
    errorsRecorded_ = other.errorsRecorded_;
}

zvkTTagCollection &zvkTTagCollection::operator=(const zvkTTagCollection &other)
{
    if (this != &other) {
        std::list<zvkTTagItem> copy;
        std::deque<zvkTTagItem> recent;
        uint64_t recorded = 0;
        {
            std::lock_guard lock(other.mutex_);
            copy = other.items_;
            recent = other.recentErrors_;
            recorded = other.errorsRecorded_;
        }
        std::lock_guard lock(mutex_);
        items_.swap(copy);
        recentErrors_.swap(recent);
        errorsRecorded_ = recorded;
    }
    return *this;
}

zvkTTagCollection::~zvkTTagCollection() = default;

void zvkTTagCollection::Add(uint32_t code, uint32_t /*sub*/, int32_t kind)
{
    std::lock_guard lock(mutex_);
    // Program-kind packet statistics are counted but kept out of the recent-error queue and the
    // total; every other event goes to both.
    if (kind != kTagKindProgram || !IsPacketStatistic(code)) {
        zvkTTagItem error;
        error.Kind = kind;
        error.Code = code;
        error.Count = 1;
        recentErrors_.push_back(error);
        // The queue holds at most kRecentErrors (64): the 65th push drops the oldest, while
        // errorsRecorded_ keeps counting.
        if (recentErrors_.size() > kRecentErrors)
            recentErrors_.pop_front();
        ++errorsRecorded_;
    }
    auto it = FindIn(items_, code, kind);
    if (it != items_.end()) {
        ++it->Count;
        return;
    }
    zvkTTagItem item;
    item.Kind = kind;
    item.Code = code;
    item.Count = 1;
    items_.push_back(item);
}

bool zvkTTagCollection::Find(Position &position, uint32_t code, uint32_t /*sub*/, int32_t kind) const
{
    std::lock_guard lock(mutex_);
    auto it = FindIn(items_, code, kind);
    if (it == items_.end())
        return false;
    position = it;
    return true;
}

uint32_t zvkTTagCollection::GetCount(uint32_t code, uint32_t sub, int32_t kind) const
{
    // Truncates the count: 2^32 + 5 reads as 5.
    return static_cast<uint32_t>(GetCount64(code, sub, kind));
}

int64_t zvkTTagCollection::GetCount64(uint32_t code, uint32_t /*sub*/, int32_t kind) const
{
    std::lock_guard lock(mutex_);
    auto it = FindIn(items_, code, kind);
    return it == items_.end() ? 0 : it->Count;
}

bool zvkTTagCollection::Erase(uint32_t code, uint32_t /*sub*/, int32_t kind)
{
    std::lock_guard lock(mutex_);
    auto it = FindIn(items_, code, kind);
    if (it == items_.end())
        return false;
    items_.erase(it);
    return true;
}

bool zvkTTagCollection::EraseKind(int32_t kind)
{
    std::lock_guard lock(mutex_);
    // Returns true even when no item of that kind was present; recentErrors_ is left as it is.
    items_.remove_if([kind](const zvkTTagItem &item) { return item.Kind == kind; });
    return true;
}

bool zvkTTagCollection::Clear()
{
    std::lock_guard lock(mutex_);
    items_.clear();
    return true;
}

std::size_t zvkTTagCollection::ItemCount() const
{
    std::lock_guard lock(mutex_);
    return items_.size();
}

std::size_t zvkTTagCollection::CountKind(int32_t kind) const
{
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(
        items_.begin(), items_.end(), [kind](const zvkTTagItem &item) { return item.Kind == kind; }));
}

bool zvkTTagCollection::FindKind(Position &position, int32_t kind) const
{
    std::lock_guard lock(mutex_);
    auto it = std::find_if(items_.begin(), items_.end(),
                           [kind](const zvkTTagItem &item) { return item.Kind == kind; });
    if (it == items_.end())
        return false;
    position = it;
    return true;
}

bool zvkTTagCollection::First(Position &position) const
{
    std::lock_guard lock(mutex_);
    if (items_.empty())
        return false;
    position = items_.begin();
    return true;
}

bool zvkTTagCollection::FindNextCounted(Position &position, int32_t kind) const
{
    std::lock_guard lock(mutex_);
    // The starting item is tested too, so the caller must step with Next before calling again to
    // reach a later item.
    for (; position != items_.cend(); ++position) {
        if ((kind == kTagKindAny || position->Kind == kind) && position->Count > 0)
            return true;
    }
    return false;
}

zvkTTagItem zvkTTagCollection::ItemAt(Position position) const
{
    std::lock_guard lock(mutex_);
    return *position;
}

void zvkTTagCollection::Next(Position &position) const
{
    std::lock_guard lock(mutex_);
    ++position;
}

bool zvkTTagCollection::IsEnd(Position position) const
{
    std::lock_guard lock(mutex_);
    return position == items_.cend();
}

std::vector<zvkTTagItem> zvkTTagCollection::Snapshot() const
{
    std::lock_guard lock(mutex_);
    return {items_.begin(), items_.end()};
}

uint64_t zvkTTagCollection::ErrorsRecorded() const
{
    std::lock_guard lock(mutex_);
    return errorsRecorded_;
}

std::vector<zvkTTagItem> zvkTTagCollection::ErrorsSince(uint64_t since) const
{
    std::lock_guard lock(mutex_);
    // after is how many errors came since the noted moment, and a since at or past the total gives
    // 0. With a total of 100 and since 20, after is 80, but only the last 64 are held, so 64 come
    // back.
    const uint64_t after = since < errorsRecorded_ ? errorsRecorded_ - since : 0;
    const auto kept = static_cast<std::size_t>(std::min<uint64_t>(after, recentErrors_.size()));
    return {recentErrors_.end() - static_cast<std::ptrdiff_t>(kept), recentErrors_.end()};
}
