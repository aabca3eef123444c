/*
 * Checks FirmwareJob::parse, which turns a job text into a home flag, a list of blocks and a
 * return flag, or stops with an error that names a byte position. Small builders make headers and
 * binary records, and tests join them into whole or deliberately broken texts. Binary data may
 * hold any letter, including those that end a block, so it has to be read by its stated length.
 * What was read before an error stays in the Job, which is why the broken texts also state the
 * blocks and flags they keep. The last two tests cut off or damage one sample job at many places.
 */
#include "common/TestMain.h"

#include "common/JobTextSupport.h"

#include "firmware/FirmwareJob.h"

#include <QRandomGenerator>

using FirmwareJob::Block;
using FirmwareJob::Job;

using TestSupport::charCodes;

namespace {

// Writes a full cut header of fifteen values. The twelfth is the data length, which has to equal
// the number of bytes placed between the closing e and the Q.
QString cutHeader(int dataLength)
{
    return QStringLiteral("O0y0s300x1y1s30x100y100p0P0i1o%1b0d0r0e").arg(dataLength);
}

// The eleventh value decides how row data is read: with 0 as pairs of numbers in text, with 2 or 3
// as raw pixel bytes.
QString engraveHeader(int imageFlag)
{
    return QStringLiteral("I0y0s300x1y1s400x1y1p100P10i%1o0b0d0r0e").arg(imageFlag);
}

// One record of the single point (-10, -10): 12 bytes, mostly NUL.
QString onePointRecord() { return QStringLiteral("e00") + charCodes({0, 0, 1, 0, 0, 0, 0, 0, 0}); }

// The length 12 is three bytes for e00, three for the point count and three for each of the two
// coordinates.
QString cutBlock() { return cutHeader(12) + onePointRecord() + QLatin1Char('Q'); }

// Builds the exact message expected from parse, so a change of its wording there has to be made
// here too.
QString failure(int position, const QString &reason)
{
    return QStringLiteral("The job could not be read at byte %1: %2").arg(position).arg(reason);
}

// Every contour point written NUL, "Q" and "e" (94.69 mm), rows with pairs
// and pixel codes: a text whose binary runs hold every letter a careless
// reader would stop at.
QString sampleJob()
{
    // Three codes make a base 128 number in hundredths of a millimetre, shifted by 10: 81 x 128 +
    // 101 = 10469, which is 94.69 mm. Swapping the last two codes gives 13009, or 120.09 mm.
    const QString q69 = charCodes({0, 81, 101});
    const QString contour = QStringLiteral("e00") + charCodes({0, 0, 2}) + q69 + q69 + charCodes({0, 101, 81})
        + q69;
    // The contour is 18 bytes long: e00, a count of 2 and two points. The length is taken from the
    // string itself, so header and data cannot drift apart.
    return QStringLiteral("H") + cutHeader(contour.size()) + contour + QStringLiteral("Q")
        + engraveHeader(0) + QStringLiteral("y0.0000x0.0000x10.0000s400l16e0020.0000030.000")
        + QStringLiteral("y0.1000x0.0000x10.0000s400l0eQ") + engraveHeader(2)
        + QStringLiteral("y1.0000x0x4s500l4e") + charCodes({0, 81, 101, 127}) + QStringLiteral("Q")
        + QStringLiteral("x0y0s20e");
}

} // namespace

class TestFirmwareJob : public QObject
{
    Q_OBJECT
private slots:
    void emptyAndCommandsOnly();
    void brokenTexts_data();
    void brokenTexts();
    void headerFieldsByPosition();
    void contourData();
    void scanRows();
    void sampleJobReadsWhole();
    void truncatedTextsStopInside();
    void damagedTextsStopInside();
};

void TestFirmwareJob::emptyAndCommandsOnly()
{
    // An empty text is a job with nothing to do, not an error.
    const Job empty = FirmwareJob::parse(QString());
    QVERIFY(empty.error.isEmpty());
    QVERIFY(!empty.home);
    QVERIFY(!empty.returnToOrigin);
    QVERIFY(empty.blocks.isEmpty());

    const Job home = FirmwareJob::parse(QStringLiteral("H"));
    QVERIFY(home.error.isEmpty());
    QVERIFY(home.home);
    QVERIFY(!home.returnToOrigin);

    const Job nothingToDo = FirmwareJob::parse(QStringLiteral("Hx0y0s20e"));
    QVERIFY(nothingToDo.error.isEmpty());
    QVERIFY(nothingToDo.home);
    QVERIFY(nothingToDo.returnToOrigin);
    QVERIFY(nothingToDo.blocks.isEmpty());
}

void TestFirmwareJob::brokenTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("error");
    // A block counts only once its Q has been read, so the one in which the error falls is not
    // kept.
    QTest::addColumn<int>("blocksKept");
    QTest::addColumn<bool>("home");
    QTest::addColumn<bool>("returned");

    // The second header promises 500 bytes where 12 are left. The error points to the end of the
    // text, and the closed first block stays.
    const QString overlong = QStringLiteral("H") + cutBlock() + cutHeader(500) + onePointRecord();
    QTest::newRow("data longer than the text") << overlong
        << failure(overlong.size(), "cut block not closed") << 1 << true << false;
    // The length fits, but an H stands where the Q belongs; the position is that of the H.
    const QString unclosed = cutHeader(12) + onePointRecord() + QLatin1Char('H');
    QTest::newRow("data not followed by Q") << unclosed
        << failure(unclosed.size() - 1, "cut block not closed") << 0 << false << false;
    // A bad number is reported just behind it: in HO-y0e the minus is byte 2 and the error is at
    // byte 3.
    QTest::newRow("lone minus") << "HO-y0e" << failure(3, "bad block header") << 0 << true << false;
    QTest::newRow("two decimal points") << "O1.2.3y0e" << failure(6, "bad block header") << 0 << false << false;
    QTest::newRow("text ends after O") << "HO" << failure(2, "bad block header") << 0 << true << false;
    QTest::newRow("header without e") << "O1y2" << failure(4, "bad block header") << 0 << false << false;
    QTest::newRow("engrave header without e") << "I1y" << failure(3, "bad block header") << 0 << false << false;

    // The count says 2 where the bytes hold one point. This and the other contour data errors are
    // reported at the closing Q, not at the faulty record.
    const QString shortPoints = cutHeader(12) + QStringLiteral("e00") + charCodes({0, 0, 2, 0, 0, 0, 0, 0, 0}) + "Q";
    QTest::newRow("count promises more points") << shortPoints
        << failure(shortPoints.size() - 1, "bad contour data") << 0 << false << false;
    // The count bytes read as 127 x 16384 + 127 x 128 + 127 = 2097151 points of six bytes each,
    // while no byte is left after them.
    const QString hugeCount = cutHeader(6) + QStringLiteral("e00") + charCodes({127, 127, 127}) + "Q";
    QTest::newRow("count of two million in six bytes") << hugeCount
        << failure(hugeCount.size() - 1, "bad contour data") << 0 << false << false;
    const QString noE = cutHeader(6) + QStringLiteral("x00") + charCodes({0, 0, 0}) + "Q";
    QTest::newRow("record without e") << noE << failure(noE.size() - 1, "bad contour data") << 0 << false << false;
    // 15 bytes are one full record of 12 and three more, too few for a point count.
    const QString tail = cutHeader(15) + onePointRecord() + QStringLiteral("e00Q");
    QTest::newRow("tail shorter than a record") << tail
        << failure(tail.size() - 1, "bad contour data") << 0 << false << false;
    const QString tooShort = cutHeader(4) + QStringLiteral("e00") + charCodes({0}) + "Q";
    QTest::newRow("data shorter than a record") << tooShort
        << failure(tooShort.size() - 1, "bad contour data") << 0 << false << false;

    // The row itself is complete; what is missing is the Q, so the position is the end of the
    // text.
    const QString openRows = engraveHeader(0) + QStringLiteral("y0x0x1s1l0e");
    QTest::newRow("engrave block not closed") << openRows
        << failure(openRows.size(), "engrave block not closed") << 0 << false << false;
    const QString strayByte = cutBlock() + engraveHeader(2) + QStringLiteral("z");
    QTest::newRow("row not starting with y") << strayByte
        << failure(strayByte.size() - 1, "bad scan row") << 1 << false << false;
    // Here too the position is just behind the bad number, on the e.
    const QString badRow = engraveHeader(0) + QStringLiteral("y-e");
    QTest::newRow("row value a lone minus") << badRow
        << failure(badRow.size() - 1, "bad scan row header") << 0 << false << false;
    const QString rowCut = engraveHeader(0) + QStringLiteral("y0x0");
    QTest::newRow("row header cut off") << rowCut
        << failure(rowCut.size(), "bad scan row header") << 0 << false << false;

    // The return flag is set only by a complete command, so it stays false here while the home
    // flag is kept.
    QTest::newRow("return without e") << "Hx0y0s20" << failure(8, "bad return command") << 0 << true << false;
    QTest::newRow("return letter alone") << "x" << failure(1, "bad return command") << 0 << false << false;
    QTest::newRow("newline between commands") << "H\nx0y0s20e"
        << failure(1, "unknown command '\n'") << 0 << true << false;
    QTest::newRow("space after a block") << cutBlock() + " "
        << failure(cutBlock().size(), "unknown command ' '") << 1 << false << false;
    // The return was complete before the stray letter, so its flag stays set despite the error.
    QTest::newRow("stray Q after the return") << "Hx0y0s20eQ"
        << failure(9, "unknown command 'Q'") << 0 << true << true;
}

void TestFirmwareJob::brokenTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, error);
    QFETCH(int, blocksKept);
    QFETCH(bool, home);
    QFETCH(bool, returned);

    const Job job = FirmwareJob::parse(text);
    QCOMPARE(job.error, error);
    QCOMPARE(job.blocks.size(), blocksKept);
    QCOMPARE(job.home, home);
    QCOMPARE(job.returnToOrigin, returned);
}

void TestFirmwareJob::headerFieldsByPosition()
{
    // Letters are not checked, a sign may lead, values past the fifteenth
    // are dropped and the integer fields are truncated toward zero.
    const Job job = FirmwareJob::parse(
        QStringLiteral("I+1.5y2s3x4y5s6x7y8p9P10i2.9o-3.7b4d5r-0.25z99a98eQO5eQ"));
    QCOMPARE(job.error, QString());
    QCOMPARE(job.blocks.size(), 2);
    const Block &block = job.blocks[0];
    QCOMPARE(block.kind, qint32(Block::Image));
    QCOMPARE(block.originX, 1.5);
    QCOMPARE(block.originY, 2.0);
    QCOMPARE(block.travelSpeed, 3.0);
    QCOMPARE(block.width, 4.0);
    QCOMPARE(block.height, 5.0);
    QCOMPARE(block.workSpeed, 6.0);
    QCOMPARE(block.pixelColumns, 7.0);
    QCOMPARE(block.pixelRows, 8.0);
    QCOMPARE(block.minPower, 9.0);
    QCOMPARE(block.maxPower, 10.0);
    // 2.9 becomes 2 and -3.7 becomes -3: the fraction is cut off, not rounded down.
    QCOMPARE(block.imageFlag, 2);
    QCOMPARE(block.dataLength, -3);
    QCOMPARE(block.overscan, 4);
    QCOMPARE(block.direction, 5);
    QCOMPARE(block.reverseOffset, -0.25);
    QVERIFY(block.rows.isEmpty());

    // A short header leaves the rest 0; a zero length reads no contour data.
    const Block &cut = job.blocks[1];
    QCOMPARE(cut.kind, qint32(Block::Cut));
    QCOMPARE(cut.originX, 5.0);
    QCOMPARE(cut.originY, 0.0);
    QCOMPARE(cut.dataLength, 0);
    QVERIFY(cut.contours.isEmpty());

    const Job fill = FirmwareJob::parse(QStringLiteral("I0y0s0x0y0s0x0y0p0P0i-1eQ"));
    QCOMPARE(fill.error, QString());
    QCOMPARE(fill.blocks[0].kind, qint32(Block::Fill));
}

void TestFirmwareJob::contourData()
{
    // Two records, an empty one between them, points decoded as written:
    // the top code (beyond 20000 mm) is kept and bytes above 127 lose
    // their high bit.
    const QString data = QStringLiteral("e00") + charCodes({0, 0, 2, 0, 23, 56, 0, 31, 32, 127, 127, 127, 0, 0, 0})
        + QStringLiteral("e00") + charCodes({0, 0, 0}) + QStringLiteral("e00")
        + charCodes({0, 0, 1, 0xFF, 0xFF, 0xFE, 0x80, 0x80, 0x80});
    const Job job = FirmwareJob::parse(cutHeader(data.size()) + data + "Q");
    QCOMPARE(job.error, QString());
    QCOMPARE(job.blocks.size(), 1);
    const QVector<QPolygonF> &contours = job.blocks[0].contours;
    QCOMPARE(contours.size(), 3);
    // 23 x 128 + 56 = 3000 hundredths, less 10 mm, is 20, and 31 x 128 + 32 = 4000 gives 30. Three
    // codes of 127 make 2097151, or 20961.51 mm.
    QCOMPARE(contours[0], QPolygonF(QVector<QPointF>{{20, 30}, {20961.51, -10}}));
    QVERIFY(contours[1].isEmpty());
    // Without their high bits 0xFF, 0xFF, 0xFE are 127, 127, 126, one hundredth below the top
    // code; 0x80 becomes 0.
    QCOMPARE(contours[2], QPolygonF(QVector<QPointF>{{20961.5, -10}}));
}

void TestFirmwareJob::scanRows()
{
    const QString text = engraveHeader(0)
        + QStringLiteral("y2.54x0x10s500l20e0020.0000030.000abcd") // trailing part ignored
        + QStringLiteral("y3x1.5e")                                // no length: no data
        + QStringLiteral("y4x0x1s1l16e00ab.000-005.500Q")          // bad group reads 0
        + engraveHeader(3) + QStringLiteral("y7x2x5s9l3e") + charCodes({0, 4, 'Q'}) + "Q";
    const Job job = FirmwareJob::parse(text);
    QCOMPARE(job.error, QString());
    QCOMPARE(job.blocks.size(), 2);

    const QVector<FirmwareJob::ScanRow> &rows = job.blocks[0].rows;
    // The first row's 20 bytes hold two groups of eight characters and four left over, which are
    // dropped.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0].y, 2.54);
    QCOMPARE(rows[0].xEnd, 10.0);
    QCOMPARE(rows[0].speed, 500.0);
    QCOMPARE(rows[0].spans, QVector<QPointF>({{20, 30}}));
    QVERIFY(rows[0].data.isEmpty());
    QCOMPARE(rows[1].y, 3.0);
    QCOMPARE(rows[1].xStart, 1.5);
    QCOMPARE(rows[1].xEnd, 0.0);
    QVERIFY(rows[1].spans.isEmpty());
    // The group 00ab.000 is no number and reads as 0 without failing the job; the group after it
    // is still read as -5.5.
    QCOMPARE(rows[2].spans, QVector<QPointF>({{0, -5.5}}));

    const Block &image = job.blocks[1];
    QCOMPARE(image.kind, qint32(Block::Image));
    QCOMPARE(image.rows.size(), 1);
    QCOMPARE(image.rows[0].xStart, 2.0);
    QCOMPARE(image.rows[0].xEnd, 5.0);
    // The length is given because the data starts with a NUL, which would otherwise end the string
    // at once. The Q in it is a pixel code, not the end of the block.
    QCOMPARE(image.rows[0].data, QByteArray("\x00\x04Q", 3));
    QVERIFY(image.rows[0].spans.isEmpty());
}

void TestFirmwareJob::sampleJobReadsWhole()
{
    const Job job = FirmwareJob::parse(sampleJob());
    QCOMPARE(job.error, QString());
    QVERIFY(job.home);
    QVERIFY(job.returnToOrigin);
    QCOMPARE(job.blocks.size(), 3);
    QCOMPARE(job.blocks[0].contours.size(), 1);
    QCOMPARE(job.blocks[0].contours[0], QPolygonF(QVector<QPointF>{{94.69, 94.69}, {120.09, 94.69}}));
    QCOMPARE(job.blocks[1].rows.size(), 2);
    QCOMPARE(job.blocks[2].rows[0].data, QByteArray("\x00\x51\x65\x7f", 4));
}

// Every cut-off version of a job keeps exactly the blocks that end inside
// it and never claims a position beyond its end.
void TestFirmwareJob::truncatedTextsStopInside()
{
    const QString whole = sampleJob();
    // Filled as the loop goes: each length at which one more block appears is taken as that
    // block's end.
    QVector<int> blockEnds;
    for (int length = 1; length <= whole.size(); ++length) {
        const Job job = FirmwareJob::parse(whole.left(length));
        const int expectedBlocks = int(std::count_if(blockEnds.cbegin(), blockEnds.cend(),
                                                     [&](int end) { return end <= length; }));
        if (job.blocks.size() > expectedBlocks)
            blockEnds.append(length);
        // Holds only if the count never falls as the text grows and never rises by more than one
        // block at a time.
        QCOMPARE(job.blocks.size(), int(std::count_if(blockEnds.cbegin(), blockEnds.cend(),
                                                      [&](int end) { return end <= length; })));
        // The return command is the last thing in the job, so it is complete only in the whole
        // text.
        if (length < whole.size())
            QVERIFY2(!job.returnToOrigin, qPrintable(QString::number(length)));
        if (!job.error.isEmpty()) {
            const int position = job.error.section(QLatin1Char(' '), 6, 6).chopped(1).toInt();
            QVERIFY2(position <= length, qPrintable(job.error));
        } else {
            // A cut text may pass without error only where a command ends: after the H, after a
            // block's Q or at the very end.
            QVERIFY2(length == 1 || blockEnds.contains(length) || length == whole.size(),
                     qPrintable(QString::number(length)));
        }
    }
    // Each block completes right at its closing Q.
    QCOMPARE(blockEnds.size(), 3);
    for (int end : blockEnds)
        QCOMPARE(whole.at(end - 1), QLatin1Char('Q'));
}

void TestFirmwareJob::damagedTextsStopInside()
{
    const QString whole = sampleJob();
    QRandomGenerator random(7);
    // The fixed seed makes a failing text come back on the next run.
    for (int i = 0; i < 20000; ++i) {
        QString text = whole;
        // One to three edits, each replacing a character or inserting one before it. Nothing is
        // removed, so the text keeps at least its original length.
        for (int edits = 1 + int(random.bounded(3)); edits > 0; --edits) {
            const int at = int(random.bounded(text.size()));
            const QChar c(ushort(random.bounded(256)));
            if (random.bounded(2))
                text[at] = c;
            else
                text.insert(at, c);
        }
        const Job job = FirmwareJob::parse(text);
        // Random damage leaves no known right result to compare with, so the block count is only
        // held to a bound, one above the three of the undamaged job.
        QVERIFY(job.blocks.size() <= 4);
        if (!job.error.isEmpty()) {
            const int position = job.error.section(QLatin1Char(' '), 6, 6).chopped(1).toInt();
            QVERIFY2(position <= text.size(), qPrintable(job.error));
        }
    }
}

INKVANE_TEST_MAIN(TestFirmwareJob)
#include "tst_firmwarejob.moc"
