#pragma once

// Runs a program with an argument vector (no shell between), waits for it
// and gives its exit status and what it wrote to its error output.

#include <string>
#include <vector>

namespace platform {

struct ProcessResult
{
    bool Started = false;
    int ExitStatus = -1; // -1 when it did not end normally
    std::string ErrorOutput;
};

// arguments[0] is the program, found on the search path when it holds no
// slash. The wait ends when the program ends.
[[nodiscard]] ProcessResult RunProcess(const std::vector<std::string> &arguments);

} // namespace platform
