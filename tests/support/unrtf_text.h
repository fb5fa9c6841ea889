#pragma once

#include <string>
#include <vector>

// The non-blank lines, trimmed, that unrtf (an independent RTF reader)
// reads out of an RTF file. Its plain-text output turns every non-ASCII
// character into "?", so its HTML output is read instead. Adds a test
// failure when unrtf does not end cleanly.
std::vector<std::string> UnrtfLines(const std::string &path);

inline constexpr const char *kUnrtfPath = "/usr/bin/unrtf";
