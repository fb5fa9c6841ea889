#pragma once

// What a frame's test reads off the widgets: the tabs a user can see and
// which lamps are lit.

#include <QTabWidget>

#include <string>
#include <vector>

// The captions of the visible tabs, in order.
inline std::vector<std::string> VisibleTabs(const QTabWidget &tabs)
{
    std::vector<std::string> captions;
    for (int i = 0; i < tabs.count(); ++i)
        if (tabs.isTabVisible(i))
            captions.push_back(tabs.tabText(i).toStdString());
    return captions;
}

// Whether each lamp is on, in order.
template <class Lamps>
std::vector<bool> Lit(const Lamps &lamps)
{
    std::vector<bool> lit;
    for (const auto *lamp : lamps)
        lit.push_back(lamp->IsOn());
    return lit;
}
