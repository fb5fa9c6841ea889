#pragma once

// Requests sent over an adapter that hands back every byte it sends (a
// two-wire RS-485 adapter without echo suppression): the request's own
// frame comes back ahead of the station's reply. The transport's reads and
// the manual send window are tried on the same rows.

#include "common/error_ids.h"
#include "devsim/crc.h"
#include "devsim/device.h"

#include <cstdint>
#include <vector>

struct EchoedRequest
{
    const char *Name;
    std::vector<std::uint8_t> Pdu;
    // The reply data length the device layer asks for.
    std::int32_t Expected;
    // The reply frame taken, CRC included; empty where none can be.
    std::vector<std::uint8_t> Reply;
    // 0 for a reply taken as the answer.
    std::uint32_t Error;
};

// A station at address 1 holding what the rows read.
inline void PrepareEchoedStation(devsim::SimulatedDevice &station)
{
    station.SetRegisters(0x10, {0x1234, 0x5678});
    for (const std::uint16_t coil : {0, 3, 6, 9})
        station.SetCoil(coil, true);
}

inline std::vector<EchoedRequest> EchoedRequests()
{
    auto framed = [](std::vector<std::uint8_t> frame) {
        devsim::AppendCrc(frame);
        return frame;
    };
    return {
        {"read coils (1)", {0x01, 0x00, 0x00, 0x00, 0x0A}, 3, framed({0x01, 0x01, 0x02, 0x49, 0x02}), 0},
        {"read holding registers (3)", {0x03, 0x00, 0x10, 0x00, 0x02}, 5,
         framed({0x01, 0x03, 0x04, 0x12, 0x34, 0x56, 0x78}), 0},
        {"read input registers (4)", {0x04, 0x00, 0x10, 0x00, 0x02}, 5,
         framed({0x01, 0x04, 0x04, 0x12, 0x34, 0x56, 0x78}), 0},
        {"write coils (15)", {0x0F, 0x00, 0x20, 0x00, 0x0A, 0x02, 0xFF, 0x01}, 4,
         framed({0x01, 0x0F, 0x00, 0x20, 0x00, 0x0A}), 0},
        {"write registers (16)", {0x10, 0x00, 0x30, 0x00, 0x02, 0x04, 0xAA, 0xBB, 0xCC, 0xDD}, 4,
         framed({0x01, 0x10, 0x00, 0x30, 0x00, 0x02}), 0},
        {"an exception (2) to a read", {0x03, 0xFF, 0xFF, 0x00, 0x02}, 5, framed({0x01, 0x83, 0x02}),
         ModbusExceptionErrorId(2)},
        // The reply is a copy of the request: on a line that has shown it
        // echoes (the rows above), the first copy is the echo and the second
        // the reply.
        {"write one coil (5)", {0x05, 0x00, 0x21, 0xFF, 0x00}, 4, framed({0x01, 0x05, 0x00, 0x21, 0xFF, 0x00}), 0},
        {"write one register (6)", {0x06, 0x00, 0x31, 0x12, 0x34}, 4, framed({0x01, 0x06, 0x00, 0x31, 0x12, 0x34}),
         0},
    };
}
