#pragma once

// The connection objects of the whole program, alive from start to exit.

#include "transport/com_manager.h"
#include "transport/connection_view.h"
#include "transport/pipe_link_manager.h"
#include "transport/tcpip_connection.h"

// The local serial ports; empty until the shell fills it.
extern zvkTCOMManager ComManager;
// The serial ports of other computers.
extern zvkTPipeLinkManager PipeLinkManager;
// The filtered view that the device search walks.
extern zvkTCommonConnectionManager ConnectionView;
// The one connection that every TCP/IP device uses.
extern zvkTTCPIPConnection SharedTcpIpConnection;
