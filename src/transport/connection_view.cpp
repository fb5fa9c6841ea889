#include "transport/connection_view.h"

#include "transport/global_connections.h"

void zvkTCommonConnectionManager::SetFilter(std::int32_t kind)
{
    filter_ = (kind >= 0 && kind <= 3) ? kind : -1;
}

// The ports of other computers (kind 2) join when the pipe link manager does;
// until then that kind lists none.
int zvkTCommonConnectionManager::Count() const
{
    switch (filter_) {
    case 0: return ComManager.Count();
    case 1: return 1;
    default: return 0;
    }
}

zvkTConnection *zvkTCommonConnectionManager::Item(int index) const
{
    switch (filter_) {
    case 0: return ComManager.GetConnection(index);
    case 1: return &SharedTcpIpConnection;
    default: return nullptr;
    }
}
