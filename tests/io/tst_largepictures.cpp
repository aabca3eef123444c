/*
 * Takes one large picture through three routes, a saved document, a library entry and an SVG data
 * link, and compares the pixels that come back. init builds a scene, view, controller and folder
 * afresh for each test, while the picture itself is made once and shared. The document and library
 * tests first check that the file on disk exceeds PictureReaderProtocol::mostMessageBytes, and the
 * SVG test that the PNG exceeds 20 million bytes; a smaller picture would pass without meeting the
 * case in question.
 */
#include "common/PhotoLikePicture.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "BoundDocumentView.h"

#include "document/HV_ImageItem.h"
#include "document/HV_QGraphicsScene.h"
#include "io/ArtworkImport.h"
#include "io/FileController.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"
#include "io/PictureReaderProtocol.h"

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A camera's 24-megapixel photo: its PNG passes 20 MB, past the most a
// message to the picture reader holds, as a document stores it.
const QImage &photo()
{
    // A function-local static: the 24 million pixels are generated on first use and then shared by
    // the three tests, which must not alter them.
    static const QImage picture = PhotoLikePicture::picture(QSize(6000, 4000));
    return picture;
}

// Returns a null image when no picture item is found; its size then differs from the expected one,
// so samePixels reports the loss.
QImage firstPictureOf(const QList<QGraphicsItem *> &items)
{
    for (QGraphicsItem *item : items) {
        if (auto *image = dynamic_cast<HV_ImageItem *>(item))
            return image->currentImage();
    }
    return QImage();
}

bool samePixels(const QImage &read, const QImage &expected)
{
    // A reader may deliver another pixel format, and QImage does not compare equal across formats.
    // Only the read side is converted, so the expected picture has to be RGB32 already. The size
    // test comes first and spares a needless conversion.
    return read.size() == expected.size() && read.convertToFormat(QImage::Format_RGB32) == expected;
}

} // namespace

// What the program saves, it opens, at the sizes a user meets: a document,
// a library entry and a drawing that hold a camera's photo whole.
class TestLargePictures : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void documentWithAPhotoSavesAndOpens();
    void libraryEntryWithAPhotoIsInserted();
    void drawingWithAPhotoInADataLinkImports();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<HV_QGraphicsScene> m_scene;
    std::unique_ptr<HV_QGraphicsView> m_view;
    std::unique_ptr<FileController> m_controller;
};

void TestLargePictures::init()
{
    // Fills the four members; Qt Test calls this before each test function and cleanup after it,
    // even when the test failed.
    QVERIFY(bindDocumentView(m_dir, m_scene, m_view, m_controller));
}

void TestLargePictures::cleanup()
{
    // The controller goes before the view and scene it was bound to, and the folder goes last,
    // once no member can still use its files.
    m_controller.reset();
    m_view.reset();
    m_scene.reset();
    m_dir.reset();
}

void TestLargePictures::documentWithAPhotoSavesAndOpens()
{
    // The scene takes ownership of the item. The scale of 0.1 brings 6000 x 4000 pixels to 600 x
    // 400 scene units.
    m_scene->addItem(new HV_ImageItem(photo(), QStringLiteral("photo.png"), QTransform::fromScale(0.1, 0.1)));
    const QString path = m_dir->filePath(QStringLiteral("photo-6000x4000.ivd"));
    QString error;
    QVERIFY2(m_controller->writeDocument(path, &error), qPrintable(error));
    QVERIFY(QFileInfo(path).size() > qint64(PictureReaderProtocol::mostMessageBytes));

    // A second scene and controller read the file, so the pixels can only come from disk. The
    // scene is declared first and is therefore destroyed after the reader that points at it.
    HV_QGraphicsScene opened;
    FileController reader(nullptr, nullptr);
    reader.setCurrentDocument(&opened, QString());
    QVERIFY2(reader.readDocument(path, &error), qPrintable(error));
    QVERIFY(samePixels(firstPictureOf(opened.items()), photo()));
}

void TestLargePictures::libraryEntryWithAPhotoIsInserted()
{
    auto *image = new HV_ImageItem(photo(), QStringLiteral("photo.png"), QTransform::fromScale(0.1, 0.1));
    m_scene->addItem(image);
    // The library writer stores the selection, so an unselected picture would be left out of the
    // entry.
    m_scene->selectItems({image});
    const QString entry = m_dir->filePath(QStringLiteral("photo.ivl"));
    QString error;
    QVERIFY2(m_controller->writeLegacyLibrarySelection(entry, &error), qPrintable(error));
    QVERIFY(QFileInfo(entry).size() > qint64(PictureReaderProtocol::mostMessageBytes));

    QList<QGraphicsItem *> items;
    QVERIFY2(m_controller->readLibraryFile(entry, items, &error), qPrintable(error));
    QCOMPARE(m_controller->insertLibraryItems(items, QStringLiteral("Photo")), 1);
    // The pointers are read again after the insert, so the insert must leave the items alive.
    QVERIFY(samePixels(firstPictureOf(items), photo()));
}

void TestLargePictures::drawingWithAPhotoInADataLinkImports()
{
    const QByteArray png = PhotoLikePicture::encoded(photo(), "PNG");
    QVERIFY(png.size() > 20 * 1000 * 1000);
    const QString drawing = m_dir->filePath(QStringLiteral("photo.svg"));
    // The view box makes one unit a millimetre. Base64 turns each three bytes into four
    // characters, so the link alone is longer than 26 million characters.
    QVERIFY(TestSupport::writeFile(drawing, "<svg xmlns='http://www.w3.org/2000/svg' width='600mm' height='400mm' "
                                            "viewBox='0 0 600 400'><rect width='5' height='5'/><image width='600' "
                                            "height='400' href='data:image/png;base64,"
                                                + png.toBase64() + "'/></svg>"));
    const ImportResult result = importArtworkFile(drawing, nullptr, ImportOptions());
    QVERIFY(!result.hasErrors());
    QCOMPARE(result.images.size(), 1);
    QVERIFY(samePixels(result.images.first().image, photo()));
}

INKVANE_TEST_MAIN(TestLargePictures)
#include "tst_largepictures.moc"
