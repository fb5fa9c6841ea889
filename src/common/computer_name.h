#pragma once

#include <string>

// This computer's name as peers see it, at most 15 characters.
void GetComputerNameText(std::string &text);
