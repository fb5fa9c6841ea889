#pragma once

// Holds an application layer's port lock for a scope, so that a command of
// several exchanges keeps its connection open and no other exchange slips in
// between; the lock is given back on every way out.

#include "common/scope_guards.h"
#include "devices/core/application_layer.h"

#include <cstdint>

class PortLock
{
public:
    // Each attempt waits 50 ms for the connection's lock.
    PortLock(zvkTApplicationLayer &layer, std::uint32_t attempts)
    {
        if (layer.LockPort(attempts)) {
            locked_ = true;
            guard_.Set(&layer, &zvkTApplicationLayer::UnlockPort);
        }
    }
    bool Locked() const { return locked_; }

private:
    bool locked_ = false;
    TExceptionSafeUnlock guard_;
};
