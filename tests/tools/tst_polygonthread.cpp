// The offset worker: which engine answers, one result per run, none once
// interrupted, the prepared input built once and handed back, and failures
// reported instead of thrown.

#include "tools/PolygonThread.h"

#include "common/TestMain.h"

#include <QSignalSpy>

#include <memory>

// The engine column of the engineChoice table keeps its values in a QVariant, which needs the enum
// declared as a metatype.
Q_DECLARE_METATYPE(PolygonThread::Engine)

namespace {

QPolygonF points(std::initializer_list<QPointF> list)
{
    return QPolygonF(QVector<QPointF>(list));
}

// One open polyline of exactly `points` points snaking through a square of
// the given side, row by row.
QList<OffsetContour> serpentine(int points, double side)
{
    // Rows of 100 points give 99 steps per side, so a side of 99 puts the points 1 apart. Exactly
    // 10,000 points fill 100 rows and reach the far edge; more would run out of the square.
    const int perRow = 100;
    const double step = side / (perRow - 1);
    OffsetContour contour;
    for (int i = 0; i < points; ++i) {
        const int row = i / perRow;
        // Odd rows run backwards, so neighbouring points stay one step apart: point 99 is column
        // 99 of row 0 and point 100 is column 99 of row 1.
        const int column = row % 2 ? perRow - 1 - i % perRow : i % perRow;
        contour.points << QPointF(column * step, row * step);
    }
    return {contour};
}

// A closed comb of 2 × teeth corners: slow work for the polygon engine.
QList<OffsetContour> comb(int teeth)
{
    OffsetContour contour;
    contour.closed = true;
    for (int i = 0; i < teeth; ++i)
        contour.points << QPointF(i % 2 ? 0.5 : 0.0, i * 0.02);
    // The right side is walked back from the far end, so that the outline does not cross itself.
    for (int i = teeth - 1; i >= 0; --i)
        contour.points << QPointF(10 + (i % 2 ? 0.5 : 0.0), i * 0.02);
    // The start is repeated at the end, so 100,000 teeth give 200,001 points.
    contour.points << contour.points.first();
    return {contour};
}

// The counts are kept apart from the values, so that a run with an empty result can be told from a
// run without one.
struct Run
{
    int results = 0;
    int failures = 0;
    QString failure;
    QList<QPolygonF> result;
    PolygonThread::Engine engine = PolygonThread::NoEngine;
    std::shared_ptr<const HV_Clipper::OffsetContours> prepared;
};

// Runs the thread once and collects what it emitted and what it holds afterwards. QSignalSpy
// records through a direct connection, so the counts are complete when wait() returns and no event
// loop is needed.
Run runToTheEnd(PolygonThread &thread, bool interrupt = false)
{
    QSignalSpy results(&thread, &PolygonThread::resultReady);
    QSignalSpy failures(&thread, &PolygonThread::failed);
    QSignalSpy finished(&thread, &QThread::finished);
    thread.start(QThread::LowPriority);
    // The request has to follow start(): on a thread that is not running it has no effect.
    if (interrupt)
        thread.requestInterruption();
    // engine() and prepared() are read only after the worker has ended, so there is no race with
    // it.
    thread.wait();
    Run run;
    run.results = results.count();
    run.failures = failures.count();
    if (!failures.isEmpty())
        run.failure = failures.first().first().toString();
    if (!results.isEmpty())
        run.result = results.first().first().value<QList<QPolygonF>>();
    run.engine = thread.engine();
    run.prepared = thread.prepared();
    return run;
}

} // namespace

class TestPolygonThread : public QObject
{
    Q_OBJECT

private slots:
    void engineChoice_data();
    void engineChoice();
    void declinedRasterFallsBackToPolygons();
    void interruptedRunsEmitNothing();
    void preparedInputIsBuiltOnceAndHandedBack();
    void outOfRangeCoordinatesAreReported();
};

void TestPolygonThread::engineChoice_data()
{
    QTest::addColumn<int>("points");
    QTest::addColumn<float>("distance");
    QTest::addColumn<int>("corners");
    QTest::addColumn<PolygonThread::Engine>("engine");
    // Each later row changes one input of this one (point count, corner style, or sign or size of
    // the distance), and that alone is enough to leave the raster engine.
    QTest::newRow("round, 10,000 points") << 10000 << 1.0f << 1 << PolygonThread::RasterEngine;
    QTest::newRow("round, 9,999 points") << 9999 << 1.0f << 1 << PolygonThread::PolygonEngine;
    QTest::newRow("square") << 10000 << 1.0f << 0 << PolygonThread::PolygonEngine;
    QTest::newRow("miter") << 10000 << 1.0f << 2 << PolygonThread::PolygonEngine;
    QTest::newRow("round inset") << 10000 << -1.0f << 1 << PolygonThread::PolygonEngine;
    QTest::newRow("round, no distance") << 10000 << 0.0f << 1 << PolygonThread::PolygonEngine;
}

void TestPolygonThread::engineChoice()
{
    QFETCH(int, points);
    QFETCH(float, distance);
    QFETCH(int, corners);
    QFETCH(PolygonThread::Engine, engine);
    PolygonThread thread(serpentine(points, 99), distance, corners, false, nullptr);
    const Run run = runToTheEnd(thread);
    QCOMPARE(run.results, 1);
    QCOMPARE(run.failures, 0);
    QCOMPARE(run.engine, engine);
    if (distance > 0) {
        // Either engine draws the same outline around the snake.
        QRectF bounds;
        for (const QPolygonF &polygon : run.result)
            bounds |= polygon.boundingRect();
        // The snake starts at (0, 0) and is offset by 1, so the outline must begin at about -1 on
        // both axes; 0.1 leaves room for the coarser raster.
        QVERIFY2(std::abs(bounds.left() + 1) < 0.1 && std::abs(bounds.top() + 1) < 0.1,
                 qPrintable(QStringLiteral("%1,%2").arg(bounds.left()).arg(bounds.top())));
    } else {
        // Open paths are not offset inwards or by nothing.
        QVERIFY(run.result.isEmpty());
    }
}

void TestPolygonThread::declinedRasterFallsBackToPolygons()
{
    // 10,000 points within 1 mm at 0.001 mm would need a raster of far more
    // than 12,000,000 pixels: the raster engine declines.
    PolygonThread thread(serpentine(10000, 1), 0.001f, 1, false, nullptr);
    const Run run = runToTheEnd(thread);
    QCOMPARE(run.results, 1);
    // The engine reported is the one that gave the result, not the one tried first.
    QCOMPARE(run.engine, PolygonThread::PolygonEngine);
    QVERIFY(!run.result.isEmpty());
}

void TestPolygonThread::interruptedRunsEmitNothing()
{
    PolygonThread thread(comb(100000), 1.0f, 0, false, nullptr);
    const Run run = runToTheEnd(thread, true);
    // An interruption is neither a result nor a failure, so both counts stay at zero.
    QCOMPARE(run.results, 0);
    QCOMPARE(run.failures, 0);
    QVERIFY(thread.isFinished());
}

void TestPolygonThread::preparedInputIsBuiltOnceAndHandedBack()
{
    QList<OffsetContour> square;
    OffsetContour outline;
    outline.closed = true;
    outline.points = points({QPointF(0, 0), QPointF(10, 0), QPointF(10, 10), QPointF(0, 10), QPointF(0, 0)});
    square << outline;

    PolygonThread first(square, 1.0f, 2, false, nullptr);
    const Run built = runToTheEnd(first);
    QCOMPARE(built.results, 1);
    QVERIFY(built.prepared);
    QCOMPARE(built.prepared->closed.size(), std::size_t(1));
    QCOMPARE(built.result.size(), 1);
    // Mitred corners stay sharp: the square from 0 to 10 grows by 1 on each side, to -1 and 11.
    QCOMPARE(built.result.first().boundingRect(), QRectF(-1, -1, 12, 12));

    // Given a prepared input, the run uses it as it is: here one that holds
    // another square than the contours do.
    auto other = std::make_shared<HV_Clipper::OffsetContours>(
        PolygonThread::prepareInput({OffsetContour{outline.points.translated(50, 0), true}}, false));
    PolygonThread second(square, 1.0f, 2, false, other);
    const Run reused = runToTheEnd(second);
    // The pointers are compared, so an equal copy would not pass.
    QCOMPARE(reused.prepared.get(), other.get());
    QCOMPARE(reused.result.size(), 1);
    // The left edge is at 50 - 1 = 49. Input rebuilt from the contours would have put it at -1.
    QCOMPARE(reused.result.first().boundingRect(), QRectF(49, -1, 12, 12));
}

void TestPolygonThread::outOfRangeCoordinatesAreReported()
{
    OffsetContour far;
    far.closed = true;
    // Doubles of this size are 2 apart, so 1e16 + 10 is still a different point from 1e16.
    far.points = points({QPointF(1e16, 0), QPointF(1e16 + 10, 0), QPointF(1e16 + 10, 10), QPointF(1e16, 0)});
    PolygonThread thread({far}, 1.0f, 1, false, nullptr);
    const Run run = runToTheEnd(thread);
    QCOMPARE(run.results, 0);
    QCOMPARE(run.failures, 1);
    QCOMPARE(run.failure, QStringLiteral("Coordinate outside allowed range"));
}

INKVANE_TEST_MAIN(TestPolygonThread)
#include "tst_polygonthread.moc"
