/*
 * Drives a LibraryController through the signals and widgets of a real LibraryPanel, on library
 * folders made afresh for each test. Entry files are written with FileController, and in some
 * tests an index and cached pictures are laid down first, because the controller scans and reads
 * them while it is being constructed. Previews and card pictures arrive later through the event
 * loop, so the tests check the state right after construction and then wait for the pending work
 * to end. Questions to the user are answered by responders, which cleanup() takes away again.
 */
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "app/MessageBoxes.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/SceneTestItems.h"
#include "io/FileController.h"
#include "library/LibraryController.h"
#include "library/LibraryPanel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUndoStack>

#include <utime.h>

namespace {

// The shape starts at its own origin and is moved by its position, so size and place stay
// separate. The caller owns the item until a scene takes it.
QGraphicsItem *drawnRect(const QRectF &rect)
{
    auto *item = new HV_DrawingItem(HV_DrawingItem::Rectangle, QPointF(0, 0));
    item->setEndPoint(QPointF(rect.width(), rect.height()));
    item->setPos(rect.topLeft());
    item->setFlag(QGraphicsItem::ItemIsSelectable);
    return item;
}

// An entry file holding rectangles, written as the program writes entries.
void writeEntry(const QString &path, const QList<QRectF> &rects)
{
    // The scene takes over the items and deletes them at the end of the function, after the file
    // has been written.
    HV_QGraphicsScene scene;
    FileController writer(nullptr, nullptr);
    writer.setCurrentDocument(&scene, QString());
    QList<QGraphicsItem *> items;
    for (const QRectF &rect : rects)
        items << drawnRect(rect);
    addToScene(scene, items);
    scene.selectItems(items);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QString error;
    // In a helper a failed check returns from the helper alone: the test is marked as failed, but
    // its next lines still run.
    QVERIFY2(writer.writeLegacyLibrarySelection(path, &error), qPrintable(error));
}

// Sets whole seconds, so the milliseconds that appear in a cached picture's name can be worked out
// exactly, without waiting for the clock to move on.
void setModified(const QString &path, qint64 secondsSinceEpoch)
{
    struct utimbuf times;
    times.actime = time_t(secondsSinceEpoch);
    times.modtime = time_t(secondsSinceEpoch);
    QCOMPARE(utime(QFile::encodeName(path).constData(), &times), 0);
}

// An index record as the controller writes it, for a file as it is now.
QJsonObject indexRecord(const QString &path, double width, const QString &preview)
{
    // Size and time are read from the disk now, so the entry must be written first and not be
    // changed afterwards if the record is to match it.
    const QFileInfo info(path);
    QJsonObject object;
    object.insert(QStringLiteral("path"), path);
    object.insert(QStringLiteral("size"), double(info.size()));
    // A double holds milliseconds since 1970 exactly, so nothing is lost on the way through JSON.
    object.insert(QStringLiteral("mtime"), double(info.lastModified().toMSecsSinceEpoch()));
    object.insert(QStringLiteral("w"), width);
    object.insert(QStringLiteral("h"), 7.0);
    object.insert(QStringLiteral("preview"), preview);
    return object;
}

// Gives valid colours for 0 to 12. Card 3, for example, is (60, 180, 90) and card 11 is (220, 20,
// 90), so a picture on the wrong card is noticed.
QRgb cardColour(int i)
{
    return qRgb(20 * i, 240 - 20 * i, 90);
}

// Twelve entries whose cached pictures are each of its own colour, and one
// whose cached picture is no picture; their names in list order.
QStringList entriesWithCachedPictures()
{
    const QString folder = LibraryController::collectionFolder(0);
    QDir().mkpath(LibraryController::cacheFolder());
    QJsonArray index;
    QStringList names;
    for (int i = 0; i < 13; ++i) {
        // The zero padding makes the order by name equal the order by number. It also fixes the
        // searches: "card 0" finds the ten cards 00 to 09, and "card 1" finds 10, 11 and 12.
        const QString name = QStringLiteral("Card %1").arg(i, 2, 10, QLatin1Char('0'));
        const QString path = QFileInfo(QDir(folder).filePath(name + QStringLiteral(".ivl"))).absoluteFilePath();
        writeEntry(path, {QRectF(0, 0, 10, 10)});
        const QString picture = QDir(LibraryController::cacheFolder()).filePath(QStringLiteral("card-%1.png").arg(i));
        // The file exists, so its index record is accepted, but reading it as an image fails.
        if (i == 12) {
            QFile broken(picture);
            broken.open(QIODevice::WriteOnly);
            broken.write("no picture");
        } else {
            QImage image(24, 16, QImage::Format_RGB32);
            image.fill(cardColour(i));
            image.save(picture);
        }
        index.append(indexRecord(path, 10.0, picture));
        names << name;
    }
    // The file is closed when the function returns, so the index is complete before a controller
    // is made.
    QFile file(LibraryController::indexPath(0));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(index).toJson());
    return names;
}

// Returns 0 for a card without an icon. The card colours are opaque, so none of them can equal
// that.
QRgb cardPixel(const LibraryPanel &panel, int row)
{
    const QIcon icon = panel.cardList()->item(row)->icon();
    if (icon.isNull())
        return 0;
    // Takes the icon at its own size where it has one, so that scaling does not blend the colour
    // being read.
    return icon.pixmap(icon.availableSizes().value(0, QSize(24, 16))).toImage().pixel(4, 4);
}

// Compares one pixel with the same pixel of the placeholder, so it works as long as the
// placeholder differs there from the card colours.
bool bareCard(const LibraryPanel &panel, int row)
{
    return cardPixel(panel, row) == LibraryPanel::placeholderPixmap().toImage().pixel(4, 4);
}

// The roles must agree with those the panel uses: the name is stored at UserRole + 1 and the size
// text at UserRole + 2.
QStringList cardNames(const LibraryPanel &panel)
{
    QStringList names;
    for (int i = 0; i < panel.cardList()->count(); ++i)
        names << panel.cardList()->item(i)->data(Qt::UserRole + 1).toString();
    return names;
}

} // namespace

// The tests share nothing but m_root, which is replaced around each of them, so they can run alone
// or in another order.
class TestLibraryController : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void namesAndSizes_data();
    void namesAndSizes();
    void missingFolderShowsTheEmptyState();
    void previewsAreCachedPerFileVersion();
    void indexRecordsSupplyOnlyLivePictures();
    void searchFiltersButCountsAll();
    void cardPicturesLandAfterTheCards();
    void lateCardPicturesAreDropped();
    void insertWithoutADocument();
    void insertAddsOneUndoStep();
    void addNewNamesAndConflicts();
    void addNewAsksAgainAfterAnInvalidName();
    void addNewStoresOnlyTheDrawingItAskedAbout_data();
    void addNewStoresOnlyTheDrawingItAskedAbout();
    void addFilesReportsIssues();

private:
    // Set from init() to cleanup(). Deleting it removes the folder with all that the test wrote
    // there.
    QTemporaryDir *m_root = nullptr;
};

void TestLibraryController::init()
{
    m_root = new QTemporaryDir;
    QVERIFY(m_root->isValid());
    // Must be set before a test asks LibraryController for a path, since its static path methods
    // take no root as an argument.
    qputenv("INKVANE_LIBRARY_TEST_ROOT", m_root->path().toUtf8());
}

void TestLibraryController::cleanup()
{
    // The responders capture local variables of the test by reference. Left in place, they would
    // refer to variables that no longer exist when a later test opens a box.
    MessageBoxes::setResponder({});
    MessageBoxes::setTextResponder({});
    delete m_root;
    m_root = nullptr;
}

void TestLibraryController::namesAndSizes_data()
{
    QTest::addColumn<double>("width");
    QTest::addColumn<double>("height");
    QTest::addColumn<QString>("text");
    // Each side is formatted by itself: one decimal below 100 and none from 100 on, so both forms
    // can stand in one text, as in the next row.
    QTest::newRow("below 100") << 12.5 << 80.0 << QStringLiteral("12.5 × 80.0 mm");
    QTest::newRow("from 100") << 120.0 << 95.5 << QStringLiteral("120 × 95.5 mm");
    // A width of -1 marks a size not known yet. One side that is not above zero is enough to leave
    // the whole text empty.
    QTest::newRow("unknown") << -1.0 << 40.0 << QString();
    QTest::newRow("flat") << 40.0 << 0.0 << QString();
}

void TestLibraryController::namesAndSizes()
{
    QFETCH(double, width);
    QFETCH(double, height);
    QFETCH(QString, text);
    QCOMPARE(LibraryController::sizeText(width, height), text);
    QCOMPARE(LibraryController::displayName(QStringLiteral("/x/gift_box-large.ivl")), QStringLiteral("gift box large"));
    // Only the last suffix goes, so ".v2" stays. Underscores turn into spaces, runs of spaces
    // shrink to one and the ends are trimmed: " a__b .v2" becomes "a b .v2".
    QCOMPARE(LibraryController::displayName(QStringLiteral("/x/ a__b .v2.ivl")), QStringLiteral("a b .v2"));
}

// No entry is written first, so the collection has nothing to list. That counts as an empty
// library and not as an error, which is why the error label stays hidden.
void TestLibraryController::missingFolderShowsTheEmptyState()
{
    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    QCOMPARE(panel.state(), int(LibraryPanel::Empty));
    QCOMPARE(panel.stateTitle()->text(), QStringLiteral("No designs yet"));
    QCOMPARE(panel.actionButton()->text(), QStringLiteral("Download Library"));
    QCOMPARE(panel.collectionButtons().at(0)->text(), QStringLiteral("Designs"));
    QCOMPARE(panel.collectionButtons().at(1)->text(), QStringLiteral("Mobile"));
    QVERIFY(panel.errorLabel()->isHidden());
}

void TestLibraryController::previewsAreCachedPerFileVersion()
{
    const QString entry = QDir(LibraryController::collectionFolder(0)).filePath(QStringLiteral("Gift_Box.ivl"));
    writeEntry(entry, {QRectF(0, 0, 120, 95.5)});
    // A fixed time, because it becomes part of the picture's file name.
    setModified(entry, 1700000000);

    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    {
        // Lives in a block of its own, so that it is gone before the second controller starts and
        // that one has just the files to go by.
        LibraryController controller(&files, &panel);
        QCOMPARE(cardNames(panel), QStringList{QStringLiteral("Gift Box")});
        QTRY_VERIFY(!controller.previewsPending());
        // The name of a cached picture is the MD5 of the entry's absolute path, an underscore and
        // the modification time in milliseconds, here 1700000000000. The multiplication is done in
        // 64 bits because the product does not fit an int.
        const QString digest = QString::fromLatin1(
            QCryptographicHash::hash(QFileInfo(entry).absoluteFilePath().toUtf8(), QCryptographicHash::Md5).toHex());
        const QString picture = QDir(LibraryController::cacheFolder())
                                    .filePath(QStringLiteral("%1_%2.png").arg(digest).arg(qint64(1700000000) * 1000));
        QVERIFY2(QFileInfo::exists(picture), qPrintable(picture));
        QCOMPARE(controller.entries(0).first().preview, picture);
        QCOMPARE(controller.entries(0).first().width, 120.0);
        QCOMPARE(controller.entries(0).first().height, 95.5);
        panel.selectPath(QFileInfo(entry).absoluteFilePath());
        // The size belongs to the selected entry and the count to the whole collection, with the
        // singular for one.
        QCOMPARE(panel.footerText()->text(), QStringLiteral("120 × 95.5 mm  ·  1 design"));
        QVERIFY(QFileInfo::exists(LibraryController::indexPath(0)));

        // Touched: a new picture, the old one kept.
        setModified(entry, 1700000100);
        // The content is the same as before; a time 100 seconds later is enough to call for a new
        // picture under a new name.
        controller.rescan();
        QTRY_VERIFY(!controller.previewsPending());
        QVERIFY(QFileInfo::exists(picture));
        QVERIFY(QFileInfo::exists(QDir(LibraryController::cacheFolder())
                                      .filePath(QStringLiteral("%1_%2.png").arg(digest).arg(qint64(1700000100) * 1000))));
    }
    // A later start takes size and picture from the index at once.
    LibraryPanel again;
    LibraryController second(&files, &again);
    // Checked without letting events run, so the size and the picture cannot come from a fresh
    // drawing.
    QVERIFY(!second.previewsPending());
    QCOMPARE(again.cardList()->item(0)->data(Qt::UserRole + 2).toString(), QStringLiteral("120 × 95.5 mm"));
}

void TestLibraryController::indexRecordsSupplyOnlyLivePictures()
{
    const QString folder = LibraryController::collectionFolder(0);
    const QString tray = QFileInfo(QDir(folder).filePath(QStringLiteral("Tray.ivl"))).absoluteFilePath();
    const QString lid = QFileInfo(QDir(folder).filePath(QStringLiteral("Lid.ivl"))).absoluteFilePath();
    writeEntry(tray, {QRectF(0, 0, 10, 10)});
    writeEntry(lid, {QRectF(0, 0, 20, 20)});
    QDir().mkpath(LibraryController::cacheFolder());
    const QString live = QDir(LibraryController::cacheFolder()).filePath(QStringLiteral("live.png"));
    // Only the existence of this file matters here, not what it shows.
    QImage(4, 4, QImage::Format_ARGB32).save(live);
    const auto record = indexRecord;
    // Two records of Tray: the later wins. Lid's picture is gone.
    const QJsonArray index{record(tray, 1.0, live), record(tray, 77.0, live),
                           record(lid, 55.0, QDir(LibraryController::cacheFolder()).filePath(QStringLiteral("gone.png")))};
    QFile file(LibraryController::indexPath(0));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(index).toJson());
    // Closed by hand because the object lives until the end of the test, and the controller below
    // must find all the bytes on disk.
    file.close();

    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    const QList<LibraryEntry> entries = controller.entries(0);
    QCOMPARE(entries.size(), 2);
    // Sorted by name: Lid, then Tray.
    QCOMPARE(entries.at(1).path, tray);
    // The drawn square is 10 wide, so 77 can come only from the second record.
    QCOMPARE(entries.at(1).width, 77.0);
    QCOMPARE(entries.at(1).preview, live);
    // A record whose picture is gone is dropped as a whole: its width of 55 is not used either,
    // and the size counts as unknown.
    QCOMPARE(entries.at(0).width, -1.0);
    QVERIFY(entries.at(0).preview.isEmpty());
    // Only Lid is drawn again, at its real size.
    QVERIFY(controller.previewsPending());
    QTRY_VERIFY(!controller.previewsPending());
    QCOMPARE(controller.entries(0).at(0).width, 20.0);
    // Still 77 and not 10, which shows that Tray was not drawn again together with Lid.
    QCOMPARE(controller.entries(0).at(1).width, 77.0);
}

// The cards are listed before any of their pictures is read; each picture
// lands on its own card, and one that cannot be read leaves its card bare.
void TestLibraryController::cardPicturesLandAfterTheCards()
{
    const QStringList names = entriesWithCachedPictures();
    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    // Two kinds of work are told apart: previews that must be drawn from the entry files, of which
    // there are none here, and card pictures that must be read from the cache.
    QVERIFY(!controller.previewsPending());
    QCOMPARE(cardNames(panel), names);
    // No events have run since the controller was made, so a picture visible now would have been
    // read during construction.
    for (int row = 0; row < names.size(); ++row)
        QVERIFY2(bareCard(panel, row), "a card picture was read on the GUI thread");
    // The wait runs the event loop, which lets the finished pictures reach their cards. The broken
    // picture must be counted off too, or this would not reach 0.
    QTRY_COMPARE_WITH_TIMEOUT(controller.cardPicturesPending(), 0, 60000);
    QCOMPARE(cardNames(panel), names);
    for (int row = 0; row < 12; ++row)
        QCOMPARE(cardPixel(panel, row), cardColour(row));
    QVERIFY(bareCard(panel, 12));

    // Read once: a refresh shows them at once.
    panel.searchEdit()->setText(QStringLiteral("card 0"));
    // No events run between the search and this check, so the ten cards must get pictures that
    // were kept from the first reading.
    QCOMPARE(controller.cardPicturesPending(), 0);
    QCOMPARE(panel.cardList()->count(), 10);
    QCOMPARE(cardPixel(panel, 3), cardColour(3));
}

// A refresh drops the reads of the cards shown before; the controller's end
// drops every read, and nothing lands on the panel after it.
void TestLibraryController::lateCardPicturesAreDropped()
{
    entriesWithCachedPictures();
    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    {
        LibraryController controller(&files, &panel);
        QCOMPARE(controller.cardPicturesPending(), 13);
        // Narrows the list while all 13 reads are still open. The three cards that remain must get
        // their own pictures, although their rows have changed from 10, 11 and 12 to 0, 1 and 2.
        panel.searchEdit()->setText(QStringLiteral("card 1"));
        QCOMPARE(cardNames(panel), (QStringList{QStringLiteral("Card 10"), QStringLiteral("Card 11"),
                                                QStringLiteral("Card 12")}));
        QTRY_COMPARE_WITH_TIMEOUT(controller.cardPicturesPending(), 0, 60000);
        QCOMPARE(cardPixel(panel, 0), cardColour(10));
        QCOMPARE(cardPixel(panel, 1), cardColour(11));

        panel.searchEdit()->clear();
        QCOMPARE(panel.cardList()->count(), 13);
        // The ten cards that come back had their reads dropped by the search, so they have to be
        // asked for again.
        QVERIFY(controller.cardPicturesPending() > 0);
    }
    // Gives a result still waiting in the event queue the chance to arrive after the controller's
    // end.
    QCoreApplication::processEvents();
    QCOMPARE(panel.cardList()->count(), 13);
    // Card 0 had not been read when the controller went, so it stays bare, while card 10 keeps the
    // picture it got during the search.
    QVERIFY(bareCard(panel, 0));
    QCOMPARE(cardPixel(panel, 10), cardColour(10));
}

void TestLibraryController::searchFiltersButCountsAll()
{
    const QString folder = LibraryController::collectionFolder(0);
    for (const QString &name : {QStringLiteral("Gift Box"), QStringLiteral("Tray"), QStringLiteral("Coaster")})
        writeEntry(QDir(folder).filePath(name + QStringLiteral(".ivl")), {QRectF(0, 0, 10, 10)});
    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    QCOMPARE(cardNames(panel), QStringList({"Coaster", "Gift Box", "Tray"}));

    // Spaces around the word are ignored and so is case, so " box " finds "Gift Box".
    panel.searchEdit()->setText(QStringLiteral(" box "));
    QCOMPARE(cardNames(panel), QStringList{QStringLiteral("Gift Box")});
    QCOMPARE(panel.state(), int(LibraryPanel::Cards));
    QCOMPARE(panel.footerText()->text(), QStringLiteral("3 designs"));

    panel.searchEdit()->setText(QStringLiteral("zzz"));
    // A search without a match is a different state from an empty library, and the footer goes on
    // counting all three designs.
    QCOMPARE(panel.state(), int(LibraryPanel::Message));
    QCOMPARE(panel.stateTitle()->text(), QStringLiteral("Nothing matches \"zzz\""));
    QCOMPARE(panel.stateDetail()->text(), QStringLiteral("Try a shorter word."));
    QCOMPARE(panel.footerText()->text(), QStringLiteral("3 designs"));
    // The field has to stay usable, as changing the text is the way back from this state.
    QVERIFY(panel.searchEdit()->isEnabled());
    panel.searchEdit()->clear();
    QCOMPARE(cardNames(panel).size(), 3);
}

void TestLibraryController::insertWithoutADocument()
{
    const QString entry = QDir(LibraryController::collectionFolder(0)).filePath(QStringLiteral("Tray.ivl"));
    writeEntry(entry, {QRectF(0, 0, 10, 10)});
    LibraryPanel panel;
    // No current document is set on it, which is the condition this test is about.
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    QSignalSpy notices(&controller, &LibraryController::notice);
    // Emitting the panel's signal stands for the user's click. The notice is expected as soon as
    // the call returns.
    emit panel.insertRequested(QFileInfo(entry).absoluteFilePath());
    QCOMPARE(notices.count(), 1);
    QCOMPARE(notices.first().first().toString(), QStringLiteral("Nothing was added: there is no open document."));

    // There is still no document, but for a file that does not exist the notice starts with the
    // name of that file.
    emit panel.insertRequested(QDir(m_root->path()).filePath(QStringLiteral("missing.ivl")));
    QCOMPARE(notices.count(), 2);
    QVERIFY(notices.last().first().toString().startsWith(QStringLiteral("missing.ivl: ")));
}

void TestLibraryController::insertAddsOneUndoStep()
{
    const QString entry = QDir(LibraryController::collectionFolder(0)).filePath(QStringLiteral("Two_Squares.ivl"));
    // Two shapes, so that one undo step for the whole entry differs from one step per shape.
    writeEntry(entry, {QRectF(0, 0, 10, 10), QRectF(20, 0, 10, 10)});
    HV_QGraphicsScene scene;
    FileController files(nullptr, nullptr);
    files.setCurrentDocument(&scene, QString());
    LibraryPanel panel;
    LibraryController controller(&files, &panel);
    QSignalSpy notices(&controller, &LibraryController::notice);
    // Making the scene ready may already have filled the stack, so the test counts from here and
    // not from zero.
    const int before = scene.undoStack()->count();
    emit panel.insertRequested(QFileInfo(entry).absoluteFilePath());
    QCOMPARE(notices.count(), 0);
    QCOMPARE(scene.undoStack()->count(), before + 1);
    // The step is named after the entry's display name, with the underscore turned into a space.
    QCOMPARE(scene.undoStack()->undoText(), QStringLiteral("Insert Two Squares"));
}

void TestLibraryController::addNewNamesAndConflicts()
{
    HV_QGraphicsScene scene;
    FileController files(nullptr, nullptr);
    files.setCurrentDocument(&scene, QString());
    const QList<QGraphicsItem *> items{drawnRect(QRectF(0, 0, 30, 20))};
    addToScene(scene, items);
    scene.selectItems(items);
    LibraryPanel panel;
    LibraryController controller(&files, &panel);
    QSignalSpy notices(&controller, &LibraryController::notice);
    // One answer for each of the three requests. The first has its suffix in capitals and must
    // still be stored as "Tray.ivl", not as "Tray.IVL.ivl".
    QStringList answers{QStringLiteral("Tray.IVL"), QStringLiteral("Tray"), QStringLiteral("Tray")};
    QStringList prefills;
    MessageBoxes::setTextResponder([&](const MessageBoxes::TextRequest &request) {
        prefills << request.text;
        MessageBoxes::TextAnswer answer;
        answer.accepted = true;
        answer.text = answers.takeFirst();
        return answer;
    });
    QStringList conflicts;
    MessageBoxes::setResponder([&](const MessageBoxes::Request &request) {
        conflicts << request.text;
        // Choice 1 keeps both files, and choice 0 would replace the old one. The new name takes
        // the next free number: "Tray (2)" first, then "Tray (3)", with one question each time.
        return MessageBoxes::Answer::named(1);
    });
    const QDir folder(LibraryController::collectionFolder(0));
    emit panel.addNewRequested();
    QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("Tray.ivl"))));
    QCOMPARE(notices.last().first().toString(), QStringLiteral("Tray.ivl added to Designs."));
    // The new entry is selected at once, under its absolute path.
    QCOMPARE(panel.selectedPath(), QFileInfo(folder.filePath(QStringLiteral("Tray.ivl"))).absoluteFilePath());
    emit panel.addNewRequested();
    QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("Tray (2).ivl"))));
    emit panel.addNewRequested();
    QVERIFY(QFileInfo::exists(folder.filePath(QStringLiteral("Tray (3).ivl"))));
    QCOMPARE(conflicts, QStringList({"Tray.ivl is already in this library.", "Tray.ivl is already in this library."}));
    // The previous answer is offered again.
    QCOMPARE(prefills, QStringList({QString(), QStringLiteral("Tray.IVL"), QStringLiteral("Tray")}));
    QCOMPARE(panel.cardList()->count(), 3);
}

void TestLibraryController::addNewAsksAgainAfterAnInvalidName()
{
    HV_QGraphicsScene scene;
    FileController files(nullptr, nullptr);
    files.setCurrentDocument(&scene, QString());
    const QList<QGraphicsItem *> items{drawnRect(QRectF(0, 0, 30, 20))};
    addToScene(scene, items);
    scene.selectItems(items);
    LibraryPanel panel;
    LibraryController controller(&files, &panel);
    QStringList prefills;
    MessageBoxes::setTextResponder([&](const MessageBoxes::TextRequest &request) {
        prefills << request.text;
        MessageBoxes::TextAnswer answer;
        // Accepts the first question and cancels the second. As an invalid name makes the
        // controller ask again, accepting it every time would keep the test in that circle.
        answer.accepted = prefills.size() == 1;
        answer.text = QStringLiteral("a/b");
        return answer;
    });
    QStringList boxes;
    MessageBoxes::setResponder([&](const MessageBoxes::Request &request) {
        boxes << request.title + QLatin1Char('|') + request.text;
        return MessageBoxes::Answer(QMessageBox::Ok);
    });
    emit panel.addNewRequested();
    QCOMPARE(boxes, QStringList{QStringLiteral("Invalid name|Enter a name without slashes.")});
    QCOMPARE(prefills, QStringList({QString(), QStringLiteral("a/b")}));
    // After the cancel nothing may be stored. The list is also empty when the folder itself was
    // not created.
    QVERIFY(QDir(LibraryController::collectionFolder(0)).entryList(QDir::Files).isEmpty());
}

void TestLibraryController::addNewStoresOnlyTheDrawingItAskedAbout_data()
{
    QTest::addColumn<bool>("atConflict"); // switched while the name conflict is asked; otherwise the name
    QTest::newRow("while naming") << false;
    QTest::newRow("while the name conflict waits") << true;
}

// Another drawing becomes current while a box waits: its selection is not
// stored under the name given for the first one.
void TestLibraryController::addNewStoresOnlyTheDrawingItAskedAbout()
{
    QFETCH(bool, atConflict);
    HV_QGraphicsScene scene;
    // Differs from the first drawing in the number and size of its shapes, and has a selection of
    // its own that could be stored by mistake.
    HV_QGraphicsScene other;
    FileController files(nullptr, nullptr);
    files.setCurrentDocument(&scene, QString());
    const QList<QGraphicsItem *> items{drawnRect(QRectF(0, 0, 30, 20))};
    addToScene(scene, items);
    scene.selectItems(items);
    const QList<QGraphicsItem *> others{drawnRect(QRectF(0, 0, 5, 5)), drawnRect(QRectF(10, 0, 5, 5))};
    addToScene(other, others);
    other.selectItems(others);
    const QDir folder(LibraryController::collectionFolder(0));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    const QString taken = folder.filePath(QStringLiteral("Tray.ivl"));
    // The text is no valid entry, so finding it unchanged at the end shows that the file was not
    // written again.
    if (atConflict)
        QVERIFY(TestSupport::writeFile(taken, "kept"));
    LibraryPanel panel;
    LibraryController controller(&files, &panel);
    MessageBoxes::setTextResponder([&](const MessageBoxes::TextRequest &) {
        // In the first case the drawing changes before a name is given, so the request must end
        // without a conflict question.
        if (!atConflict)
            files.setCurrentDocument(&other, QString());
        MessageBoxes::TextAnswer answer;
        answer.accepted = true;
        answer.text = QStringLiteral("Tray");
        return answer;
    });
    int conflicts = 0;
    MessageBoxes::setResponder([&](const MessageBoxes::Request &) {
        ++conflicts;
        files.setCurrentDocument(&other, QString());
        // Replace is the answer that would overwrite the file if the request were carried on.
        return MessageBoxes::Answer::named(0); // Replace
    });
    emit panel.addNewRequested();
    QCOMPARE(conflicts, atConflict ? 1 : 0);
    QStringList expected;
    // Just the file put there beforehand may remain; in the other case the folder must stay empty.
    if (atConflict)
        expected << QStringLiteral("Tray.ivl");
    QCOMPARE(folder.entryList(QDir::Files), expected);
    if (atConflict)
        QCOMPARE(TestSupport::readFile(taken), QByteArray("kept"));
}

void TestLibraryController::addFilesReportsIssues()
{
    const QString wrong = QDir(m_root->path()).filePath(QStringLiteral("x.txt"));
    QFile file(wrong);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("text");
    file.close();
    // Lies outside the collection folder, so adding it has to bring a copy into the library.
    const QString good = QDir(m_root->path()).filePath(QStringLiteral("outside/Lid.ivl"));
    writeEntry(good, {QRectF(0, 0, 10, 10)});

    LibraryPanel panel;
    FileController files(nullptr, nullptr);
    LibraryController controller(&files, &panel);
    QSignalSpy notices(&controller, &LibraryController::notice);
    // The second argument decides what happens when a name is taken. It can be left empty here
    // because no name clashes.
    controller.addFiles({wrong}, {});
    QCOMPARE(notices.last().first().toString(), QStringLiteral("0 added; 1 issue(s)."));
    QCOMPARE(panel.errorLabel()->text(), QStringLiteral("x.txt has the wrong file type."));

    // A later addition without problems must also clear the message left by the one before.
    controller.addFiles({good}, {});
    QCOMPARE(notices.last().first().toString(), QStringLiteral("1 file(s) added to the library."));
    QVERIFY(panel.errorLabel()->isHidden());
    QCOMPARE(cardNames(panel), QStringList{QStringLiteral("Lid")});
    // The same name again: keep both.
    controller.addFiles({good}, [](const QString &) { return 1; });
    // By file name: "Lid (2).ivl" sorts before "Lid.ivl".
    QCOMPARE(cardNames(panel), QStringList({"Lid (2)", "Lid"}));
}

INKVANE_TEST_MAIN(TestLibraryController)
#include "tst_librarycontroller.moc"
