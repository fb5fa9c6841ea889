#pragma once

#include <cstdint>
#include <string>


// The program log's file name; every log line goes there.
inline constexpr const char *kProgramLogName = "testpipe.log";

// The most a log file grows to; a line that would pass it first moves the
// file to the name with ".1" appended (one older generation is kept).
inline constexpr std::uintmax_t kLogSizeLimit = 4u * 1024 * 1024;

// Appends one line (the text, 25 blanks, the local date and time, a line
// feed) to the named file in the program's state directory. The name must be
// a plain file name. One write per line, so lines from concurrent writers
// never mix. Only a regular file is written (anything else at the path, such
// as a FIFO, is refused at once), and a line that did not fit whole is taken
// out again. The file is rotated at kLogSizeLimit. True when the whole line
// was written.
bool AppendLog(const std::string &text, const std::string &fileName = kProgramLogName);

// Where AppendLog writes the named file; empty for a name that is not plain.
std::string LogFilePath(const std::string &fileName = kProgramLogName);
