/*
 * Writes to a temporary file that takes the target's name only at commit().
 */
#include "io/SaveWholeFile.h"

#include <QByteArray>
#include <QSaveFile>
#include <QString>

SaveWholeFileResult saveWholeFile(const QString &path, const QByteArray &data)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return SaveWholeFileResult::OpenFailed;
    // Flushed before the commit, so a failure in buffered bytes still leads to cancelWriting().
    if (file.write(data) != data.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        file.cancelWriting();
        return SaveWholeFileResult::WriteFailed;
    }
    return file.commit() ? SaveWholeFileResult::Saved : SaveWholeFileResult::WriteFailed;
}
