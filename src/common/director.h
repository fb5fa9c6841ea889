#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

// Owning list of heap objects (devices, connections, sessions, file requests,
// data-type vectors) in insertion order. Items are destroyed through their
// virtual destructors by Clear, DeleteAt and the list's own destructor, so an
// owner that forgets Clear leaks nothing.
//
// T has a virtual destructor and GetGUID(), which returns the address of its
// 16-byte identifier (compared byte by byte).
template <class T>
class zvkTDirector
{
public:
    zvkTDirector() = default;
    virtual ~zvkTDirector() = default;

    zvkTDirector(const zvkTDirector &) = delete;
    zvkTDirector &operator=(const zvkTDirector &) = delete;
    zvkTDirector(zvkTDirector &&) = default;
    zvkTDirector &operator=(zvkTDirector &&) = default;

    virtual bool IsValid(int) const { return true; }

    // Takes ownership; a null pointer may stand in the list. Returns the
    // address of the item's identifier (null for a null item).
    using GuidPointer = decltype(std::declval<const T &>().GetGUID());

    GuidPointer Add(T *item)
    {
        items_.emplace_back(item);
        return item ? static_cast<const T *>(item)->GetGUID() : nullptr;
    }
    GuidPointer Add(std::unique_ptr<T> item) { return Add(item.release()); }

    // A default-constructed item, appended.
    GuidPointer AddNew() { return Add(new T()); }

    std::size_t AddNewIndex()
    {
        items_.emplace_back(new T());
        return items_.size() - 1;
    }

    // The index must lie below Count.
    T *At(std::size_t index) const { return items_[index].get(); }
    std::size_t Count() const { return items_.size(); }

    // Nothing happens for an index not below Count.
    void DeleteAt(std::size_t index)
    {
        if (index < items_.size())
            items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    }

    // Gives up ownership of the item at the index and removes it from the list;
    // null for an index not below Count.
    std::unique_ptr<T> TakeAt(std::size_t index)
    {
        if (index >= items_.size())
            return nullptr;
        std::unique_ptr<T> item = std::move(items_[index]);
        items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
        return item;
    }

    void Clear() { items_.clear(); }

    template <class Identifier>
    T *FindByGUID(const Identifier &id) const
    {
        const long index = IndexOfGUID(id);
        return index < 0 ? nullptr : items_[static_cast<std::size_t>(index)].get();
    }

    // The lowest index whose item carries the identifier; -1 when none.
    template <class Identifier>
    long IndexOfGUID(const Identifier &id) const
    {
        static_assert(sizeof(Identifier) == 16, "identifiers are 16 bytes");
        for (std::size_t i = 0; i < items_.size(); ++i) {
            const T *item = items_[i].get();
            if (item && std::memcmp(item->GetGUID(), &id, 16) == 0)
                return static_cast<long>(i);
        }
        return -1;
    }

private:
    std::vector<std::unique_ptr<T>> items_;
};
