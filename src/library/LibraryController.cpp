/*
 * Keeps two library folders, designs and mobile skins, in step with the panel that shows them. A
 * scan lists a folder and takes over size and preview for files unchanged since the index; refresh
 * then makes cards of the entries matching the search, queues files without a preview for drawing
 * one at a time, and has saved previews read on a thread pool. Both kinds of result reach their
 * card by file path. Reading a library file or opening a box can run the event loop, so the code
 * after it checks again what it relies on. Refresh shows what the last scan left in m_entries and
 * does not look at the disk folder itself.
 */
#include "library/LibraryController.h"

#include "app/MessageBoxes.h"
#include "document/HV_QGraphicsScene.h"
#include "io/FileController.h"
#include "io/PictureReader.h"
#include "library/LibraryFiles.h"
#include "library/LibraryPanel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGraphicsItem>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

namespace {

// The word is part of both the folder name and the index file name, so changing it would detach an
// existing library from the program.
QString libraryCollectionName(int collection)
{
    return collection == 1 ? QStringLiteral("mobile") : QStringLiteral("designs");
}

// The test root replaces the folders only in standard-paths test mode, which
// the program itself never turns on.
QString libraryTestRoot()
{
    if (!QStandardPaths::isTestModeEnabled())
        return QString();
    return qEnvironmentVariable("INKVANE_LIBRARY_TEST_ROOT");
}

// Any number but 1 means the designs, as in libraryCollectionName, so the index stays at 0 or 1.
int libraryIndexOf(int collection)
{
    return collection == 1 ? 1 : 0;
}

// A card picture is a downloaded file: decoded by the picture reader,
// within the bound, by a reader of the card's own.
QImage readCardImage(const QString &preview)
{
    PictureReader::Source source;
    source.path = preview;
    const BoundedPicture read = PictureReader().readBounded(source);
    if (read.outcome != BoundedPicture::Read)
        return QImage();
    // In the format a pixmap holds, so that the GUI thread converts nothing.
    return read.image.convertToFormat(read.image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                   : QImage::Format_RGB32);
}

// Reads at once: each waits mostly for its reader to start.
constexpr int cardReadsAtOnce = 4;

} // namespace

LibraryController::LibraryController(FileController *fileController, LibraryPanel *panel, QObject *parent)
    : QObject(parent)
    , m_fileController(fileController)
    , m_panel(panel)
{
    m_previewTimer = new QTimer(this);
    // Single shot: drawNextPreview starts it again while files are queued, which gives the event
    // loop a turn between two previews.
    m_previewTimer->setSingleShot(true);
    m_previewTimer->setInterval(20);
    connect(m_previewTimer, &QTimer::timeout, this, &LibraryController::drawNextPreview);
    m_panel->setCollectionTitles({tr("Designs"), tr("Mobile")});
    // Both indexes are loaded before the first scan, because a scan replaces the list and takes
    // sizes and previews from what was in it. The collection not shown is scanned when the user
    // switches to it.
    loadIndex(0);
    loadIndex(1);
    connect(m_panel, &LibraryPanel::collectionChanged, this, &LibraryController::onCollectionChanged);
    connect(m_panel, &LibraryPanel::searchChanged, this, &LibraryController::onSearchChanged);
    connect(m_panel, &LibraryPanel::insertRequested, this, &LibraryController::onInsert);
    connect(m_panel, &LibraryPanel::updateRequested, this, &LibraryController::onPrimaryAction);
    connect(m_panel, &LibraryPanel::cancelRequested, this, &LibraryController::onCancel);
    connect(m_panel, &LibraryPanel::addNewRequested, this, &LibraryController::onAddNew);
    scanCollection(m_collection);
    refresh();
}

QString LibraryController::collectionFolder(int collection)
{
    const QString root = libraryTestRoot();
    const QString base = root.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) : root;
    return QDir(base).filePath(QStringLiteral("library/") + libraryCollectionName(collection));
}

// Indexes and previews lie apart from the library files themselves. Losing this folder costs no
// design: the scan finds no preview to take over and the pictures are drawn again.
QString LibraryController::cacheFolder()
{
    const QString root = libraryTestRoot();
    if (!root.isEmpty())
        return QDir(root).filePath(QStringLiteral("cache/library"));
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("library"));
}

QString LibraryController::indexPath(int collection)
{
    return QDir(cacheFolder()).filePath(QStringLiteral("index_%1.json").arg(libraryCollectionName(collection)));
}

// Without dots: the scan builds its name filters from these and addFiles compares file suffixes
// with them.
QStringList LibraryController::acceptedSuffixes(int collection)
{
    return collection == 1 ? QStringList{QStringLiteral("ivml")}
                           : QStringList{QStringLiteral("ivdl"), QStringLiteral("ivl")};
}

// For example "rose_frame-2.v1.ivl" becomes "rose frame 2.v1": just the last suffix goes, and runs
// of spaces shrink to one. The search looks in this name, not in the file name.
QString LibraryController::displayName(const QString &path)
{
    QString name = QFileInfo(path).completeBaseName();
    name.replace(QLatin1Char('_'), QLatin1Char(' ')).replace(QLatin1Char('-'), QLatin1Char(' '));
    return name.simplified();
}

// One decimal below 100 and none from there on: 120.4 by 95.5 reads "120 × 95.5 mm". The extent of
// -1 that stands for an unread file gives an empty text.
QString LibraryController::sizeText(double width, double height)
{
    if (width <= 0 || height <= 0)
        return QString();
    const auto number = [](double value) { return QString::number(value, 'f', value < 100 ? 1 : 0); };
    return tr("%1 × %2 mm").arg(number(width), number(height));
}

// The path's digest keeps equal file names in different folders apart, and the modification time
// gives a changed file a new picture name, so an old picture is not taken for the new content.
QString LibraryController::previewPath(const QString &path, const QDateTime &modified)
{
    const QByteArray digest =
        QCryptographicHash::hash(QFileInfo(path).absoluteFilePath().toUtf8(), QCryptographicHash::Md5).toHex();
    return QDir(cacheFolder()).filePath(
        QStringLiteral("%1_%2.png").arg(QString::fromLatin1(digest)).arg(modified.toMSecsSinceEpoch()));
}

// Names are not in the index; the loaded entries serve as a lookup for the scan, which sets the
// names. Without an index file the list stays as it was, while unreadable JSON yields an empty
// array and so an empty list.
void LibraryController::loadIndex(int collection)
{
    QFile file(indexPath(collection));
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonArray records = QJsonDocument::fromJson(file.readAll()).array();
    QHash<QString, LibraryEntry> byPath;
    for (const QJsonValue &value : records) {
        const QJsonObject record = value.toObject();
        LibraryEntry entry;
        entry.path = record.value(QStringLiteral("path")).toString();
        entry.preview = record.value(QStringLiteral("preview")).toString();
        // JSON numbers are doubles, which hold whole numbers exactly up to 2^53, far beyond file
        // sizes and millisecond times met here.
        entry.size = qint64(record.value(QStringLiteral("size")).toDouble());
        entry.modified = QDateTime::fromMSecsSinceEpoch(qint64(record.value(QStringLiteral("mtime")).toDouble()));
        entry.width = record.value(QStringLiteral("w")).toDouble();
        entry.height = record.value(QStringLiteral("h")).toDouble();
        byPath.insert(entry.path, entry);
    }
    // Keyed by path, so of two records for one file the later one stays. The hash gives no useful
    // order; the scan sorts by file name.
    m_entries[libraryIndexOf(collection)] = byPath.values();
}

void LibraryController::saveIndex(int collection) const
{
    QDir().mkpath(cacheFolder());
    QJsonArray records;
    for (const LibraryEntry &entry : m_entries[libraryIndexOf(collection)]) {
        QJsonObject record;
        record.insert(QStringLiteral("path"), entry.path);
        record.insert(QStringLiteral("size"), double(entry.size));
        record.insert(QStringLiteral("mtime"), double(entry.modified.toMSecsSinceEpoch()));
        record.insert(QStringLiteral("w"), entry.width);
        record.insert(QStringLiteral("h"), entry.height);
        record.insert(QStringLiteral("preview"), entry.preview);
        records.append(record);
    }
    QFile file(indexPath(collection));
    // When the file cannot be opened the sizes and previews still hold for this session, and a
    // later start draws again what the index lacks.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(records).toJson(QJsonDocument::Compact));
}

void LibraryController::scanCollection(int collection)
{
    QList<LibraryEntry> &list = m_entries[libraryIndexOf(collection)];
    QHash<QString, LibraryEntry> known;
    for (const LibraryEntry &entry : qAsConst(list))
        known.insert(entry.path, entry);
    QStringList filters;
    for (const QString &suffix : acceptedSuffixes(collection))
        filters << QStringLiteral("*.") + suffix;
    const QFileInfoList files =
        QDir(collectionFolder(collection)).entryInfoList(filters, QDir::Files, QDir::Name | QDir::IgnoreCase);
    QList<LibraryEntry> scanned;
    for (const QFileInfo &info : files) {
        LibraryEntry entry;
        entry.path = info.absoluteFilePath();
        entry.name = displayName(entry.path);
        entry.size = info.size();
        entry.modified = info.lastModified();
        const auto old = known.constFind(entry.path);
        // Width, height and preview are kept together or not at all: size and time must match and
        // the picture must still exist. Times are compared in milliseconds because the index
        // stores no finer ones. An entry that fails here has an empty preview, which is what makes
        // refresh queue it.
        if (old != known.constEnd() && !old->path.isEmpty() && old->size == entry.size
            && old->modified.toMSecsSinceEpoch() == entry.modified.toMSecsSinceEpoch()
            && !old->preview.isEmpty() && QFileInfo::exists(old->preview)) {
            entry.width = old->width;
            entry.height = old->height;
            entry.preview = old->preview;
        }
        scanned << entry;
    }
    // The whole list is replaced, so entries of deleted files disappear, and pointers or iterators
    // into the old list must not be used after a scan.
    list = scanned;
}

QString LibraryController::countText(int collection, int count) const
{
    if (collection == 1)
        return count == 1 ? tr("1 mobile skin") : tr("%1 mobile skins").arg(count);
    return count == 1 ? tr("1 design") : tr("%1 designs").arg(count);
}

void LibraryController::refresh()
{
    // Leftovers of the previous cards go first: the queue is rebuilt from the entries shown now,
    // and answers still under way belong to the old cards.
    m_previewQueue.clear();
    dropCardPictureReads();
    const QList<LibraryEntry> &list = m_entries[libraryIndexOf(m_collection)];
    if (list.isEmpty()) {
        showEmptyState();
        return;
    }
    const QString &error = m_lastError[libraryIndexOf(m_collection)];
    m_panel->setError(error);
    QList<LibraryCard> cards;
    // Pointers into the collection's list: nothing between here and the loop that reads them may
    // scan or otherwise change that list.
    QList<const LibraryEntry *> toRead;
    for (const LibraryEntry &entry : list) {
        // An empty search text is contained in every name, so it shows the whole collection.
        if (!entry.name.contains(m_searchText, Qt::CaseInsensitive))
            continue;
        LibraryCard card;
        card.path = entry.path;
        card.name = entry.name;
        card.sizeText = sizeText(entry.width, entry.height);
        // An entry without a preview waits for drawing, one already in memory gets its picture at
        // once, and one saved on disk is read in the background after the cards are set.
        if (entry.preview.isEmpty())
            m_previewQueue << entry.path;
        else if (m_pixmapCache.contains(entry.preview))
            card.pixmap = m_pixmapCache.value(entry.preview);
        else
            toRead << &entry;
        cards << card;
    }
    m_panel->setCards(cards);
    // In the order of the cards, each shown as it lands.
    for (const LibraryEntry *entry : qAsConst(toRead))
        readCardPicture(entry->path, entry->preview, sizeText(entry->width, entry->height));
    m_panel->setState(LibraryPanel::Cards);
    m_panel->setActionState(true, !error.isEmpty());
    // Entries exist but the search matches none: the message replaces the Cards state set just
    // above.
    if (cards.isEmpty()) {
        m_panel->setStateText(tr("Nothing matches \"%1\"").arg(m_searchText), tr("Try a shorter word."));
        m_panel->setState(LibraryPanel::Message);
    }
    // Counts the collection, not the matches: with 3 hits among 40 the text still says 40 designs.
    m_panel->setCountText(countText(m_collection, list.size()));
    if (!m_previewQueue.isEmpty())
        m_previewTimer->start();
}

void LibraryController::showEmptyState()
{
    m_panel->setError(QString());
    m_panel->setCountText(QString());
    // A stored error comes before the invitation to download, so that a failed attempt is not
    // shown as a library that was simply not fetched yet.
    const QString &error = m_lastError[libraryIndexOf(m_collection)];
    if (!error.isEmpty()) {
        m_panel->setStateText(tr("Could not get the library"), error);
        m_panel->setState(LibraryPanel::Message);
        m_panel->setActionState(false, true);
        return;
    }
    if (m_collection == 1) {
        m_panel->setStateText(tr("No mobile skins yet"),
                              tr("Download the mobile skin library to get started. It is saved on this computer, "
                                 "so it works without internet afterwards."));
    } else {
        m_panel->setStateText(tr("No designs yet"),
                              tr("Download the design library to get started. It is saved on this computer, so it "
                                 "works without internet afterwards."));
    }
    m_panel->setState(LibraryPanel::Empty);
    m_panel->setActionState(false, false);
}

void LibraryController::readCardPicture(const QString &path, const QString &preview, const QString &sizeText)
{
    // A pool of its own, made at the first read, so waiting card pictures do not take up threads
    // of the global pool.
    if (!m_cardPool) {
        m_cardPool = std::make_unique<QThreadPool>();
        m_cardPool->setMaxThreadCount(cardReadsAtOnce);
    }
    if (!m_cardsDropped)
        m_cardsDropped = std::make_shared<std::atomic<bool>>(false);
    // Each read holds the flag of its own batch. Dropping a batch sets that flag and later reads
    // get a new one, so old reads stay cancelled while new ones run.
    const std::shared_ptr<std::atomic<bool>> dropped = m_cardsDropped;
    auto *watcher = new QFutureWatcher<QImage>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, dropped, path, preview, sizeText] {
        watcher->deleteLater();
        // Tested before the counter is touched: dropCardPictureReads has already set it to zero,
        // and a late decrement would spoil the count of the next batch.
        if (*dropped)
            return;
        --m_cardPicturesPending;
        const QImage image = watcher->result();
        // An unreadable picture leaves the card without one and is not cached, so the next refresh
        // tries again.
        if (image.isNull())
            return;
        // QPixmap belongs to the GUI thread, so the worker hands over a QImage and the conversion
        // happens here.
        const QPixmap picture = QPixmap::fromImage(image);
        m_pixmapCache.insert(preview, picture);
        m_panel->setPreview(path, picture, sizeText);
    });
    ++m_cardPicturesPending;
    // The future is set after the connection, so even a read that ends at once is reported. A read
    // still waiting in the pool when its batch is dropped ends without opening the file.
    watcher->setFuture(QtConcurrent::run(m_cardPool.get(), [dropped, preview] {
        return *dropped ? QImage() : readCardImage(preview);
    }));
}

// What is still read is let finish on its own; its answer is not taken.
void LibraryController::dropCardPictureReads()
{
    if (m_cardsDropped)
        *m_cardsDropped = true;
    // Letting go of the set flag makes readCardPicture create a fresh one; reusing it would cancel
    // the next batch too.
    m_cardsDropped.reset();
    m_cardPicturesPending = 0;
}

void LibraryController::drawNextPreview()
{
    // Reading below can run the event loop, where a refresh may start the timer again. The flag
    // turns that nested call away, and the outer one restarts the timer at its end if files are
    // waiting.
    if (m_previewQueue.isEmpty() || m_drawingPreview)
        return;
    const QString path = m_previewQueue.takeFirst();
    // The user may switch collections during the read, so the result is filed under the collection
    // it was started for.
    const int shown = m_collection;
    const auto find = [this, shown, &path] {
        QList<LibraryEntry> &list = m_entries[libraryIndexOf(shown)];
        return std::find_if(list.begin(), list.end(), [&path](const LibraryEntry &e) { return e.path == path; });
    };
    const auto entry = find();
    if (entry != m_entries[libraryIndexOf(shown)].end()) {
        // Reading decodes the entry's pictures while the event loop runs:
        // the list may be scanned anew, and this controller may go.
        const QDateTime modified = entry->modified;
        const QPointer<LibraryController> self(this);
        m_drawingPreview = true;
        QList<QGraphicsItem *> items;
        QImage picture;
        QSizeF extent(-1, -1);
        if (m_fileController && m_fileController->readLibraryFile(path, items, nullptr))
            picture = renderLibraryPreview(items, QSize(264, 192), &extent);
        // Deleted before the check on self, because the items belong to this local list even when
        // the controller is gone. No member may be touched between the read and that check.
        qDeleteAll(items);
        if (!self)
            return;
        m_drawingPreview = false;
        QDir().mkpath(cacheFolder());
        const QString target = previewPath(path, modified);
        // A file that gives no picture gets a transparent one. Its entry then has a preview and is
        // not queued at each refresh; it is drawn again once the file changes or the picture is
        // gone.
        if (picture.isNull()) {
            picture = QImage(264, 192, QImage::Format_ARGB32);
            picture.fill(Qt::transparent);
        }
        picture.save(target);
        const auto still = find();
        // The entry is looked up anew, since a scan may have replaced the list. A different time
        // means the file changed during the read, and this picture shows its former content.
        if (still != m_entries[libraryIndexOf(shown)].end() && still->modified == modified) {
            still->width = extent.width();
            still->height = extent.height();
            still->preview = target;
            // After a switch the entry still keeps its result, but the panel now shows other
            // cards.
            if (shown == m_collection)
                m_panel->setPreview(path, QPixmap::fromImage(picture), sizeText(still->width, still->height));
        }
    }
    // The index is written once the queue is empty, not after each picture.
    if (m_previewQueue.isEmpty())
        saveIndex(shown);
    else
        m_previewTimer->start();
}

void LibraryController::onCollectionChanged(int collection)
{
    if (collection == m_collection)
        return;
    m_collection = collection;
    m_searchText.clear();
    {
        // Without the block, clearing the box could reach onSearchChanged, whose refresh would
        // show this collection's entries before they are scanned.
        const QSignalBlocker quiet(m_panel);
        m_panel->clearSearch();
    }
    m_panel->setCollectionTitles({tr("Designs"), tr("Mobile")});
    m_panel->setCards({});
    const int index = libraryIndexOf(collection);
    m_panel->setError(m_lastError[index]);
    m_panel->setActionState(!m_entries[index].isEmpty(), !m_lastError[index].isEmpty());
    if (collection == m_downloadingCollection) {
        m_panel->setProgress(-1, tr("Downloading..."));
        m_panel->setState(LibraryPanel::Busy);
        return;
    }
    m_previewQueue.clear();
    m_previewTimer->stop();
    m_panel->setProgress(-1, tr("Loading..."));
    m_panel->setState(LibraryPanel::Busy);
    // The zero timer returns to the event loop first, so the busy state can be painted before the
    // scan holds up the GUI thread.
    QTimer::singleShot(0, this, [this, collection] {
        // Another switch may have come in between. Going from 0 to 1 and straight back to 0 queues
        // two calls: the one for 1 stops here and the one for 0 scans.
        if (collection != m_collection || collection == m_downloadingCollection)
            return;
        scanCollection(collection);
        refresh();
    });
}

void LibraryController::onSearchChanged(const QString &text)
{
    // No scan here: typing filters the entries already in memory.
    m_searchText = text.trimmed();
    refresh();
}

void LibraryController::onInsert(const QString &path)
{
    QList<QGraphicsItem *> items;
    QString error;
    // Its pictures decode while the event loop runs: this controller may go.
    const QPointer<LibraryController> self(this);
    const bool read = m_fileController && m_fileController->readLibraryFile(path, items, &error);
    if (!self || !read) {
        // The items may be partly filled when the read failed, and nobody else has taken them yet.
        // The notice goes out only if the controller still exists.
        qDeleteAll(items);
        if (self)
            emit notice(error);
        return;
    }
    QString refusal;
    if (m_fileController->insertLibraryItems(items, displayName(path), &refusal, QFileInfo(path).fileName()) == 0)
        emit notice(refusal.isEmpty() ? tr("Nothing was added: there is no open document.") : refusal);
}

void LibraryController::onAddNew()
{
    if (m_collection != 0 || !m_fileController)
        return;
    QString refusal;
    // Asked before the name box, so that the user does not type a name for a selection that cannot
    // be written.
    if (!m_fileController->canWriteLegacyLibrarySelection(&refusal)) {
        m_panel->setError(refusal);
        emit notice(refusal);
        return;
    }
    // The boxes below run event loops: the artwork named is the selection of
    // the drawing they were asked about, or nothing when that one closed or
    // stopped being current meanwhile.
    const QPointer<HV_QGraphicsScene> asked = m_fileController->currentScene();
    const QPointer<LibraryController> self(this);
    // The order matters: self is tested before m_fileController, which is read through this
    // controller.
    const auto stillAsked = [&] { return self && asked && asked == m_fileController->currentScene(); };
    QString name;
    QString prefill = m_lastName;
    for (;;) {
        MessageBoxes::TextRequest request;
        request.parent = m_panel;
        request.title = tr("Add New Design");
        request.label = tr("Name for the selected artwork:");
        request.text = prefill;
        const MessageBoxes::TextAnswer answer = MessageBoxes::getText(request);
        if (!answer.accepted || !stillAsked())
            return;
        m_lastName = answer.text;
        name = answer.text.trimmed();
        // The suffix is added again below. " rose.IVL " becomes "rose" and not "rose.ivl.ivl",
        // while ".ivl" alone becomes empty and is refused.
        if (name.endsWith(QLatin1String(".ivl"), Qt::CaseInsensitive))
            name.chop(4);
        // A slash of either kind would make the name a path to another folder instead of a file in
        // this one.
        const bool invalid = name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")
                             || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\'));
        if (!invalid)
            break;
        MessageBoxes::warning(m_panel, tr("Invalid name"), tr("Enter a name without slashes."));
        if (!stillAsked())
            return;
        // The next round offers the refused text again for correction.
        prefill = answer.text;
    }
    const QString folder = collectionFolder(0);
    if (!QDir().mkpath(folder)) {
        m_panel->setError(tr("Could not create the Designs library folder."));
        return;
    }
    QString target = QDir(folder).filePath(name + QStringLiteral(".ivl"));
    if (QFileInfo::exists(target)) {
        MessageBoxes::Request request;
        request.icon = QMessageBox::Question;
        request.parent = m_panel;
        request.title = tr("Library name already exists");
        request.text = tr("%1 is already in this library.").arg(QFileInfo(target).fileName());
        request.buttons = QMessageBox::NoButton;
        request.namedButtons = {{tr("Replace"), QMessageBox::AcceptRole, {}, {}},
                                {tr("Keep Both"), QMessageBox::ActionRole, {}, {}},
                                {tr("Cancel"), QMessageBox::RejectRole, {}, {}}};
        // Index 2 is Cancel in the list above, so both Enter and Escape leave the existing file
        // alone. The numbers tested below depend on that order too.
        request.defaultNamedButton = 2;
        request.escapeNamedButton = 2;
        request.arrange = [](QMessageBox *box) { box->setFixedSize(box->sizeHint()); };
        const MessageBoxes::Answer answer = MessageBoxes::choose(request);
        if (!stillAsked())
            return;
        // Replace, number 0, passes both tests and keeps the target, so the write goes to the
        // existing file. Any answer other than 0 or 1 ends without writing.
        if (answer.namedButton == 1)
            target = uniqueLibraryPath(folder, QFileInfo(target).fileName());
        else if (answer.namedButton != 0)
            return;
    }
    QString error;
    if (!m_fileController->writeLegacyLibrarySelection(target, &error)) {
        m_panel->setError(error);
        emit notice(error);
        return;
    }
    m_panel->setError(QString());
    // The search is cleared before the refresh: a filter that hides the new name would leave no
    // card for selectPath to find. The path is given in the absolute form that the scan stores.
    m_searchText.clear();
    {
        const QSignalBlocker quiet(m_panel);
        m_panel->clearSearch();
    }
    scanCollection(0);
    refresh();
    m_panel->selectPath(QFileInfo(target).absoluteFilePath());
    emit notice(tr("%1 added to Designs.").arg(QFileInfo(target).fileName()));
}

void LibraryController::addFiles(const QStringList &paths, const std::function<int(const QString &)> &askConflict)
{
    const QString folder = collectionFolder(m_collection);
    if (!QDir().mkpath(folder)) {
        m_panel->setError(tr("Could not create the library folder."));
        return;
    }
    const QStringList suffixes = acceptedSuffixes(m_collection);
    QStringList issues;
    int added = 0;
    for (const QString &path : paths) {
        const QString fileName = QFileInfo(path).fileName();
        if (!suffixes.contains(QFileInfo(path).suffix(), Qt::CaseInsensitive)) {
            issues << tr("%1 has the wrong file type.").arg(fileName);
            continue;
        }
        // The file is read just to learn whether it can be; the items are thrown away and the file
        // itself is copied.
        QList<QGraphicsItem *> items;
        QString readError;
        const QPointer<LibraryController> self(this);
        const bool readable = m_fileController && m_fileController->readLibraryFile(path, items, &readError);
        qDeleteAll(items);
        if (!self)
            return;
        if (!readable) {
            issues << readError;
            continue;
        }
        QString target = QDir(folder).filePath(fileName);
        // Tested before the conflict question, as a file picked from the library folder would
        // otherwise be reported as being in conflict with itself.
        if (sameLibraryFile(path, target)) {
            issues << tr("%1 is already in this library.").arg(fileName);
            continue;
        }
        if (QFileInfo::exists(target)) {
            // 0 replaces the existing file, 1 adds under another name and 2 stops. Without a
            // callback a conflict counts as 2.
            const int choice = askConflict ? askConflict(fileName) : 2;
            // Ends the whole run, not just this file. What was copied before stays, and the
            // notice, scan and refresh below still follow.
            if (choice == 2)
                break;
            if (choice == 1)
                target = uniqueLibraryPath(folder, fileName);
        }
        QString copyError;
        if (copyLibraryFile(path, target, &copyError))
            ++added;
        else
            issues << tr("%1 could not be added: %2").arg(fileName, copyError);
    }
    if (issues.isEmpty())
        emit notice(tr("%n file(s) added to the library.", nullptr, added));
    else
        emit notice(tr("%1 added; %2 issue(s).").arg(added).arg(issues.size()));
    scanCollection(m_collection);
    refresh();
    // After the refresh, which shows the collection's own last problem (or
    // none) and would otherwise wipe these before anyone read them.
    if (!issues.isEmpty())
        m_panel->setError(issues.join(QLatin1Char('\n')));
}

void LibraryController::rescan()
{
    // The scan has to come first, since refresh draws from the list it leaves.
    scanCollection(m_collection);
    refresh();
}
