#pragma once

#include <string>
#include <string_view>
#include <vector>

// A small writer of rich-text (RTF) files: Qt reads RTF nowhere and writes
// it nowhere, and the reports and journal exports are handed to word
// processors in that form.

// The text with the RTF control characters escaped (\ { } as \\ \{ \}),
// every character outside printable ASCII written as \uN\'3f (N the signed
// 16-bit UTF-16 unit, characters above U+FFFF as two surrogate units) and
// line breaks as \line. The input is UTF-8; a malformed byte becomes U+FFFD.
std::string RtfEscape(std::string_view utf8);

// A whole RTF document: one paragraph per line, in the given font.
std::string RtfDocument(const std::vector<std::string> &lines, std::string_view fontName = "Courier New",
                        int fontHalfPoints = 20);
