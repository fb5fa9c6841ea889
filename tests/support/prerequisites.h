#pragma once

#include <gtest/gtest.h>

#include <string>

// Tests that need something of the system beyond the build (a peer tool such
// as pymodbus or mbpoll, the Russian locale) skip where it is missing, so a
// developer's machine without it still runs the rest. A CI machine has what
// scripts/deps.sh installs, so there (CI=true) a missing one is a broken
// set-up that a skip would hide, and the test fails instead.

// Whether the environment says it is CI (CI set to true, 1 or yes).
bool MissingPrerequisiteFails();

// Whether the system has the locale ru_RU.UTF-8.
bool RussianLocaleInstalled();

// Ends the test for a missing prerequisite: a skip, or a failure under CI.
// `why` says what is missing and which package brings it.
#define SKIP_FOR_MISSING(why) \
    do { \
        if (MissingPrerequisiteFails()) \
            GTEST_FAIL() << (why) << " (a test may not skip for it with CI=true)"; \
        GTEST_SKIP() << (why); \
    } while (false)
