#pragma once

#include <cstddef>
#include <functional>
#include <utility>

// Scope guards for resources held inside one operation: given back when the
// operation ends, normally or by an exception.

// Deletes the one heap object it holds (through its virtual destructor).
template <class T>
class TExceptionSafePtr
{
public:
    TExceptionSafePtr() = default;
    explicit TExceptionSafePtr(T *object) : object_(object) {}
    ~TExceptionSafePtr() { Reset(); }

    TExceptionSafePtr(const TExceptionSafePtr &) = delete;
    TExceptionSafePtr &operator=(const TExceptionSafePtr &) = delete;

    // Takes the object; one held before is deleted first.
    TExceptionSafePtr &operator=(T *object)
    {
        if (object != object_) {
            Reset();
            object_ = object;
        }
        return *this;
    }

    void Reset()
    {
        delete object_;
        object_ = nullptr;
    }
    // Gives the object up without deleting it.
    T *Release() { return std::exchange(object_, nullptr); }

    T *Get() const { return object_; }
    T *operator->() const { return object_; }
    T &operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

private:
    T *object_ = nullptr;
};

// Deletes the one array from new[] it holds.
template <class T>
class TExceptionSafeArrayPtr
{
public:
    TExceptionSafeArrayPtr() = default;
    explicit TExceptionSafeArrayPtr(T *array) : array_(array) {}
    ~TExceptionSafeArrayPtr() { Reset(); }

    TExceptionSafeArrayPtr(const TExceptionSafeArrayPtr &) = delete;
    TExceptionSafeArrayPtr &operator=(const TExceptionSafeArrayPtr &) = delete;

    TExceptionSafeArrayPtr &operator=(T *array)
    {
        if (array != array_) {
            Reset();
            array_ = array;
        }
        return *this;
    }

    void Reset()
    {
        delete[] array_;
        array_ = nullptr;
    }
    T *Release() { return std::exchange(array_, nullptr); }

    T *Get() const { return array_; }
    T &operator[](std::size_t i) const { return array_[i]; }
    explicit operator bool() const { return array_ != nullptr; }

private:
    T *array_ = nullptr;
};

// Calls an unlock operation (closing a port, giving back a port lock) once at
// scope exit. It starts empty; the operation arms it only after it took what
// has to be given back, so a failed take gives nothing back.
class TExceptionSafeUnlock
{
public:
    TExceptionSafeUnlock() = default;
    // An unlock that throws while the scope is left cannot be reported further.
    ~TExceptionSafeUnlock()
    {
        try {
            Fire();
        } catch (...) {
        }
    }

    TExceptionSafeUnlock(const TExceptionSafeUnlock &) = delete;
    TExceptionSafeUnlock &operator=(const TExceptionSafeUnlock &) = delete;

    // Arms the guard with a method of an object, e.g. Set(layer, &Layer::UnlockPort).
    // The method's result, if any, is ignored.
    template <class Object, class Result>
    void Set(Object *object, Result (Object::*method)())
    {
        unlock_ = [object, method] { (object->*method)(); };
    }
    void Set(std::function<void()> unlock) { unlock_ = std::move(unlock); }

    // After an explicit unlock: nothing is called at scope exit.
    void Disarm() { unlock_ = nullptr; }
    bool IsSet() const { return static_cast<bool>(unlock_); }

    // Calls the unlock operation now, at most once.
    void Fire()
    {
        if (unlock_) {
            auto unlock = std::move(unlock_);
            unlock_ = nullptr;
            unlock();
        }
    }

private:
    std::function<void()> unlock_;
};
