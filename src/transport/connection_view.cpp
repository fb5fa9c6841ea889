/*
 * Count and Item switch on the one stored filter, so SetFilter must come first; kind 3 is kept
 * but, like any rejected value, yields no connections and a null item.
 */
#include "transport/connection_view.h"

#include "transport/global_connections.h"

void zvkTCommonConnectionManager::SetFilter(std::int32_t kind)
{
    filter_ = (kind >= 0 && kind <= 3) ? kind : -1;
}

int zvkTCommonConnectionManager::Count() const
{
    switch (filter_) {
    case 0: return ComManager.Count();
    // A count of one keeps a walk of kind 1 to index 0 alone.
    case 1: return 1;
    case 2: return PipeLinkManager.Count();
    default: return 0;
    }
}

zvkTConnection *zvkTCommonConnectionManager::Item(int index) const
{
    switch (filter_) {
    case 0: return ComManager.GetConnection(index);
    case 1: return &SharedTcpIpConnection;
    case 2: return PipeLinkManager.GetConnection(index);
    default: return nullptr;
    }
}
