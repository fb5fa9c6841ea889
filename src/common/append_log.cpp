#include "common/append_log.h"

#include "platform/append_file.h"
#include "platform/local_time.h"
#include "platform/number_format.h"
#include "platform/paths.h"

#include <filesystem>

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
    // The log is kept to two generations of at most kLogSizeLimit bytes:
    // a full file becomes the ".1" one (replacing the older one) and a new
    // file begins, so nothing a peer makes the program log fills the disk.
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (!error && size + line.size() > kLogSizeLimit && std::filesystem::is_regular_file(path, error))
        std::filesystem::rename(path, path + ".1", error);
    return platform::AppendToFile(path, line);
}
