#pragma once

// What the Modbus RTU and TCP tests both check of a stop under the port
// lock.

#include "transport/connection.h"
#include "transport/protocol.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// Ends an OpenAndKeep by a stop while another holds the port, and checks
// that the stop did not stay set: the caller's next exchange must run.
inline void StopAnOpenWaitingForThePortLock(zvkTConnection &connection, zvkTProtocol &protocol)
{
    using namespace std::chrono_literals;
    ASSERT_TRUE(connection.Lock(0));
    std::thread stopper([&] {
        std::this_thread::sleep_for(60ms);
        protocol.RequestStop();
    });
    EXPECT_FALSE(protocol.OpenAndKeep(100));
    stopper.join();
    EXPECT_FALSE(protocol.IsPortLocked());
    connection.Unlock();
}
