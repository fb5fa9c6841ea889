#pragma once

// Holds an application layer's port lock for a scope: the connection stays
// open across the steps of one command and is given back on every path,
// also when an exception passes.

#include "common/scope_guards.h"
#include "devices/application_layer.h"

#include <cstdint>

class ScopedPortLock
{
public:
    ScopedPortLock(zvkTApplicationLayer &layer, std::uint32_t attempts)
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
