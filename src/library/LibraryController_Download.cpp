// The download side of LibraryController: a collection's archive fetched by
// curl (resumable, into the cache) or by Qt's network access (into a private
// temporary folder), unpacked, read back and copied into the collection
// folder. On both roads the archive streams to disk through BoundedDownload
// and stops past the collection's unpacked-size budget.

#include "library/LibraryController.h"

#include "app/AppSettings.h"
#include "io/FileController.h"
#include "io/LibraryArchive.h"
#include "library/LibraryFiles.h"
#include "library/LibraryPanel.h"
#include "update/BoundedDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QGraphicsItem>
#include <QRegularExpression>
#include <QSslSocket>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace {

// Counts the resumes after interruptions, on top of the first try: attempt runs 0, 1, 2. The
// "(%1/2)" in the resume text of startCurlDownload() repeats this number by hand, so both must
// change together.
constexpr int libraryDownloadResumes = 2;

// Goes into the partial file's name, which keeps the two collections' saved bytes apart. Any value
// other than 1 counts as designs, like the array index used throughout.
QString libraryDownloadName(int collection)
{
    return collection == 1 ? QStringLiteral("mobile") : QStringLiteral("designs");
}

// Serves twice: as the bound on the archive's transfer and as the budget for what it unpacks to. 2
// GiB is one more than a signed 32-bit int holds, so the type must stay 64-bit.
qint64 libraryUnpackLimit(int collection)
{
    return collection == 1 ? Q_INT64_C(2147483648) : Q_INT64_C(1073741824);
}

// Counts 1048576 bytes to the megabyte and keeps one decimal: 1572864 gives "1.5".
QString libraryMegabytes(qint64 bytes)
{
    return QString::number(double(bytes) / 1048576.0, 'f', 1);
}

// A reason is followed by a sentence of ours: its own full stop would double.
QString failureReason(QString reason)
{
    // Takes off a whole run of stops, so "Timed out..." becomes "Timed out"; an empty reason stays
    // empty.
    while (reason.endsWith(QLatin1Char('.')))
        reason.chop(1);
    return reason;
}

// Lies in the cache folder, not a temporary one, so that saved bytes outlive the program's run and
// a later start can resume them. The ".url" and ".headers" companions are named by appending to
// this path.
QString libraryPartialPath(int collection)
{
    return QDir(LibraryController::cacheFolder())
        .filePath(QStringLiteral("download_%1.zip.partial").arg(libraryDownloadName(collection)));
}

} // namespace

// The download is a child of this object, but QObject deletes children only after the members are
// gone, and the download uses m_network and the folder in m_downloadFolder. Hence the explicit
// delete; with no download running it deletes null, which does nothing.
LibraryController::~LibraryController()
{
    // Before the folder it writes into goes.
    delete m_download.data();
    // Card reads still waiting end at once; the pool waits for those running.
    dropCardPictureReads();
}

QString LibraryController::downloadUrl(int collection)
{
    if (QStandardPaths::isTestModeEnabled()) {
        const char *variable = collection == 1 ? "INKVANE_LIBRARY_TEST_MOBILE_URL" : "INKVANE_LIBRARY_TEST_DESIGNS_URL";
        const QString value = qEnvironmentVariable(variable);
        // A variable that is unset or empty falls through to the address from the settings.
        if (!value.isEmpty())
            return value;
    }
    return collection == 1 ? AppSettings::libraryMobileUrl() : AppSettings::libraryDesignsUrl();
}

// Serves the first download and a retry alike. The collection is passed by value, so switching
// tabs later does not change which one is being fetched.
void LibraryController::onPrimaryAction()
{
    startDownload(m_collection);
}

void LibraryController::onCancel()
{
    // Set before cancel(), so the finished handlers already see it. During the pause between two
    // curl attempts there is no download object at all, and this flag alone stops the next
    // attempt.
    m_cancelled = true;
    if (m_download)
        m_download->cancel();
}

// Lets go of the current download from inside its own finished handler, which is why it uses
// deleteLater() and not delete. The pointer is cleared first: both finished handlers return at
// once when it is null.
void LibraryController::dropDownload()
{
    if (BoundedDownload *download = m_download) {
        m_download.clear();
        download->disconnect(this);
        download->abandon();
        download->deleteLater();
    }
}

// Ends a cancelled download without an error or a notice. It rescans the shown collection, which
// need not be the one that was downloading.
void LibraryController::returnToIdle()
{
    m_downloadingCollection = -1;
    scanCollection(m_collection);
    refresh();
}

// Checks the address and picks the road: curl for https when curl is found, else Qt's network
// access, which also takes file addresses. The end of either road comes back through
// onCurlFinished() or onQtDownloadFinished().
void LibraryController::startDownload(int c)
{
    // One download at a time for both collections together; -1 means idle.
    if (m_downloadingCollection != -1)
        return;
    const QUrl address(downloadUrl(c), QUrl::TolerantMode);
    m_lastError[c == 1 ? 1 : 0].clear();
    if (c == m_collection) {
        m_panel->setError(QString());
        m_panel->setActionState(!m_entries[c == 1 ? 1 : 0].isEmpty(), false);
    }
    const QString scheme = address.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("file")) {
        failDownload(tr("The download address is not a secure (https) address."));
        return;
    }
    // Without curl and without TLS support in Qt, https still goes to startCurlDownload(), which
    // then reports that neither was found.
    if (scheme == QLatin1String("https")
        && (!QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty() || !QSslSocket::supportsSsl())) {
        startCurlDownload(c, address, 0);
        return;
    }
    // Set before the folder is made, so that failDownload() puts a failure down to this
    // collection.
    m_downloadingCollection = c;
    m_cancelled = false;
    auto folder = std::make_unique<QTemporaryDir>();
    if (!folder->isValid()) {
        failDownload(tr("Could not create a temporary folder."));
        return;
    }
    BoundedDownload::Request request;
    request.url = address;
    request.bound = libraryUnpackLimit(c);
    request.network = &m_network;
    request.transferTimeoutMs = m_downloadSilenceMs;
    request.partPath = folder->filePath(QStringLiteral("library.zip.part"));
    request.targetPath = folder->filePath(QStringLiteral("library.zip"));
    // The two paths above were taken from the folder before this move, which leaves `folder` null.
    m_downloadFolder = std::move(folder);
    m_panel->setProgress(-1, tr("Connecting..."));
    m_panel->setState(LibraryPanel::Busy);
    auto *download = new BoundedDownload(this);
    m_download = download;
    connect(download, &BoundedDownload::progress, this, [this, c](qint64 received, qint64 total) {
        // The panel shows one collection at a time, so progress is dropped while the other one is
        // open and picked up again on return.
        if (m_downloadingCollection != m_collection || c != m_collection)
            return;
        // An unknown total gives no percentage and avoids a division by zero. Otherwise 5242880 of
        // 20971520 bytes gives 25 and "5.0 of 20.0 MB".
        if (total <= 0)
            m_panel->setProgress(-1, tr("Downloading... %1 MB").arg(libraryMegabytes(received)));
        else
            m_panel->setProgress(int(received * 100 / total), tr("Downloading... %1 of %2 MB")
                                                                  .arg(libraryMegabytes(received), libraryMegabytes(total)));
    });
    // Connected before start(), so that even a finish reported from within start() would be heard.
    connect(download, &BoundedDownload::finished, this, [this, c] { onQtDownloadFinished(c); });
    download->start(request);
}

void LibraryController::onQtDownloadFinished(int c)
{
    BoundedDownload *download = m_download;
    if (!download)
        return;
    // Removes the temporary folder with the archive when this returns.
    const std::unique_ptr<QTemporaryDir> folder = std::move(m_downloadFolder);
    // Everything needed from the download is copied out before dropDownload() gives the object up.
    const BoundedDownload::Outcome outcome = download->outcome();
    const QString errorText = download->errorText();
    const QString archive = download->request().targetPath;
    dropDownload();
    switch (outcome) {
    case BoundedDownload::Completed:
        installDownload(c, archive);
        return;
    case BoundedDownload::Cancelled:
        returnToIdle();
        return;
    case BoundedDownload::TooLarge:
    case BoundedDownload::Compressed:
        failDownload(errorText);
        return;
    case BoundedDownload::Failed:
        // A cancel by the user can also surface as a failed transfer; the flag tells the two
        // apart, so no error is shown for it.
        if (m_cancelled)
            returnToIdle();
        else
            failDownload(tr("The download failed: %1. Check your connection and retry.").arg(failureReason(errorText)));
        return;
    default:
        failDownload(tr("Could not save the download."));
        return;
    }
}

// Attempt 0 is a start by the user and ties the partial file to its address; higher attempts carry
// on with the same address and skip that check.
void LibraryController::startCurlDownload(int c, const QUrl &address, int attempt)
{
    const QString curl = QStandardPaths::findExecutable(QStringLiteral("curl"));
    if (curl.isEmpty()) {
        failDownload(tr("Secure downloads need curl or the OpenSSL libraries, and neither was found. Install curl "
                        "(included with Windows 10 and later) and retry."));
        return;
    }
    if (!QDir().mkpath(cacheFolder())) {
        failDownload(tr("Could not create the library download cache folder."));
        return;
    }
    const QString partial = libraryPartialPath(c);
    // Records which address the partial file's bytes came from, for comparison at the next start.
    const QString urlFile = partial + QStringLiteral(".url");
    const QString headers = partial + QStringLiteral(".headers");
    const QByteArray encoded = address.toEncoded();
    if (attempt > 0) {
        m_downloadingCollection = c;
        if (c == m_collection) {
            m_panel->setProgress(-1, m_startedWhole ? tr("The server cannot resume downloads; starting again.")
                                                    : tr("Resuming download (%1/2)...").arg(attempt));
            m_panel->setState(LibraryPanel::Busy);
        }
    } else {
        m_startedWhole = false;
        QFile stored(urlFile);
        // A partial file of another address must not be continued.
        if (!stored.open(QIODevice::ReadOnly) || stored.readAll() != encoded)
            QFile::remove(partial);
        stored.close();
        // The address must be stored before any bytes arrive, or a later start could not tell
        // whose they are. If it cannot be written, no transfer begins.
        if (!stored.open(QIODevice::WriteOnly | QIODevice::Truncate) || stored.write(encoded) != encoded.size()
            || !stored.flush()) {
            failDownload(tr("Could not prepare the library download cache: %1").arg(stored.errorString()));
            return;
        }
        stored.close();
        // Cleared only for a new start. A retry leaves it alone, so a cancel made between attempts
        // is not lost.
        m_cancelled = false;
        m_downloadingCollection = c;
        if (c == m_collection) {
            m_panel->setProgress(-1, tr("Downloading..."));
            m_panel->setState(LibraryPanel::Busy);
        }
    }

    BoundedDownload::Request request;
    request.url = address;
    request.road = BoundedDownload::CurlRoad;
    request.bound = libraryUnpackLimit(c);
    request.curlProgram = curl;
    // curl writes the body to its standard output; the download appends it
    // to the partial file and asks for the rest from the bytes that file holds.
    request.curlOptions = QStringList{
        QStringLiteral("--dump-header"), headers, QStringLiteral("--fail"), QStringLiteral("--location"),
        QStringLiteral("--proto"), QStringLiteral("=https"), QStringLiteral("--proto-redir"), QStringLiteral("=https"),
        QStringLiteral("--max-redirs"), QStringLiteral("5"), QStringLiteral("--connect-timeout"), QStringLiteral("30"),
        QStringLiteral("--max-time"), QStringLiteral("3600"), QStringLiteral("--speed-limit"), QStringLiteral("1024"),
        QStringLiteral("--speed-time"), QStringLiteral("120"), QStringLiteral("--http1.1"), QStringLiteral("--silent"),
        QStringLiteral("--show-error"), QStringLiteral("--ssl-no-revoke")};
    // No target path is given: the finished archive stays under the partial name, and
    // installDownload() reads it there.
    request.partPath = partial;
    request.resume = true;
    // Keeps the bytes of a failed transfer for the next attempt or a later Retry Download.
    request.keepPartOnFailure = true;
    auto *download = new BoundedDownload(this);
    m_download = download;
    // A child of the download, so polling ends when dropDownload() has the download deleted.
    auto *poll = new QTimer(download);
    poll->setInterval(500);
    connect(poll, &QTimer::timeout, this, [this, c] { pollCurlProgress(c); });
    poll->start();
    connect(download, &BoundedDownload::finished, this,
            [this, c, address, attempt] { onCurlFinished(c, address, attempt); });
    download->start(request);
}

qint64 LibraryController::downloadTotal(const QString &headers)
{
    QString text = headers;
    // With redirects followed, curl dumps the headers of each response in turn. Only the last
    // block describes the archive; a length from a redirect answer would be wrong.
    const int last = text.lastIndexOf(QLatin1String("HTTP/"));
    if (last >= 0)
        text = text.mid(last);
    // A resumed answer's length counts only the rest; its range names the whole.
    static const QRegularExpression range(QStringLiteral("content-range:\\s*bytes\\s+[^/\\r\\n]*/(\\d+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression length(QStringLiteral("content-length:\\s*(\\d+)"),
                                           QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch match = range.match(text);
    if (!match.hasMatch())
        match = length.match(text);
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

// Works out progress from the disk alone: the partial file's size against the total in the dumped
// headers. A missing partial file counts as 0 bytes.
void LibraryController::pollCurlProgress(int c)
{
    if (c != m_collection || c != m_downloadingCollection)
        return;
    const QString partial = libraryPartialPath(c);
    const qint64 saved = QFileInfo(partial).size();
    QFile headerFile(partial + QStringLiteral(".headers"));
    if (headerFile.open(QIODevice::ReadOnly)) {
        const qint64 total = downloadTotal(QString::fromLatin1(headerFile.readAll()));
        // Keeps the percentage between 0 and 100 and the divisor above zero. With 3145728 bytes
        // saved of 12582912 it shows 25; a total below what is saved is not believed, and the
        // plain count below is shown.
        if (total > 0 && total >= saved) {
            m_panel->setProgress(int(saved * 100 / total), tr("Downloading... %1 of %2 MB")
                                                               .arg(libraryMegabytes(saved), libraryMegabytes(total)));
            return;
        }
    }
    m_panel->setProgress(-1, tr("Downloading... %1 MB saved").arg(libraryMegabytes(saved)));
}

// Decides what follows a curl attempt, in this order: cancelled, finished for good, start again
// from the first byte, retry after a pause, or fail and keep the part.
void LibraryController::onCurlFinished(int c, const QUrl &address, int attempt)
{
    BoundedDownload *download = m_download;
    if (!download)
        return;
    const BoundedDownload::Outcome outcome = download->outcome();
    const int exitCode = download->curlExitCode();
    const bool normalExit = download->curlExitedNormally();
    const QString errors = QString::fromLocal8Bit(download->curlErrors()).trimmed();
    const QString errorText = download->errorText();
    const qint64 held = download->held();
    const int httpStatus = download->httpStatus();
    dropDownload();
    const QString partial = libraryPartialPath(c);
    // Comes before the outcome, so a cancelled archive is not installed even if it had just
    // completed. The curl files stay, and the next start from the same address resumes them.
    if (m_cancelled) {
        returnToIdle();
        return;
    }
    switch (outcome) {
    case BoundedDownload::Completed:
        installDownload(c, partial);
        removeCurlFiles(c);
        return;
    case BoundedDownload::TooLarge:
        // The partial file is gone with what ran past the budget: nothing of
        // it is worth resuming.
        removeCurlFiles(c);
        failDownload(errorText);
        return;
    case BoundedDownload::CurlNotStarted:
        failDownload(tr("Could not start curl for the library download."));
        return;
    case BoundedDownload::Failed:
        break;
    default:
        failDownload(tr("Could not save the download."));
        return;
    }
    // A server that ignores the range answers with the whole file, which
    // curl refuses to append, and one whose file is no longer than the part
    // answers 416: what the part holds can only be fetched anew.
    constexpr int curlCannotResume = 33;
    constexpr int rangeNotSatisfiable = 416;
    // A 416 counts only when bytes were held, since with an empty part there was nothing to
    // resume.
    const bool cannotResume = exitCode == curlCannotResume || (held > 0 && httpStatus == rangeNotSatisfiable);
    // Allowed once per start: m_startedWhole blocks a second fresh fetch, so a server that keeps
    // refusing cannot cause an endless loop.
    if (normalExit && cannotResume && !m_startedWhole) {
        m_startedWhole = true;
        QFile::remove(partial);
        // Attempt 0 would enter the branch for a new start, which resets m_startedWhole and undoes
        // the guard above; so 0 is passed on as 1, while 2 stays 2.
        startCurlDownload(c, address, std::max(attempt, 1));
        return;
    }
    // curl's own error text is preferred; when it wrote none, the exit code stands in, as in "curl
    // error 28".
    const QString reason = failureReason(errors.isEmpty() ? tr("curl error %1").arg(exitCode) : errors);
    if (m_startedWhole) {
        // Nothing of it would be resumed: the next try starts from the first byte.
        removeCurlFiles(c);
        failDownload(tr("The download failed: %1. Check your connection and retry.").arg(reason));
        return;
    }
    // curl exit codes worth another try without asking the user. Any other code, or a curl that
    // did not exit normally, fails at once.
    static const QList<int> retryable{6, 18, 28, 52, 55, 56};
    if (attempt < libraryDownloadResumes && normalExit && retryable.contains(exitCode)) {
        if (c == m_collection)
            m_panel->setProgress(-1, tr("Connection interrupted. Retrying..."));
        // During the pause m_downloadingCollection stays set, so startDownload() refuses a second
        // download. The cancel flag is read when the pause ends, and `this` as context drops the
        // call if the controller is gone by then.
        QTimer::singleShot(2000, Qt::CoarseTimer, this, [this, c, address, attempt] {
            if (m_cancelled) {
                returnToIdle();
                return;
            }
            startCurlDownload(c, address, attempt + 1);
        });
        return;
    }
    // The partial file and its stored address are left in place, which is what lets the promised
    // retry resume: it enters at attempt 0, finds the same address and continues.
    failDownload(tr("The download failed: %1. %2 MB is saved; Retry Download will resume it.")
                     .arg(reason, libraryMegabytes(QFileInfo(partial).size())));
}

// Removing a file that does not exist merely returns false, so this works whichever of the three
// are there.
void LibraryController::removeCurlFiles(int c)
{
    const QString partial = libraryPartialPath(c);
    QFile::remove(partial);
    QFile::remove(partial + QStringLiteral(".url"));
    QFile::remove(partial + QStringLiteral(".headers"));
}

// Unpacks into a temporary folder, and copies a file into the collection only after it has been
// read back as a library entry. One bad file is noted in `issues` and does not stop the others.
void LibraryController::installDownload(int c, const QString &archivePath)
{
    if (c == m_collection)
        m_panel->setProgress(-1, tr("Unpacking..."));
    QTemporaryDir temporary;
    if (!temporary.isValid()) {
        failDownload(tr("The download could not be unpacked."));
        return;
    }
    QStringList unpacked;
    QString error;
    if (!unzipLibraryArchive(archivePath, temporary.path(), acceptedSuffixes(c), libraryUnpackLimit(c), &unpacked,
                             &error)) {
        failDownload(error.isEmpty() ? tr("The download could not be unpacked.") : error);
        return;
    }
    const QString folder = collectionFolder(c);
    if (!QDir().mkpath(folder)) {
        failDownload(tr("Could not create the library folder. Check folder permissions."));
        return;
    }
    QStringList issues;
    int installed = 0;
    for (const QString &file : qAsConst(unpacked)) {
        const QString fileName = QFileInfo(file).fileName();
        QList<QGraphicsItem *> items;
        QString readError;
        // Events may run while a file is read, and the controller may be destroyed by them; the
        // guard is tested before any member is touched again.
        const QPointer<LibraryController> self(this);
        const bool readable = m_fileController && m_fileController->readLibraryFile(file, items, &readError);
        // The items were only needed to prove the file readable. They are freed before the guard
        // is tested, so leaving early does not leak them.
        qDeleteAll(items);
        if (!self)
            return;
        if (!readable) {
            issues << readError;
            continue;
        }
        QString copyError;
        if (copyLibraryFile(file, QDir(folder).filePath(fileName), &copyError))
            ++installed;
        else
            issues << tr("%1: %2").arg(fileName, copyError);
    }
    m_downloadingCollection = -1;
    // The entry list is renewed even when the other collection is shown; the panel is redrawn only
    // for the shown one.
    scanCollection(c);
    if (c == m_collection)
        refresh();
    // Replaces the collection's stored error: empty after a full success, else the joined issues,
    // even though other files were installed.
    QString &lastError = m_lastError[c == 1 ? 1 : 0];
    lastError = issues.isEmpty() ? QString()
                                 : tr("Some library files could not be updated: %1").arg(issues.join(QStringLiteral("; ")));
    if (c == m_collection) {
        m_panel->setError(lastError);
        m_panel->setActionState(!m_entries[c == 1 ? 1 : 0].isEmpty(), !lastError.isEmpty());
    }
    if (issues.isEmpty())
        emit notice(tr("Library updated: %n file(s).", nullptr, installed));
    else
        emit notice(tr("Library updated %1 file(s); %2 failed.").arg(installed).arg(issues.size()));
}

// The common end of every failed download. It also makes the controller idle again, so callers
// need only return after it.
void LibraryController::failDownload(const QString &message)
{
    // Some checks fail before a download is marked as running, such as the address scheme; the
    // error then belongs to the shown collection.
    const int k = m_downloadingCollection != -1 ? m_downloadingCollection : m_collection;
    m_downloadingCollection = -1;
    m_lastError[k == 1 ? 1 : 0] = message;
    // The panel is showing something else, so the user gets only a notice; the message stays
    // readable through lastError().
    if (k != m_collection) {
        emit notice(message);
        return;
    }
    scanCollection(k);
    const bool hasEntries = !m_entries[k == 1 ? 1 : 0].isEmpty();
    m_panel->setActionState(hasEntries, true);
    // With no cards to show, the message takes the panel's whole area, and no notice is sent. With
    // entries present they stay usable, and the error appears beside them.
    if (!hasEntries) {
        m_panel->setError(QString());
        m_panel->setCountText(QString());
        m_panel->setStateText(tr("Could not get the library"), message);
        m_panel->setState(LibraryPanel::Message);
        return;
    }
    refresh();
    // Set after refresh(), so the message is the last thing written to the panel.
    m_panel->setError(message);
    emit notice(message);
}
