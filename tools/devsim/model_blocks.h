#pragma once

// The data blocks that one device model serves from register 0 on, each read
// with its own function: coils (1), discrete inputs (2), the holding registers
// with the latched values (3), the input registers with the current values (4),
// and the status register (function 8, sub-function 2).

namespace devsim {

struct ModelBlocks
{
    unsigned Coils = 0;            // bits
    unsigned DiscreteInputs = 0;   // bits
    unsigned HoldingRegisters = 0; // registers
    unsigned InputRegisters = 0;   // registers
    bool StatusRegister = false;
};

} // namespace devsim
