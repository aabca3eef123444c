/*
 * Qt Test cases that write selected scene items to a library entry file through FileController,
 * read such files back and insert the result into a document. Written entries are checked both by
 * their raw bytes and by reading them again, while the reader's other accepted forms and its
 * failures are fed with streams assembled here. Items handed out by the reader belong to no scene,
 * so a test either deletes them or passes them to insertLibraryItems, which takes them over.
 * Several expectations are computed from the same formulas as the test data, so both sides must
 * change together.
 */
#include "common/TestMain.h"
#include "common/TestSupport.h"
#include "common/UntouchedPicture.h"

#include "BoundDocumentView.h"
#include "DocumentFileSupport.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_PlotObject.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_TextItem.h"
#include "document/SceneItems.h"
#include "io/FileController.h"
#include "view/HV_QGraphicsView.h"

#include <QPointer>
#include <QTemporaryDir>
#include <QUndoStack>

#include <csignal>
#include <sys/resource.h>

#include <cmath>

using namespace DocumentFormat;
using TestSupport::readFile;
using TestSupport::writeFile;

namespace {

// The name and cut speed tell one item's settings from another's after a round trip; everything
// else comes from customSettings.
PlotProperties settingsWith(const QString &name, double cutSpeed)
{
    PlotProperties p = customSettings();
    p.name = name;
    p.outline.cutSpeed = cutSpeed;
    // The older form reads air assist back as 2 whatever was stored.
    p.infill.airAssist = 2;
    return p;
}

// The item comes back without scene or parent, so the caller has to hand it to a scene or a group.
// At 8 by 5 units, items placed 10 apart do not overlap.
HV_DrawingItem *shape(double x, double y, const PlotProperties &settings = settingsWith(QStringLiteral("A"), 10),
                      int renderFlags = 2)
{
    auto *item = new HV_DrawingItem(HV_DrawingItem::Rectangle, QPointF(0, 0));
    item->setEndPoint(QPointF(8, 5));
    item->setPos(x, y);
    plotObjectOf(item)->setPlotProperties(settings);
    plotObjectOf(item)->renderFlags = renderFlags;
    return item;
}

// Each byte goes through uchar first, so that one of 0x80 or above does not spread its sign into
// the higher bits. The bytes 00 00 03 E8 give 0x3E8, which is 1000. The index at + 3 must lie
// within the array.
qint32 beInt32(const QByteArray &bytes, int at)
{
    return qint32(quint32(uchar(bytes[at])) << 24 | quint32(uchar(bytes[at + 1])) << 16
                  | quint32(uchar(bytes[at + 2])) << 8 | quint32(uchar(bytes[at + 3])));
}

// An entry file in any of the forms the reader takes, its records in one
// revision of the older form: drawn shapes whose minimum power differs from
// their maximum, so that a record read under the wrong revision shows.
enum class Form { Entry, SingleItem, BareCount, BareRecord };

// A negative declared states the true count; zero or more is written in its place, so a header can
// promise 1000 records while one follows. The header value reaches the stream only for Entry and
// SingleItem. SingleItem and BareRecord state no count, so their callers pass a count of 1.
QByteArray entryBytes(Form form, qint16 headerValue, int revision, int count = 2, qint32 declared = -1)
{
    return olderStreamBytes([&](QDataStream &out) {
        out.setByteOrder(QDataStream::BigEndian);
        const qint32 stated = declared >= 0 ? declared : count;
        switch (form) {
        case Form::Entry:
            out << libraryEntryMagic << headerValue << stated;
            break;
        case Form::SingleItem:
            out << libraryItemMagic << headerValue;
            break;
        case Form::BareCount:
            out << stated;
            break;
        case Form::BareRecord:
            break;
        }
        // Each record differs from its neighbours: a count of 3 gives paths of size argument 4, 5
        // and 6 at x 0, 10 and 20, so a lost or swapped record shows. readerForms recomputes these
        // values and has to match.
        for (int i = 0; i < count; ++i)
            writeOlderShape(out, revision, squarePath(0, 0, 4 + i), QTransform::fromTranslate(10 * i, 3));
    });
}

} // namespace

// Qt Test finds the private slots by name: init and cleanup run around each test function and each
// of its data rows, and a slot ending in _data supplies the rows for the slot it is named after.
// Renaming one of such a pair breaks the link.
class TestLibraryEntries : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void selectionCheck_data();
    void selectionCheck();
    void withoutDocument();
    void entryRoundTrip();
    void stackingOrderIsKept();
    void createFailureNamesTheFile();
    void failedWriteKeepsPreviousFile();
    void pictureTheReaderRefusesIsNotWritten();
    void readerForms_data();
    void readerForms();
    void headerFailureKeepsTheList();
    void laterFailureEmptiesTheList();
    void insertAsOneUndoStep();
    void insertNothing();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    void select(const QList<QGraphicsItem *> &items) { m_scene->selectItems(items); }

    // Declared so that destruction in reverse order matches cleanup: controller, view, scene, then
    // folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HV_QGraphicsScene> m_scene;
    std::unique_ptr<HV_QGraphicsView> m_view;
    std::unique_ptr<FileController> m_controller;
};

void TestLibraryEntries::init()
{
    QVERIFY(bindDocumentView(m_dir, m_scene, m_view, m_controller));
}

// Users go before what they use, so the controller and the view are gone by the time the scene is
// deleted along with the items still in it. The folder and the files in it go last.
void TestLibraryEntries::cleanup()
{
    m_controller.reset();
    m_view.reset();
    m_scene.reset();
    m_dir.reset();
}

// storedItems does two jobs: 0 means that both the check and the write refuse with the given
// message, and a positive value is the count the file must state. A group counts as one item
// however many of its members are selected with it. The last row settles which refusal wins when
// two apply: unsupported artwork is reported before the item limit.
void TestLibraryEntries::selectionCheck_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<int>("storedItems"); // 0: refused
    QTest::addColumn<QString>("message");

    const QString format = QStringLiteral("This selection contains artwork that the older library format cannot store.");
    QTest::newRow("group with its members selected") << "group" << 1 << "";
    QTest::newRow("member selected alone") << "member" << 1 << "";
    QTest::newRow("1000 items") << "1000" << 1000 << "";
    QTest::newRow("1001 items") << "1001" << 0 << "Select at most 1000 items for one library entry.";
    QTest::newRow("nothing") << "none" << 0 << "Select artwork on the canvas before using Add New.";
    QTest::newRow("path item") << "path" << 0 << format;
    QTest::newRow("group holding a path") << "group with path" << 0 << format;
    QTest::newRow("empty group") << "empty group" << 0 << format;
    QTest::newRow("path among 1001 items") << "1001 with path" << 0 << format;
}

// Builds the selection named by the row, then requires the check and the write to agree on verdict
// and message. When the entry is accepted, it is read back and counted.
void TestLibraryEntries::selectionCheck()
{
    QFETCH(QString, selection);
    QFETCH(int, storedItems);
    QFETCH(QString, message);

    QList<QGraphicsItem *> selected;
    HV_GroupItem *group = nullptr;
    if (selection == QLatin1String("group") || selection == QLatin1String("member")) {
        group = new HV_GroupItem;
        group->addMembers({shape(0, 0), shape(20, 0), shape(40, 0)});
        m_scene->addItem(group);
        m_scene->addItem(shape(0, 50)); // not selected
        // The group row selects four items, the group and its three members, which must still be
        // stored as one. The member row takes the middle shape without its group.
        selected = selection == QLatin1String("group") ? QList<QGraphicsItem *>{group} + group->childItems()
                                                       : QList<QGraphicsItem *>{group->childItems().at(1)};
    } else if (selection.startsWith(QLatin1String("100"))) {
        // The first four characters are the count, so "1001 with path" parses as 1001. The shapes
        // fill rows of 40: index 999 lands at x 390, y 240, well clear of the path at y 500.
        const int count = selection.leftRef(4).toInt();
        for (int i = 0; i < count; ++i) {
            auto *item = shape(i % 40 * 10, i / 40 * 10);
            m_scene->addItem(item);
            selected.append(item);
        }
        if (selection.endsWith(QLatin1String("path"))) {
            auto *path = new HV_PathItem(squarePath(0, 500));
            m_scene->addItem(path);
            selected.append(path);
        }
    } else if (selection == QLatin1String("path")) {
        auto *path = new HV_PathItem(squarePath());
        m_scene->addItem(path);
        m_scene->addItem(shape(30, 0));
        // The selection also holds a shape that could be stored; one unsupported item is enough to
        // refuse the whole selection.
        selected = documentItems(*m_scene);
    } else if (selection == QLatin1String("group with path")) {
        group = new HV_GroupItem;
        group->addMembers({shape(0, 0), new HV_PathItem(squarePath(20, 0))});
        m_scene->addItem(group);
        selected = {group};
    } else if (selection == QLatin1String("empty group")) {
        // The scene lets go of a selected group without visible members at
        // its next selection change; until then it is part of the selection.
        group = new HV_GroupItem;
        m_scene->addItem(group);
        m_scene->addItem(shape(30, 0));
        selected = documentItems(*m_scene);
        select(selected);
        // With the scene's signals blocked, no listener hears of the group being selected again,
        // so the scene does not let go of it before the check runs.
        const QSignalBlocker blocker(m_scene.get());
        group->setSelected(true);
    } else {
        m_scene->addItem(shape(0, 0));
    }
    // Selecting again would be the selection change that drops the empty group, which its branch
    // has already selected. For "none" the list is empty and the scene's one shape stays
    // unselected.
    if (selection != QLatin1String("empty group"))
        select(selected);
    // Guards the setup: an item that never became selected would make the results below
    // meaningless. Groups are exempt from this check.
    for (QGraphicsItem *item : qAsConst(selected))
        QVERIFY(item->type() == groupType || item->isSelected());

    QString error;
    QCOMPARE(m_controller->canWriteLegacyLibrarySelection(&error), storedItems > 0);
    QCOMPARE(error, message);
    // The error pointer may be left out, and the answer must be the same.
    QVERIFY(m_controller->canWriteLegacyLibrarySelection() == (storedItems > 0));

    const QString entry = path(QStringLiteral("entry.ivl"));
    // Cleared so that the message compared next has to come from the write itself and not from the
    // check before it.
    error.clear();
    QCOMPARE(m_controller->writeLegacyLibrarySelection(entry, &error), storedItems > 0);
    QCOMPARE(error, message);
    if (storedItems == 0) {
        QVERIFY(!QFileInfo::exists(entry));
        return;
    }
    const QByteArray bytes = readFile(entry);
    // The count follows four magic bytes and a two-byte header value, hence offset 6.
    QCOMPARE(beInt32(bytes, 6), storedItems);
    QList<QGraphicsItem *> read;
    QVERIFY2(m_controller->readLibraryFile(entry, read, &error), qPrintable(error));
    QCOMPARE(read.size(), storedItems);
    if (selection == QLatin1String("group")) {
        QCOMPARE(read[0]->type(), groupType);
        QCOMPARE(read[0]->childItems().size(), 3);
    } else if (selection == QLatin1String("member")) {
        QCOMPARE(read[0]->type(), drawingType);
        // A member stored without its group has to keep its place on the canvas, so the group's
        // share of the position moves into the item's own transform.
        QCOMPARE(read[0]->transform(), group->childItems().at(1)->sceneTransform());
    }
    // The caller owns what was read, as no scene holds these items.
    qDeleteAll(read);
}

void TestLibraryEntries::withoutDocument()
{
    // This controller is never given a document, so the check, the write and the insertion all
    // have to cope without one.
    FileController controller(nullptr, nullptr);
    QString error;
    QVERIFY(!controller.canWriteLegacyLibrarySelection(&error));
    QCOMPARE(error, QStringLiteral("Open a document and select artwork first."));
    error.clear();
    QVERIFY(!controller.writeLegacyLibrarySelection(path(QStringLiteral("x.ivl")), &error));
    QCOMPARE(error, QStringLiteral("Open a document and select artwork first."));
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("x.ivl"))));

    // Items handed over are deleted when there is nowhere to put them.
    auto *text = new HV_TextItem(QPointF(0, 0));
    auto *group = new HV_GroupItem;
    auto *member = new HV_TextItem(QPointF(5, 5));
    group->addMembers({member});
    // A QPointer turns null when its object is deleted. Watching the member shows that the group
    // was deleted too, since a child item goes with its parent.
    const QPointer<HV_TextItem> watchText(text);
    const QPointer<HV_TextItem> watchMember(member);
    QCOMPARE(controller.insertLibraryItems({text, group}, QStringLiteral("Star")), 0);
    QVERIFY(watchText.isNull());
    QVERIFY(watchMember.isNull());
}

// Writes one item of each storable kind with settings of its own. The order in the list is the
// order in the file, so read[i] is compared with written[i]: shape, text, image, group.
void TestLibraryEntries::entryRoundTrip()
{
    auto *rect = shape(10, 20, settingsWith(QStringLiteral("Birch"), 14), 3);
    // The rotation is kept apart from the position set by shape. The comparison below uses
    // sceneTransform, which joins the two, so the reader is free to divide them differently.
    rect->setTransform(QTransform().rotate(30), true);

    auto *text = new HV_TextItem(QPointF(40, 10));
    text->setHtml(QStringLiteral("<p>Tag</p>"));
    plotObjectOf(text)->setPlotProperties(settingsWith(QStringLiteral("Text"), 22));

    QImage picture(4, 3, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    auto *image = new HV_ImageItem(picture, QStringLiteral("dot.png"), QTransform::fromScale(0.5, 0.5));
    image->setPos(70, 0);
    plotObjectOf(image)->setPlotProperties(settingsWith(QStringLiteral("Photo"), 30));

    auto *group = new HV_GroupItem;
    auto *hiddenMember = shape(0, 60, settingsWith(QStringLiteral("B"), 40), 1);
    group->addMembers({shape(20, 60), hiddenMember});
    // A hidden member must be stored rather than dropped, and must come back hidden.
    hiddenMember->setVisible(false);
    plotObjectOf(group)->setPlotProperties(settingsWith(QStringLiteral("Group"), 50));

    const QList<QGraphicsItem *> written = {rect, text, image, group};
    for (QGraphicsItem *item : written)
        m_scene->addItem(item);
    select(written);

    const QString entry = path(QStringLiteral("x.ivl"));
    QString error;
    QVERIFY2(m_controller->writeLegacyLibrarySelection(entry, &error), qPrintable(error));
    const QByteArray bytes = readFile(entry);
    // The magic, the 16-bit value 1 and the 32-bit count 4, where the group and its two members
    // count once. The length is passed explicitly because the literal holds zero bytes, which
    // would otherwise end it early.
    QCOMPARE(bytes.left(10), QByteArray("IVLM\x00\x01\x00\x00\x00\x04", 10));

    QList<QGraphicsItem *> read;
    QVERIFY2(m_controller->readLibraryFile(entry, read, &error), qPrintable(error));
    QCOMPARE(read.size(), written.size());
    // A failing QCOMPARE returns from this lambda only, not from the test, which is why the loop
    // below asks currentTestFailed.
    const auto compareItem = [](const QGraphicsItem *got, const QGraphicsItem *expected) {
        QCOMPARE(got->type(), expected->type());
        QCOMPARE(got->sceneTransform(), expected->sceneTransform());
        QCOMPARE(got->isVisible(), expected->isVisible());
        // Inside a group, members must not be selectable on their own; top-level items are exempt
        // from this.
        QVERIFY(!got->parentItem() || !(got->flags() & QGraphicsItem::ItemIsSelectable));
        const HV_PlotObject *gotObject = plotObjectOf(got);
        const HV_PlotObject *expectedObject = plotObjectOf(expected);
        QVERIFY(*gotObject->plotProperties() == *expectedObject->plotProperties());
        QCOMPARE(gotObject->renderFlags, expectedObject->renderFlags);
        // An item just read is on no layer yet; an index of 0 or more is assigned on insertion.
        QCOMPARE(gotObject->paletteIndex, -1);
    };
    for (int i = 0; i < written.size(); ++i) {
        QVERIFY(!read[i]->scene());
        QVERIFY(!read[i]->parentItem());
        compareItem(read[i], written[i]);
        if (QTest::currentTestFailed())
            break;
    }
    QCOMPARE(read[3]->childItems().size(), 2);
    for (int i = 0; i < 2; ++i)
        compareItem(read[3]->childItems()[i], group->childItems()[i]);
    QCOMPARE(static_cast<HV_TextItem *>(read[1])->toPlainText(), QStringLiteral("Tag"));
    QCOMPARE(static_cast<HV_ImageItem *>(read[2])->sourceName, QStringLiteral("dot.png"));
    qDeleteAll(read);
}

// The shapes join the scene in the reverse of their stacking: S0 is added first with z value 11,
// S11 last with z value 0. An entry written in the order of adding would therefore fail.
void TestLibraryEntries::stackingOrderIsKept()
{
    QList<QGraphicsItem *> items;
    for (int i = 0; i < 12; ++i) {
        auto *item = shape(i * 3, 0, settingsWith(QStringLiteral("S%1").arg(i), 10 + i));
        item->setZValue(11 - i);
        m_scene->addItem(item);
        items.prepend(item);
    }
    select(items);
    const QString entry = path(QStringLiteral("order.ivl"));
    QVERIFY(m_controller->writeLegacyLibrarySelection(entry));
    QList<QGraphicsItem *> read;
    QVERIFY(m_controller->readLibraryFile(entry, read));
    QCOMPARE(read.size(), 12);
    // The lowest item comes first: read[0] is S11 and read[11] is S0.
    for (int i = 0; i < 12; ++i)
        QCOMPARE(plotObjectOf(read[i])->plotProperties()->name, QStringLiteral("S%1").arg(11 - i));
    qDeleteAll(read);
}

// The parent of the target path is a plain file, so creation fails whatever rights the test runs
// with, which a write-protected folder would not ensure.
void TestLibraryEntries::createFailureNamesTheFile()
{
    m_scene->addItem(shape(0, 0));
    select(documentItems(*m_scene));
    QVERIFY(writeFile(path(QStringLiteral("plain")), "a file, not a folder"));
    QString error;
    QVERIFY(!m_controller->writeLegacyLibrarySelection(path(QStringLiteral("plain/x.ivl")), &error));
    QVERIFY2(error.startsWith(QStringLiteral("Could not create x.ivl: ")), qPrintable(error));
    // Some reason must follow the colon; its wording depends on the system and is not compared.
    QVERIFY(error.size() > QStringLiteral("Could not create x.ivl: ").size());
}

// A write that breaks off midway must report failure, leave the old file byte for byte and leave
// nothing else behind in the folder.
void TestLibraryEntries::failedWriteKeepsPreviousFile()
{
    // Freehand shapes of many points make an entry far beyond the limit.
    QList<QGraphicsItem *> shapes;
    for (int i = 0; i < 20; ++i) {
        QPainterPath stroke(QPointF(0, 0));
        // For i = 0, y runs 3.7, 2.4, 1.1, 4.8 and so on, a zigzag rather than a straight line.
        // Each stroke has 250 points, which makes 5000 for the whole selection.
        for (int k = 1; k < 250; ++k)
            stroke.lineTo(k * 0.1, (k * 37 + i) % 50 * 0.1);
        HV_DrawingItem *item = shape(i * 30, 0);
        item->setFreehandPath(stroke);
        m_scene->addItem(item);
        shapes.append(item);
    }
    select(shapes);

    const QString entry = path(QStringLiteral("x.ivl"));
    const QByteArray previous("the entry as it was");
    QVERIFY(writeFile(entry, previous));

    // Writes past the limit fail with EFBIG instead of ending the process.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit lowered = saved;
    // Only the soft limit is lowered, so the process may raise it again without special rights. It
    // applies to every file the process writes meanwhile, so the lowered stretch is kept short.
    lowered.rlim_cur = 32 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &lowered), 0);
    QString error;
    // The result is kept and checked only after the limit and the signal handler are restored. A
    // QVERIFY failing here would return at once and leave both in place for the tests that follow.
    const bool written = m_controller->writeLegacyLibrarySelection(entry, &error);
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    QVERIFY(!written);
    QCOMPARE(error, QStringLiteral("Writing the library entry failed. The previous file was kept."));
    QCOMPARE(readFile(entry), previous);
    // The entry is the only file left, so no partly written temporary file stays beside it.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files), QStringList{QStringLiteral("x.ivl")});

    // Without the limit the same selection is written.
    QVERIFY2(m_controller->writeLegacyLibrarySelection(entry, &error), qPrintable(error));
    // Shows that the limit was really what stopped the first attempt: the full entry exceeds 32768
    // bytes.
    QVERIFY(qint64(readFile(entry).size()) > qint64(lowered.rlim_cur));
}

// An entry is read back by the document reader's bounded picture reads: a
// picture past their bound is never written into one.
void TestLibraryEntries::pictureTheReaderRefusesIsNotWritten()
{
    // At one byte per pixel this picture spans 1,120,000,000 bytes, still small enough for QImage
    // to represent, as the next check confirms.
    const UntouchedPicture huge(QSize(40000, 28000), QImage::Format_Grayscale8);
    QVERIFY(!huge.image().isNull());
    // The scene holds the item too, but the unique_ptr deletes it at the end of the test, and its
    // destructor takes it out of the scene, so cleanup does not delete it again. Being declared
    // after huge, it also goes first.
    auto image = std::make_unique<HV_ImageItem>();
    image->initialImage = huge.image();
    m_scene->addItem(image.get());
    select({image.get()});
    const QString entry = path(QStringLiteral("x.ivl"));
    const QByteArray previous("the entry as it was");
    QVERIFY(writeFile(entry, previous));

    QString error;
    QVERIFY(!m_controller->writeLegacyLibrarySelection(entry, &error));
    QCOMPARE(error, QStringLiteral("The selected artwork could not be saved as a library entry."));
    QCOMPARE(readFile(entry), previous);
}

// Pairs file contents with the expected outcome. An items value of 0 means that the read must fail
// with the given error and hand out nothing.
void TestLibraryEntries::readerForms_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("revision"); // of the records, when they read back
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("error");

    const QString notLibrary = QStringLiteral("x.ivl: is not a library file.");
    const QString unreadable = QStringLiteral("x.ivl: could not be read.");
    // The revisions lie on both sides of 104, below which readerForms expects no separate minimum
    // power. The bare forms pass 0 as the header value, but it is never written.
    for (const int revision : {108, 104, 96}) {
        const QByteArray name = QByteArray::number(revision);
        QTest::newRow(("IVLM 1, revision " + name).constData()) << entryBytes(Form::Entry, 1, revision) << revision << 2 << "";
        QTest::newRow(("IVLI 1, revision " + name).constData()) << entryBytes(Form::SingleItem, 1, revision, 1) << revision << 1
                                                  << "";
        QTest::newRow(("count 3, revision " + name).constData()) << entryBytes(Form::BareCount, 0, revision, 3) << revision << 3
                                                   << "";
        QTest::newRow(("bare record, revision " + name).constData()) << entryBytes(Form::BareRecord, 0, revision, 1) << revision
                                                       << 1 << "";
        // With header value 1 all three revisions are read. With 0 the reader accepts records of
        // 104 and 96 but refuses those of 108.
        const bool tried = revision != 108;
        QTest::newRow(("IVLM 0, revision " + name).constData()) << entryBytes(Form::Entry, 0, revision) << revision
                                                  << (tried ? 2 : 0) << (tried ? "" : unreadable);
        QTest::newRow(("IVLI 0, revision " + name).constData()) << entryBytes(Form::SingleItem, 0, revision, 1) << revision
                                                  << (tried ? 1 : 0) << (tried ? "" : unreadable);
    }
    // What follows the counted records is ignored and does not spoil the entry.
    QTest::newRow("bytes after the last record")
        << entryBytes(Form::Entry, 1, 108) + QByteArray(40, '\x7f') << 108 << 2 << "";
    // A count of 3 passes the header check and the read fails only when the third record is
    // missing, so the error differs from the rows below. The two complete records are not handed
    // out.
    QTest::newRow("fewer records than counted") << entryBytes(Form::Entry, 1, 108, 2, 3) << 108 << 0 << unreadable;
    QTest::newRow("count 0") << entryBytes(Form::Entry, 1, 108, 1, 0) << 108 << 0 << notLibrary;
    QTest::newRow("count 100,001") << entryBytes(Form::Entry, 1, 108, 1, 100001) << 108 << 0 << notLibrary;
    // The count is held against the size of the file before any record is read: one record's bytes
    // cannot make up 1000.
    QTest::newRow("count the bytes cannot hold") << entryBytes(Form::Entry, 1, 108, 1, 1000) << 108 << 0 << notLibrary;
    // This failure has a message of its own that states the picture's size, unlike the general one
    // for damaged records.
    const QByteArray hugePicture = olderStreamBytes([](QDataStream &out) {
        out << libraryEntryMagic << qint16(1) << qint32(1);
        writeOlderPicture(out, 108, uniformPng(20000, 20000, 2, 8));
    });
    QTest::newRow("picture too large for a document")
        << hugePicture << 108 << 0 << QStringLiteral("x.ivl holds a picture too large to open (20000 \u00d7 20000 pixels).");
    // Four magic bytes, two of the header value and only one of the four count bytes.
    QTest::newRow("header cut short") << QByteArray("IVLM\x00\x01\x00", 7) << 108 << 0 << notLibrary;
    // Too short even for the four-byte magic, and reported just like a file of no bytes.
    QTest::newRow("three bytes") << QByteArray("IVL") << 108 << 0 << "x.ivl: is empty.";
    QTest::newRow("empty") << QByteArray("") << 108 << 0 << "x.ivl: is empty.";
    // A null array, unlike the empty one above, tells readerForms to write no file at all.
    QTest::newRow("missing") << QByteArray() << 108 << 0 << "x.ivl: could not be opened.";

    // Both records are well formed, each ending in a member count of 0, yet an entry that yields
    // no artwork is refused.
    const QByteArray emptyGroups = olderStreamBytes([](QDataStream &out) {
        out << libraryEntryMagic << qint16(1) << qint32(2);
        for (int i = 0; i < 2; ++i) {
            writeOlderHeader(out, 108, groupType, customSettings(), QTransform());
            out << qint32(0);
        }
    });
    QTest::newRow("only empty groups") << emptyGroups << 108 << 0 << unreadable;

    // Geometry no drawing holds, and a transform Qt cannot invert.
    const QList<QPair<const char *, QPair<QPainterPath, QTransform>>> damaged{
        {"shape at 1e36", {squarePath(1e36, 0, 4), QTransform()}},
        {"placed at 1e300", {squarePath(0, 0, 4), QTransform::fromTranslate(1e300, 0)}},
        {"transform with m33 = 2^-224", {squarePath(0, 0, 4), QTransform(1, 0, 0, 0, 1, 0, 0, 0, std::ldexp(1.0, -224))}},
    };
    for (const auto &row : damaged) {
        const QByteArray bytes = olderStreamBytes([&row](QDataStream &out) {
            out << libraryEntryMagic << qint16(1) << qint32(2);
            // A good record comes first, so these rows also show that one damaged record rejects
            // the whole entry.
            writeOlderShape(out, 108, squarePath(0, 0, 4), QTransform());
            writeOlderShape(out, 108, row.second.first, row.second.second);
        });
        QTest::newRow(row.first) << bytes << 108 << 0 << unreadable;
    }
}

void TestLibraryEntries::readerForms()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, revision);
    QFETCH(int, items);
    QFETCH(QString, error);

    const QString entry = path(QStringLiteral("x.ivl"));
    // Only the "missing" row has null bytes.
    if (!bytes.isNull())
        QVERIFY(writeFile(entry, bytes));
    QList<QGraphicsItem *> read;
    QString message;
    // The message must match in both directions: on success the expected text is empty, so a read
    // that works must not leave an error behind.
    QCOMPARE(m_controller->readLibraryFile(entry, read, &message), items > 0);
    QCOMPARE(message, error);
    QCOMPARE(read.size(), items);
    PlotProperties expected = customSettings();
    expected.infill.airAssist = 2;
    // Records of revision 96 carry no minimum power that reads back, so the maximum stands in for
    // it.
    if (revision < 104)
        expected.outline.minPower = expected.outline.maxPower;
    for (int i = 0; i < read.size(); ++i) {
        QCOMPARE(read[i]->type(), drawingType);
        QCOMPARE(read[i]->transform(), QTransform::fromTranslate(10 * i, 3));
        QCOMPARE(static_cast<HV_DrawingItem *>(read[i])->path(), squarePath(0, 0, 4 + i));
        QVERIFY(*plotObjectOf(read[i])->plotProperties() == expected);
    }
    qDeleteAll(read);
}

// A file refused before its records are read must leave the caller's list and the items in it
// untouched. The causes tried are a file shorter than the magic, a count of 0 and a missing file.
void TestLibraryEntries::headerFailureKeepsTheList()
{
    auto *kept = new HV_TextItem(QPointF(0, 0));
    const QPointer<HV_TextItem> watch(kept);
    QList<QGraphicsItem *> list{kept};
    const QString entry = path(QStringLiteral("x.ivl"));
    for (const QByteArray &bytes : {QByteArray("IV"), entryBytes(Form::Entry, 1, 108, 1, 0)}) {
        QVERIFY(writeFile(entry, bytes));
        QVERIFY(!m_controller->readLibraryFile(entry, list));
        QCOMPARE(list, QList<QGraphicsItem *>{kept});
    }
    QVERIFY(!m_controller->readLibraryFile(path(QStringLiteral("missing.ivl")), list));
    QCOMPARE(list, QList<QGraphicsItem *>{kept});
    QVERIFY(!watch.isNull());
    // The failed reads left ownership with the test.
    delete kept;
}

void TestLibraryEntries::laterFailureEmptiesTheList()
{
    // The second record is cut short: every attempt reads the first one and
    // then fails, and what it read must not outlive the attempt.
    QByteArray bytes = entryBytes(Form::Entry, 1, 108, 2);
    // The cut falls at the end of the file, so the header and the first record stay whole.
    bytes.chop(30);
    const QString entry = path(QStringLiteral("x.ivl"));
    QVERIFY(writeFile(entry, bytes));

    auto *previous = new HV_TextItem(QPointF(0, 0));
    const QPointer<HV_TextItem> watch(previous);
    QList<QGraphicsItem *> list{previous};
    QString error;
    QVERIFY(!m_controller->readLibraryFile(entry, list, &error));
    QCOMPARE(error, QStringLiteral("x.ivl: could not be read."));
    QVERIFY(list.isEmpty());
    // Once the header is accepted, the list's old items are deleted even though the read then
    // fails. Callers must not keep pointers to them across the call.
    QVERIFY(watch.isNull());

    // A success replaces what the list held, too.
    QVERIFY(writeFile(entry, entryBytes(Form::Entry, 1, 108, 2)));
    auto *replaced = new HV_TextItem(QPointF(0, 0));
    const QPointer<HV_TextItem> watchReplaced(replaced);
    list = {replaced};
    QVERIFY(m_controller->readLibraryFile(entry, list));
    QCOMPARE(list.size(), 2);
    QVERIFY(watchReplaced.isNull());
    qDeleteAll(list);
}

void TestLibraryEntries::insertAsOneUndoStep()
{
    // The entry: two outlines with one set of settings, a filled shape with
    // another, and a group of two filled shapes with the second set.
    {
        // The inner scope destroys the source scene before the entry is read, so the items
        // inserted later can depend on nothing but the file. The writer, declared after the scene,
        // goes first.
        HV_QGraphicsScene source;
        FileController writer(nullptr, nullptr);
        writer.setCurrentDocument(&source, QString());
        const PlotProperties outline = settingsWith(QStringLiteral("Cut"), 12);
        const PlotProperties fill = settingsWith(QStringLiteral("Engrave"), 80);
        auto *group = new HV_GroupItem;
        group->addMembers({shape(60, 0, fill, 1), shape(80, 0, fill, 1)});
        const QList<QGraphicsItem *> items = {shape(0, 0, outline, 2), shape(20, 0, outline, 2),
                                              shape(40, 0, fill, 1), group};
        for (QGraphicsItem *item : items)
            source.addItem(item);
        source.selectItems(items);
        QString error;
        QVERIFY2(writer.writeLegacyLibrarySelection(path(QStringLiteral("star.ivl")), &error), qPrintable(error));
    }

    // Gives the document an item, an undo step and a selection beforehand, so that the insertion
    // has something to leave alone, to add to and to replace.
    auto *existing = new HV_PathItem(squarePath(300, 300));
    m_scene->addItem(existing);
    m_scene->addItemsWithUndo({existing}, QStringLiteral("Add"));
    m_scene->selectItems({existing});
    QVERIFY(existing->isSelected());
    const int undoSteps = m_scene->undoStack()->count();
    const QTransform viewBefore = m_view->transform();

    QList<QGraphicsItem *> items;
    QString error;
    QVERIFY2(m_controller->readLibraryFile(path(QStringLiteral("star.ivl")), items, &error), qPrintable(error));
    QCOMPARE(items.size(), 4);
    QCOMPARE(m_controller->insertLibraryItems(items, QStringLiteral("Star")), 4);

    // The pointers from the read stay valid: the insertion adopts these very objects instead of
    // copying them.
    for (QGraphicsItem *item : qAsConst(items)) {
        QCOMPARE(item->scene(), m_scene.get());
        QVERIFY(item->isSelected());
        QVERIFY(item->isVisible());
    }
    QVERIFY(!existing->isSelected());
    // Compared as sets, because the order of the selection does not matter here.
    QCOMPARE(QSet<QGraphicsItem *>(m_scene->selectionCache().cbegin(), m_scene->selectionCache().cend()),
             QSet<QGraphicsItem *>(items.cbegin(), items.cend()));

    // On layers by settings and fill: the outlines share one, the filled
    // shapes another, and the group goes with its members.
    const int outlineLayer = plotObjectOf(items[0])->paletteIndex;
    const int fillLayer = plotObjectOf(items[2])->paletteIndex;
    QVERIFY(outlineLayer >= 0);
    QVERIFY(fillLayer >= 0);
    QVERIFY(outlineLayer != fillLayer);
    QCOMPARE(plotObjectOf(items[1])->paletteIndex, outlineLayer);
    QCOMPARE(plotObjectOf(items[3])->paletteIndex, fillLayer);
    for (QGraphicsItem *member : items[3]->childItems())
        QCOMPARE(plotObjectOf(member)->paletteIndex, fillLayer);
    QCOMPARE(m_scene->cutLayer(fillLayer)->mode, 2);
    QCOMPARE(plotObjectOf(items[2])->plotProperties()->outline.cutSpeed,
             m_scene->cutLayer(fillLayer)->outline.cutSpeed);

    // The view shows the inserted artwork.
    QVERIFY(m_view->transform() != viewBefore);
    QRectF inserted;
    for (const QGraphicsItem *item : qAsConst(items))
        inserted |= item->sceneBoundingRect();
    // Mapping the viewport gives a polygon in scene coordinates; its bounding rectangle has to
    // contain all inserted items.
    QVERIFY(m_view->mapToScene(m_view->viewport()->rect()).boundingRect().contains(inserted));

    QUndoStack *stack = m_scene->undoStack();
    // Items, layers and selection together must cost a single step, so one undo takes the entry
    // back out.
    QCOMPARE(stack->count(), undoSteps + 1);
    QCOMPARE(stack->undoText(), QStringLiteral("Insert Star"));
    // Undo removes the items from the scene without deleting them, so the same pointers can be
    // checked here and again after the redo.
    stack->undo();
    for (QGraphicsItem *item : qAsConst(items))
        QVERIFY(!item->scene());
    QCOMPARE(documentItems(*m_scene), QList<QGraphicsItem *>{existing});
    stack->redo();
    for (QGraphicsItem *item : qAsConst(items))
        QCOMPARE(item->scene(), m_scene.get());
    // The earlier path plus four inserted items; the group's members are not counted.
    QCOMPARE(documentItems(*m_scene).size(), 5);
}

// An empty list and a list holding only a null pointer are both accepted, insert nothing and leave
// no empty undo step behind.
void TestLibraryEntries::insertNothing()
{
    const int undoSteps = m_scene->undoStack()->count();
    QCOMPARE(m_controller->insertLibraryItems({}, QStringLiteral("Star")), 0);
    QCOMPARE(m_controller->insertLibraryItems({nullptr}, QStringLiteral("Star")), 0);
    QCOMPARE(m_scene->undoStack()->count(), undoSteps);
}

// The class with Q_OBJECT is defined in a .cpp file, so the moc output has to be included below it
// for its meta-object code to be compiled.
INKVANE_TEST_MAIN(TestLibraryEntries)
#include "tst_libraryentries.moc"
