#include "devsim/com_registration.h"

#include "platform/settings_file.h"

#include <utility>

namespace devsim {

namespace {

constexpr const char *kSection = "ComDevices";

} // namespace

ComRegistration::ComRegistration(std::string settingsFile, int portNumber, std::string devicePath)
    : settingsFile_(std::move(settingsFile)), key_(std::to_string(portNumber)), devicePath_(std::move(devicePath))
{
    platform::SettingsFile store(settingsFile_);
    if (store.ValueExists(kSection, key_))
        previous_ = store.ReadString(kSection, key_, "");
    store.WriteString(kSection, key_, devicePath_);
}

ComRegistration::~ComRegistration()
{
    Withdraw();
}

void ComRegistration::Withdraw()
{
    if (withdrawn_)
        return;
    withdrawn_ = true;
    platform::SettingsFile store(settingsFile_);
    // A key that names another device now was set by someone else since.
    if (store.ReadString(kSection, key_, "") != devicePath_)
        return;
    if (previous_) {
        store.WriteString(kSection, key_, *previous_);
        return;
    }
    store.DeleteKey(kSection, key_);
    // An empty section says nothing; none is left behind.
    if (store.SectionExists(kSection) && store.ReadSection(kSection).empty())
        store.EraseSection(kSection);
}

void RegisterComPort(const std::string &settingsFile, int portNumber, const std::string &devicePath)
{
    platform::SettingsFile(settingsFile).WriteString(kSection, std::to_string(portNumber), devicePath);
}

} // namespace devsim
