#include "shell/application.h"

// The shell's windows and global objects as the start-up builds them. Each
// window that the shell gains registers its factory here.
ApplicationParts DefaultApplicationParts()
{
    return ApplicationParts{};
}
