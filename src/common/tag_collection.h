#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <mutex>
#include <vector>

// One counter of an event, or a last-error record of a connection, protocol
// or the pipe server. Code (low half) and Sub (high half) form the 64-bit
// error id that ErrorText reads.
struct zvkTTagItem
{
    int32_t Kind = 0;    // kTagKindProgram or kTagKindSystem
    uint32_t Code = 0;   // program error/statistics id, or system error code
    uint32_t Sub = 0;    // 0 in a collection; kept in a last-error record
    uint32_t Spare1 = 0;
    uint32_t Spare2 = 0;
    int64_t Count = 0;

    uint64_t ErrorId() const { return (uint64_t{Sub} << 32) | Code; }
};

inline constexpr int32_t kTagKindProgram = 0; // program error or statistics id
inline constexpr int32_t kTagKindSystem = 1;  // operating-system error code
inline constexpr int32_t kTagKindAny = -1;    // FindNextCounted: every kind

// Counters of (kind, code) events, in the order the events first occurred.
// Workers add while the user interface reads, so every operation, readers
// included, runs under the collection's own mutex. Positions stay valid until
// their item is erased; read an item through a position with ItemAt.
class zvkTTagCollection
{
public:
    using Position = std::list<zvkTTagItem>::const_iterator;

    zvkTTagCollection() = default;
    zvkTTagCollection(const zvkTTagCollection &other);
    zvkTTagCollection &operator=(const zvkTTagCollection &other);
    virtual ~zvkTTagCollection();

    // The counter of (kind, code) +1, created with 1 when absent; sub is not kept.
    void Add(uint32_t code, uint32_t sub, int32_t kind);
    bool Find(Position &position, uint32_t code, uint32_t sub, int32_t kind) const;
    // Low 32 bits of the count; 0 when absent.
    uint32_t GetCount(uint32_t code, uint32_t sub, int32_t kind) const;
    // The full count; 0 when absent.
    int64_t GetCount64(uint32_t code, uint32_t sub, int32_t kind) const;
    bool Erase(uint32_t code, uint32_t sub, int32_t kind);
    bool EraseKind(int32_t kind);
    bool Clear();
    std::size_t ItemCount() const;
    std::size_t CountKind(int32_t kind) const;
    bool FindKind(Position &position, int32_t kind) const;
    bool First(Position &position) const;
    // From position on (its item included), the next item of the kind (any
    // kind for kTagKindAny) whose count is above 0. False, with the end
    // position, when there is none.
    bool FindNextCounted(Position &position, int32_t kind) const;

    // A copy of the item at a position that is not the end.
    zvkTTagItem ItemAt(Position position) const;
    // Moves a position that is not the end to the next item.
    void Next(Position &position) const;
    bool IsEnd(Position position) const;
    // Every item, copied in one step.
    std::vector<zvkTTagItem> Snapshot() const;

    // The errors (every event but a packet count) in the order they were
    // recorded, the latest kRecentErrors of them: the counters cannot tell
    // which of two errors came first since a moment, the order here can.
    // Erasing counters keeps it.
    static constexpr std::size_t kRecentErrors = 64;
    // How many errors were recorded so far: the moment a watcher notes.
    uint64_t ErrorsRecorded() const;
    // The errors recorded after the first `since` of them, oldest first
    // (Count 1 each); of more than kRecentErrors, the latest.
    std::vector<zvkTTagItem> ErrorsSince(uint64_t since) const;

private:
    mutable std::mutex mutex_;
    std::list<zvkTTagItem> items_;
    std::deque<zvkTTagItem> recentErrors_;
    uint64_t errorsRecorded_ = 0;
};
