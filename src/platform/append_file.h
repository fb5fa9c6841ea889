#pragma once

#include <string>
#include <string_view>

namespace platform {

// Appends bytes to a file in one write, creating the file (mode 0600) when it
// is missing. The file is opened for appending, so concurrent appenders from
// any thread or process never interleave inside one call, and a symbolic link
// in the last path component is refused rather than followed. Only a regular
// file is written: anything else at the path (a FIFO, a device) is refused
// without waiting. When not every byte could be written (disk full), the part
// that was is removed again, so no torn piece is left. True when every byte
// was written.
[[nodiscard]] bool AppendToFile(const std::string &path, std::string_view bytes);

} // namespace platform
