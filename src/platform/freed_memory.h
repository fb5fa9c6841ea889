#pragma once

// Memory the allocator keeps after a burst of work.

namespace platform {

// Gives the heap's free pages back to the system. A server that held
// thousands of connections for a moment would otherwise keep their memory
// resident for the rest of the program. Takes a millisecond or so on a
// heap of tens of MB; does nothing where the allocator cannot.
void GiveBackFreedMemory();

} // namespace platform
