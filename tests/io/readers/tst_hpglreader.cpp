/*
 * Feeds short plotter programs to parseHpgl and looksLikeHpgl and compares the pen groups, paths,
 * notes, error text and command count that come back. Each test parses its own input, so the tests
 * share no state. Expected coordinates rest on two conversions: 40 plotter units make one
 * millimetre, and plotter Y runs up while path Y runs down, so 400,400 becomes (10, -10). The
 * helpers at the top cut a result down to the few values a test compares.
 */
#include "common/TestMain.h"

#include "io/readers/HpglReader.h"

#include <QPainterPath>

namespace {

// Checks each axis on its own and includes the tolerance itself. The tight default asks for a
// practically exact coordinate: 0.4 plotter units are 0.01 here and already count as different.
bool near(const QPointF &a, const QPointF &b, double tolerance = 1e-9)
{
    return std::abs(a.x() - b.x()) <= tolerance && std::abs(a.y() - b.y()) <= tolerance;
}

// Needs a path with at least one element, since an empty one would ask for index -1.
QPointF lastPoint(const QPainterPath &path)
{
    return path.elementAt(path.elementCount() - 1);
}

// Keeps the order of the groups and repeats a pen that two groups carry, so comparing with a list
// checks order and grouping at once.
QList<int> pensOf(const HpglReadResult &result)
{
    QList<int> pens;
    for (const HpglPenGroup &group : result.groups)
        pens.append(group.pen);
    return pens;
}

} // namespace

// Qt Test runs the private slots as tests. A slot ending in _data runs before its partner and
// fills a table; the partner then runs once per row.
class TestHpglReader : public QObject
{
    Q_OBJECT
private slots:
    void square();
    void commandsWithoutSeparators();
    void nothingDrawable();
    void closingRule_data();
    void closingRule();
    void pensInOrderOfFirstUse();
    void anisotropicScalingOnAssumedPage();
    void isotropicScalingCentresWindow();
    void pointFactorScalingIgnored();
    void arcWithPenUpMovesOnly();
    void arcSweepIsLimitedToOneTurn();
    void circleDrawnWithPenUp();
    void fillNoteOnce();
    void polygonBufferOutputOnce();
    void labelsSkipped_data();
    void labelsSkipped();
    void unsupportedCommandsNote();
    void pclWrappedJob();
    void bytesAfterNulIgnored();
    void pointCountIsBounded();
    void looksLikeHpglDetection_data();
    void looksLikeHpglDetection();
};

void TestHpglReader::square()
{
    const HpglReadResult result = parseHpgl("IN;SP1;PU0,0;PD400,0,400,400,0,400,0,0;");
    QVERIFY(result.error.isEmpty());
    // IN, SP, PU and PD count once each, however many coordinate pairs follow them.
    QCOMPARE(result.commandCount, 4);
    QCOMPARE(pensOf(result), QList<int>{1});
    QCOMPARE(result.groups.first().paths.size(), 1);
    QCOMPARE(hpglPathCount(result.groups), 1);
    const QPainterPath path = result.groups.first().paths.first();
    // One move from PU and one line for each of the four PD pairs.
    QCOMPARE(path.elementCount(), 5);
    QVERIFY(near(path.elementAt(0), QPointF(0, 0)));
    QVERIFY(near(path.elementAt(2), QPointF(10, -10)));
    QVERIFY(near(lastPoint(path), QPointF(0, 0)));
    const QRectF bounds = path.boundingRect();
    QVERIFY(near(bounds.topLeft(), QPointF(0, -10)));
    QVERIFY(near(bounds.bottomRight(), QPointF(10, 0)));
    QVERIFY(result.notes.isEmpty());
}

void TestHpglReader::commandsWithoutSeparators()
{
    // The P after 0,0 has to end the numbers of PU and start a new command, and the last command
    // counts although no semicolon ends it. 10 units give 10 / 40 = 0.25.
    const HpglReadResult result = parseHpgl("IN;SP1;PU0,0PD10,0");
    QCOMPARE(result.commandCount, 4);
    QCOMPARE(hpglPathCount(result.groups), 1);
    QVERIFY(near(lastPoint(result.groups.first().paths.first()), QPointF(0.25, 0)));
}

void TestHpglReader::nothingDrawable()
{
    // Valid commands that draw nothing are reported as an error, not as an empty success.
    const HpglReadResult result = parseHpgl("IN;SP1;");
    QVERIFY(result.groups.isEmpty());
    QCOMPARE(result.error, QStringLiteral("No drawing commands were found in this plotter file."));
}

void TestHpglReader::closingRule_data()
{
    QTest::addColumn<QByteArray>("drawing");
    QTest::addColumn<bool>("closed");
    QTest::newRow("square back exactly") << QByteArray("PD400,0,400,400,0,400,0,0;") << true;
    // 0.4 units leave the end 0.01 from the start, far more than near() allows, so this row passes
    // only if the reader itself brings the path back to its start. At 0.6 units, or 0.015, the
    // path stays open.
    QTest::newRow("square back within 0.4") << QByteArray("PD400,0,400,400,0,400,0.4,0;") << true;
    QTest::newRow("square ends 0.6 away") << QByteArray("PD400,0,400,400,0,400,0.6,0;") << false;
    // The rule counts elements: an out-and-back of two segments qualifies.
    QTest::newRow("out and back") << QByteArray("PD400,0,0.3,0;") << true;
    // The end is as close to the start as in the row above, but a single segment must not be
    // closed.
    QTest::newRow("single segment") << QByteArray("PD0.3,0;") << false;
}

void TestHpglReader::closingRule()
{
    QFETCH(QByteArray, drawing);
    QFETCH(bool, closed);
    const HpglReadResult result = parseHpgl("IN;SP1;PU0,0;" + drawing);
    QCOMPARE(hpglPathCount(result.groups), 1);
    const QPainterPath path = result.groups.first().paths.first();
    // Works both ways: a row marked false fails if the reader closes the path after all.
    QCOMPARE(near(lastPoint(path), QPointF(0, 0)), closed);
}

void TestHpglReader::pensInOrderOfFirstUse()
{
    // Pen 2 comes back after pen 1, and its second line has to land in the group it opened first.
    // That gives two groups with two paths and one.
    const HpglReadResult result =
        parseHpgl("IN;SP2;PU0,0;PD100,0;SP1;PU0,100;PD100,100;SP2;PU0,200;PD100,200;");
    QCOMPARE(pensOf(result), (QList<int>{2, 1}));
    QCOMPARE(result.groups.at(0).paths.size(), 2);
    QCOMPARE(result.groups.at(1).paths.size(), 1);
}

void TestHpglReader::anisotropicScalingOnAssumedPage()
{
    // The user window of 100 by 100 is stretched over 420 by 297, each axis with its own ratio: x
    // = 50 gives 210 and y = 100 gives -297.
    const HpglReadResult result = parseHpgl("IN;SC0,100,0,100;SP1;PU0,0;PD100,100,50,100;");
    QCOMPARE(result.notes.size(), 1);
    QVERIFY(result.notes.first().contains(QLatin1String("an A3 page was assumed")));
    const QPainterPath path = result.groups.first().paths.first();
    QVERIFY(near(path.elementAt(1), QPointF(420, -297), 1e-9));
    QVERIFY(near(path.elementAt(2), QPointF(210, -297), 1e-9));
}

void TestHpglReader::isotropicScalingCentresWindow()
{
    // 168 plotter units per user unit across, 118.8 down: the smaller ratio
    // applies to both and the square window sits centred across the sheet.
    const HpglReadResult result = parseHpgl("IN;SC0,100,0,100,1;SP1;PU0,0;PD100,100;");
    QCOMPARE(result.notes,
             QStringList{QStringLiteral("The file scales its coordinates (SC) without saying which page "
                                        "they cover (IP); an A3 page was assumed, so the size may be wrong.")});
    // 100 user units at 118.8 are 11880 plotter units, or 297. Of the 420 across, 123 are left
    // over, half on each side, so the window runs from 61.5 to 358.5.
    const QPainterPath path = result.groups.first().paths.first();
    QVERIFY(near(path.elementAt(0), QPointF(61.5, 0), 1e-9));
    QVERIFY(near(path.elementAt(1), QPointF(358.5, -297), 1e-9));

    // With IP given the note is not raised.
    const HpglReadResult withIp = parseHpgl("IN;IP0,0,4000,2000;SC0,100,0,100,1;SP1;PU0,0;PD100,100;");
    QVERIFY(withIp.notes.isEmpty());
    // 4000 by 2000 units are 100 by 50. The smaller ratio, 2000 / 100 = 20, makes the window 50
    // wide, and centring puts it between 25 and 75.
    const QPainterPath centred = withIp.groups.first().paths.first();
    QVERIFY(near(centred.elementAt(0), QPointF(25, 0), 1e-9));
    QVERIFY(near(centred.elementAt(1), QPointF(75, -50), 1e-9));
}

void TestHpglReader::pointFactorScalingIgnored()
{
    // The scaling is dropped with a note, so 400 counts as plain plotter units and gives 10.
    const HpglReadResult result = parseHpgl("IN;SC0,2,0,2,2;SP1;PU0,0;PD400,0;");
    QCOMPARE(result.notes.size(), 1);
    QVERIFY(result.notes.first().startsWith(QLatin1String("Point-factor scaling (SC type 2)")));
    QVERIFY(near(lastPoint(result.groups.first().paths.first()), QPointF(10, 0)));
}

void TestHpglReader::arcWithPenUpMovesOnly()
{
    // The arc takes the pen from 400,0 to 0,400 without drawing. Only the later PD leaves a path,
    // and its first element shows where the arc ended.
    const HpglReadResult result = parseHpgl("IN;SP1;PU400,0;AA0,0,90;PD0,800;");
    QCOMPARE(hpglPathCount(result.groups), 1);
    const QPainterPath path = result.groups.first().paths.first();
    QCOMPARE(path.elementCount(), 2);
    QVERIFY(near(path.elementAt(0), QPointF(0, -10), 1e-9));
}

void TestHpglReader::arcSweepIsLimitedToOneTurn()
{
    // The angle amounts to ten million turns; without a limit the number of cubics would grow with
    // it.
    const HpglReadResult result = parseHpgl("IN;SP1;PU400,0;PD;AA0,0,3600000000;");
    QCOMPARE(hpglPathCount(result.groups), 1);
    const QPainterPath path = result.groups.first().paths.first();
    // One turn of eight cubics, plus the closing line the closing rule may add.
    QVERIFY2(path.elementCount() <= 1 + 8 * 3 + 1, qPrintable(QString::number(path.elementCount())));
    QVERIFY(near(path.boundingRect().topLeft(), QPointF(-10, -10), 1e-6));
    QVERIFY(near(path.boundingRect().bottomRight(), QPointF(10, 10), 1e-6));

    // A quarter arc anticlockwise in plotter axes runs to the top (Y up).
    const HpglReadResult quarter = parseHpgl("IN;SP1;PU400,0;PD;AA0,0,90;");
    const QPainterPath arc = quarter.groups.first().paths.first();
    // After the move come two cubics of 45 degrees, each stored as three elements.
    QCOMPARE(arc.elementCount(), 1 + 2 * 3);
    QVERIFY(near(lastPoint(arc), QPointF(0, -10), 1e-9));
    QVERIFY(near(arc.pointAtPercent(0.5), QPointF(10 * M_SQRT1_2, -10 * M_SQRT1_2), 1e-3));
}

void TestHpglReader::circleDrawnWithPenUp()
{
    // CI draws even with the pen up. Its radius of 80 units is 2, hence the width of 4 around the
    // pen position.
    const HpglReadResult result = parseHpgl("IN;SP3;PU400,400;CI80;");
    QCOMPARE(pensOf(result), QList<int>{3});
    const QRectF bounds = result.groups.first().paths.first().boundingRect();
    QVERIFY(near(bounds.center(), QPointF(10, -10), 1e-9));
    QVERIFY(std::abs(bounds.width() - 4) < 1e-9);
}

void TestHpglReader::fillNoteOnce()
{
    // RA, FP and RR add one outline each but share a single note.
    const HpglReadResult result =
        parseHpgl("IN;SP1;PU0,0;RA100,100;PM0;PD100,0,100,100;PM2;FP;RR50,50;");
    QCOMPARE(result.notes,
             QStringList{QStringLiteral("Filled shapes (RA, RR, FP) are imported as outlines.")});
    QCOMPARE(hpglPathCount(result.groups), 3);
}

void TestHpglReader::polygonBufferOutputOnce()
{
    // Two subpaths in one buffer, output by FP and again by EP: each once.
    const HpglReadResult oneBuffer = parseHpgl(
        "IN;SP1;PU0,0;PM0;PD400,0,400,400,0,400,0,0;PM1;PU800,0;PD1200,0,1200,400,800,0;PM1;PM2;FP;EP;EP;");
    QCOMPARE(hpglPathCount(oneBuffer.groups), 2);
    // The second subpath starts at the PU inside the definition: 800 / 40 = 20.
    QVERIFY(near(oneBuffer.groups.first().paths.at(1).elementAt(0), QPointF(20, 0)));

    // A new PM0 starts a new definition, which is output once in turn.
    const HpglReadResult twoBuffers = parseHpgl("IN;SP1;PU0,0;PM0;PD400,0,400,400,0,0;PM2;EP;EP;"
                                                "PU800,0;PM0;PD1200,0,1200,400,800,0;PM2;EP;FP;");
    QCOMPARE(hpglPathCount(twoBuffers.groups), 2);
    QVERIFY(near(twoBuffers.groups.first().paths.at(0).elementAt(0), QPointF(0, 0)));
    QVERIFY(near(twoBuffers.groups.first().paths.at(1).elementAt(0), QPointF(20, 0)));
}

void TestHpglReader::labelsSkipped_data()
{
    QTest::addColumn<QByteArray>("file");
    // Each label contains PD800,800, which would draw a line if label text were read as commands.
    // The rows differ in what ends the label: ETX by default, or the character given by DT.
    QTest::newRow("ETX terminator") << QByteArray("IN;SP1;PU0,0;LBA;PD800,800;B\x03;PD400,0;");
    QTest::newRow("DT terminator") << QByteArray("IN;SP1;PU0,0;DT@;LBA;PD800,800;B@PD400,0;");
    QTest::newRow("DT with mode") << QByteArray("IN;DT*,1;SP1;PU0,0;LBx;PD800,800*PD400,0;");
}

void TestHpglReader::labelsSkipped()
{
    QFETCH(QByteArray, file);
    const HpglReadResult result = parseHpgl(file);
    QCOMPARE(hpglPathCount(result.groups), 1);
    const QPainterPath path = result.groups.first().paths.first();
    QCOMPARE(path.elementCount(), 2);
    QVERIFY(near(lastPoint(path), QPointF(10, 0)));
    QCOMPARE(result.notes, QStringList{QStringLiteral("Text labels (LB) are not imported. Convert text "
                                                      "to curves before exporting.")});
}

void TestHpglReader::unsupportedCommandsNote()
{
    // ZZ and zz count as one command, and AB is listed first although ZZ occurs first. Skipped
    // commands still count towards the nine.
    const HpglReadResult result = parseHpgl("IN;ZZ1;SP1;AB;PU0,0;zz;PD400,0;LT;PW0.3;");
    QCOMPARE(result.notes,
             QStringList{QStringLiteral("Commands not supported and skipped: AB (x1), ZZ (x2).")});
    QCOMPARE(result.commandCount, 9);
}

void TestHpglReader::pclWrappedJob()
{
    // The literals are split before E because a hex escape takes in every hex digit that follows,
    // and E is one.
    const QByteArray job("\x1b%-12345X@PJL ENTER LANGUAGE=HPGL2\r\n\x1b" "E\x1b%0BIN;SP1;PU0,0;PD400,0;"
                         "\x1b%0A\x1b" "E\x1b%-12345X");
    // The first IN; ends at byte 45, so a head of 64 bytes is enough to find it.
    QVERIFY(looksLikeHpgl(job.left(64)));
    const HpglReadResult result = parseHpgl(job);
    QCOMPARE(hpglPathCount(result.groups), 1);
    // The escapes vanish instead of turning "E" and the next letter into commands.
    for (const QString &note : result.notes)
        QVERIFY2(!note.contains(QLatin1String("EI")), qPrintable(note));
}

void TestHpglReader::bytesAfterNulIgnored()
{
    // The explicit length carries the array past the NUL. Built from the literal alone it would
    // end there, and the test would prove nothing.
    const HpglReadResult result = parseHpgl(QByteArray("IN;SP1;PU0,0;PD400,0;\0PD400,400;", 31));
    QCOMPARE(result.groups.first().paths.first().elementCount(), 2);
}

void TestHpglReader::pointCountIsBounded()
{
    // Four bytes draw a whole circle: what a file may draw is bounded.
    const QByteArray circles = "IN;SP1;PU400,400;" + QByteArray("CI1;").repeated(30);
    // A circle costs 26 points: a move, eight cubics of three and a closing line. Thirty make 780,
    // which a limit of 780 still admits. One less refuses the whole file instead of returning the
    // circles that fit.
    QCOMPARE(hpglPathCount(parseHpgl(circles, 30 * 26).groups), 30);
    const HpglReadResult refused = parseHpgl(circles, 30 * 26 - 1);
    QVERIFY(refused.groups.isEmpty());
    QCOMPARE(refused.error,
             QStringLiteral("The plotter file is too large to import: it draws more than 779 points."));
    QVERIFY(parseHpgl("IN;SP1;PD" + QByteArray("1,1,").repeated(1000) + ";", 1000).groups.isEmpty());
}

void TestHpglReader::looksLikeHpglDetection_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<bool>("hpgl");
    QTest::newRow("plain") << QByteArray("IN;SP1;PU0,0;") << true;
    QTest::newRow("lower case, leading blanks") << QByteArray("  \r\n in;sp1;") << true;
    QTest::newRow("IN space") << QByteArray("IN SP1;") << true;
    // IN needs no separator when a command such as SP follows, yet INPUT below must not pass, so
    // the letters after IN decide.
    QTest::newRow("INSP") << QByteArray("INSP1PU0,0") << true;
    QTest::newRow("IN line feed") << QByteArray("IN\nSP1") << true;
    QTest::newRow("IN carriage return") << QByteArray("IN\rSP1") << true;
    QTest::newRow("PCL wrapped") << QByteArray("\x1b" "E\x1b%1BIN;SP1;") << true;
    QTest::newRow("escape without IN;") << QByteArray("\x1b%1BSP1;PD;") << false;
    QTest::newRow("other word") << QByteArray("INPUT data") << false;
    QTest::newRow("svg") << QByteArray("<?xml version=\"1.0\"?><svg/>") << false;
    QTest::newRow("IN after 256 bytes") << QByteArray(300, 'x') + "IN;" << false;
}

void TestHpglReader::looksLikeHpglDetection()
{
    QFETCH(QByteArray, head);
    QFETCH(bool, hpgl);
    QCOMPARE(looksLikeHpgl(head), hpgl);
}

// The moc include after this line is needed because a class with Q_OBJECT is defined in a source
// file.
INKVANE_TEST_MAIN(TestHpglReader)
#include "tst_hpglreader.moc"
