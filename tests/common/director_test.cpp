/*
 * Exercises the owning list zvkTDirector and the scope guards TExceptionSafeUnlock,
 * TExceptionSafePtr and TExceptionSafeArrayPtr. Item counts its live instances in g_alive, so each
 * test can prove that the list and the guards delete exactly what they own. The list tests add,
 * look up by identifier, delete and take entries, then check that leaving the list's scope frees
 * whatever is left. The guard tests leave a scope every possible way (normal exit, exception,
 * early Fire, Disarm) and count how often the unlock or the delete runs.
 */
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

#include "common/director.h"
#include "common/scope_guards.h"
#include "platform/identifier.h"

namespace {

// Raised by each Item constructor and lowered by its destructor; tests reset it first, so a
// nonzero end value means a leak and a negative one a double delete.
int g_alive = 0;

struct Item
{
    explicit Item(int v = 0) : value(v) { ++g_alive; }
    virtual ~Item() { --g_alive; }
    // Returns the address of the item's own id, which is what Add is expected to hand back.
    const platform::Identifier *GetGUID() const { return &id; }

    platform::Identifier id = platform::Identifier::New();
    int value;
};

// Deleting through the base must run the derived destructor.
struct DerivedItem : Item
{
    // The flag must outlive the item, because the destructor writes through it.
    explicit DerivedItem(bool *destroyed) : destroyed_(destroyed) {}
    ~DerivedItem() override { *destroyed_ = true; }
    bool *destroyed_;
};

// A null entry shows as -1, so a null slot stays visible in the compared vector.
std::vector<int> Values(const zvkTDirector<Item> &list)
{
    std::vector<int> v;
    for (std::size_t i = 0; i < list.Count(); ++i)
        v.push_back(list.At(i) ? list.At(i)->value : -1);
    return v;
}

} // namespace

TEST(Director, AddDeleteAndLookUp)
{
    g_alive = 0;
    {
        zvkTDirector<Item> list;
        auto *a = new Item(1);
        // Add returns the address of the stored item's own identifier.
        EXPECT_EQ(list.Add(a), &a->id);
        list.Add(new Item(2));
        list.Add(new Item(3));
        // Three items are stored, so the new default item lands at index 3; AddNew then fills
        // index 4, and both default items have value 0.
        EXPECT_EQ(list.AddNewIndex(), 3u);
        EXPECT_NE(list.AddNew(), nullptr);
        EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 0, 0}));

        // Count() is one past the last index, so this must be ignored rather than deleting
        // anything.
        list.DeleteAt(list.Count()); // past the end: nothing
        EXPECT_EQ(list.Count(), 5u);
        list.DeleteAt(0);
        EXPECT_EQ(Values(list), (std::vector<int>{2, 3, 0, 0}));
        // Five items minus the one at index 0 leaves four alive, so DeleteAt destroys the item and
        // does not just unlink it.
        EXPECT_EQ(g_alive, 4);

        // Two items with one identifier: the lower index wins.
        auto *twin = new Item(9);
        // The twin copies the identifier of index 1 and is appended at index 4, so the search must
        // stop at the first match.
        twin->id = list.At(1)->id;
        list.Add(twin);
        EXPECT_EQ(list.IndexOfGUID(twin->id), 1);
        EXPECT_EQ(list.FindByGUID(twin->id), list.At(1));
        const platform::Identifier unknown = platform::Identifier::New();
        EXPECT_EQ(list.IndexOfGUID(unknown), -1);
        EXPECT_EQ(list.FindByGUID(unknown), nullptr);

        // The null entry sits after all the real ones, so the search for an unknown id has to step
        // over it without dereferencing it.
        list.Add(static_cast<Item *>(nullptr)); // null entries are skipped
        EXPECT_EQ(list.IndexOfGUID(unknown), -1);
        EXPECT_TRUE(list.IsValid(123));
    }
    // The list owns its items: leaving it deletes them, Clear or not.
    EXPECT_EQ(g_alive, 0);
}

TEST(Director, ClearDeletesThroughTheVirtualDestructorOnce)
{
    bool destroyed = false;
    zvkTDirector<Item> list;
    // The unique_ptr overload moves ownership into the list, so Clear is what destroys the derived
    // object.
    list.Add(std::make_unique<DerivedItem>(&destroyed));
    list.Add(static_cast<Item *>(nullptr));
    list.Clear();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(list.Count(), 0u);

    destroyed = false;
    list.Add(new DerivedItem(&destroyed));
    // TakeAt removes the entry and hands its ownership out, so the item survives until the
    // returned pointer lets go of it.
    std::unique_ptr<Item> taken = list.TakeAt(0);
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(destroyed);
    taken.reset();
    EXPECT_TRUE(destroyed);
}

TEST(ScopeGuards, UnlockRunsOnceOnEveryExitAndNeverWhenEmpty)
{
    struct Port
    {
        int unlocks = 0;
        bool Unlock()
        {
            ++unlocks;
            return true;
        }
    } port;

    {
        // A guard that was never Set holds no action, so leaving its scope must not call Unlock.
        TExceptionSafeUnlock guard; // the lock was not taken: nothing to give back
        EXPECT_FALSE(guard.IsSet());
    }
    EXPECT_EQ(port.unlocks, 0);

    {
        TExceptionSafeUnlock guard;
        // Binds an object and a member function; the destructor calls it once when the scope ends.
        guard.Set(&port, &Port::Unlock);
    }
    EXPECT_EQ(port.unlocks, 1);

    try {
        TExceptionSafeUnlock guard;
        guard.Set(&port, &Port::Unlock);
        // The throw leaves the scope by unwinding, and the guard's destructor still runs the
        // unlock.
        throw std::runtime_error("exchange failed");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(port.unlocks, 2);

    {
        TExceptionSafeUnlock guard;
        guard.Set(&port, &Port::Unlock);
        // Fire runs the action at once and clears it, so the destructor adds nothing and the count
        // stays at 3.
        guard.Fire(); // given back early
        EXPECT_EQ(port.unlocks, 3);
    }
    EXPECT_EQ(port.unlocks, 3);

    {
        TExceptionSafeUnlock guard;
        // The lambda overload; Disarm drops the action without running it, so the count stays at
        // 3.
        guard.Set([&] { ++port.unlocks; });
        guard.Disarm();
    }
    EXPECT_EQ(port.unlocks, 3);
}

TEST(ScopeGuards, PointerGuardsFreeWhatTheyHoldOnly)
{
    g_alive = 0;
    {
        TExceptionSafePtr<Item> empty;
        TExceptionSafeArrayPtr<unsigned char> noBuffer;
        // Empty guards convert to false, and destroying them deletes nothing.
        EXPECT_FALSE(empty);
        EXPECT_FALSE(noBuffer);
    }
    try {
        TExceptionSafePtr<Item> clone(new Item(5));
        EXPECT_EQ(clone->value, 5);
        TExceptionSafeArrayPtr<unsigned char> buffer;
        // The array guard takes a raw new[] buffer, so it has to release it with array delete.
        buffer = new unsigned char[64];
        buffer[63] = 1;
        throw std::runtime_error("leave");
    } catch (const std::runtime_error &) {
    }
    EXPECT_EQ(g_alive, 0);

    Item *kept;
    {
        TExceptionSafePtr<Item> guard(new Item(6));
        // Assigning a second pointer deletes the first, so two Items created leave one alive.
        guard = new Item(7); // the first one goes
        EXPECT_EQ(g_alive, 1);
        // Release gives up ownership, so the scope's end frees nothing and the test deletes the
        // item itself.
        kept = guard.Release();
    }
    EXPECT_EQ(g_alive, 1);
    delete kept;
    EXPECT_EQ(g_alive, 0);
}
