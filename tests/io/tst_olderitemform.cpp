/*
 * Checks reading and writing of the older item stream form, at the level of single records and of
 * whole documents opened through FileController. Bytes come from two sources: writeOlderItem,
 * whose output is read back as revision 108, and the hand-written writers here, which lay records
 * out field by field so that other revisions can be produced too. Record tests pass the bytes to
 * readOlderItem, while document tests save them in a temporary directory and call readDocument on
 * a scene. The hand-written layout has to stay in step with the reader, since the stream carries
 * no field names or sizes to recover by.
 */
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "DocumentFileSupport.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_TextItem.h"
#include "engrave/ImageEngraveSettings.h"
#include "io/FileController.h"
#include "io/OlderItemForm.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QUndoStack>

using namespace DocumentFormat;

namespace {

// The minimum and maximum power must stay different (22.0 and 60.0 are both in the outline),
// because handMadeDocumentsOpen tells the revisions apart by which of the two comes back as
// minPower.
PlotProperties customSettings()
{
    PlotProperties p;
    p.name = QStringLiteral("Birch");
    p.infill = {210.0, 150.0, 35.5, 15000, 80, 300, 0, 4, -0.2, 0, 0};
    p.outline = {14.0, 180.0, 60.0, 22.0, 18000, 3, 0.5};
    return p;
}

// One record in a given revision of the older form, written field by field.
void writeOlderHeader(QDataStream &out, int revision, int type, const PlotProperties &p,
                      const QTransform &transform, qint8 renderFlags = 1, bool visible = true,
                      bool selectable = true)
{
    // QDataStream writes values back to back, so both the order and the width of each field
    // matter. The qint32 casts pin the size, and readBack consumes the leading type before the
    // rest of the record is parsed.
    out << qint32(type) << QString() << transform << renderFlags << p.name;
    const InfillSettings &in = p.infill;
    out << in.engraveSpeed << in.infillTravelSpeed << in.infillPower << in.infillFrequency << in.dotTime
        << in.scanlinesPerInch << in.endToEnd << in.drawPattern << in.reverseOffset << in.bandSelection;
    // Records from revision 108 on hold four more bytes between the infill and outline settings.
    // Reading with the wrong revision would shift every later field.
    if (revision >= 108)
        out << qint32(0);
    const OutlineSettings &o = p.outline;
    out << o.cutSpeed << o.outlineTravelSpeed << o.maxPower;
    // Revisions below 104 have no minimum power, so a reader has to supply one.
    // handMadeDocumentsOpen expects it to equal maxPower.
    if (revision >= 104)
        out << o.minPower;
    out << o.outlineFrequency << o.passes << o.zStepPerPass;
    out << visible << selectable << qint32(0) << qint32(0) << qint32(0) << qint32(0);
}

// Header first, then the payload of a drawn shape: its path and two single-byte values. The
// transform goes into the header, so the path stays in item coordinates.
void writeOlderShape(QDataStream &out, int revision, const QPainterPath &path, const QTransform &transform)
{
    writeOlderHeader(out, revision, drawingType, customSettings(), transform);
    out << path << qint8(0) << qint8(0);
}

// Fixes the stream version before anything is written, because the encoding of Qt types depends on
// it; the reading side sets the same version. The callback runs before this returns, so callers
// may capture locals by reference.
QByteArray olderStreamBytes(const std::function<void(QDataStream &)> &write)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(olderStreamVersion);
    write(out);
    return bytes;
}

// Takes the type off the stream first, as readOlderItem expects it as an argument and continues
// right after it. The caller owns the returned item, which is null when the record is refused.
QGraphicsItem *readBack(const QByteArray &bytes, int revision)
{
    QDataStream in(bytes);
    in.setVersion(olderStreamVersion);
    qint32 type = 0;
    in >> type;
    return readOlderItem(in, type, revision);
}

// Wraps from the inside out and returns the outermost group, so depth 2 gives a group holding a
// group holding the innermost item. Depth 0 returns the item itself.
QGraphicsItem *nestedGroups(int depth, QGraphicsItem *innermost)
{
    for (int i = 0; i < depth; ++i) {
        auto *group = new HV_GroupItem;
        group->addMembers({innermost});
        innermost = group;
    }
    return innermost;
}

// Keeps ascending stacking order, which lets a test match items[0], items[1] and so on to the
// order in which the records were written.
QList<QGraphicsItem *> documentItems(const HV_QGraphicsScene &scene)
{
    QList<QGraphicsItem *> items;
    for (QGraphicsItem *item : scene.plotObjects(Qt::AscendingOrder)) {
        if (isDocumentItem(item))
            items.append(item);
    }
    return items;
}

} // namespace

class TestOlderItemForm : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void recordReadsBackUnderRevision108_data();
    void recordReadsBackUnderRevision108();
    void handMadeDocumentsOpen_data();
    void handMadeDocumentsOpen();
    void magicAloneIsAnEmptyDocument();
    void groupClaimingTooManyMembersFails();
    void deepNestingIsDamaged();
    void storableItems_data();
    void storableItems();

private:
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Qt Test calls this before each test function and each data row, so files of one row are never
// seen by the next. Replacing the pointer also deletes the previous directory.
void TestOlderItemForm::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestOlderItemForm::recordReadsBackUnderRevision108_data()
{
    QTest::addColumn<int>("kind");
    QTest::newRow("picture") << imageType;
    QTest::newRow("drawn shape") << drawingType;
    QTest::newRow("text") << textType;
    QTest::newRow("group") << groupType;
}

// Gives one item of each kind settings and state that can be recognised, writes it, reads it back
// and compares it with the source, including what the older form deliberately changes on the way.
void TestOlderItemForm::recordReadsBackUnderRevision108()
{
    QFETCH(int, kind);
    const auto makeShape = [] {
        auto *shape = new HV_DrawingItem(HV_DrawingItem::Rectangle, QPointF(0, 0));
        shape->setEndPoint(QPointF(12, 8));
        // A position apart from the transform shows whether reading folds both into one, as
        // checked further down.
        shape->setPos(4, 6);
        return shape;
    };
    QGraphicsItem *item = nullptr;
    switch (kind) {
    case imageType: {
        QImage original(3, 2, QImage::Format_ARGB32);
        original.fill(Qt::green);
        auto *image = new HV_ImageItem(original, QStringLiteral("leaf.png"), QTransform::fromScale(0.2, 0.2));
        // One pixel differs between the two pictures, so a reader that mixed up the initial and
        // the current image would be caught.
        QImage edited = original;
        edited.setPixelColor(1, 1, Qt::black);
        image->setImage(edited);
        item = image;
        break;
    }
    case drawingType:
        item = makeShape();
        break;
    case textType: {
        auto *text = new HV_TextItem(QPointF(7, 9));
        text->setHtml(QStringLiteral("<p>Name tag</p>"));
        item = text;
        break;
    }
    case groupType: {
        auto *group = new HV_GroupItem;
        group->addMembers({makeShape(), new HV_TextItem(QPointF(30, 30))});
        item = group;
        break;
    }
    }
    // Passing true combines the rotation with the transform the item already has instead of
    // replacing it.
    item->setTransform(QTransform().rotate(15), true);
    plotObjectOf(item)->setPlotProperties(customSettings());
    plotObjectOf(item)->renderFlags = 3;
    item->setVisible(false);
    item->setFlag(QGraphicsItem::ItemIsSelectable, false);
    // The source must outlive the read item's checks, since its scene transforms, path and images
    // are the expected values.
    const std::unique_ptr<QGraphicsItem> source(item);

    const QByteArray bytes = olderStreamBytes([&](QDataStream &out) { QVERIFY(writeOlderItem(out, item)); });
    const std::unique_ptr<QGraphicsItem> read(readBack(bytes, 108));
    QVERIFY(read);
    QCOMPARE(read->type(), kind);

    const HV_PlotObject *object = plotObjectOf(read.get());
    PlotProperties expected = customSettings();
    // airAssist has to come back as 2, so the expectation is adjusted before the infill settings
    // are compared as a whole.
    expected.infill.airAssist = 2;
    QCOMPARE(object->plotProperties()->name, expected.name);
    QVERIFY(object->plotProperties()->infill == expected.infill);
    QVERIFY(object->plotProperties()->outline == expected.outline);
    QCOMPARE(object->renderFlags, 3);
    // A record read on its own belongs to no layer yet; layers are assigned when a whole document
    // is opened.
    QCOMPARE(object->paletteIndex, -1);
    // Hidden and unselectable in the stream become the item's own hidden and locked marks as well
    // as the plain Qt state.
    QVERIFY(object->hiddenIndividually);
    QVERIFY(object->lockedIndividually);
    QVERIFY(!read->isVisible());
    QVERIFY(!(read->flags() & QGraphicsItem::ItemIsSelectable));

    if (kind == groupType) {
        // The group comes back with an identity transform, and its 15 degree rotation moves into
        // the members. Their scene transforms must therefore still match those of the source.
        QCOMPARE(read->transform(), QTransform());
        QCOMPARE(read->childItems().size(), 2);
        for (int i = 0; i < 2; ++i) {
            const QGraphicsItem *member = read->childItems()[i];
            QCOMPARE(member->sceneTransform(), source->childItems()[i]->sceneTransform());
            QVERIFY(!(member->flags() & (QGraphicsItem::ItemIsSelectable | QGraphicsItem::ItemIsMovable)));
        }
    } else {
        // Position and transform arrive as one transform. The shape placed at (4, 6) reads back at
        // position (0, 0), with 4 and 6 as the translation of its matrix.
        QCOMPARE(read->pos(), QPointF());
        QCOMPARE(read->transform(), source->sceneTransform());
    }
    if (kind == imageType) {
        const auto *image = static_cast<const HV_ImageItem *>(read.get());
        const auto *original = static_cast<const HV_ImageItem *>(source.get());
        QCOMPARE(image->sourceName, QStringLiteral("leaf.png"));
        // Both sides are brought to the same pixel format, so that only the pixels count and not
        // the format the decoded image happens to have.
        QCOMPARE(image->initialImage.convertToFormat(QImage::Format_ARGB32), original->initialImage);
        QCOMPARE(image->currentImage().convertToFormat(QImage::Format_ARGB32), original->currentImage());
        // Engrave settings are expected to be the defaults worked out from the current image.
        QVERIFY(image->engraveSettings == defaultEngraveSettings(image->currentImage(), QString()));
    } else if (kind == drawingType) {
        const auto *shape = static_cast<const HV_DrawingItem *>(read.get());
        // The rectangle returns as a Pen shape: its outline survives, its original kind does not.
        QCOMPARE(shape->shapeKind(), int(HV_DrawingItem::Pen));
        QCOMPARE(shape->path(), static_cast<const HV_DrawingItem *>(source.get())->path());
    } else if (kind == textType) {
        QCOMPARE(static_cast<const HV_TextItem *>(read.get())->toPlainText(), QStringLiteral("Name tag"));
    }
}

// Crosses revisions with the three ways a document may start. The number after the magic does not
// settle the revision: 0 precedes both 96 and 104, and 1 precedes both 96 and 108. For bare
// records afterMagic is not written.
void TestOlderItemForm::handMadeDocumentsOpen_data()
{
    QTest::addColumn<int>("revision");
    QTest::addColumn<bool>("withMagic");
    QTest::addColumn<qint16>("afterMagic");
    QTest::newRow("revision 104, bare records") << 104 << false << qint16(0);
    QTest::newRow("revision 96, bare records") << 96 << false << qint16(0);
    QTest::newRow("revision 104, IVD1 and 0") << 104 << true << qint16(0);
    QTest::newRow("revision 96, IVD1 and 0") << 96 << true << qint16(0);
    QTest::newRow("revision 96, IVD1 and 1") << 96 << true << qint16(1);
    QTest::newRow("revision 108, IVD1 and 1") << 108 << true << qint16(1);
}

// The revision is never passed to the controller, so readDocument has to work it out from the
// bytes alone.
void TestOlderItemForm::handMadeDocumentsOpen()
{
    QFETCH(int, revision);
    QFETCH(bool, withMagic);
    QFETCH(qint16, afterMagic);

    const QByteArray bytes = olderStreamBytes([&](QDataStream &out) {
        if (withMagic)
            out << olderDocumentMagic << afterMagic;
        writeOlderShape(out, revision, squarePath(0, 0, 10), QTransform::fromTranslate(5, 5));
        writeOlderShape(out, revision, squarePath(0, 0, 4), QTransform::fromTranslate(40, 5));
        writeOlderHeader(out, revision, textType, *defaultPlotProperties, QTransform::fromTranslate(0, 50), 2);
        out << QStringLiteral("<p>Older</p>");
    });
    QVERIFY(TestSupport::writeFile(path("older.ivd"), bytes));

    HV_QGraphicsScene scene;
    // Gives the scene an item on layer 12 before opening, so the closing checks can show that the
    // old layer has been replaced.
    auto *previous = new HV_PathItem(squarePath(200, 200));
    previous->paletteIndex = 12;
    scene.addItem(previous);
    scene.addItemsWithUndo({previous}, QStringLiteral("Add"));
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());
    QString error;
    QVERIFY2(controller.readDocument(path("older.ivd"), &error), qPrintable(error));

    const QList<QGraphicsItem *> items = documentItems(scene);
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0]->sceneTransform(), QTransform::fromTranslate(5, 5));
    const PlotProperties *settings = plotObjectOf(items[0])->plotProperties();
    // For revision 96 the expected value is maxPower, 60.0, as the record has no minimum; from 104
    // on it is the stored one.
    const double expectedMinPower = revision >= 104 ? customSettings().outline.minPower
                                                    : customSettings().outline.maxPower;
    QCOMPARE(settings->outline.minPower, expectedMinPower);
    QCOMPARE(settings->outline.cutSpeed, customSettings().outline.cutSpeed);
    QCOMPARE(static_cast<const HV_TextItem *>(items[2])->toPlainText(), QStringLiteral("Older"));

    // Every item is on a layer now; the layers of what was open are gone.
    for (const QGraphicsItem *item : items) {
        const int index = plotObjectOf(item)->paletteIndex;
        QVERIFY(index >= 0 && scene.cutLayer(index));
    }
    QVERIFY(!scene.cutLayer(12));
    QCOMPARE(scene.activePalette(), scene.cutLayers().first()->paletteIndex);
    QCOMPARE(scene.undoStack()->count(), 0);
}

// A header with no records after it is valid and opens as an empty document, which also clears the
// item and layers that were there.
void TestOlderItemForm::magicAloneIsAnEmptyDocument()
{
    const QByteArray bytes = olderStreamBytes([](QDataStream &out) { out << olderDocumentMagic << qint16(3); });
    QVERIFY(TestSupport::writeFile(path("empty.ivd"), bytes));
    HV_QGraphicsScene scene;
    auto *previous = new HV_PathItem(squarePath());
    scene.addItem(previous);
    scene.addItemsWithUndo({previous}, QStringLiteral("Add"));
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());
    QVERIFY(controller.readDocument(path("empty.ivd")));
    QVERIFY(!scene.hasContent());
    QVERIFY(scene.cutLayers().isEmpty());
}

void TestOlderItemForm::groupClaimingTooManyMembersFails()
{
    // Both streams hold exactly one member and differ only in the count. The run with 1 proves the
    // rest of the bytes readable, so the refusal of 200001 must come from the count.
    for (const quint32 count : {1u, 200001u}) {
        qint64 afterCount = 0;
        const QByteArray bytes = olderStreamBytes([&](QDataStream &out) {
            writeOlderHeader(out, 104, groupType, *defaultPlotProperties, QTransform());
            out << count;
            // Marks where the first member begins, for comparison with the reader's position after
            // the refusal.
            afterCount = out.device()->pos();
            writeOlderShape(out, 104, squarePath(), QTransform());
        });

        // A QBuffer is used directly instead of readBack, because the test needs to see how far
        // reading went.
        QBuffer buffer;
        buffer.setData(bytes);
        QVERIFY(buffer.open(QIODevice::ReadOnly));
        QDataStream in(&buffer);
        in.setVersion(olderStreamVersion);
        qint32 type = 0;
        in >> type;
        const std::unique_ptr<QGraphicsItem> group(readOlderItem(in, type, 104));
        if (count == 1) {
            QVERIFY(group);
            QCOMPARE(group->childItems().size(), 1);
        } else {
            // Refused at the count, before any member was read.
            QVERIFY(!group);
            QCOMPARE(buffer.pos(), afterCount);
        }
    }
}

// A document of 100000 nested groups must be reported as damaged rather than followed all the way
// down.
void TestOlderItemForm::deepNestingIsDamaged()
{
    const QByteArray bytes = olderStreamBytes([](QDataStream &out) {
        out << olderDocumentMagic << qint16(0);
        for (int i = 0; i < 100000; ++i) {
            writeOlderHeader(out, 104, groupType, *defaultPlotProperties, QTransform());
            // Each group claims one member, which is the next group's header, and the last one
            // holds a shape. The stream is thus complete, leaving its depth as the thing to
            // refuse.
            out << qint32(1);
        }
        writeOlderShape(out, 104, squarePath(), QTransform());
    });
    QVERIFY(TestSupport::writeFile(path("deep.ivd"), bytes));
    HV_QGraphicsScene scene;
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());
    QString error;
    QVERIFY(!controller.readDocument(path("deep.ivd"), &error));
    QCOMPARE(error, QStringLiteral("deep.ivd is damaged and could not be read."));
}

// The nesting limit is tested on both sides: 1000 groups around a shape can be stored, 1001
// cannot. A single path inside a group makes the whole group unstorable.
void TestOlderItemForm::storableItems_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("storable");
    QTest::newRow("drawn shape") << "shape" << true;
    QTest::newRow("path") << "path" << false;
    QTest::newRow("empty group") << "empty group" << false;
    QTest::newRow("group holding a path") << "group with path" << false;
    QTest::newRow("groups 1,000 deep") << "1000 deep" << true;
    QTest::newRow("groups 1,001 deep") << "1001 deep" << false;
}

void TestOlderItemForm::storableItems()
{
    QFETCH(QString, kind);
    QFETCH(bool, storable);
    const auto shape = [] { return new HV_DrawingItem(HV_DrawingItem::Line, QPointF(1, 1)); };
    std::unique_ptr<QGraphicsItem> item;
    if (kind == QLatin1String("shape")) {
        item.reset(shape());
    } else if (kind == QLatin1String("path")) {
        item.reset(new HV_PathItem(squarePath()));
    } else if (kind == QLatin1String("empty group")) {
        item.reset(new HV_GroupItem);
    } else if (kind == QLatin1String("group with path")) {
        auto *group = new HV_GroupItem;
        group->addMembers({shape(), new HV_PathItem(squarePath())});
        item.reset(group);
    } else {
        // The depth counts groups only; the shape in the middle is not included.
        item.reset(nestedGroups(kind.startsWith(QLatin1String("1000")) ? 1000 : 1001, shape()));
    }
    QCOMPARE(isOlderFormStorable(item.get()), storable);
    // writeOlderItem has to give the same answer as isOlderFormStorable. For the empty group only
    // the latter is checked.
    if (kind != QLatin1String("empty group")) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(olderStreamVersion);
        QCOMPARE(writeOlderItem(out, item.get()), storable);
    }
}

// As the Q_OBJECT class is declared in a .cpp file, its moc file has to be included here, after
// the declaration.
INKVANE_TEST_MAIN(TestOlderItemForm)
#include "tst_olderitemform.moc"
