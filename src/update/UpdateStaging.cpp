/*
 * Turns a downloaded release archive into a checked stage folder, together with the plan and the
 * program that the installer starts from. prepare() runs its steps in a fixed order and stops at
 * the first failure: archive check, the unpacker's judgement, free space, unpacking, a two-way
 * comparison of the stage with its files.json, then the updater copy and plan.txt. The free
 * functions hold the rules those steps share: verifyDownload() checks the archive and the unpacked
 * files alike, and isSafeRelativeName() vets listed paths before they are joined to a folder.
 * Nothing is kept between calls except what lies on disk.
 */
#include "update/UpdateStaging.h"

#include "update/ReleaseUnpacker.h"
#include "updater/ScratchName.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QStorageInfo>
#include <QStringList>

#include <cmath>
#include <limits>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qint64 stagingMargin = 52428800; // 50 MiB on top of the unpacked size
// 1 MiB, so a 100 MiB file is hashed in about 100 pieces and a stop request waits for one piece at
// most.
constexpr qint64 verifyPieceBytes = 1 << 20;

// Looks the text up at call time. The context must stay the same as in the QT_TRANSLATE_NOOP marks
// around the literals, or the translation is not found and the English text shows.
QString stagingText(const char *text)
{
    return QCoreApplication::translate("UpdateStaging", text);
}

// Returns false in every case, so a check can store its message and leave in one return statement.
// A null error pointer drops the message.
bool stagingFail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// Gives -1 for anything that is not a usable number, which parseFileList() then refuses as a
// negative size. Fractions are cut off, so 1234.9 becomes 1234.
qint64 fileListSize(const QJsonValue &value)
{
    if (!value.isDouble())
        return -1;
    const double number = std::trunc(value.toDouble());
    // The limit is 2^63, the first double above the qint64 range. Casting it or anything larger
    // would be undefined behaviour, so it is turned away before the cast.
    if (!std::isfinite(number) || number >= 9.2233720368547758e18)
        return -1;
    return static_cast<qint64>(number);
}

const QString fileListName = QStringLiteral("files.json");

// What the archive's own file list says, read before anything is unpacked:
// every listed path with its size, or why the list cannot be used.
ReleaseUnpacker::FileList fileListInArchive(const QByteArray &listJson)
{
    // Runs the same parser that prepare() later uses on the unpacked copy, so both readings obey
    // one set of rules. On failure the parser's sentence is left in list.error and readable is not
    // set.
    ReleaseUnpacker::FileList list;
    UpdateFileList files;
    if (!parseFileList(listJson, &files, &list.error))
        return list;
    list.readable = true;
    // parseFileList() has already refused repeated paths, so no insert here replaces the size of
    // an earlier entry.
    for (const UpdateFileEntry &file : qAsConst(files.files))
        list.sizes.insert(file.path, file.size);
    return list;
}

// The sentence for an archive that cannot be unpacked. Damage the reader
// finds is damage, told as such; only a write that fails asks about the disk.
QString unpackFailure(const ReleaseUnpacker::Outcome &outcome)
{
    // There is no default branch, so a compiler that checks enum switches can point out a newly
    // added problem that has no sentence yet. Such a value would fall through to the empty text at
    // the end.
    switch (outcome.problem) {
    case ReleaseUnpacker::Problem::None:
        break;
    case ReleaseUnpacker::Problem::NotZip:
        return stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "The downloaded update is not a valid zip file."));
    case ReleaseUnpacker::Problem::Empty:
        return stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "The downloaded update is empty."));
    case ReleaseUnpacker::Problem::Link:
        return stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "The update contains a link, which is not allowed."));
    case ReleaseUnpacker::Problem::UnsafeName:
        return stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "The update contains an unsafe file name, so it was not used."));
    case ReleaseUnpacker::Problem::FileListTooLarge:
        return stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "The update's file list is damaged."));
    case ReleaseUnpacker::Problem::NoFileList:
        return stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "The update has no file list, so it cannot be checked."));
    // The detail is passed on as it stands, because the reason a list was refused is more precise
    // than a general sentence here could be.
    case ReleaseUnpacker::Problem::FileListUnreadable:
        return outcome.detail;
    case ReleaseUnpacker::Problem::NotListed:
        return stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "The update contains a file that is not in its list (%1)."))
            .arg(outcome.name);
    case ReleaseUnpacker::Problem::LargerThanListed:
    case ReleaseUnpacker::Problem::Damaged:
        return stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "%1 in the update is damaged.")).arg(outcome.name);
    case ReleaseUnpacker::Problem::CannotCreate:
        return stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "Could not write %1.")).arg(outcome.name);
    case ReleaseUnpacker::Problem::WriteFailed:
    case ReleaseUnpacker::Problem::Cancelled:
        return stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "Could not unpack %1. Is the disk full?")).arg(outcome.name);
    }
    return {};
}

// Takes the result by value and changes only ok and error, so whatever was filled in before the
// failure, such as unpackedBytes, still reaches the caller.
UpdateStaging::Result stagingFailure(UpdateStaging::Result result, const QString &message)
{
    result.ok = false;
    result.error = message;
    return result;
}

// The version becomes part of one folder name, so separators, colons and control characters are
// refused. With "7.1/x" the stage would otherwise be a folder x inside stage_7.1. A version of
// ".." does no harm, as the prefix makes it the plain name "stage_..".
bool isUsableFolderName(const QString &version)
{
    if (version.isEmpty())
        return false;
    for (const QChar c : version) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 32)
            return false;
    }
    return true;
}


} // namespace

// Goes from cheap to costly: existence, then size, then the hash over the whole content. A file
// cut short in transfer is thus refused without being read.
bool verifyDownload(const QString &path, const QString &sha256, qint64 size, QString *error,
                    const std::function<bool()> &goOn)
{
    const QFileInfo info(path);
    if (!info.exists())
        return stagingFail(error, stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "The downloaded file is missing.")));
    // An expected size of zero or less means that no size is compared. For a file listed with size
    // 0 the hash decides instead, since content of any other length gives a different one.
    if (size > 0 && info.size() != size)
        return stagingFail(error, stagingText(QT_TRANSLATE_NOOP(
                                      "UpdateStaging", "The download is the wrong size, so it is incomplete or damaged.")));
    if (sha256.isEmpty())
        return true;
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const auto couldNotRead = [&] {
        return stagingFail(error, stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "Could not read %1.")).arg(info.fileName()));
    };
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return couldNotRead();
    // Unbuffered, in pieces of a size that keeps the reads' own cost small
    // beside the hash's, and a stop heard within one piece.
    QByteArray piece(int(verifyPieceBytes), Qt::Uninitialized);
    while (true) {
        // Asked before each read, including the last one that only finds the end of the file. The
        // return leaves the error text untouched, which is how a caller tells a stop from a failed
        // check.
        if (goOn && !goOn())
            return false;
        const qint64 got = file.read(piece.data(), piece.size());
        if (got < 0)
            return couldNotRead();
        if (got == 0)
            break;
        hash.addData(piece.constData(), int(got));
    }
    // Leaving the loop only means that no more bytes came. The file's error state is looked at as
    // well, so that a failed read is reported as such and not as a wrong hash.
    if (file.error() != QFileDevice::NoError)
        return couldNotRead();
    // toHex() writes lower-case digits while the expected value may come in upper case, so case is
    // ignored.
    if (QString::fromLatin1(hash.result().toHex()).compare(sha256, Qt::CaseInsensitive) != 0)
        return stagingFail(error, stagingText(QT_TRANSLATE_NOOP(
                                      "UpdateStaging",
                                      "The download does not match what the update server published, so it was not used.")));
    return true;
}

namespace {

// A relative name in the one form the installer compares names in: "." parts
// dropped, so that "./lib/a.so" and "lib/a.so" are one file to it.
QString planName(const QString &name)
{
    // Empty parts vanish as well, so "./lib//a.so" gives "lib/a.so" and "./." gives an empty name.
    // It does not resolve "..", which isSafeRelativeName() has to refuse separately.
    QStringList pieces = name.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    pieces.removeAll(QStringLiteral("."));
    return pieces.join(QLatin1Char('/'));
}

} // namespace

// Decides whether a name from a file list may be joined to a folder without leading out of it.
// Refused are "/a", "C:a", "a\b", "a/../b", "a//b" and "a/", along with names holding control
// characters. The last group also matters for the plan, where a line break would end the entry
// early.
bool isSafeRelativeName(const QString &name)
{
    if (name.isEmpty())
        return false;
    if (name.startsWith(QLatin1Char('/')) || name.startsWith(QLatin1Char('\\')))
        return false;
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return false;
    for (const QChar c : name) {
        if (c == QLatin1Char('\\') || c.unicode() < 32)
            return false;
    }
    // Empty parts must be kept here. Skipping them would hide the doubled slash in "a//b" and the
    // trailing one in "a/", and both would pass.
    const QStringList pieces = name.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    for (const QString &piece : pieces) {
        if (piece.isEmpty() || piece == QLatin1String(".."))
            return false;
    }
    // Only "." parts name no file at all.
    const QString named = planName(name);
    // The drive test is repeated on the shortened name: "./C:x" passes the first test because its
    // second character is a slash, but planName() turns it into "C:x".
    return !named.isEmpty() && !(named.size() >= 2 && named.at(1) == QLatin1Char(':'));
}

// Accepts a list as a whole or not at all: one bad entry refuses everything, and *out is written
// only on success. Callers may pass null for either pointer.
bool parseFileList(const QByteArray &json, UpdateFileList *out, QString *error)
{
    const QString damaged = stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "The update's file list is damaged."));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return stagingFail(error, damaged);
    const QJsonObject root = document.object();
    // A missing or non-numeric schema reads as 0 and is refused with the same message as an
    // unknown one.
    if (root.value(QLatin1String("schema")).toInt(0) != 1)
        return stagingFail(error, stagingText(QT_TRANSLATE_NOOP(
                                      "UpdateStaging", "The update's file list is in a format this version cannot read.")));
    UpdateFileList list;
    const QJsonValue version = root.value(QLatin1String("version"));
    const QJsonValue executable = root.value(QLatin1String("executable"));
    list.version = version.isString() ? version.toString().trimmed() : QString();
    list.executable = executable.isString() ? executable.toString().trimmed() : QString();
    QSet<QString> seen;
    for (const QJsonValue &element : root.value(QLatin1String("files")).toArray()) {
        // An element that is not an object becomes an empty one, whose empty path then fails the
        // checks below.
        const QJsonObject object = element.toObject();
        UpdateFileEntry entry;
        const QJsonValue path = object.value(QLatin1String("path"));
        entry.path = path.isString() ? path.toString() : QString();
        entry.size = fileListSize(object.value(QLatin1String("size")));
        // Only the length is tested below. A value of 64 characters that are not hex digits gets
        // through here, but can match no computed hash in verifyDownload().
        entry.sha256 = object.value(QLatin1String("sha256")).toString().toLower();
        entry.exec = object.value(QLatin1String("exec")).toBool(false);
        // The list may not name itself, because it cannot hold its own hash; prepare() adds
        // files.json to the plan by hand. A path given twice is refused too, since two entries
        // could contradict each other.
        if (!isSafeRelativeName(entry.path) || entry.size < 0 || entry.sha256.size() != 64
            || entry.path == QLatin1String("files.json") || seen.contains(entry.path))
            return stagingFail(error, damaged);
        seen.insert(entry.path);
        list.files.append(entry);
    }
    if (list.version.isEmpty() || list.executable.isEmpty() || list.files.isEmpty())
        return stagingFail(error, stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "The update's file list is incomplete.")));
    if (out)
        *out = list;
    return true;
}

// Climbs until it meets a folder that exists: for "/data/a/b" with only "/data" present it returns
// "/data". A path to a regular file leads to the folder holding it. The loop ends at the root,
// which is its own parent.
QString existingAncestor(const QString &path)
{
    QString current = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    while (!QFileInfo(current).isDir()) {
        const QString parent = QFileInfo(current).absolutePath();
        if (parent == current)
            break;
        current = parent;
    }
    return current;
}

// Refuses only when the free space is known and too small. If the disk cannot be queried the
// answer is true, and a disk that is really full shows up later as a failed write.
bool hasFreeSpace(const QString &path, qint64 bytes)
{
    const QStorageInfo storage(path);
    if (!storage.isValid())
        return true;
    const qint64 available = storage.bytesAvailable();
    return available < 0 || available >= bytes;
}

bool hasRoomToUnpack(const QString &folder, qint64 unpackedBytes)
{
    // No disk holds a claim the margin cannot be added to.
    if (unpackedBytes < 0 || unpackedBytes > std::numeric_limits<qint64>::max() - stagingMargin)
        return false;
    // The folder itself may not exist yet, so its nearest existing parent stands for the disk. A
    // release of 200 MiB asks for 250 MiB.
    return hasFreeSpace(existingAncestor(folder), unpackedBytes + stagingMargin);
}

// One folder per version: "/u" and "7.1.0" give "/u/stage_7.1.0". The version is inserted
// unchecked, so it has to pass isUsableFolderName() first, as it does in prepare().
QString stageFolder(const QString &updatesDir, const QString &version)
{
    return updatesDir + QStringLiteral("/stage_") + version;
}

QString updaterExecutableName()
{
    return QStringLiteral("InkvaneUpdater");
}

// Values are not escaped. A line break inside one would start a new plan line, which is why
// control characters are refused in versions and listed paths.
QString planLine(const QString &key, const QString &value)
{
    return key + QLatin1Char('=') + value + QLatin1Char('\n');
}

namespace UpdateStaging {

Result prepare(const Request &request)
{
    Result result;
    QString error;
    if (!verifyDownload(request.zipPath, request.sha256, request.size, &error))
        return stagingFailure(result, error);

    const QString noStage = stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "Could not create a folder to prepare the update in."));
    // Must come before the folder name is built, because the next steps delete and recreate
    // whatever that name points to.
    if (!isUsableFolderName(request.version))
        return stagingFailure(result, noStage);
    const QString stage = stageFolder(request.updatesDir, request.version);
    // A stage left from an earlier attempt has to go: its leftover files would fail the search for
    // unlisted files further down.
    QDir(stage).removeRecursively();
    if (!QDir().mkpath(stage))
        return stagingFailure(result, noStage);

    // The unpacker gets the parser as a callback, so it can compare the archive with the archive's
    // own list before anything is written.
    ReleaseUnpacker unpacker(fileListName, fileListInArchive);
    ReleaseUnpacker::Outcome unpacked = unpacker.open(request.zipPath);
    if (!unpacked.ok())
        return stagingFailure(result, unpackFailure(unpacked));
    // Stored before check(), so that a result refused from here on still tells how much the
    // archive claims to unpack to.
    result.unpackedBytes = unpacker.unpackedBytes();
    // The whole archive is judged before the space it needs is: a claim the
    // data cannot back is damage, never a full disk.
    unpacked = unpacker.check();
    if (!unpacked.ok())
        return stagingFailure(result, unpackFailure(unpacked));

    const qint64 required = result.unpackedBytes + stagingMargin;
    if (!hasRoomToUnpack(stage, result.unpackedBytes))
        return stagingFailure(result, stagingText(QT_TRANSLATE_NOOP(
                                          "UpdateStaging", "There is not enough free disk space to prepare the update.")));
    // The program folder may lie on another disk than the stage, so it is asked separately.
    if (!hasFreeSpace(existingAncestor(request.installDir), required))
        return stagingFailure(result, stagingText(QT_TRANSLATE_NOOP(
                                          "UpdateStaging", "There is not enough free disk space in the Inkvane folder.")));

    unpacked = unpacker.unpackInto(stage);
    if (!unpacked.ok())
        return stagingFailure(result, unpackFailure(unpacked));

    // The list is read again from the stage, and this copy governs everything below, so the checks
    // run against what is really on disk.
    QFile listFile(stage + QStringLiteral("/files.json"));
    if (!listFile.open(QIODevice::ReadOnly))
        return stagingFailure(result, stagingText(QT_TRANSLATE_NOOP(
                                          "UpdateStaging", "The update has no file list, so it cannot be checked.")));
    UpdateFileList list;
    if (!parseFileList(listFile.readAll(), &list, &error))
        return stagingFailure(result, error);
    listFile.close();
    // The texts must be identical, not just equal as versions: a list saying "7.1" is refused for
    // a request of "7.1.0".
    if (list.version != request.version)
        return stagingFailure(result, stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "The update is for version %1, not %2."))
                                          .arg(list.version, request.version));

    // First half of the comparison: each listed file must exist and match. The paths collected in
    // checked serve the second half, which looks for files the list does not name.
    QSet<QString> checked;
    for (const UpdateFileEntry &file : qAsConst(list.files)) {
        const QString path = stage + QLatin1Char('/') + file.path;
        const QFileInfo info(path);
        // isFile() follows links, so a link to a regular file would pass it. The separate link
        // test keeps the stage to real files.
        if (!info.isFile() || info.isSymLink())
            return stagingFailure(result, stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "The update is missing %1.")).arg(file.path));
        // The general message is dropped by passing null, because the sentence below names the
        // damaged file.
        if (!verifyDownload(path, file.sha256, file.size, nullptr))
            return stagingFailure(result, stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "%1 in the update is damaged.")).arg(file.path));
        checked.insert(file.path);
        // The execute bits are added to the permissions the file already has; none are taken away.
        if (file.exec) {
            QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser
                                            | QFileDevice::ExeGroup | QFileDevice::ExeOther);
        }
    }

    const QDir stageDir(stage);
    // Hidden and System are needed to see dot files and special entries such as broken links,
    // which a plain file listing leaves out and which would then go unnoticed.
    QDirIterator walk(stage, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (walk.hasNext()) {
        const QString relative = stageDir.relativeFilePath(walk.next());
        if (relative != QLatin1String("files.json") && !checked.contains(relative))
            return stagingFailure(result, stagingText(QT_TRANSLATE_NOOP(
                                              "UpdateStaging", "The update contains a file that is not in its list (%1)."))
                                              .arg(relative));
    }
    // The program to start must be one of the files just verified, not merely a name in the list's
    // header.
    if (!checked.contains(list.executable))
        return stagingFailure(result, stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "The update does not contain the Inkvane program.")));

    const QString installDir = QDir::cleanPath(request.installDir);
    QStringList oldFiles;
    QFile installedList(installDir + QStringLiteral("/files.json"));
    // A missing or unreadable list in the program folder is no failure. The old entries of the
    // plan then shrink to files.json alone.
    if (installedList.open(QIODevice::ReadOnly)) {
        UpdateFileList installed;
        if (parseFileList(installedList.readAll(), &installed, nullptr)) {
            for (const UpdateFileEntry &file : qAsConst(installed.files))
                oldFiles.append(file.path);
        }
    }

    // The updater that comes with the new release is preferred; the installed one is used only
    // when the release brings none.
    QString updaterSource = stage + QLatin1Char('/') + updaterExecutableName();
    if (!QFileInfo(updaterSource).isFile())
        updaterSource = installDir + QLatin1Char('/') + updaterExecutableName();
    if (!QFileInfo(updaterSource).isFile())
        return stagingFailure(result, stagingText(QT_TRANSLATE_NOOP(
                                          "UpdateStaging", "The update program is missing, so this copy of Inkvane cannot update itself.")));

    const QString updates = request.updatesDir;
    const QString runFolder = updates + QStringLiteral("/run");
    QDir().mkpath(runFolder);
    const QString updaterPath = runFolder + QLatin1Char('/') + updaterExecutableName();
    // QFile::copy() does not overwrite, so a copy left from an earlier update would make it fail.
    // A run folder that could not be created shows up in the copy as well.
    QFile::remove(updaterPath);
    if (!QFile::copy(updaterSource, updaterPath))
        return stagingFailure(result, stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "Could not prepare the update program.")));
    QFile::setPermissions(updaterPath, QFile::permissions(updaterSource) | QFileDevice::ExeOwner | QFileDevice::ExeUser);

    const QString resultPath = updates + QStringLiteral("/result.txt");
    const QString markerPath = updates + QStringLiteral("/started.marker");
    const QString journalPath = updates + QStringLiteral("/journal.txt");
    const QString backupFolder = updates + QStringLiteral("/backup");
    // The backup and result of an earlier update are cleared before the plan exists, so they
    // cannot be taken for those of this one.
    QDir(backupFolder).removeRecursively();
    QFile::remove(resultPath);

    // What a job needs to end when it cannot read the whole plan (its
    // result, its log and the old program to start again) comes first, so
    // that it lies within the few bytes the installer then reads.
    QString plan;
    plan += planLine(QStringLiteral("install"), installDir);
    plan += planLine(QStringLiteral("result"), QDir::cleanPath(resultPath));
    plan += planLine(QStringLiteral("log"), updates + QStringLiteral("/updater.log"));
    plan += planLine(QStringLiteral("exe"), list.executable);
    plan += planLine(QStringLiteral("pid"), QString::number(request.pid));
    plan += planLine(QStringLiteral("from"), request.fromVersion);
    plan += planLine(QStringLiteral("to"), request.version);
    plan += planLine(QStringLiteral("journal"), QDir::cleanPath(journalPath));
    plan += planLine(QStringLiteral("stage"), QDir::cleanPath(stage));
    plan += planLine(QStringLiteral("backup"), QDir::cleanPath(backupFolder));
    plan += planLine(QStringLiteral("marker"), QDir::cleanPath(markerPath));
    for (const UpdateFileEntry &file : qAsConst(list.files))
        plan += planLine(QStringLiteral("new"), planName(file.path));
    // files.json is added to both groups by hand, because parseFileList() refuses it as an entry
    // and neither loop can supply it.
    plan += planLine(QStringLiteral("new"), QStringLiteral("files.json"));
    for (const QString &path : qAsConst(oldFiles))
        plan += planLine(QStringLiteral("old"), planName(path));
    plan += planLine(QStringLiteral("old"), QStringLiteral("files.json"));

    const QString planPath = updates + QStringLiteral("/plan.txt");
    QFile planFile(planPath);
    const QByteArray planBytes = plan.toUtf8();
    // The written count is compared with the UTF-8 bytes, not with the string length: a path with
    // "é" has one byte more than characters. The flush brings a full disk to light here, where it
    // can still be reported.
    if (!planFile.open(QIODevice::WriteOnly | QIODevice::Truncate) || planFile.write(planBytes) != planBytes.size()
        || !planFile.flush())
        return stagingFailure(result, stagingText(QT_TRANSLATE_NOOP("UpdateStaging", "Could not write the update plan.")));
    planFile.close();

    // The installer's own write test, which leaves nothing in the folder and
    // opens none of its files.
    const int folder = ::open(QFile::encodeName(installDir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened counts as needing elevation, and the short circuit keeps the
    // invalid descriptor away from the test. Zero from the test means that no elevation is asked
    // for.
    result.needsElevation = folder < 0 || updater::writeTestOfFolder(folder) != 0;
    if (folder >= 0)
        ::close(folder);

    // The paths are filled in only now, so on a failed result they are all empty.
    result.ok = true;
    result.error.clear();
    result.planPath = planPath;
    result.updaterPath = updaterPath;
    result.resultPath = resultPath;
    result.markerPath = markerPath;
    result.journalPath = journalPath;
    return result;
}

} // namespace UpdateStaging
