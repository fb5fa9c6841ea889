/*
 * Compares two identifiers through their Bytes members with ==.
 */
#include "common/guid.h"

bool IsEqualGuid(const platform::Identifier &a, const platform::Identifier &b)
{
    return a.Bytes == b.Bytes;
}
