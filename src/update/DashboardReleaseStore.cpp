/*
 * Turns a downloaded release zip into a version folder in the store, and judges such folders again
 * whenever asked. Unpacking happens in a work folder beside the final one. Only after check() has
 * held that folder against its file list, digests and program tag does it take the version's name.
 * Both methods are const, keep nothing between calls but the store path, and report every outcome
 * as a Release: ok with its files, refused with a sentence, or cancelled without one.
 */
#include "update/DashboardReleaseStore.h"

#include "update/ReleaseUnpacker.h"
#include "update/UpdateStaging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>

namespace {

// One name serves both sides: the unpacker is given it for the zip, and check() opens it in the
// unpacked folder.
const QString bundleListName = QStringLiteral("bundle.json");

// The sentences are the Dashboard dialog's own.
QString storeText(const char *text)
{
    // The context must match the one the callers mark with QT_TRANSLATE_NOOP. The extraction tool
    // cannot see a literal through this parameter, so an unmarked sentence would stay
    // untranslated.
    return QCoreApplication::translate("DashboardUpdateController", text);
}

// ok, cancelled and clearsCurrent keep their default of false; a caller that needs one of the
// flags sets it on the returned value.
DashboardReleaseStore::Release storeRefusal(const QString &text)
{
    DashboardReleaseStore::Release release;
    release.error = text;
    return release;
}

// Adapter between the unpacker, which takes the list as a callback, and the parser of
// "bundle.json". The sizes go in as bundleFileSizes() gives them, so a path listed without a size
// above 0 carries 0.
ReleaseUnpacker::FileList bundleFileList(const QByteArray &json)
{
    ReleaseUnpacker::FileList list;
    list.readable = bundleFileSizes(json, &list.sizes);
    if (!list.readable)
        list.error = storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release's file list is not readable."));
    return list;
}

// The sentence for a bundle that cannot be unpacked. Damage the reader finds
// is damage, told as such; only a write that fails asks about the disk.
QString bundleUnpackFailure(const ReleaseUnpacker::Outcome &outcome)
{
    switch (outcome.problem) {
    // Both end in the empty text below: a stopped unpacking is no failure, and Release::error is
    // to be empty when cancelled is set.
    case ReleaseUnpacker::Problem::None:
    case ReleaseUnpacker::Problem::Cancelled:
        break;
    case ReleaseUnpacker::Problem::NotZip:
        return storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release is not a valid zip file."));
    case ReleaseUnpacker::Problem::Empty:
        return storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release is empty."));
    case ReleaseUnpacker::Problem::Link:
        return storeText(
            QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release contains a link, which is not allowed."));
    case ReleaseUnpacker::Problem::UnsafeName:
        return storeText(QT_TRANSLATE_NOOP("DashboardUpdateController",
                                           "The Dashboard release contains an unsafe file name, so it was not used."));
    case ReleaseUnpacker::Problem::NoFileList:
        return storeText(
            QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release has no file list (bundle.json)."));
    case ReleaseUnpacker::Problem::FileListTooLarge:
    case ReleaseUnpacker::Problem::FileListUnreadable:
        return storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release's file list is not readable."));
    // The name is filled in before the second sentence is joined on, so arg() never searches that
    // one for placeholders. It is translated in the context of UpdateStaging, where it belongs.
    case ReleaseUnpacker::Problem::LargerThanListed:
        return storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release is damaged (%1). "))
                   .arg(outcome.name)
               + QCoreApplication::translate("UpdateStaging",
                                             "The download is the wrong size, so it is incomplete or damaged.");
    // A file its own list does not name is no part of the release.
    case ReleaseUnpacker::Problem::NotListed:
    case ReleaseUnpacker::Problem::Damaged:
        return storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release is damaged (%1)."))
            .arg(outcome.name);
    // A disk found too small beforehand arrives here as WriteFailed as well. The name is then that
    // of the zip, not of a file inside it.
    case ReleaseUnpacker::Problem::CannotCreate:
    case ReleaseUnpacker::Problem::WriteFailed:
        return storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "Could not unpack %1. Is the disk full?"))
            .arg(outcome.name);
    }
    return {};
}

// Refusals of the archive as a whole and of its names leave the work folder
// for the next unpacking of that version to remove; the others remove it.
bool keepsWorkFolder(ReleaseUnpacker::Problem problem)
{
    return problem == ReleaseUnpacker::Problem::NotZip || problem == ReleaseUnpacker::Problem::Empty
           || problem == ReleaseUnpacker::Problem::Link || problem == ReleaseUnpacker::Problem::UnsafeName;
}

// Judges the text alone, without touching a disk. "/opt/app/run" passes as the parts "opt", "app"
// and "run"; "/opt//run" fails on an empty part, "/opt/../run" on "..", and "/" because it ends in
// a slash. An empty text fails the first test.
bool isUsableDestination(const QString &dest)
{
    if (!dest.startsWith(QLatin1Char('/')) || dest.endsWith(QLatin1Char('/')))
        return false;
    for (const QChar c : dest) {
        if (c.unicode() < 32)
            return false;
    }
    // Without mid(1) the leading slash would yield an empty first part, and every destination
    // would be refused.
    const QStringList parts = dest.mid(1).split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

} // namespace

DashboardReleaseStore::DashboardReleaseStore(const QString &storeFolder) : m_folder(storeFolder) {}

// Every return before the final folder is removed leaves an older copy of the same version
// untouched. The call blocks until the work is done, and an ok result describes the final folder,
// never the work folder.
DashboardReleaseStore::Release DashboardReleaseStore::unpack(const QString &zipPath, const QString &version,
                                                             const Progress &progress) const
{
    const QString noFolder =
        storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "Could not create a folder for the Dashboard release."));
    // The version names a folder that is replaced whole, so it must be a
    // plain version number and nothing more.
    if (!isWholeVersion(version))
        return storeRefusal(noFolder);
    // Version "3.1.0" is built in "3.1.0.new" and ends in "3.1.0". As both lie in the store
    // folder, the last step is a rename and not a copy.
    const QString finalFolder = m_folder + QLatin1Char('/') + version;
    const QString work = finalFolder + QStringLiteral(".new");
    // A refusal may have left this folder behind; its files would otherwise mix with those of the
    // new bundle.
    QDir(work).removeRecursively();
    if (!QDir().mkpath(work))
        return storeRefusal(noFolder);

    ReleaseUnpacker unpacker(bundleListName, bundleFileList);
    // Each stage runs only while the outcome is still ok, so the first problem reaches the shared
    // handling below unchanged.
    ReleaseUnpacker::Outcome unpacked = unpacker.open(zipPath);
    if (unpacked.ok())
        unpacked = unpacker.check();
    // What the bundle will write is known whole before its first byte.
    if (unpacked.ok() && !hasRoomToUnpack(work, unpacker.unpackedBytes()))
        unpacked = {ReleaseUnpacker::Problem::WriteFailed, QFileInfo(zipPath).fileName(), QString()};
    if (unpacked.ok())
        unpacked = unpacker.unpackInto(work, progress);
    if (!unpacked.ok()) {
        if (!keepsWorkFolder(unpacked.problem))
            QDir(work).removeRecursively();
        Release refused = storeRefusal(bundleUnpackFailure(unpacked));
        refused.cancelled = unpacked.problem == ReleaseUnpacker::Problem::Cancelled;
        return refused;
    }

    // The figure stays where the unpacking left it while the check reads.
    const GoOn goOn = [&] { return !progress || progress(unpacker.unpackedBytes(), unpacker.unpackedBytes()); };
    // Checked before it takes the version's place, so a bundle that fails never replaces a good
    // copy. goOn refers to local variables, which is sound because check() finishes within this
    // call.
    const Release unpackedRelease = check(work, goOn);
    if (!unpackedRelease.ok) {
        QDir(work).removeRecursively();
        return unpackedRelease;
    }
    // Compared as text, so "3.1" and "3.1.0" count as different versions here.
    if (unpackedRelease.version != version) {
        QDir(work).removeRecursively();
        Release refused = storeRefusal(
            storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The release file is Dashboard %1, not %2 as announced."))
                .arg(unpackedRelease.version, version));
        // The other refusals leave this flag false, and with it they say nothing about the release
        // that is current.
        refused.clearsCurrent = true;
        return refused;
    }
    // The last moment to stop without loss: the next step removes the older copy.
    if (progress && !progress(unpacker.unpackedBytes(), unpacker.unpackedBytes())) {
        QDir(work).removeRecursively();
        Release stopped;
        stopped.cancelled = true;
        return stopped;
    }
    // QDir::rename() does not replace a folder that holds files, so the older copy has to go
    // first.
    QDir(finalFolder).removeRecursively();
    if (!QDir().rename(work, finalFolder)) {
        QDir(work).removeRecursively();
        return storeRefusal(storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "Could not keep the Dashboard release.")));
    }
    // Reads everything a second time, now under the final path, which also makes the result's
    // folder the final one. A stop during this pass returns cancelled, yet the release stays in
    // its place.
    return check(finalFolder, goOn);
}

// Goes from the list to the files to the program and returns at the first thing wrong, so a
// refusal names one problem only. It changes nothing on disk.
DashboardReleaseStore::Release DashboardReleaseStore::check(const QString &folder, const GoOn &goOn) const
{
    Release stopped;
    stopped.cancelled = true;
    bool stop = false;
    // Remembers a "no": once goOn has refused, it is not asked again and every later piece is
    // refused too. The flag also lets the code below tell a stop from damage. Without goOn,
    // reading goes on.
    const GoOn readOn = [&] {
        stop = stop || (goOn && !goOn());
        return !stop;
    };
    QFile listFile(folder + QLatin1Char('/') + bundleListName);
    if (!listFile.open(QIODevice::ReadOnly))
        return storeRefusal(
            storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release has no file list (bundle.json).")));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(listFile.readAll(), &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return storeRefusal(
            storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release's file list is not readable.")));
    const QJsonObject object = document.object();
    // A missing version, or one that is not a string, becomes an empty text here and is refused
    // next.
    const QString version = object.value(QStringLiteral("version")).toString().trimmed();
    if (!isWholeVersion(version))
        return storeRefusal(storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release has no version.")));

    // "755" and "0755" match the mode pattern; "75" and "0788" do not.
    static const QRegularExpression modePattern(QStringLiteral("^[0-7]{3,4}$"));
    static const QRegularExpression digestPattern(QStringLiteral("^[0-9a-fA-F]{64}$"));
    DashboardBundleFiles files;
    QString program;
    // When "files" is missing or no array, the loop has nothing to do and the release is refused
    // below for having no program.
    const QJsonArray list = object.value(QStringLiteral("files")).toArray();
    for (const QJsonValue &value : list) {
        const QJsonObject item = value.toObject();
        DashboardBundleFile file;
        file.path = item.value(QStringLiteral("path")).toString();
        file.dest = item.value(QStringLiteral("dest")).toString();
        file.mode = item.value(QStringLiteral("mode")).toString();
        // A size that cannot be read counts as 0 and passes the test below; a negative number
        // arrives as -1 and is refused.
        file.size = dashboardJsonSize(item.value(QStringLiteral("size")));
        file.sha256 = item.value(QStringLiteral("sha256")).toString().toLower();
        // Comes before the path is joined to the folder, so a refused name never leads to a disk
        // access.
        if (!isUsableDestination(file.dest) || !isSafeRelativeName(file.path) || !modePattern.match(file.mode).hasMatch()
            || !digestPattern.match(file.sha256).hasMatch() || file.size < 0)
            return storeRefusal(
                storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release lists a file it cannot use: "))
                + file.path);
        const QString path = folder + QLatin1Char('/') + file.path;
        const QFileInfo info(path);
        QString checkError;
        // isFile() follows links, so a link to a regular file has to be ruled out separately. The
        // digest is read only once both tests have passed.
        if (!info.isFile() || info.isSymLink() || !verifyDownload(path, file.sha256, file.size, &checkError, readOn)) {
            // A halted read fails like a damaged file, so the stop is looked at first; otherwise a
            // cancelled check would be told as damage.
            if (stop)
                return stopped;
            // Still empty when the file was missing or a link, as verifyDownload() was then never
            // called.
            if (checkError.isEmpty())
                checkError = QCoreApplication::translate("UpdateStaging", "The downloaded file is missing.");
            return storeRefusal(
                storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release is damaged (%1). "))
                    .arg(file.path)
                + checkError);
        }
        // Only this exact path counts as the program; "bin/Dashboard" would not.
        if (file.path == QLatin1String("Dashboard"))
            program = path;
        files.append(file);
    }
    if (program.isEmpty())
        return storeRefusal(storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The Dashboard release has no program in it.")));
    // The tag comes back empty after a stop as well, so the stop must be handled before the
    // comparison, which would otherwise report version "unknown".
    const QString tag = readVersionTag(program, readOn);
    if (stop)
        return stopped;
    // Catches a list that says 3.2.0 around a program that still carries 3.1.0.
    if (tag != version)
        return storeRefusal(
            storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "The program in the release is version %1, not %2."))
                .arg(tag.isEmpty() ? storeText(QT_TRANSLATE_NOOP("DashboardUpdateController", "unknown")) : tag, version));
    Release release;
    release.ok = true;
    release.version = version;
    release.folder = folder;
    release.files = files;
    return release;
}
