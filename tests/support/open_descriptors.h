#pragma once

// The descriptors the test program has open, for tests of what the code
// under test keeps open.

#include <dirent.h>

#include <cstdlib>
#include <vector>

inline std::vector<int> OpenDescriptors()
{
    std::vector<int> open;
    DIR *const listing = ::opendir("/proc/self/fd");
    if (listing == nullptr)
        return open;
    while (const dirent *entry = ::readdir(listing)) {
        const int descriptor = std::atoi(entry->d_name);
        // The listing's own descriptor is not one the program keeps.
        if (entry->d_name[0] != '.' && descriptor != ::dirfd(listing))
            open.push_back(descriptor);
    }
    ::closedir(listing);
    return open;
}
