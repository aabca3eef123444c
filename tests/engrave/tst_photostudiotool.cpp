// Photo Studio from the image row: the selected photo prepared in its
// window, answered through the window's run seam, and the result added over
// the source on a layer of its own in one undo step.

#include "app/MessageBoxes.h"
#include "document/DocumentPicture.h"
#include "engrave/ImageEngraveMode.h"
#include "engrave/photo/PrepWindow.h"

#include "ImageToolTestSupport.h"
#include "common/TestMain.h"
#include "common/UntouchedPicture.h"

#include <QDialog>
#include <QScopeGuard>
#include <QPushButton>
#include <QThreadPool>
#include <QTreeWidget>

using namespace ImageToolTest;

namespace {

// Order follows QGraphicsScene::items(), topmost first, and hidden items are listed too. A source
// photo that was only hidden therefore still counts, so a list holding just the source proves the
// prepared one is really gone.
QList<HV_ImageItem *> studioImagesIn(const QGraphicsScene &scene)
{
    QList<HV_ImageItem *> images;
    for (QGraphicsItem *item : scene.items()) {
        if (item->type() == HV_ImageItem::Type)
            images.append(static_cast<HV_ImageItem *>(item));
    }
    return images;
}

// Copies the layer, changes only the scanline density and writes it back, so its other settings
// survive. The index must name an existing layer, since the pointer is dereferenced unchecked.
void setStudioLayer(HV_QGraphicsScene &scene, int index, int dpi)
{
    CutLayer layer = *scene.cutLayer(index);
    layer.infill.scanlinesPerInch = dpi;
    scene.setCutLayer(index, layer);
}

// Picks the material in the picker, processes, waits and adds.
int prepareAndAdd(QDialog &dialog, const QString &material)
{
    auto *window = dialog.findChild<PrepWindow *>(QStringLiteral("photoStudio"));
    if (!window)
        return QDialog::Rejected;
    // The same static runner answers both dialogs. This function already runs inside the runner
    // for the studio dialog, so the picker's answer has to be installed before the button that
    // opens the picker is clicked. The material is captured by value because the runner stays
    // installed after this function returns.
    PrepWindow::setDialogRunner([material](QDialog &picker) {
        auto *tree = picker.findChild<QTreeWidget *>(QStringLiteral("materialList"));
        // The recursive flag is needed to reach entries nested below top-level rows; without it
        // only the top level is searched.
        const auto found = tree->findItems(material, Qt::MatchExactly | Qt::MatchRecursive);
        if (found.isEmpty())
            return int(QDialog::Rejected);
        tree->setCurrentItem(found.first());
        return int(QDialog::Accepted);
    });
    // click() returns only after its slots have run, so the picker is already answered when
    // processing is requested. On a disabled button click() does nothing, so a step that failed
    // earlier surfaces in the caller's checks rather than here.
    window->findChild<QPushButton *>(QStringLiteral("selectMaterialButton"))->click();
    window->findChild<QPushButton *>(QStringLiteral("processButton"))->click();
    // Rendering goes on after the click returns. qWaitFor keeps the event loop turning meanwhile,
    // for at most two minutes, and the result is added only once rendering has ended.
    if (!QTest::qWaitFor([window] { return !window->isRendering(); }, 120000))
        return QDialog::Rejected;
    window->findChild<QPushButton *>(QStringLiteral("addPreparedButton"))->click();
    // The dialog is never executed here, so its result stays Rejected unless adding the photo
    // accepts it.
    return dialog.result();
}

} // namespace

class TestPhotoStudioTool : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void enabledOnlyForOnePhoto();
    void cancelledStudioChangesNothing();
    void preparedPhotoLandsOnItsOwnLayer();
    void withoutAFreeLayerTheSourceLayerKeepsItsDensity();
    void photoLargerThanADocumentHoldsIsNotAdded();
    void photoPastTheDocumentsTotalIsNotAdded();

private:
    HV_ImageItem *addPhoto(int paletteIndex = 0);
    // Rebuilt for every test. Item pointers held by a test are good only until cleanup() drops it.
    std::unique_ptr<ImageToolFixture> m_fixture;
};

void TestPhotoStudioTool::init()
{
    // Answers every message box with Ok, so that none waits for a user during an unattended run.
    MessageBoxes::setResponder([](const MessageBoxes::Request &) { return MessageBoxes::Answer(QMessageBox::Ok); });
    m_fixture = std::make_unique<ImageToolFixture>();
}

// Runs after failed tests too. The runner and the responder are static and would otherwise leak
// into the next test; waiting for the global pool keeps leftover background work from overlapping
// it.
void TestPhotoStudioTool::cleanup()
{
    m_fixture.reset();
    PrepWindow::setDialogRunner({});
    MessageBoxes::setResponder({});
    QThreadPool::globalInstance()->waitForDone();
}

HV_ImageItem *TestPhotoStudioTool::addPhoto(int paletteIndex)
{
    HV_ImageItem *item = placedImage(filledPicture(QSize(300, 150), Qt::white, QRect(50, 30, 100, 60), Qt::darkGray),
                                     0.2, QPointF(12, 8), QStringLiteral("photo.png"));
    // Set before the item joins the scene. The index selects the layer whose density engraveDpi()
    // reports.
    item->paletteIndex = paletteIndex;
    addToScene(*m_fixture->scene, {item});
    return item;
}

void TestPhotoStudioTool::enabledOnlyForOnePhoto()
{
    QAbstractButton *studio = m_fixture->bar.photoStudioButton();
    HV_ImageItem *a = addPhoto();
    HV_ImageItem *b = addPhoto();
    m_fixture->select({a});
    QVERIFY(studio->isEnabled());
    m_fixture->select({a, b});
    QVERIFY(!studio->isEnabled());
    // A single selected image is not enough: one with a null picture has nothing to prepare, so
    // the button stays disabled and there is no source.
    auto *empty = new HV_ImageItem(QImage(), QStringLiteral("none.png"), QTransform());
    addToScene(*m_fixture->scene, {empty});
    m_fixture->select({empty});
    QVERIFY(!studio->isEnabled());
    QVERIFY(!m_fixture->controller->photoStudioSource());
}

void TestPhotoStudioTool::cancelledStudioChangesNothing()
{
    HV_ImageItem *photo = addPhoto();
    m_fixture->select({photo});
    // Counted after the photo is in place, so the comparison below measures the studio alone.
    const int steps = m_fixture->stack()->count();
    QString title;
    // The title also proves that the window was opened: had the runner not been called, it would
    // still be empty.
    PrepWindow::setDialogRunner([&title](QDialog &dialog) {
        title = dialog.windowTitle();
        return int(QDialog::Rejected);
    });
    m_fixture->bar.photoStudioButton()->click();
    QCOMPARE(title, QStringLiteral("Photo Studio"));
    QCOMPARE(m_fixture->stack()->count(), steps);
    QCOMPARE(studioImagesIn(*m_fixture->scene).size(), 1);
    QVERIFY(photo->isVisible());
}

void TestPhotoStudioTool::preparedPhotoLandsOnItsOwnLayer()
{
    HV_ImageItem *photo = addPhoto();
    setStudioLayer(*m_fixture->scene, 0, 300);
    QCOMPARE(photo->engraveDpi(), 300);
    m_fixture->select({photo});
    const int steps = m_fixture->stack()->count();
    PrepWindow::setDialogRunner([](QDialog &dialog) { return prepareAndAdd(dialog, QStringLiteral("Light wood")); });
    m_fixture->bar.photoStudioButton()->click();

    QCOMPARE(m_fixture->stack()->count(), steps + 1);
    // Undo commands are indexed from zero, so the old count is the index of the newly pushed one.
    QCOMPARE(m_fixture->stack()->text(steps), QStringLiteral("Photo Studio"));
    HV_ImageItem *prepared = m_fixture->controller->singleSelectedImage();
    QVERIFY(prepared && prepared != photo);
    QCOMPARE(prepared->sourceName, QStringLiteral("Prepared: photo.png"));
    QCOMPARE(prepared->engraveSettings.mode, int(EngravePassThrough));
    QVERIFY(prepared->engraveSettings.adjusted);
    QCOMPARE(prepared->sceneBoundingRect().topLeft(), photo->sceneBoundingRect().topLeft());
    // The source occupies layer 0, which makes layer 1 the first free one. It takes over the
    // source's 300 scanlines per inch.
    QCOMPARE(prepared->paletteIndex, 1);
    const CutLayer *layer = m_fixture->scene->cutLayer(1);
    QCOMPARE(layer->name, QStringLiteral("Prepared photo"));
    QCOMPARE(layer->infill.scanlinesPerInch, 300);
    QVERIFY(!photo->isVisible());

    m_fixture->stack()->undo();
    QCOMPARE(studioImagesIn(*m_fixture->scene), QList<HV_ImageItem *>{photo});
    QVERIFY(photo->isVisible());
}

void TestPhotoStudioTool::withoutAFreeLayerTheSourceLayerKeepsItsDensity()
{
    // Rectangles take indexes 0 to 29 except 4, and the photo takes 4, leaving none free. The
    // prepared photo must then share layer 4 without altering its 400.
    for (int index = 0; index < 30; ++index) {
        if (index != 4)
            addToScene(*m_fixture->scene, {makeRectItem(QRectF(0, index, 5, 0.5), index)});
    }
    HV_ImageItem *photo = addPhoto(4);
    setStudioLayer(*m_fixture->scene, 4, 400);
    m_fixture->select({photo});
    PrepWindow::setDialogRunner([](QDialog &dialog) { return prepareAndAdd(dialog, QStringLiteral("Light wood")); });
    m_fixture->bar.photoStudioButton()->click();
    HV_ImageItem *prepared = m_fixture->controller->singleSelectedImage();
    QVERIFY(prepared && prepared != photo);
    QCOMPARE(prepared->paletteIndex, 4);
    QCOMPARE(m_fixture->scene->cutLayer(4)->infill.scanlinesPerInch, 400);
    QVERIFY(!photo->isVisible());
}

// A prepared photo past the document bound (a high resolution on a large
// size) would make a document that never opens again: nothing is added.
void TestPhotoStudioTool::photoLargerThanADocumentHoldsIsNotAdded()
{
    HV_ImageItem *photo = addPhoto();
    m_fixture->select({photo});
    const int steps = m_fixture->stack()->count();
    const UntouchedPicture huge(QSize(40000, 28000), QImage::Format_Grayscale8);
    // A picture that failed to allocate could be refused for being null, and the size bound would
    // go untested.
    QVERIFY(!huge.image().isNull());

    // The numbers agree with each other: 1016 mm is 40 inches, which at 1000 dpi gives the 40000
    // pixels of width.
    QVERIFY(!m_fixture->controller->addPreparedPhoto(photo, huge.image(), QSizeF(1016, 711), 1000));

    QCOMPARE(m_fixture->stack()->count(), steps);
    QCOMPARE(studioImagesIn(*m_fixture->scene), QList<HV_ImageItem *>{photo});
    QVERIFY(photo->isVisible());
}

// The prepared photo joins the document's pictures, with the engraving
// picture it renders at its layer's density: past their total (lowered
// here to what the source photo and a little more hold) nothing is added,
// and the window is told why.
void TestPhotoStudioTool::photoPastTheDocumentsTotalIsNotAdded()
{
    HV_ImageItem *photo = addPhoto();
    m_fixture->select({photo});
    const int steps = m_fixture->stack()->count();
    QImage prepared(400, 300, QImage::Format_Grayscale8);
    prepared.fill(128);
    const qint64 held = DocumentPicture::heldBytes(photo->currentImage());
    // The total fits the source and the prepared photo exactly, leaving no byte for the engraving
    // picture, which is what tips it over.
    qputenv("INKVANE_TEST_PICTURE_TOTAL", QByteArray::number(held + DocumentPicture::heldBytes(prepared)));
    // A failing check returns early from the test, so the variable is cleared by a guard on each
    // way out.
    const auto restore = qScopeGuard([] { qunsetenv("INKVANE_TEST_PICTURE_TOTAL"); });

    QCOMPARE(m_fixture->controller->preparedPhotoRefusal(prepared, QSizeF(40, 30), 254),
             QStringLiteral("The prepared photo holds more pictures than Inkvane can open at once."));
    QVERIFY(!m_fixture->controller->addPreparedPhoto(photo, prepared, QSizeF(40, 30), 254));
    QCOMPARE(m_fixture->stack()->count(), steps);
    QCOMPARE(studioImagesIn(*m_fixture->scene), QList<HV_ImageItem *>{photo});

    // With room for its engraving picture too, it goes in.
    qputenv("INKVANE_TEST_PICTURE_TOTAL", QByteArray::number(qint64(64) << 20));
    // 64 << 20 is 64 MiB. The new value takes effect within the same process, so the total must be
    // read afresh and not cached from the refusal above.
    QVERIFY(m_fixture->controller->preparedPhotoRefusal(prepared, QSizeF(40, 30), 254).isEmpty());
    QVERIFY(m_fixture->controller->addPreparedPhoto(photo, prepared, QSizeF(40, 30), 254));
    QCOMPARE(studioImagesIn(*m_fixture->scene).size(), 2);
}

INKVANE_TEST_MAIN(TestPhotoStudioTool)
#include "tst_photostudiotool.moc"
