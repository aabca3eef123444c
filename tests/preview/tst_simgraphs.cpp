/*
 * Tests the simulation graph panel and the dialog that stacks seven of them. Panel tests feed it
 * synthetic samples 1 ms apart and check rendered pixels, the value range, the mapping from x to
 * sample and the wheel zoom. Dialog tests check that a zoom, pan or cursor change made in one
 * panel reaches the others, and that the dialog repeats a cursor change once. The pixel arithmetic
 * relies on fixed plot margins: 70 px left, 12 right, 22 above and 23 below.
 */
#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"

#include "ScreenScaleSupport.h"

#include "preview/SimGraphPanel.h"
#include "preview/SimGraphsDialog.h"
#include "preview/SimSample.h"
#include "preview/SimulationStatistics.h"

#include <QLabel>
#include <QSet>
#include <QSignalSpy>
#include <QToolButton>
#include <qpa/qwindowsysteminterface.h>

namespace {

// Speeds that climb 0..99 over and over, so every column of a plot has a
// vertical extent and neighbouring single samples differ.
QVector<SimSample> rampSamples(int count)
{
    // Fields not set here keep their defaults, so acceleration and jerk do not count as valid
    // unless a test marks them.
    QVector<SimSample> samples(count);
    for (int i = 0; i < count; ++i) {
        samples[i].speed = float(i % 100);
        samples[i].vx = samples[i].speed;
        samples[i].power = 50;
    }
    return samples;
}

// The plot columns holding at least one pixel of the series colour.
int seriesColumns(SimGraphPanel &panel, const QColor &colour)
{
    // x and y run over the plot in logical pixels and are scaled to the image's device pixels, so
    // the count is comparable between screen ratios. For a panel 300 px wide, x goes from 70 to
    // 287, which is 218 columns.
    const QImage image = panel.grab().toImage();
    const qreal ratio = image.devicePixelRatio();
    QSet<int> columns;
    for (int x = 70; x <= panel.width() - 13; ++x) {
        for (int y = 22; y <= panel.height() - 23; ++y) {
            // The match is exact, so only pixels fully covered by the series count; a blended edge
            // pixel does not.
            if (image.pixelColor(int(x * ratio), int(y * ratio)) == colour) {
                columns.insert(x);
                break;
            }
        }
    }
    return columns.size();
}

// Sends the wheel event through the window system layer, so Qt itself finds the widget under the
// pointer. The window must have been shown before, as it has no windowHandle() until then. An
// angle of 120 is one notch of a common wheel.
void wheelOn(QWidget *widget, const QPoint &pos, const QPoint &angle)
{
    QWidget *window = widget->window();
    QWindowSystemInterface::handleWheelEvent(window->windowHandle(), widget->mapTo(window, pos),
                                             widget->mapToGlobal(pos), QPoint(), angle);
    // Delivers the event if it is still queued, so callers can check the effect right away.
    QCoreApplication::processEvents();
}

const QColor speedColour(0x7F, 0x56, 0xD9);

} // namespace

// The dialog tests address panels by object name: graphPanel3 is the speed, 4 the power, 5 the
// acceleration and 6 the jerk. The series numbers used with setSeries are a separate numbering.
class TestSimGraphs : public QObject
{
    Q_OBJECT
private slots:
    void panelColours();
    void envelopeColumns_data();
    void envelopeColumns();
    void valueRange_data();
    void valueRange();
    void indexAtX();
    void wheelZoomStopsShortOfAHundredPeriods();
    void timeLabels_data();
    void timeLabels();
    void panelsShareTheirTimeRange();
    void axisChoice();
    void cursorFromAPress();
    void statisticsLabel();
    void closeHides();
};

void TestSimGraphs::panelColours()
{
    // A flat series leaves the plot white between its grid rows.
    QVector<SimSample> data = rampSamples(200);
    for (SimSample &sample : data)
        sample.speed = 50;
    SimGraphPanel panel(QStringLiteral("Speed (mm/s)"), speedColour);
    panel.resize(400, 200);
    panel.setData(data, 0.001);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    const QImage image = panel.grab().toImage();
    const int left = 70;
    const int top = 22;
    const int bottom = 200 - 23;

    QCOMPARE(image.pixelColor(3, 197), QColor(QStringLiteral("#F8FAFC")));
    // The left frame line, sampled 5 px below the middle.
    QCOMPARE(image.pixelColor(left, (top + bottom) / 2 + 5), QColor(QStringLiteral("#98A2B3")));
    int plot = 0;
    int grid = 0;
    for (int y = top + 1; y < bottom; ++y) {
        // Column 200 crosses the plot from top to bottom, so it meets the background, the grid
        // rows and the flat series. More than half of the rows must be white, which leaves room
        // for lines without fixing their positions.
        const QColor seen = image.pixelColor(200, y);
        plot += seen == QColor(QStringLiteral("#FFFFFF")) ? 1 : 0;
        grid += seen == QColor(QStringLiteral("#EAECF0")) ? 1 : 0;
    }
    QVERIFY2(plot > (bottom - top) / 2, QByteArray::number(plot).constData());
    QVERIFY2(grid >= 2, QByteArray::number(grid).constData());
    // The title's stems cover whole pixels in the text colour.
    QColor darkest = Qt::white;
    for (int y = 2; y <= 22; ++y) {
        for (int x = left; x < 200; ++x) {
            const QColor seen = image.pixelColor(x, y);
            if (seen.lightness() < darkest.lightness())
                darkest = seen;
        }
    }
    QCOMPARE(darkest, QColor(QStringLiteral("#475467")));
}

void TestSimGraphs::envelopeColumns_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("samples");
    QTest::addColumn<double>("tMax"); // 0: the full range
    QTest::addColumn<int>("columns");

    // One bar a column, at most one a pixel. The plot's frame, drawn last,
    // covers the first column and the last one when it falls on the right
    // edge, so one or two fewer show.
    for (const qreal ratio : {qreal(1), qreal(2)}) {
        const QByteArray at = " at ratio " + QByteArray::number(ratio);
        // 100 samples give 100 bars spread over 218 columns. The frame hides the first, and the
        // last does not reach the right edge, so 99 remain. With 60000 samples each column has a
        // bar and the frame hides both ends: 216.
        QTest::newRow(("100 samples on 218 px" + at).constData()) << ratio << 300 << 100 << 0.0 << 100 - 1;
        QTest::newRow(("60000 samples on 218 px" + at).constData()) << ratio << 300 << 60000 << 0.0 << 218 - 2;
        QTest::newRow(("60000 samples on 418 px" + at).constData()) << ratio << 500 << 60000 << 0.0 << 418 - 2;
        // At 1 ms per sample, 0.1995 s lies halfway between samples 199 and 200. Samples 0 to 199
        // are visible, with no rounding doubt at the limit.
        QTest::newRow(("zoomed to 200 samples" + at).constData()) << ratio << 500 << 60000 << 0.1995 << 200 - 1;
    }
}

void TestSimGraphs::envelopeColumns()
{
    QFETCH(qreal, ratio);
    QFETCH(int, width);
    QFETCH(int, samples);
    QFETCH(double, tMax);
    QFETCH(int, columns);

    // Declared before the panel, so the ratio applies when the panel is created and lasts until
    // after it is destroyed.
    ScreenScale scale(ratio);
    const QVector<SimSample> data = rampSamples(samples);
    SimGraphPanel panel(QStringLiteral("Speed (mm/s)"), speedColour);
    panel.resize(width, 200);
    panel.setData(data, 0.001);
    if (tMax > 0)
        panel.setTimeRange(0.0, tMax);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    // Makes sure the ratio took effect; otherwise the rows for ratio 2 would merely repeat those
    // for ratio 1.
    QCOMPARE(panel.grab().devicePixelRatio(), ratio);
    QCOMPARE(seriesColumns(panel, speedColour), columns);
}

void TestSimGraphs::valueRange_data()
{
    QTest::addColumn<int>("series");
    QTest::addColumn<int>("samples"); // ramp samples, or none with values
    QTest::addColumn<double>("line");  // NaN: no reference line
    QTest::addColumn<double>("yMin");
    QTest::addColumn<double>("yMax");

    // The range spans the values and the reference line, plus 5 % of that span on both sides: 0 to
    // 200 gives a margin of 10.
    QTest::newRow("speeds 0..100 with vMax 200") << 2 << 101 << 200.0 << -10.0 << 210.0;
    // A span of zero is padded as if it were 1, which gives 0.05 either way. The same holds for
    // the single value 50 two rows down.
    QTest::newRow("no values, no line") << 9 << 50 << qQNaN() << -0.05 << 0.05;
    // For acceleration and jerk the limit counts with both signs: -3000 to 3000 spans 6000, so the
    // margin is 300. These samples carry no valid jerk, so the line alone sets the range.
    QTest::newRow("no values, jMax 3000") << 9 << 50 << 3000.0 << -3300.0 << 3300.0;
    QTest::newRow("one value") << 3 << 50 << qQNaN() << 49.95 << 50.05;
    // The values reach 100 and the limit 50 is mirrored to -50, so the span is 150 and the margin
    // 7.5.
    QTest::newRow("|a| mirrors its limit") << 6 << 101 << 50.0 << -57.5 << 107.5;
}

void TestSimGraphs::valueRange()
{
    QFETCH(int, series);
    QFETCH(int, samples);
    QFETCH(double, line);
    QFETCH(double, yMin);
    QFETCH(double, yMax);

    // The ramp's 101st sample is 0 again; 100 is reached through the acceleration.
    QVector<SimSample> data = rampSamples(samples);
    for (int i = 0; i < data.size(); ++i) {
        // Unlike the speed, ax does not wrap after 99, so 101 samples take the acceleration up to
        // 100.
        data[i].ax = float(i);
        data[i].accelValid = true;
    }
    if (samples == 101)
        data[100].speed = 100;
    SimGraphPanel panel(QStringLiteral("graph"), speedColour);
    panel.resize(400, 200);
    panel.setSeries(series);
    panel.setData(data, 0.001);
    if (!qIsNaN(line))
        panel.addReferenceLine(line, QStringLiteral("limit"), Qt::red);
    // The panel is never shown; grab() renders it once before the range is read.
    panel.grab();
    // Samples store float values, so the comparison with the double limits needs a tolerance.
    QVERIFY2(qAbs(panel.valueMin() - yMin) < 1e-4, QByteArray::number(panel.valueMin()).constData());
    QVERIFY2(qAbs(panel.valueMax() - yMax) < 1e-4, QByteArray::number(panel.valueMax()).constData());
}

void TestSimGraphs::indexAtX()
{
    const QVector<SimSample> data = rampSamples(1000);
    SimGraphPanel panel(QStringLiteral("graph"), speedColour);
    panel.resize(300, 200);
    QCOMPARE(panel.indexAtX(100), -1); // no samples yet
    panel.setData(data, 0.001);
    QCOMPARE(panel.indexAtX(70), 0);
    // 109 px is half of the 218 px plot, hence half of the 1000 samples. Positions outside the
    // plot are held to the first and last sample.
    QCOMPARE(panel.indexAtX(70 + 109), 500);
    QCOMPARE(panel.indexAtX(10), 0);
    QCOMPARE(panel.indexAtX(2000), 999);
    // 82 px is just the two side margins, so the plot has no width left and no sample can be
    // assigned, although data is present.
    panel.resize(82, 200);
    QCOMPARE(panel.indexAtX(70), -1);
}

void TestSimGraphs::wheelZoomStopsShortOfAHundredPeriods()
{
    const QVector<SimSample> data = rampSamples(10000);
    SimGraphPanel panel(QStringLiteral("graph"), speedColour);
    panel.resize(500, 200);
    panel.setData(data, 0.001);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
    QSignalSpy ranges(&panel, &SimGraphPanel::timeRangeChanged);

    // x = 20 lies in the left margin, where the wheel must not zoom.
    wheelOn(&panel, QPoint(20, 100), QPoint(0, 120)); // over the value labels
    QCOMPARE(ranges.count(), 0);

    const QPoint inside(300, 100);
    for (int i = 0; i < 40; ++i)
        wheelOn(&panel, inside, QPoint(0, 120));
    const double span = panel.timeMax() - panel.timeMin();
    // The shortest span is 100 sample periods, here 0.1 s. The zoom must stop at the last step
    // that respects it, so one more factor of 0.8 would go below.
    QVERIFY2(span >= 0.1 && span * 0.8 < 0.1, QByteArray::number(span).constData());
    // 10 s x 0.8^20 is 0.115 s; one more step would be 0.092 s.
    QCOMPARE(ranges.count(), 20);
    QCOMPARE(ranges.last().at(0).toDouble(), panel.timeMin());

    // About 20 notches undo the zoom; the surplus shows that the range stops at the data's ends
    // and does not grow past 0 to 10 s.
    for (int i = 0; i < 60; ++i)
        wheelOn(&panel, inside, QPoint(0, -120));
    QCOMPARE(panel.timeMin(), 0.0);
    QCOMPARE(panel.timeMax(), 10.0);
}

void TestSimGraphs::timeLabels_data()
{
    QTest::addColumn<double>("seconds");
    QTest::addColumn<QString>("label");

    // From one minute on the label has minutes and one decimal; below that it has two decimals.
    // 59.99 s checks that the choice is made before rounding could lift it to a minute.
    QTest::newRow("120 s") << 120.0 << QStringLiteral("2m0.0s");
    QTest::newRow("75.5 s") << 75.5 << QStringLiteral("1m15.5s");
    QTest::newRow("59.99 s") << 59.99 << QStringLiteral("59.99s");
    QTest::newRow("0.5 s") << 0.5 << QStringLiteral("0.50s");
}

void TestSimGraphs::timeLabels()
{
    QFETCH(double, seconds);
    QFETCH(QString, label);
    QCOMPARE(SimGraphPanel::timeLabel(seconds), label);
}

void TestSimGraphs::panelsShareTheirTimeRange()
{
    const QVector<SimSample> samples = rampSamples(20000);
    const QVector<QPointF> smooth;
    const QVector<float> errors(20000, 0.01f);
    SimGraphsDialog dialog;
    dialog.setData(samples, smooth, errors, 0.001, SimulationLimits{150, 3000, 30000, 0.08},
                   SimulationStatistics());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<SimGraphPanel *> panels = dialog.findChildren<SimGraphPanel *>();
    QCOMPARE(panels.size(), 7);
    auto *speed = dialog.findChild<SimGraphPanel *>(QStringLiteral("graphPanel3"));
    auto *power = dialog.findChild<SimGraphPanel *>(QStringLiteral("graphPanel4"));
    QVERIFY(speed && power);
    // True only if each of the seven panels shows the given range, so a single panel left behind
    // fails the check.
    const auto allShow = [&](double tMin, double tMax) {
        for (const SimGraphPanel *panel : panels) {
            if (qAbs(panel->timeMin() - tMin) > 1e-9 || qAbs(panel->timeMax() - tMax) > 1e-9)
                return false;
        }
        return true;
    };
    QVERIFY(allShow(0.0, 20.0));

    const QPoint middle(speed->width() / 2, speed->height() / 2);
    wheelOn(speed, middle, QPoint(0, 120));
    wheelOn(speed, middle, QPoint(0, 120));
    const double tMin = speed->timeMin();
    const double tMax = speed->timeMax();
    // Two notches shrink the 20 s to 20 * 0.64 = 12.8 s.
    QVERIFY(tMax - tMin < 15.0);
    QVERIFY(allShow(tMin, tMax));

    // A right drag of one panel pans all seven.
    WidgetPointer pointer(power);
    const QPoint from(power->width() / 2, power->height() / 2);
    pointer.press(from, Qt::NoModifier, Qt::RightButton);
    pointer.move(from + QPoint(-40, 0));
    pointer.release(from + QPoint(-40, 0), Qt::NoModifier, Qt::RightButton);
    // Pixels turned into seconds: the plot's width divided by the visible span is the number of
    // pixels per second. Dragging left by 40 px moves the view to later times, so the shift is
    // added.
    const double shift = 40.0 / ((power->width() - 82) / (tMax - tMin));
    QVERIFY(qAbs(power->timeMin() - (tMin + shift)) < 1e-9);
    QVERIFY(allShow(power->timeMin(), power->timeMax()));

    // A double click on any panel restores all of them.
    QTest::mouseDClick(panels.last(), Qt::LeftButton, Qt::NoModifier, from);
    QVERIFY(allShow(0.0, 20.0));

    // Zooms again first, because after the double click the reset button would have nothing to
    // undo.
    wheelOn(speed, middle, QPoint(0, 120));
    QVERIFY(!allShow(0.0, 20.0));
    QTest::mouseClick(dialog.findChild<QToolButton *>(QStringLiteral("resetZoomButton")), Qt::LeftButton);
    QVERIFY(allShow(0.0, 20.0));
}

void TestSimGraphs::axisChoice()
{
    SimGraphsDialog dialog;
    auto *x = dialog.findChild<QToolButton *>(QStringLiteral("axisXButton"));
    auto *y = dialog.findChild<QToolButton *>(QStringLiteral("axisYButton"));
    auto *magnitude = dialog.findChild<QToolButton *>(QStringLiteral("axisMagnitudeButton"));
    auto *acceleration = dialog.findChild<SimGraphPanel *>(QStringLiteral("graphPanel5"));
    auto *jerk = dialog.findChild<SimGraphPanel *>(QStringLiteral("graphPanel6"));
    QVERIFY(x && y && magnitude && acceleration && jerk);
    QVERIFY(magnitude->isChecked());
    // Series 4, 5 and 6 are the acceleration in X, in Y and as magnitude; 7, 8 and 9 are the same
    // for jerk. One axis choice switches both panels together, and the magnitude is the starting
    // state.
    QCOMPARE(acceleration->series(), 6);
    QCOMPARE(jerk->series(), 9);
    // Kept from the initially active button, so that the same style can be expected on whichever
    // button becomes active.
    const QString activeStyle = magnitude->styleSheet();
    QVERIFY(activeStyle.contains(QLatin1String("background: #2E90FA")));

    QTest::mouseClick(x, Qt::LeftButton);
    QVERIFY(x->isChecked());
    QVERIFY(!y->isChecked());
    QVERIFY(!magnitude->isChecked());
    QCOMPARE(x->styleSheet(), activeStyle);
    QVERIFY(magnitude->styleSheet().contains(QLatin1String("background: #FFFFFF")));
    QCOMPARE(acceleration->series(), 4);
    QCOMPARE(acceleration->title(), QString::fromUtf8("Acceleration X (mm/s\u00B2)"));
    QCOMPARE(jerk->series(), 7);
    QCOMPARE(jerk->title(), QString::fromUtf8("Jerk X (mm/s\u00B3)"));

    QTest::mouseClick(y, Qt::LeftButton);
    QCOMPARE(acceleration->series(), 5);
    QCOMPARE(jerk->title(), QString::fromUtf8("Jerk Y (mm/s\u00B3)"));
    // A click on the checked button keeps it checked.
    QTest::mouseClick(y, Qt::LeftButton);
    QVERIFY(y->isChecked());
    QCOMPARE(jerk->series(), 8);

    QTest::mouseClick(magnitude, Qt::LeftButton);
    QCOMPARE(acceleration->title(), QString::fromUtf8("Acceleration |a| (mm/s\u00B2)"));
    QCOMPARE(jerk->series(), 9);
}

void TestSimGraphs::cursorFromAPress()
{
    const QVector<SimSample> samples = rampSamples(1000);
    const QVector<QPointF> smooth;
    const QVector<float> errors;
    SimGraphsDialog dialog;
    dialog.setData(samples, smooth, errors, 0.001, SimulationLimits(), SimulationStatistics());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QSignalSpy repeated(&dialog, &SimGraphsDialog::cursorIndexChanged);
    auto *power = dialog.findChild<SimGraphPanel *>(QStringLiteral("graphPanel4"));
    QSignalSpy pressed(power, &SimGraphPanel::cursorIndexChanged);

    // A quarter of the way across the plot, so near sample 250 of 1000. The check below allows 200
    // to 300, as the panel's width depends on the dialog's layout.
    const QPoint at(70 + (power->width() - 82) / 4, power->height() / 2);
    QTest::mousePress(power, Qt::LeftButton, Qt::NoModifier, at);
    QCOMPARE(pressed.count(), 1);
    const int index = pressed.first().at(0).toInt();
    QCOMPARE(index, power->indexAtX(at.x()));
    QVERIFY(index > 200 && index < 300);
    // The dialog sets the cursor on its panels in response to the press. If those updates were
    // announced again, the count would be higher than one.
    QCOMPARE(repeated.count(), 1);
    QCOMPARE(repeated.first().at(0).toInt(), index);
    for (const SimGraphPanel *panel : dialog.findChildren<SimGraphPanel *>())
        QCOMPARE(panel->cursorIndex(), index);

    // Scrubbing follows the pointer, held inside the plot.
    QMouseEvent move(QEvent::MouseMove, QPointF(5, at.y()), power->mapToGlobal(QPoint(5, at.y())),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(power, &move);
    QCOMPARE(repeated.count(), 2);
    QCOMPARE(repeated.last().at(0).toInt(), 0);
    QTest::mouseRelease(power, Qt::LeftButton, Qt::NoModifier, QPoint(5, at.y()));

    // Outside the plot a press moves nothing.
    QTest::mousePress(power, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));
    QCOMPARE(repeated.count(), 2);
    QTest::mouseRelease(power, Qt::LeftButton, Qt::NoModifier, QPoint(10, 5));

    // The window's playback moves the cursor without an echo.
    dialog.setCursorIndex(777);
    QCOMPARE(power->cursorIndex(), 777);
    QCOMPARE(repeated.count(), 2);
}

void TestSimGraphs::statisticsLabel()
{
    SimulationStatistics stats;
    stats.totalTime = 12.345;
    stats.maxCutSpeed = 149.96;
    stats.maxAcceleration = 2999.5;
    stats.maxJerk = 30000;
    stats.minPower = 12.5f;
    stats.maxPower = 80;
    stats.maxTravelSpeed = 400;
    // errorValid has not been set yet, so the error reads N/A. Time is rounded to two decimals and
    // speeds to one: 12.345 gives 12.35 and 149.96 gives 150.0.
    const QString withoutError = SimGraphsDialog::statisticsText(stats);
    QCOMPARE(withoutError,
             QString::fromUtf8(
                 "<span style='color:#8888AA; font-family:Inter; font-size:11px;'>Time: <span "
                 "style='color:#00FFCC'>12.35s</span>  |  Cut: <span style='color:#FF6B2E'>150.0 "
                 "mm/s</span> / <span style='color:#FFD700'>2999.5 mm/s\u00B2</span> / <span "
                 "style='color:#FF4466'>30000.0 mm/s\u00B3</span>  |  Laser: <span "
                 "style='color:#FFD700'>12.5-80.0%</span>  |  Err: <span "
                 "style='color:#FF4466'>N/A</span>  |  Travel: <span style='color:#888888'>400.0 "
                 "mm/s</span></span>"));

    stats.errorValid = true;
    // A valid error has four decimals, so small deviations remain readable.
    stats.maxError = 0.04;
    QVERIFY(SimGraphsDialog::statisticsText(stats).contains(
        QLatin1String("Err: <span style='color:#FF4466'>0.0400 mm</span>")));

    const QVector<SimSample> samples = rampSamples(10);
    const QVector<QPointF> smooth;
    const QVector<float> errors;
    SimGraphsDialog dialog;
    dialog.setData(samples, smooth, errors, 0.001, SimulationLimits(), stats);
    auto *label = dialog.findChild<QLabel *>(QStringLiteral("statisticsLabel"));
    QVERIFY(label);
    // The label must hold exactly what the static function returns for the statistics handed to
    // setData, which ties the text checks above to the visible dialog.
    QCOMPARE(label->text(), SimGraphsDialog::statisticsText(stats));
    QCOMPARE(label->textFormat(), Qt::RichText);
}

void TestSimGraphs::closeHides()
{
    SimGraphsDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Trajectory Graphs & Statistics"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QTest::mouseClick(dialog.findChild<QToolButton *>(QStringLiteral("closeButton")), Qt::LeftButton);
    QVERIFY(!dialog.isVisible());
}

INKVANE_TEST_MAIN(TestSimGraphs)
#include "tst_simgraphs.moc"
