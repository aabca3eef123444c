// Edits of a document's pictures against the total its reader opens, with
// the total lowered for the test: every road that grows pictures or the
// engraving pictures rendered from them is refused past it, leaving the
// document and its undo steps as they were, and whatever sequence of edits,
// undos and redos a user makes, the document saves and opens again.

#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "document/AssignCutLayerCommand.h"
#include "document/CutLayer.h"
#include "document/DeleteCutLayerCommand.h"
#include "document/DocumentPicture.h"
#include "document/DocumentPictureTotal.h"
#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_TextItem.h"
#include "document/ImageEngraveSettingsCommand.h"
#include "document/SceneItems.h"
#include "document/UpdateCutLayerCommand.h"
#include "engrave/ImageToolController.h"
#include "io/BoundDocumentView.h"
#include "io/FileController.h"
#include "tools/PatternPopup.h"
#include "tools/PatternToolController.h"
#include "tools/TextToolBar.h"
#include "tools/TextToolController.h"
#include "tools/TextToolTestSupport.h"
#include "view/panels/LeftPanel.h"

#include "app/MessageBoxes.h"
#include "app/ToolButton.h"

#include <QBuffer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QUndoStack>

#include <functional>
#include <memory>

namespace {

// The photos and the totals counted in pictures both use this size, so six pictures stay six
// pictures when it changes.
constexpr int side = 64;

// A photo of its own colour, side x side pixels placed at this many
// millimetres a pixel; with adjusted settings it renders an engraving
// picture of three bytes a dot.
HV_ImageItem *photoItem(int shade, double mmPerPixel = 0.2, bool adjusted = false)
{
    QImage photo(side, side, QImage::Format_RGB32);
    // The colour and the place of the one black pixel both follow from the shade, so photos whose
    // shades are less than 64 apart differ in content. Shade 7 gives red 7 * 37 = 259, wrapped to
    // 3, blue 77 and a black pixel at x = 7.
    photo.fill(qRgb(shade * 37 % 256, 100, shade * 11 % 256));
    photo.setPixel(shade % side, 0, qRgb(0, 0, 0));
    auto *item = new HV_ImageItem(photo, QStringLiteral("photo%1.png").arg(shade),
                                  QTransform::fromScale(mmPerPixel, mmPerPixel));
    if (adjusted) {
        // The settings are changed on a copy and handed back through the setter, so that the item
        // learns of the change as a whole.
        ImageEngraveSettings settings = item->engraveSettings;
        settings.adjusted = true;
        item->setEngraveSettings(settings);
    }
    return item;
}

HV_ImageItem *addPhoto(HV_QGraphicsScene &scene, int shade, double x, double mmPerPixel = 0.2, bool adjusted = false)
{
    HV_ImageItem *item = photoItem(shade, mmPerPixel, adjusted);
    // The item goes into the scene and gets its position first; addItemsWithUndo then makes the
    // undo step for an item that already lies where it belongs.
    scene.addItem(item);
    item->setPos(x, 0);
    scene.addItemsWithUndo({item}, QStringLiteral("Add"));
    return item;
}

void setTotal(qint64 bytes)
{
    // The limit travels in an environment variable. A test can change it halfway, for the edits
    // that follow, and cleanup() has to remove it again.
    qputenv("INKVANE_TEST_PICTURE_TOTAL", QByteArray::number(bytes));
}

// The document as a user can tell it apart: its items, where they lie,
// what they show and how they engrave, and its layers.
QStringList fingerprint(const HV_QGraphicsScene &scene)
{
    QStringList lines;
    // A fixed order keeps two fingerprints comparable line by line.
    for (const QGraphicsItem *item : scene.plotObjects(Qt::AscendingOrder)) {
        // A child is judged by the item at the top of its tree, so the parts of furniture are left
        // out along with it.
        if (isSceneFurniture(item->topLevelItem()))
            continue;
        const QTransform t = item->sceneTransform();
        // Nine significant digits show a real move or scaling but hide rounding in the last places
        // of a double.
        QString line = QStringLiteral("%1 %2 [%3 %4 %5 %6 %7 %8]")
                           .arg(item->type())
                           .arg(item->isVisible())
                           .arg(t.m11(), 0, 'g', 9)
                           .arg(t.m12(), 0, 'g', 9)
                           .arg(t.m21(), 0, 'g', 9)
                           .arg(t.m22(), 0, 'g', 9)
                           .arg(t.dx(), 0, 'g', 9)
                           .arg(t.dy(), 0, 'g', 9);
        if (const HV_PlotObject *object = plotObjectOf(item))
            line += QStringLiteral(" layer %1").arg(object->paletteIndex);
        if (item->type() == HV_ImageItem::Type) {
            // cacheKey() identifies the QImage data and not its look: a picture rendered again
            // with equal pixels still gets another key. An edit taken back therefore has to return
            // the very pictures that were there before.
            const auto *image = static_cast<const HV_ImageItem *>(item);
            line += QStringLiteral(" pictures %1 %2 adjusted %3 dpi %4")
                        .arg(image->initialImage.cacheKey())
                        .arg(image->currentImage().cacheKey())
                        .arg(image->engraveSettings.adjusted)
                        .arg(image->engraveDpi());
        }
        lines.append(line);
    }
    // Layers are listed even when no item uses them, so one left behind or changed by a refused
    // edit shows up as well.
    for (const CutLayer *layer : scene.cutLayers()) {
        lines.append(QStringLiteral("C%1 %2 lines/in show %3 output %4 '%5'")
                         .arg(layer->paletteIndex)
                         .arg(layer->infill.scanlinesPerInch)
                         .arg(layer->show)
                         .arg(layer->output)
                         .arg(layer->name));
    }
    return lines;
}

int documentItemCount(const HV_QGraphicsScene &scene)
{
    int count = 0;
    // items() also returns children, hidden items and furniture, so isDocumentItem decides what
    // counts.
    for (const QGraphicsItem *item : scene.items())
        count += isDocumentItem(item) ? 1 : 0;
    return count;
}

// Saves the document and opens the file into a new one: the number of its
// items, or the reason it failed.
QString reopened(HV_QGraphicsScene &scene, const QString &path)
{
    // A controller of its own leaves the test's controller bound to its document. It is pointed
    // first at the document to save and then at an empty one to read into, so the original is not
    // replaced by what is read.
    FileController files(nullptr, nullptr);
    files.setCurrentDocument(&scene, QString());
    QString error;
    // A failure comes back as text, which cannot equal the number the callers compare it with, so
    // the test log shows the reason beside the expected count.
    if (!files.writeDocument(path, &error))
        return QStringLiteral("not saved: ") + error;
    HV_QGraphicsScene opened;
    files.setCurrentDocument(&opened, QString());
    if (!files.readDocument(path, &error))
        return QStringLiteral("not opened: ") + error;
    return QString::number(documentItemCount(opened));
}

void selectOnly(HV_QGraphicsScene &scene, const QList<QGraphicsItem *> &items)
{
    scene.clearSelection();
    for (QGraphicsItem *item : items)
        item->setSelected(true);
    // The edits act on the selection straight after this call, with no turn of the event loop in
    // between, so the scene's record of it is brought up to date here.
    scene.refreshSelectionNow();
}

QByteArray pngOf(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return png;
}

} // namespace

class TestPictureTotalEdits : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void editPastTheTotalIsTakenBack_data();
    void editPastTheTotalIsTakenBack();
    void undoNeverPassesTheTotal_data();
    void undoNeverPassesTheTotal();
    void randomEditsLeaveDocumentsThatOpen_data();
    void randomEditsLeaveDocumentsThatOpen();

private:
    HV_QGraphicsScene *scene() const { return m_scene.get(); }
    // Opens the pattern window on its linear page and presses OK.
    void applyLinearPattern();

    // The controllers below take the scene, the panel and the text bar as raw pointers. Members
    // are destroyed from last to first, so what they point to is declared before them.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HV_QGraphicsScene> m_scene;
    std::unique_ptr<HV_QGraphicsView> m_view;
    std::unique_ptr<FileController> m_files;
    std::unique_ptr<LeftPanel> m_panel;
    std::unique_ptr<PatternToolController> m_pattern;
    std::unique_ptr<ImageToolController> m_imageTools;
    std::unique_ptr<TextToolBar> m_textBar;
    std::unique_ptr<TextToolController> m_textTools;
};

void TestPictureTotalEdits::initTestCase()
{
    // Runs once before the tests. When it fails Qt Test runs none of them, so a missing font is
    // reported one time and not once per row.
    QVERIFY2(TextToolTest::registerInter(), "Inter is missing: run scripts/install-deps.sh (fonts-inter)");
}

void TestPictureTotalEdits::init()
{
    // Answers each message box at once with OK. Without this, a box opened by an edit would wait
    // for a user and hold up the test.
    MessageBoxes::setResponder([](const MessageBoxes::Request &) { return MessageBoxes::Answer(QMessageBox::Ok); });
    // Sets up the folder, scene, view and file controller together. What follows needs the scene,
    // so a failure leaves init() here and the test itself is not run.
    QVERIFY(bindDocumentView(m_dir, m_scene, m_view, m_files));
    m_files->setImportSummaryDialogsEnabled(false);
    m_panel = std::make_unique<LeftPanel>();
    m_pattern = std::make_unique<PatternToolController>(m_panel.get(), m_scene.get());
    m_imageTools = std::make_unique<ImageToolController>(nullptr, m_scene.get());
    m_textBar = std::make_unique<TextToolBar>();
    m_textTools = std::make_unique<TextToolController>(m_textBar.get(), m_scene.get());
}

void TestPictureTotalEdits::cleanup()
{
    // Takes things down in the reverse of the order they were built, since the tool controllers
    // hold raw pointers to the scene, the panel and the text bar.
    m_textTools.reset();
    m_textBar.reset();
    m_imageTools.reset();
    m_pattern.reset();
    m_panel.reset();
    m_files.reset();
    m_view.reset();
    m_scene.reset();
    m_dir.reset();
    // The next row has to start without a lowered total; otherwise the building of its own
    // document could already be refused.
    qunsetenv("INKVANE_TEST_PICTURE_TOTAL");
    MessageBoxes::setResponder({});
}

void TestPictureTotalEdits::applyLinearPattern()
{
    // Finds the real button by its object name, so the pattern takes the same road as a user's
    // click and uses whatever values the window opens with.
    auto *button = m_panel->findChild<ToolButton *>(QStringLiteral("linearPatternBtn"));
    QVERIFY(button);
    QTest::mouseClick(button, Qt::LeftButton);
    PatternPopup *popup = m_panel->patternPopup();
    QVERIFY(popup->isVisible());
    QTest::mouseClick(popup->findChild<QPushButton *>(QStringLiteral("popupOkBtn")), Qt::LeftButton);
    // Refused, the window stays open for other values.
    if (popup->isVisible())
        popup->reject();
}

void TestPictureTotalEdits::editPastTheTotalIsTakenBack_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("what");
    // Each road over the same small document: a picture of adjusted
    // settings, three copies of another (sharing its pixels), a text and a
    // layer of a finer density.
    QTest::newRow("scale") << QStringLiteral("Set Geometry") << QStringLiteral("The edited artwork");
    QTest::newRow("assign to a denser layer") << QStringLiteral("Assign Layer") << QStringLiteral("The edited artwork");
    QTest::newRow("layer density") << QStringLiteral("Edit Layer Settings") << QStringLiteral("The edited artwork");
    QTest::newRow("adjust as a copy") << QStringLiteral("Adjust Image") << QStringLiteral("The edited artwork");
    QTest::newRow("invert copies") << QStringLiteral("Invert Image") << QStringLiteral("The edited artwork");
    QTest::newRow("linear pattern") << QStringLiteral("Linear Pattern") << QStringLiteral("The edited artwork");
    QTest::newRow("text to image") << QStringLiteral("Text to Image") << QStringLiteral("The converted text");
}

// The document kept at its total; the road's edit grows it. Refused, naming
// what was added, the document and its undo steps as before (taken back
// before any other part of the program sees the edit), and it saves and
// opens. With room, the same road changes the document.
void TestPictureTotalEdits::editPastTheTotalIsTakenBack()
{
    QFETCH(QString, command);
    QFETCH(QString, what);
    HV_ImageItem *adjusted = addPhoto(*scene(), 1, 0, 0.2, true);
    HV_ImageItem *tile = addPhoto(*scene(), 2, 20);
    QList<QGraphicsItem *> tiles{tile};
    for (int i = 1; i < 3; ++i) {
        QGraphicsItem *copy = HV_QGraphicsScene::cloneItem(tile, false);
        scene()->addItem(copy);
        // With the original at x = 20 the copies stand at 35 and 50, clear of each other, as a
        // picture is 64 * 0.2 = 12.8 mm wide.
        copy->setPos(20 + i * 15, 0);
        scene()->addItemsWithUndo({copy}, QStringLiteral("Copy"));
        tiles.append(copy);
    }
    HV_TextItem *text = TextToolTest::addText(*scene(), QStringLiteral("Tag"), QPointF(0, 30), 10);
    // A layer of a finer density, holding a picture of its own.
    HV_ImageItem *fine = photoItem(3);
    scene()->addItem(fine);
    fine->setPos(0, 60);
    // The layer number has to be set before the item is added with undo: cutLayer(9) is
    // dereferenced soon after, so the layer must exist by then.
    fine->paletteIndex = 9;
    scene()->addItemsWithUndo({fine}, QStringLiteral("Add"));
    CutLayer denser = *scene()->cutLayer(9);
    denser.infill.scanlinesPerInch = 1000;
    scene()->setCutLayer(9, denser);

    // The edit is kept in one function because it runs twice, first against the tight total and
    // later with room. Both runs have to be the same edit for the total to explain the difference.
    const std::function<void()> road = [&] {
        if (command == QLatin1String("Set Geometry")) {
            selectOnly(*scene(), {adjusted});
            // Three times the side of 12.8 mm makes 38.4 mm. That is nine times the area, and so
            // about nine times the dots at an unchanged density.
            scene()->applySelectionGeometry(QRectF(0, 0, 3 * side * 0.2, 3 * side * 0.2));
        } else if (command == QLatin1String("Assign Layer")) {
            // push() calls the command's redo() at once, so the edit takes place inside this call.
            scene()->undoStack()->push(new AssignCutLayerCommand(scene(), {adjusted}, 9, command));
        } else if (command == QLatin1String("Edit Layer Settings")) {
            // The new density goes into a copy of the layer. Changing the live one would alter the
            // document before there is an undo step to take it back.
            CutLayer layer = *scene()->cutLayer(adjusted->paletteIndex);
            layer.infill.scanlinesPerInch = 1000;
            scene()->undoStack()->push(new UpdateCutLayerCommand(scene(), layer.paletteIndex, layer, command, false));
        } else if (command == QLatin1String("Adjust Image")) {
            selectOnly(*scene(), {tile});
            m_imageTools->openEngravePanel();
            m_imageTools->applyEngrave();
        } else if (command == QLatin1String("Invert Image")) {
            selectOnly(*scene(), tiles);
            m_imageTools->performInvert();
        } else if (command == QLatin1String("Linear Pattern")) {
            selectOnly(*scene(), {adjusted});
            applyLinearPattern();
        } else {
            selectOnly(*scene(), {text});
            m_textTools->convertSelectionToImage();
        }
    };

    // At the total, with room for no more than a fraction of a picture.
    setTotal(DocumentPictureTotal(scene()).bytes() + 1000);
    QUndoStack *stack = scene()->undoStack();
    // Marks this point as saved, to show later that a refused edit does not leave the document
    // modified.
    stack->setClean();
    const int steps = stack->count();
    const QString lastStep = stack->undoText();
    const QStringList before = fingerprint(*scene());
    QSignalSpy refused(scene(), &HV_QGraphicsScene::picturesPastTotal);
    road();
    // Compared before the event loop runs again: the edit must be gone by the time the call
    // returns. The signal may come later, so the next line waits for it.
    QCOMPARE(fingerprint(*scene()), before);
    QTRY_COMPARE(refused.size(), 1);
    QCOMPARE(refused.first().at(0).toString(), command);
    QCOMPARE(refused.first().at(1).toString(),
             QStringLiteral("%1 holds more pictures than Inkvane can open at once.").arg(what));
    // Undoing the refused step would not be enough. The index would be back at its old value, but
    // the count would stay one higher, with the step still there to redo.
    QCOMPARE(stack->count(), steps);
    QCOMPARE(stack->index(), steps);
    QCOMPARE(stack->undoText(), lastStep);
    QVERIFY(stack->isClean());
    QCOMPARE(fingerprint(*scene()), before);
    QCOMPARE(reopened(*scene(), m_dir->filePath(QStringLiteral("refused.ivd"))),
             QString::number(documentItemCount(*scene())));

    // Undo still steps back through what came before.
    stack->undo();
    QCOMPARE(stack->index(), steps - 1);
    stack->redo();
    QCOMPARE(fingerprint(*scene()), before);

    // 64 shifted left by 20 bits is 67,108,864 bytes, enough for each of these edits. The document
    // is the same as before, so the total alone decides the other outcome.
    setTotal(qint64(64) << 20);
    road();
    // A late refusal would arrive with the pending events, so they are run before the check that
    // the signal count is still 1.
    QCoreApplication::processEvents();
    QCOMPARE(refused.size(), 1);
    QVERIFY(fingerprint(*scene()) != before);
    QCOMPARE(stack->undoText(), command);
    QCOMPARE(reopened(*scene(), m_dir->filePath(QStringLiteral("admitted.ivd"))),
             QString::number(documentItemCount(*scene())));
}

void TestPictureTotalEdits::undoNeverPassesTheTotal_data()
{
    QTest::addColumn<QString>("removal");
    QTest::addColumn<int>("removalSteps");
    QTest::newRow("delete") << QStringLiteral("delete") << 1;
    QTest::newRow("cut") << QStringLiteral("cut") << 1;
    // Three of the pictures moved to a layer of their own, which goes.
    QTest::newRow("delete layer") << QStringLiteral("delete layer") << 2;
}

// Import to the total, take three pictures away, import more, then Undo the
// import and the removal: each state Undo and Redo return to was the
// document once, counted when it was reached, and opens.
void TestPictureTotalEdits::undoNeverPassesTheTotal()
{
    QFETCH(QString, removal);
    QFETCH(int, removalSteps);
    // Room for six and a half pictures: six fit and a seventh is refused. Multiplying by 13 before
    // dividing by 2 keeps the half in whole-number arithmetic.
    setTotal(DocumentPicture::decodedBytes(QSize(side, side), 32) * 13 / 2);
    const auto import = [this](int from, int to) {
        QStringList files;
        for (int i = from; i < to; ++i) {
            files.append(m_dir->filePath(QStringLiteral("photo%1.png").arg(i)));
            // An empty list equals neither pair the callers expect, so a file that cannot be
            // written, or an import that does not finish in time, fails their comparison.
            if (!TestSupport::writeFile(files.last(), pngOf(photoItem(i)->currentImage())))
                return QVariantList();
        }
        // The spy has to exist before the import starts, or a signal sent early would be missed.
        QSignalSpy finished(m_files.get(), &FileController::importBatchFinished);
        m_files->importFilePaths(files);
        return finished.wait(120000) ? finished.first() : QVariantList();
    };
    // The pair holds the files imported and the files refused; all six fit under the total.
    QCOMPARE(import(0, 6), (QVariantList{6, 0}));
    const QList<QGraphicsItem *> three = scene()->topLevelItems().mid(0, 3);
    QUndoStack *stack = scene()->undoStack();
    if (removal == QLatin1String("delete layer")) {
        constexpr int ownLayer = 7;
        QList<HV_PlotObject *> objects;
        for (QGraphicsItem *item : three)
            objects.append(plotObjectOf(item));
        stack->push(new AssignCutLayerCommand(scene(), objects, ownLayer, QStringLiteral("Assign Layer")));
        stack->push(new DeleteCutLayerCommand(scene(), ownLayer, QStringLiteral("Delete Layer")));
        // Deleting the layer takes its three pictures along, which leaves 6 - 3 = 3.
        QCOMPARE(documentItemCount(*scene()), 3);
    } else {
        selectOnly(*scene(), three);
        QCOMPARE(removal == QLatin1String("cut") ? scene()->cutSelection() : scene()->deleteSelection(), 3);
    }
    // Room for three again, and no more.
    QCOMPARE(import(10, 14), (QVariantList{3, 1}));
    // Every step back to the empty document, and forward again.
    const int steps = stack->index();
    // Each imported picture is a step of its own and the refused one leaves none: 6 + 1 + 3 = 10
    // steps for a delete or a cut, and 6 + 2 + 3 = 11 for the layer.
    QCOMPARE(steps, 6 + removalSteps + 3);
    // The first half of the loop undoes and the second redoes. With 10 steps, step 9 is the last
    // undo and must reach the empty document, and step 19 is the last redo, back at six pictures.
    for (int step = 0; step < 2 * steps; ++step) {
        if (step < steps)
            stack->undo();
        else
            stack->redo();
        const int count = documentItemCount(*scene());
        if (step == steps - 1)
            QCOMPARE(count, 0);
        QCOMPARE(reopened(*scene(), m_dir->filePath(QStringLiteral("step%1.ivd").arg(step))), QString::number(count));
    }
    QCOMPARE(documentItemCount(*scene()), 6);
}

void TestPictureTotalEdits::randomEditsLeaveDocumentsThatOpen_data()
{
    QTest::addColumn<quint32>("seed");
    // Fixed seeds make a failing sequence repeatable, and the seed in the row name tells which one
    // to run again.
    for (const quint32 seed : {1u, 2u, 3u, 4u, 5u})
        QTest::addRow("seed %u", seed) << seed;
}

// Forty edits drawn at random from those that grow pictures or bring them
// back, over a document whose total is some ten pictures: after each, the
// document saves and opens again with all its items. The sequence reaches
// the total (some edits are refused) and passes the stack's thirty steps.
void TestPictureTotalEdits::randomEditsLeaveDocumentsThatOpen()
{
    QFETCH(quint32, seed);
    // The choices below all come from this one generator, so adding, removing or reordering a draw
    // changes the edits that follow it for a given seed.
    QRandomGenerator random(seed);
    setTotal(DocumentPicture::decodedBytes(QSize(side, side), 32) * 10);
    QSignalSpy refused(scene(), &HV_QGraphicsScene::picturesPastTotal);
    QUndoStack *stack = scene()->undoStack();
    int shade = 0;
    const auto some = [&](bool picturesOnly) {
        QList<QGraphicsItem *> pool;
        for (QGraphicsItem *item : scene()->topLevelItems()) {
            if (item->isVisible() && (!picturesOnly || item->type() == HV_ImageItem::Type))
                pool.append(item);
        }
        QList<QGraphicsItem *> chosen;
        for (QGraphicsItem *item : pool) {
            // Each candidate has one chance in three. When none is drawn, one is picked at random,
            // so the result is empty only if there was nothing to choose from.
            if (random.bounded(3) == 0)
                chosen.append(item);
        }
        if (chosen.isEmpty() && !pool.isEmpty())
            chosen.append(pool.at(random.bounded(pool.size())));
        return chosen;
    };
    const auto somePicture = [&]() -> HV_ImageItem * {
        const QList<QGraphicsItem *> chosen = some(true);
        // The cast holds because some(true) lets only items of this type into the pool.
        return chosen.isEmpty() ? nullptr : static_cast<HV_ImageItem *>(chosen.first());
    };
    for (int i = 0; i < 3; ++i)
        addPhoto(*scene(), ++shade, i * 20.0, 0.2, i == 0);
    CutLayer *dense = scene()->ensureCutLayer(12, nullptr, nullptr);
    // Set straight on the layer, without a command. Edits that move pictures to this layer later
    // on can then make them grow.
    dense->infill.scanlinesPerInch = 600;

    QStringList done;
    for (int step = 0; step < 40; ++step) {
        // Draws 0 to 10 have a case each, and 11 falls to the default.
        const int edit = int(random.bounded(12));
        switch (edit) {
        case 0: {
            const QString file = m_dir->filePath(QStringLiteral("import%1.png").arg(++shade));
            QVERIFY(TestSupport::writeFile(file, pngOf(photoItem(shade)->currentImage())));
            QSignalSpy finished(m_files.get(), &FileController::importBatchFinished);
            m_files->importFilePaths({file});
            QVERIFY(finished.wait(120000));
            done << QStringLiteral("import");
            break;
        }
        case 1:
            selectOnly(*scene(), some(false));
            scene()->copySelection();
            scene()->pasteFromClipboard(random.bounded(2) == 0);
            done << QStringLiteral("paste");
            break;
        case 2:
            selectOnly(*scene(), some(false));
            scene()->duplicateSelection();
            done << QStringLiteral("duplicate");
            break;
        case 3:
            selectOnly(*scene(), some(false));
            if (random.bounded(2) == 0)
                scene()->deleteSelection();
            else
                scene()->cutSelection();
            done << QStringLiteral("delete");
            break;
        case 4:
        case 5: {
            // Goes one to four steps at a time. Each step asks the stack first, so a run that
            // reaches either end simply stops moving.
            const int times = 1 + int(random.bounded(4));
            for (int i = 0; i < times; ++i) {
                if (edit == 4 && stack->canUndo())
                    stack->undo();
                else if (edit == 5 && stack->canRedo())
                    stack->redo();
            }
            done << (edit == 4 ? QStringLiteral("undo") : QStringLiteral("redo"));
            break;
        }
        case 6: {
            selectOnly(*scene(), some(false));
            const QRectF bounds = scene()->selectionBounds();
            // One time in four the selection shrinks to half; otherwise it grows by a factor from
            // 1.2 up to, but not including, 3.2. The top left corner stays where it is.
            const double factor = random.bounded(4) == 0 ? 0.5 : 1.2 + random.bounded(2.0);
            scene()->applySelectionGeometry(
                QRectF(bounds.topLeft(), QSizeF(bounds.width() * factor, bounds.height() * factor)));
            done << QStringLiteral("scale");
            break;
        }
        case 7:
            if (HV_ImageItem *picture = somePicture()) {
                // The item is changed first and the command is given the earlier settings, so
                // these have to be taken before the setter runs. The layer commands work the other
                // way round and make their change when pushed.
                const ImageEngraveSettings previous = picture->engraveSettings;
                ImageEngraveSettings settings = previous;
                settings.adjusted = !settings.adjusted;
                picture->setEngraveSettings(settings);
                scene()->undoStack()->push(new ImageEngraveSettingsCommand(picture, previous, QStringLiteral("Adjust")));
            }
            done << QStringLiteral("settings");
            break;
        case 8: {
            QList<HV_PlotObject *> objects;
            for (QGraphicsItem *item : some(true))
                objects.append(plotObjectOf(item));
            if (!objects.isEmpty()) {
                // About half the draws go to the dense layer 12, the rest to one of the layers 0
                // to 3.
                const int layer = random.bounded(2) == 0 ? 12 : int(random.bounded(4));
                scene()->undoStack()->push(
                    new AssignCutLayerCommand(scene(), objects, layer, QStringLiteral("Assign Layer")));
            }
            done << QStringLiteral("layer");
            break;
        }
        case 9: {
            const QList<CutLayer *> &layers = scene()->cutLayers();
            if (!layers.isEmpty()) {
                // The layer is copied by value, so the list keeps its old density until the
                // command is pushed.
                CutLayer layer = *layers.at(random.bounded(layers.size()));
                const int densities[] = {100, 254, 600, 1000};
                layer.infill.scanlinesPerInch = densities[random.bounded(4)];
                scene()->undoStack()->push(new UpdateCutLayerCommand(scene(), layer.paletteIndex, layer,
                                                                     QStringLiteral("Edit Layer Settings"), false));
            }
            done << QStringLiteral("density");
            break;
        }
        case 10:
            selectOnly(*scene(), some(false));
            if (!scene()->selectionCache().isEmpty())
                applyLinearPattern();
            done << QStringLiteral("array");
            break;
        default:
            // With no visible picture left this draw does nothing and adds nothing to the log.
            if (HV_ImageItem *source = somePicture()) {
                selectOnly(*scene(), {source});
                if (random.bounded(2) == 0) {
                    const QImage prepared = source->currentImage().convertToFormat(QImage::Format_Grayscale8);
                    m_imageTools->addPreparedPhoto(source, prepared, source->sceneCorner(), 254);
                    done << QStringLiteral("photo studio");
                } else {
                    m_imageTools->performInvert();
                    done << QStringLiteral("invert");
                }
            }
            break;
        }
        // Lets work waiting in the event queue finish, such as the news of a refusal, before the
        // items are counted.
        QCoreApplication::processEvents();
        const int count = documentItemCount(*scene());
        QCOMPARE(reopened(*scene(), m_dir->filePath(QStringLiteral("step%1.ivd").arg(step))), QString::number(count));
        // The QCOMPARE above returns by itself when it fails. This catches a QVERIFY that failed
        // inside applyLinearPattern(), where the macro leaves only that helper.
        if (QTest::currentTestFailed()) {
            qWarning("after %s", qPrintable(done.join(QStringLiteral(", "))));
            return;
        }
    }
    // A sequence that never met the total would not have tried a refusal, so it fails here and
    // lists its edits. A change to the total, the edits or the draws can bring this about.
    QVERIFY2(!refused.isEmpty(), qPrintable(done.join(QStringLiteral(", "))));
}

INKVANE_TEST_MAIN(TestPictureTotalEdits)
#include "tst_picturetotaledits.moc"
