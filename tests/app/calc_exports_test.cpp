// The program exports its calculation functions under their plain C names,
// so that another program can look them up in its dynamic symbol table.

#include "support/prerequisites.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

// Defined dynamic symbols of the program: name to nm's type letter.
bool DynamicSymbols(const std::string &program, std::map<std::string, char> &symbols)
{
    const std::string command = "nm -D --defined-only '" + program + "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return false;
    char line[1024];
    while (fgets(line, sizeof line, pipe.get())) {
        std::istringstream in(line);
        std::string address, type, name;
        if (in >> address >> type >> name)
            symbols[name] = type.front();
    }
    return true;
}

} // namespace

TEST(CalcExports, TheFifteenFunctionsAreExportedAsCode)
{
    if (std::system("command -v nm >/dev/null 2>&1") != 0)
        SKIP_FOR_MISSING("nm is not installed (package binutils)");
    std::map<std::string, char> symbols;
    ASSERT_TRUE(DynamicSymbols(KESTRUNE_PROGRAM, symbols));
    ASSERT_FALSE(symbols.empty()) << "nm read no dynamic symbols of " << KESTRUNE_PROGRAM;
    for (const char *name :
         {"clcGetCurrent", "clcGetVoltage", "clcGetPower", "clcGetSumPower", "clcGetLinearVoltage",
          "clcGetZeroSequenceVoltage", "clcGetZeroSequenceCurrent", "clcGetAverageVoltage", "clcGetAverageCurrent",
          "clcGetTemperature", "clc4123GetCurrent", "clc4123GetVoltage", "clc4123GetTemperature",
          "clc4136GetTemperature", "clc4136SetTemperature"}) {
        const auto found = symbols.find(name);
        ASSERT_NE(found, symbols.end()) << name << " is not exported unmangled";
        EXPECT_EQ(found->second, 'T') << name << " is not exported as code";
    }
}
