/*
 * Checks the job preview window from the outside: tests feed it a hand-built job through setJob,
 * then read labels, sliders and buttons that are looked up by object name. Times on the time
 * slider are in milliseconds, while the canvas reports seconds, so both sides of that conversion
 * are checked. Helpers build a job of known lengths and find the widgets; the tests then scrub,
 * play, close, mark the preview stale or put the window into its waiting state. The last test
 * makes two setJob calls overlap and expects the later one to own the window.
 */
#include "common/TestMain.h"

#include "preview/JobPreviewCanvas.h"
#include "preview/JobPreviewWindow.h"

#include "JobPreviewTestSupport.h"

#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QSemaphore>
#include <QSlider>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

// Finds a descendant widget by object name, at whatever depth it sits. A missing name gives
// nullptr and a warning with that name; callers that dereference the result at once then crash,
// and the warning tells which widget was renamed.
template <typename T>
T *child(const QWidget &window, const char *name)
{
    T *found = window.findChild<T *>(QLatin1String(name));
    if (!found)
        qWarning("no %s", name);
    return found;
}

// Tile values share one object name, so they are told apart only by their position in the child
// list. The tests read index 0 as the action, 1 as the position, 2 as the speed, 3 as the
// acceleration and 4 as the power; adding a tile in between shifts these numbers.
QLabel *tileValue(const QWidget &window, int index)
{
    const QList<QLabel *> values = window.findChildren<QLabel *>(QStringLiteral("previewTileValue"));
    return index < values.size() ? values.at(index) : nullptr;
}

// The two labels named "previewNote" that hold more than a rate: summary
// first, note last.
QLabel *summaryLabel(const QWidget &window)
{
    // value(0) yields nullptr when no label matches.
    return window.findChildren<QLabel *>(QStringLiteral("previewNote")).value(0);
}

QLabel *noteLabel(const QWidget &window)
{
    // last() needs a non-empty list, unlike value(0) above. Another "previewNote" label created
    // after the note would be picked up here instead.
    return window.findChildren<QLabel *>(QStringLiteral("previewNote")).last();
}

// 80 s: engrave 30, cut 40, travel 10; a fill row and a cut spanning
// (20, 30)-(120, 80).
JobPreviewTest::Job summaryJob()
{
    // The figures depend on each other: the entries run 0-30, 30-40 and 40-80 s without a gap, and
    // the three time totals add up to totalTime. Changing one duration means changing the start
    // times, the totals and the expected texts too.
    JobPreviewTest::Job job;
    JobPass fill;
    JobPass::Row row;
    row.y = 30;
    // The row is given from right to left, so the size in the summary also depends on bounds that
    // accept xFrom > xTo.
    row.xFrom = 120;
    row.xTo = 20;
    row.spans = {20, 120};
    fill.rows << row;
    JobPass cut;
    cut.kind = 2;
    cut.outlines << (QPolygonF() << QPointF(30, 40) << QPointF(60, 80));
    job.passes << fill << cut;
    JobTimeline::Entry line;
    line.kind = 1;
    // blockIndex points into job.passes and itemIndex into that pass's rows or outlines, so the
    // order in which fill and cut are appended above matters.
    line.blockIndex = 0;
    line.itemIndex = 0;
    line.startX = 20;
    line.endX = 120;
    line.startY = line.endY = 30;
    line.duration = 30;
    line.speed = 100;
    JobTimeline::Entry travel;
    travel.startTime = 30;
    travel.duration = 10;
    travel.startX = 120;
    travel.startY = 30;
    travel.endX = 30;
    travel.endY = 40;
    JobTimeline::Entry contour;
    contour.kind = 2;
    contour.blockIndex = 1;
    contour.itemIndex = 0;
    contour.startTime = 40;
    contour.duration = 40;
    contour.startX = 30;
    contour.startY = 40;
    contour.endX = 60;
    contour.endY = 80;
    // The length of the outline from (30, 40) to (60, 80): sides of 30 and 40 give 50.
    contour.length = 50;
    contour.maxPower = 20;
    job.timeline.entries << line << travel << contour;
    job.timeline.totalTime = 80;
    job.timeline.engraveTime = 30;
    job.timeline.cutTime = 40;
    job.timeline.travelTime = 10;
    // Quarter values are exact in binary, so the engrave and cut lengths add up to exactly 1234.5,
    // which the summary shows as 1,235.
    job.timeline.engraveLength = 1000.25;
    job.timeline.cutLength = 234.25;
    job.timeline.travelLength = 456.4;
    return job;
}

} // namespace

// Qt Test runs the private slots in the order declared here and feeds formatClock from the slot
// with the _data suffix. Each widget test builds its own window; what outlives a test is the
// default locale and the global thread pool.
class TestJobPreviewWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void formatClock_data();
    void formatClock();
    void playbackRate();
    void setJobFillsSummaryAndSlider();
    void showWaitingDisablesPlayback();
    void staleBanner();
    void playAtTheEndRestartsAndPlaysToTheEnd();
    void closeWhilePlayingEmitsOnce();
    void readoutOfACut();
    void newerJobDuringALargeDrawingWins();
};

void TestJobPreviewWindow::initTestCase()
{
    // The expected texts contain "1,235" and decimal points, which would differ under another
    // system locale. Qt Test calls initTestCase before the other slots, so the default is in place
    // before the first window exists.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestJobPreviewWindow::formatClock_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<bool>("tenths");
    QTest::addColumn<QString>("text");

    // Fractions are cut off, not rounded: 65.37 s shows .3, and 59.96 s further down stays at
    // 0:59.9 instead of turning into 1:00.0. From 3600 s on the text switches to the form with
    // units, and a negative time shows as zero.
    QTest::newRow("tenths") << 65.37 << true << QStringLiteral("1:05.3");
    QTest::newRow("hours with tenths") << 3723.4 << true << QStringLiteral("1 h 02 min 03.4 s");
    QTest::newRow("twelve minutes") << 720.0 << false << QStringLiteral("12:00");
    QTest::newRow("tenths truncated") << 59.96 << true << QStringLiteral("0:59.9");
    QTest::newRow("one hour") << 3600.0 << false << QStringLiteral("1 h 00 min 00 s");
    QTest::newRow("negative") << -2.0 << false << QStringLiteral("0:00");
}

void TestJobPreviewWindow::formatClock()
{
    QFETCH(double, seconds);
    QFETCH(bool, tenths);
    QFETCH(QString, text);
    QCOMPARE(JobPreviewWindow::formatClock(seconds, tenths), text);
}

void TestJobPreviewWindow::playbackRate()
{
    JobPreviewWindow window;
    QSlider *rate = child<QSlider>(window, "previewSpeedSlider");
    QVERIFY(rate);
    // The expected positions fit a logarithmic scale of 3.5 decades over 1000 steps, from 10^-0.5
    // (0.316, shown as x0.32) up to 10^3.
    rate->setValue(0);
    QCOMPARE(JobPreviewWindow::speedText(window.playbackSpeed()), QStringLiteral("x0.32"));
    rate->setValue(1000);
    QCOMPARE(JobPreviewWindow::speedText(window.playbackSpeed()), QStringLiteral("x1000"));
    // Index 1 is the rate label, which sits between the summary and the note under the same object
    // name.
    QCOMPARE(window.findChildren<QLabel *>(QStringLiteral("previewNote")).at(1)->text(), QStringLiteral("x1000"));
    window.setPlaybackSpeed(10);
    // log10(10) is 1, so the position is (1 + 0.5) / 3.5 * 1000 = 428.6, rounded to 429. Speed 1
    // below gives 0.5 / 3.5 * 1000 = 142.9, hence 143.
    QCOMPARE(rate->value(), 429);
    window.setPlaybackSpeed(0.3);
    // 0.3 is under the slider's lowest speed, yet the handle is expected at 29 and not at 0; on
    // this scale 29 stands for a speed of about 0.4.
    QCOMPARE(rate->value(), 29);
    window.setPlaybackSpeed(1.0);
    QCOMPARE(rate->value(), 143);
}

void TestJobPreviewWindow::setJobFillsSummaryAndSlider()
{
    JobPreviewWindow window;
    const JobPreviewTest::Job job = summaryJob();
    QVERIFY(window.setJob(job.passes, job.timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200), QString()));
    // The laser path joins engraving and cutting, while travel is listed apart. The size is the
    // box around the fill row at Y 30 and the cut that reaches Y 80, hence 50 mm high and starting
    // at X 20, Y 30.
    QCOMPARE(summaryLabel(window)->text(),
             QStringLiteral("Estimated time  1:20     Engrave  0:30     Cut  0:40     Travel  0:10<br>"
                            "Laser path  1,235 mm     Travel  456 mm     Size  100.0 x 50.0 mm, from X 20.0  Y 30.0"));
    QSlider *time = child<QSlider>(window, "previewTimeSlider");
    QCOMPARE(time->minimum(), 0);
    QCOMPARE(time->maximum(), 80000);
    // A new job is shown finished, with the slider at its end, so the clock reads the full time
    // and the first tile says "Done".
    QCOMPARE(time->value(), 80000);
    QVERIFY(time->isEnabled());
    QCOMPARE(child<QLabel>(window, "previewClock")->text(), QStringLiteral("1:20.0 / 1:20"));
    QCOMPARE(tileValue(window, 0)->text(), QStringLiteral("Done"));
    QVERIFY(noteLabel(window)->text().contains(QStringLiteral("Starts where the head is (the job's origin)")));
    QVERIFY(!noteLabel(window)->text().contains(QStringLiteral("too many strokes")));

    // Scrubbing moves the head and the readout.
    time->setValue(15000);
    QCOMPARE(tileValue(window, 0)->text(), QStringLiteral("Fill row 1 / 1"));
    // 15 s is half of the 30 s row, so the head is midway between X 20 and X 120. Being the
    // midpoint, this value would be the same in either direction.
    QCOMPARE(tileValue(window, 1)->text(), QStringLiteral("X 70.00   Y 30.00 mm"));
}

void TestJobPreviewWindow::showWaitingDisablesPlayback()
{
    JobPreviewWindow window;
    const JobPreviewTest::Job job = summaryJob();
    // A job is loaded first so that there is a drawing and the controls are enabled; otherwise the
    // checks after showWaiting could pass without it doing anything.
    QVERIFY(window.setJob(job.passes, job.timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200), QString()));
    window.showWaiting(QStringLiteral("Building the job Run sends…"));
    QCOMPARE(child<QLabel>(window, "previewClock")->text(), QStringLiteral("\u2013"));
    QVERIFY(!child<QPushButton>(window, "previewPlayBtn")->isEnabled());
    QVERIFY(!child<QSlider>(window, "previewTimeSlider")->isEnabled());
    QVERIFY(!child<QSlider>(window, "previewSpeedSlider")->isEnabled());
    QCOMPARE(summaryLabel(window)->text(), QStringLiteral("Building the job Run sends…"));
    // The job summary uses <br>, so the label has to change its format for the waiting text, which
    // is shown literally.
    QCOMPARE(summaryLabel(window)->textFormat(), Qt::PlainText);
    QCOMPARE(noteLabel(window)->text(),
             QStringLiteral("The preview appears when the job has been timed. Close this window to cancel."));
    QVERIFY(!window.canvas()->hasDrawing());
}

void TestJobPreviewWindow::staleBanner()
{
    JobPreviewWindow window;
    window.showWaiting(QStringLiteral("Waiting"));
    const QString note = noteLabel(window)->text();
    window.setStale(true);
    const QString banner = QStringLiteral("<b style='color:#C62828'>The design has changed since this preview. "
                                          "Press Preview again.</b><br>");
    QCOMPARE(noteLabel(window)->text(), banner + note);
    // Setting the same state again must not put a second banner in front of the note.
    window.setStale(true);
    QCOMPARE(noteLabel(window)->text(), banner + note);
    const JobPreviewTest::Job job = summaryJob();
    QVERIFY(window.setJob(job.passes, job.timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200),
                          QStringLiteral("the note")));
    // A new job clears the stale mark by itself; no setStale(false) is called. The caller's note
    // comes last, after the window's own remarks.
    QVERIFY(!noteLabel(window)->text().contains(QStringLiteral("has changed")));
    QVERIFY(noteLabel(window)->text().endsWith(QStringLiteral("<br>the note")));
}

void TestJobPreviewWindow::playAtTheEndRestartsAndPlaysToTheEnd()
{
    JobPreviewWindow window;
    const JobPreviewTest::Job job = JobPreviewTest::cutJob(2, 4); // 2 s
    QVERIFY(window.setJob(job.passes, job.timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200), QString()));
    QCOMPARE(window.canvas()->time(), 2.0);
    // At four times real speed the 2 s job plays in about half a second.
    window.setPlaybackSpeed(4.0);
    QPushButton *play = child<QPushButton>(window, "previewPlayBtn");
    QTest::mouseClick(play, Qt::LeftButton);
    QVERIFY(window.isPlaying());
    QCOMPARE(play->text(), QStringLiteral("Pause"));
    // The job stood at its end, so pressing play has to rewind first. The margin of 0.1 s of job
    // time is 25 ms of real time at this speed.
    QVERIFY(window.canvas()->time() < 0.1);
    // The macro keeps the event loop running while it waits, which playback needs to advance. The
    // 10 s are only an upper bound for slow machines.
    QTRY_VERIFY_WITH_TIMEOUT(!window.isPlaying(), 10000);
    QCOMPARE(window.canvas()->time(), 2.0);
    QCOMPARE(play->text(), QStringLiteral("Play"));
    QCOMPARE(child<QSlider>(window, "previewTimeSlider")->value(), 2000);

    // Play elsewhere goes on from there.
    child<QSlider>(window, "previewTimeSlider")->setValue(500);
    QTest::mouseClick(play, Qt::LeftButton);
    QVERIFY(window.canvas()->time() >= 0.5);
    QTest::mouseClick(play, Qt::LeftButton);
    QVERIFY(!window.isPlaying());
}

void TestJobPreviewWindow::closeWhilePlayingEmitsOnce()
{
    JobPreviewWindow window;
    const JobPreviewTest::Job job = JobPreviewTest::cutJob(20, 4);
    QVERIFY(window.setJob(job.passes, job.timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200), QString()));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The spy is attached before close(), since it records only signals emitted after its
    // construction.
    QSignalSpy closes(&window, &JobPreviewWindow::closeRequested);
    QTest::mouseClick(child<QPushButton>(window, "previewPlayBtn"), Qt::LeftButton);
    QVERIFY(window.isPlaying());
    window.close();
    QCOMPARE(closes.count(), 1);
    QVERIFY(!window.isPlaying());
    const double stopped = window.canvas()->time();
    // Gives a playback timer that survived the close time to fire; it would move the canvas away
    // from the recorded position.
    QTest::qWait(100);
    QCOMPARE(window.canvas()->time(), stopped);
    QCOMPARE(closes.count(), 1);
}

void TestJobPreviewWindow::readoutOfACut()
{
    JobPreviewWindow window;
    const JobPreviewTest::Job job = JobPreviewTest::cutJob(5, 10);
    QVERIFY(window.setJob(job.passes, job.timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200), QString()));
    child<QSlider>(window, "previewTimeSlider")->setValue(1500);
    // Five cuts fill 5 s, so 1.5 s falls into the second one. The count shown starts at 1.
    QCOMPARE(tileValue(window, 0)->text(), QStringLiteral("Cut 2 / 5"));
    QCOMPARE(tileValue(window, 2)->text(), QStringLiteral("~50.0 mm/s"));
    QCOMPARE(tileValue(window, 3)->text(), QStringLiteral("-"));
    QCOMPARE(tileValue(window, 4)->text(), QStringLiteral("35.0 %"));
    QCOMPARE(child<QLabel>(window, "previewClock")->text(), QStringLiteral("0:01.5 / 0:05"));
    // At rest at the end.
    child<QSlider>(window, "previewTimeSlider")->setValue(5000);
    QCOMPARE(tileValue(window, 2)->text(), QStringLiteral("0.0 mm/s"));
    QCOMPARE(tileValue(window, 3)->text(), QStringLiteral("0 mm/s\u00B2"));
    QCOMPARE(tileValue(window, 4)->text(), QStringLiteral("Off"));
}

// While the first job's drawing is built, the busy runner's event loop
// brings a wait and a second job; the first call must then leave the
// canvas and the summary to the second.
void TestJobPreviewWindow::newerJobDuringALargeDrawingWins()
{
    JobPreviewWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const JobPreviewTest::Job large = JobPreviewTest::cutJob(40, 100000); // 4,000,000 lines
    const JobPreviewTest::Job second = summaryJob();
    // The pool's threads are held until the second job comes, so the first
    // drawing is still waiting for a thread then, however fast the machine.
    QThreadPool *const pool = QThreadPool::globalInstance();
    // One blocking task for each thread the pool may run leaves none free for the drawing. The
    // semaphore starts empty, so the tasks wait until release() hands out one permit apiece; the
    // shared pointer in each task keeps it alive until the last one has finished.
    const int threads = pool->maxThreadCount();
    const auto held = std::make_shared<QSemaphore>();
    for (int i = 0; i < threads; ++i)
        QtConcurrent::run(pool, [held] { held->acquire(); });
    bool secondShown = false;
    // A zero timer fires only once an event loop runs, which here happens inside the first setJob
    // call. The threads are released before the second setJob so that its own drawing can get one.
    QTimer::singleShot(0, &window, [&] {
        held->release(threads);
        window.showWaiting(QStringLiteral("Building the job Run sends…"));
        secondShown =
            window.setJob(second.passes, second.timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200), QString());
    });
    const bool firstShown =
        window.setJob(large.passes, large.timeline, JobMachineModel(), {}, QRectF(0, 0, 300, 200), QString());
    // Checked first: if the timer did not run within the first call, the two jobs never overlapped
    // and the results below would prove nothing.
    QVERIFY2(secondShown, "the first job's drawing ended before the second job came");
    QVERIFY(!firstShown);
    // The three entries and 80 s belong to the second job; the first has 40 cuts, so leftovers of
    // its drawing would show here.
    QCOMPARE(window.canvas()->rangeCount(), second.timeline.entries.size());
    QCOMPARE(window.canvas()->timeline().totalTime, 80.0);
    QVERIFY(summaryLabel(window)->text().startsWith(QStringLiteral("Estimated time  1:20")));
    const QImage shot = window.grab().toImage();
    QVERIFY(!shot.isNull());
    QCOMPARE(child<QSlider>(window, "previewTimeSlider")->maximum(), 80000);
}

// The .moc include that follows is needed because the Q_OBJECT class is declared in this source
// file and not in a header.
INKVANE_TEST_MAIN(TestJobPreviewWindow)
#include "tst_jobpreviewwindow.moc"
