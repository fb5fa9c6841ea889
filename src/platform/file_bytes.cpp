#include "platform/file_bytes.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace platform {

FileReadStatus ReadFileBytes(const std::string &path, std::size_t limit, std::vector<std::uint8_t> &bytes)
{
    bytes.clear();
    const QString name = QString::fromStdString(path);
    const QFileInfo info(name);
    if (!info.exists())
        return FileReadStatus::Missing;
    if (!info.isFile())
        return FileReadStatus::Unreadable;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return FileReadStatus::Unreadable;
    // One byte past the limit tells a file that is too long.
    const QByteArray data = file.read(static_cast<qint64>(limit) + 1);
    if (file.error() != QFileDevice::NoError)
        return FileReadStatus::Unreadable;
    bytes.assign(data.begin(), data.end());
    return bytes.size() > limit ? FileReadStatus::TooLong : FileReadStatus::Read;
}

bool ReplaceFileBytes(const std::string &path, std::span<const std::uint8_t> bytes)
{
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const auto size = static_cast<qint64>(bytes.size());
    if (file.write(reinterpret_cast<const char *>(bytes.data()), size) != size) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

} // namespace platform
