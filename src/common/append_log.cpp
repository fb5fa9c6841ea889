#include "common/append_log.h"

#include "platform/append_file.h"
#include "platform/local_time.h"
#include "platform/number_format.h"
#include "platform/paths.h"

namespace {

bool IsPlainFileName(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

} // namespace

std::string LogFilePath(const std::string &fileName)
{
    if (!IsPlainFileName(fileName))
        return {};
    if (platform::StateDirectory().empty())
        return {};
    return platform::StateFilePath(fileName);
}

bool AppendLog(const std::string &text, const std::string &fileName)
{
    const std::string path = LogFilePath(fileName);
    if (path.empty())
        return false;
    const SYSTEMTIME now = platform::LocalTimeNow();
    std::string line = text;
    line.append(25, ' ');
    line += platform::FormatPrintf("%02u.%02u.%04u %02u:%02u:%02u", unsigned{now.wDay},
                                   unsigned{now.wMonth}, unsigned{now.wYear}, unsigned{now.wHour},
                                   unsigned{now.wMinute}, unsigned{now.wSecond});
    line += '\n';
    return platform::AppendToFile(path, line);
}
