// The photo window's image box: large pictures wait for their reduced copy
// from the pool, small ones show at once, and a copy that arrives for a
// picture no longer shown is dropped.

#include "engrave/PreviewPane.h"

#include "common/TestMain.h"

#include <QThreadPool>

namespace {

// Format_RGB32 costs 4 bytes a pixel, so callers with special needs pass another format, as the
// 1142857-pixel-wide case does.
QImage picture(int width, int height, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(width, height, format);
    // A new QImage has uninitialised pixels; the fill gives every test defined content.
    image.fill(Qt::gray);
    return image;
}

} // namespace

// The picture sizes lie around 8,000,000 pixels: 4000 x 2000 reaches that count and waits for a
// copy, while 7,999,999 pixels do not.
class TestPreviewPane : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();

    void captionUntilAnImage();
    void largePictureWaitsForItsCopy();
    void justBelowTheLimitIsDrawnAtOnce();
    void smallPictureDuringACopyShowsAtOnce();
    void secondLargePictureGetsItsOwnCopy();
    void oneBitPicturesAreNeverSmoothed();
    void displayCopyHasTheScreenSize();
};

void TestPreviewPane::cleanup()
{
    // Runs after every test function, so a copy still being made for one test's pane cannot run on
    // into the next test.
    QThreadPool::globalInstance()->waitForDone();
}

void TestPreviewPane::captionUntilAnImage()
{
    PreviewPane pane(QStringLiteral("Open a photo or bitmap"));
    QCOMPARE(pane.minimumSize(), QSize(225, 240));
    pane.resize(100, 100);
    // The resize to 100 x 100 is held at the minimum size.
    QCOMPARE(pane.size(), QSize(225, 240));
    QCOMPARE(pane.caption(), QStringLiteral("Open a photo or bitmap"));
    pane.setImage(picture(40, 20));
    QVERIFY(!pane.isLoading());
    // A null image takes the pane back to having no picture, and painting must still work then.
    pane.setImage(QImage());
    QVERIFY(pane.image().isNull());
    QVERIFY(!pane.isLoading());
    QVERIFY(!pane.grab().isNull());
}

void TestPreviewPane::largePictureWaitsForItsCopy()
{
    PreviewPane pane(QStringLiteral("Process the image to see the result"));
    pane.resize(600, 400);
    pane.setImage(picture(4000, 2000));
    QVERIFY(pane.isLoading());
    QVERIFY(!pane.grab().isNull());
    QTRY_VERIFY_WITH_TIMEOUT(!pane.isLoading(), 30000);
    // The longer side comes down to 2048 and the shape is kept: 4000 x 2000 becomes 2048 x 1024.
    QCOMPARE(pane.scaledCopy().size(), QSize(2048, 1024));
    pane.grab();
    // Drawn from the copy, reduced to the target on the screen.
    QCOMPARE(pane.displayCopy().size(), QSize(572, 286));
}

void TestPreviewPane::justBelowTheLimitIsDrawnAtOnce()
{
    PreviewPane pane{QString()};
    pane.resize(600, 400);
    // 1142857 x 7 is 7,999,999, one pixel under the limit, and Grayscale8 keeps it near 8 MB.
    pane.setImage(picture(1142857, 7, QImage::Format_Grayscale8));
    QCOMPARE(qint64(pane.image().width()) * pane.image().height(), qint64(7999999));
    QVERIFY(!pane.isLoading());
    QVERIFY(!pane.isCopying());
    QVERIFY(!pane.grab().isNull());
    // Checked again after the grab, since painting must not start a copy either.
    QVERIFY(!pane.isCopying());
    QVERIFY(pane.scaledCopy().isNull());
}

void TestPreviewPane::smallPictureDuringACopyShowsAtOnce()
{
    PreviewPane pane{QString()};
    pane.setImage(picture(4000, 2000));
    QVERIFY(pane.isCopying());
    pane.setImage(picture(300, 200));
    QVERIFY(!pane.isLoading());
    QTRY_VERIFY_WITH_TIMEOUT(!pane.isCopying(), 30000);
    // Delivers whatever is still queued, so that a late copy of the first picture would show up in
    // the checks below.
    QCoreApplication::processEvents();
    QVERIFY(pane.scaledCopy().isNull());
    QCOMPARE(pane.image().size(), QSize(300, 200));
}

void TestPreviewPane::secondLargePictureGetsItsOwnCopy()
{
    PreviewPane pane{QString()};
    pane.setImage(picture(4000, 2000));
    QVERIFY(pane.isCopying());
    pane.setImage(picture(2000, 4000));
    QVERIFY(pane.isLoading());
    QTRY_VERIFY_WITH_TIMEOUT(!pane.isLoading(), 30000);
    // Never the first picture's copy.
    QCOMPARE(pane.scaledCopy().size(), QSize(1024, 2048));
}

void TestPreviewPane::oneBitPicturesAreNeverSmoothed()
{
    PreviewPane pane{QString()};
    pane.resize(600, 400);
    QImage bits = picture(5000, 2000, QImage::Format_Mono);
    // With a 1-bit format this sets the pixel index 1, not a colour.
    bits.fill(1);
    pane.setImage(bits);
    QTRY_VERIFY_WITH_TIMEOUT(!pane.isLoading(), 30000);
    QCOMPARE(pane.scaledCopy().depth(), 1);
    pane.grab();
    // A smoothed reduction would need grey levels, so no display copy may exist even after a
    // paint.
    QVERIFY(pane.displayCopy().isNull());
}

void TestPreviewPane::displayCopyHasTheScreenSize()
{
    PreviewPane pane{QString()};
    pane.resize(528, 428);
    pane.setImage(picture(1000, 800));
    pane.grab();
    QCOMPARE(pane.displayCopy().size(), QSize(500, 400));
    // The cache key changes when an image is replaced or modified, so an equal key after the
    // second grab shows that the copy was reused.
    const qint64 key = pane.displayCopy().cacheKey();
    pane.grab();
    QCOMPARE(pane.displayCopy().cacheKey(), key);
    // Enlarging draws the picture itself.
    pane.setImage(picture(100, 80));
    pane.grab();
    QVERIFY(pane.displayCopy().isNull());
}

INKVANE_TEST_MAIN(TestPreviewPane)
#include "tst_previewpane.moc"
