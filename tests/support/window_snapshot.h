#pragma once

#include <string>

class QWidget;

// Saves a picture of the widget as <name>.png in the folder that
// $KESTRUNE_TEST_OUTPUT names (created when missing), so a person can look
// at what a widget test built. Returns the file's path; empty when the
// variable is unset or the file could not be written.
std::string SaveWindowPng(QWidget &widget, const std::string &name);
