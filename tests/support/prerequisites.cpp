/*
 * Answers two questions about the test machine: whether its environment marks it as CI, and
 * whether the ru_RU.UTF-8 locale can be built.
 */
#include "support/prerequisites.h"

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <locale.h>

bool MissingPrerequisiteFails()
{
    const char *value = std::getenv("CI");
    if (!value)
        return false;
    std::string text(value);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text == "true" || text == "1" || text == "yes";
}

bool RussianLocaleInstalled()
{
    // Building and freeing a locale object checks that it exists without changing the process's
    // own locale.
    const locale_t russian = newlocale(LC_ALL_MASK, "ru_RU.UTF-8", static_cast<locale_t>(nullptr));
    if (russian == static_cast<locale_t>(nullptr))
        return false;
    freelocale(russian);
    return true;
}
