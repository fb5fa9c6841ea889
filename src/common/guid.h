#pragma once

#include "platform/identifier.h"

// True when all 16 bytes of the two identifiers are equal.
bool IsEqualGuid(const platform::Identifier &a, const platform::Identifier &b);
