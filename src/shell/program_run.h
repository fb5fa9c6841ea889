#pragma once

#include <functional>

struct ApplicationParts;

// The program's run between its application object and its end: builds the
// application from the parts, shows it and runs its event loop; an exception
// that leaves them is shown in a box. Whichever way the run ends (the main
// window closed, the event loop left without it, an exception), the parts'
// port-sharing server is stopped before this returns: its workers use
// objects of the program that the end of main destroys. Returns main's exit
// status.
int RunProgram(const std::function<ApplicationParts()> &makeParts);
