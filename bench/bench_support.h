#pragma once

// Small helpers that the benchmark programs share.

#include <cstdlib>
#include <ctime>
#include <string>

// A settings file of the benchmark's own in a fresh temporary folder, so no
// person's settings change; the program finds it through KESTRUNE_SETTINGS.
inline std::string TemporarySettings()
{
    char pattern[] = "/tmp/kestrune-bench-XXXXXX";
    const char *dir = mkdtemp(pattern);
    const std::string path = std::string(dir ? dir : "/tmp") + "/Kestrune.ini";
    setenv("KESTRUNE_SETTINGS", path.c_str(), 1);
    return path;
}

// Processor time of the calling thread.
inline double ThreadCpuMilliseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
