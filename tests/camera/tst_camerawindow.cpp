/*
 * Drives the camera page's own window through opening, closing, folding of the options and a drag
 * of the splitter, and counts the positioningViewChanged signals that follow. Every test makes its
 * own CameraPage and settles it with openAndSettle before it clicks or measures. Where the spy is
 * made decides what it counts: before the opening it sees that report too, after it only what
 * comes later.
 */
#include "common/TestMain.h"

#include "camera/CameraPage.h"

#include <QDialog>
#include <QScrollArea>
#include <QSignalSpy>
#include <QSplitter>
#include <QSplitterHandle>
#include <QToolButton>

namespace {

int sum(const QList<int> &sizes)
{
    int total = 0;
    for (int size : sizes)
        total += size;
    return total;
}

// Opens the window and lets the posted fit run.
void openAndSettle(CameraPage &page)
{
    page.openPositioningView();
    QVERIFY(QTest::qWaitForWindowExposed(page.cameraWindow()));
    QCoreApplication::processEvents();
}

} // namespace

class TestCameraWindow : public QObject
{
    Q_OBJECT

private slots:
    void openAndCloseReport();
    void escapeClosesAndReportsFalse();
    void foldingTheOptions();
    void hiddenWindowReportsNothing();
    void splitterMovedByTheUserReports();
};

void TestCameraWindow::openAndCloseReport()
{
    CameraPage page;
    QSignalSpy changed(&page, &CameraPage::positioningViewChanged);
    openAndSettle(page);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().first().toBool(), true);
    // Mode 1 brings the setup into the window; closing must take it out again without a change of
    // mode.
    page.setMode(1);
    QVERIFY(page.isSetupShownInWindow());
    page.closePositioningView();
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.last().first().toBool(), false);
    QVERIFY(!page.isPositioningViewVisible());
    QVERIFY(!page.isSetupShownInWindow());
    // Closing a hidden window does nothing.
    page.closePositioningView();
    QCOMPARE(changed.count(), 2);
}

void TestCameraWindow::escapeClosesAndReportsFalse()
{
    CameraPage page;
    openAndSettle(page);
    QSignalSpy changed(&page, &CameraPage::positioningViewChanged);
    QTest::keyClick(page.cameraWindow(), Qt::Key_Escape);
    QTRY_VERIFY_WITH_TIMEOUT(!page.isPositioningViewVisible(), 60000);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toBool(), false);
    // The window is kept for the next opening.
    QVERIFY(page.cameraWindow());
}

void TestCameraWindow::foldingTheOptions()
{
    CameraPage page;
    QDialog *window = page.cameraWindow();
    openAndSettle(page);
    // An 18-pixel toggle and a splitter whose two sides hold 1200 pixels.
    page.optionsToggle()->setFixedWidth(18);
    // The window is widened by what the two sides lack of 1200: if they hold 900 now, it grows by
    // 300.
    window->resize(window->width() + 1200 - sum(page.splitter()->sizes()), window->height());
    QTRY_COMPARE_WITH_TIMEOUT(sum(page.splitter()->sizes()), 1200, 60000);
    // These sizes add up to the 1200 at hand, so the splitter has nothing to share out
    // differently.
    page.splitter()->setSizes({800, 400});
    const QList<int> before = page.splitter()->sizes();
    QCOMPARE(before, QList<int>({800, 400}));
    QCOMPARE(page.optionsToggle()->width(), 18);

    QSignalSpy changed(&page, &CameraPage::positioningViewChanged);
    QTest::mouseClick(page.optionsToggle(), Qt::LeftButton);
    QVERIFY(!page.optionsToggle()->isChecked());
    // The options side shrinks to the toggle's 18 pixels and the picture gets the other 382: 800 +
    // 382 = 1182.
    QCOMPARE(page.splitter()->sizes(), QList<int>({1182, 18}));
    QVERIFY(page.optionsScroll()->isHidden());
    QCOMPARE(page.optionsHost()->maximumWidth(), 18);
    QCOMPARE(page.optionsToggle()->toolTip(), QStringLiteral("Show options: Print & Cut and Setup"));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.last().first().toBool(), true);

    QTest::mouseClick(page.optionsToggle(), Qt::LeftButton);
    QVERIFY(page.optionsToggle()->isChecked());
    QVERIFY(!page.optionsScroll()->isHidden());
    // The limit set by the folding has to go, or the side could not become wider than 18 again.
    QCOMPARE(page.optionsHost()->maximumWidth(), QWIDGETSIZE_MAX);
    QCOMPARE(page.splitter()->sizes(), before);
    QCOMPARE(page.optionsToggle()->toolTip(),
             QStringLiteral("Hide options: a larger picture. Jog, Detect and Read Position stay on the bar."));
    QCOMPARE(changed.count(), 2);
    window->hide();
}

void TestCameraWindow::hiddenWindowReportsNothing()
{
    CameraPage page;
    openAndSettle(page);
    page.closePositioningView();
    QSignalSpy changed(&page, &CameraPage::positioningViewChanged);
    page.optionsToggle()->click();
    QVERIFY(!page.optionsToggle()->isChecked());
    // Emitted by hand, as a hidden splitter cannot be dragged.
    emit page.splitter()->splitterMoved(300, 1);
    page.optionsToggle()->click();
    QCOMPARE(changed.count(), 0);
}

void TestCameraWindow::splitterMovedByTheUserReports()
{
    CameraPage page;
    openAndSettle(page);
    QSignalSpy changed(&page, &CameraPage::positioningViewChanged);
    // Handle 1 lies between the two sides; handle 0 is the hidden one before the first.
    QSplitterHandle *handle = page.splitter()->handle(1);
    const QPoint grip(handle->width() / 2, handle->height() / 2);
    QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, grip);
    // Built by hand because the handle follows the mouse only while the event's held buttons
    // include the left one.
    QMouseEvent move(QEvent::MouseMove, grip - QPoint(40, 0), handle->mapToGlobal(grip - QPoint(40, 0)),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, grip - QPoint(40, 0));
    // A drag may report more than once, so the number is left open.
    QVERIFY(!changed.isEmpty());
    QCOMPARE(changed.last().first().toBool(), true);
    page.cameraWindow()->hide();
}

INKVANE_TEST_MAIN(TestCameraWindow)
#include "tst_camerawindow.moc"
