#pragma once

class QByteArray;
class QString;

enum class SaveWholeFileResult { Saved, OpenFailed, WriteFailed };

// Replaces the file by the data through a save file. Every write is checked
// (a save file commits a short write as if it were whole), so on any
// failure the old file stays as it was and no temporary file is left.
SaveWholeFileResult saveWholeFile(const QString &path, const QByteArray &data);
