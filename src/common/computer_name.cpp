/*
 * Fills the text with what platform::HostName returns.
 */
#include "common/computer_name.h"

#include "platform/host_name.h"

void GetComputerNameText(std::string &text)
{
    text = platform::HostName();
}
