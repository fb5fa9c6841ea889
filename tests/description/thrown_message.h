#pragma once

// The message of what an action throws, for tests that check a refusal's text.

#include <exception>
#include <functional>
#include <string>

inline std::string MessageOf(const std::function<void()> &action)
{
    try
    {
        action();
    }
    catch (const std::exception &error)
    {
        return error.what();
    }
    return "(nothing thrown)";
}
