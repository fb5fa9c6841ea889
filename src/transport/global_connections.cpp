#include "transport/global_connections.h"

// Defined in one unit so that they are built in this order and destroyed in
// the reverse one: the shared TCP/IP connection first, the ports last.
zvkTCOMManager ComManager;
zvkTPipeLinkManager PipeLinkManager;
zvkTCommonConnectionManager ConnectionView;
zvkTTCPIPConnection SharedTcpIpConnection;
