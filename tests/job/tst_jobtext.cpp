/*
 * Checks the writers that turn numbers, contours, scan rows and commands into job text, first one
 * by one against exact strings, then together by parsing an assembled job. The writers append to
 * the caller's string, so a block is built in order: header, data, end letter. Contour data is
 * made before its header, because the header states the length of the data. That length matters,
 * since coordinates and grey values are written as 7-bit codes that can equal the letters ending a
 * header or a block.
 */
#include "common/TestMain.h"

#include "common/JobTextSupport.h"

#include "document/InfillSettings.h"
#include "document/OutlineSettings.h"
#include "firmware/FirmwareJob.h"
#include "job/JobText.h"

#include <QLocale>
#include <QPolygonF>
#include <QRandomGenerator>
#include <QRectF>

#include <cmath>
#include <functional>

using namespace JobText;

using TestSupport::charCodes;

namespace {

// Starts from an empty string, so the result is exactly what the given writer appended.
QString written(const std::function<void(QString &)> &writer)
{
    QString text;
    writer(text);
    return text;
}

// The table names a form as text, and this picks its writer. An unknown name leaves the string
// empty, so a misspelt row fails its comparison. U and N3 take whole numbers: the cast drops any
// fraction, and for N3 the value must not be negative.
QString form(const QString &name, double value)
{
    QString text;
    if (name == QLatin1String("F4"))
        appendF4(text, value);
    else if (name == QLatin1String("F3"))
        appendF3(text, value);
    else if (name == QLatin1String("G"))
        appendG(text, value);
    else if (name == QLatin1String("U"))
        appendU(text, qint64(value));
    else if (name == QLatin1String("Z8"))
        appendZ8(text, value);
    else if (name == QLatin1String("N3"))
        appendN3(text, quint32(value));
    else if (name == QLatin1String("unit"))
        appendN3(text, jobUnit(value));
    return text;
}

// Where an exact decimal half decides the rounding.
double dyadic(QRandomGenerator &random, double range, int fractionBits)
{
    // The scale is a power of two, so the result is a multiple of 1/scale that a double holds
    // exactly. Five bits give steps of 0.03125, and 1.03125 lies exactly between 1.0312 and
    // 1.0313.
    const double scale = std::ldexp(1.0, fractionBits);
    return std::round((random.generateDouble() * 2.0 - 1.0) * range * scale) / scale;
}

// The mm value of a coordinate as the reader decodes its job unit.
double writtenMm(double mm) { return jobUnit(mm) / 100.0 - 10.0; }

// The arguments stand in the order in which the cut header prints them: outline(300, 25.5, 10, 60)
// gives s300, s25.5, p10 and P60.
OutlineSettings outline(double travel, double cut, double minPower, double maxPower)
{
    OutlineSettings settings;
    settings.outlineTravelSpeed = travel;
    settings.cutSpeed = cut;
    settings.minPower = minPower;
    settings.maxPower = maxPower;
    return settings;
}

// The arguments follow the order of the header here too: travel and engrave speed after s, dotTime
// after p, power after P, then i, b, d and r. dotTime 100 and power 35.5 thus give p100P35.5.
InfillSettings infill(double travel, double speed, int dotTime, double power, int airAssist,
                      int band, int pattern, double offset)
{
    InfillSettings settings;
    settings.infillTravelSpeed = travel;
    settings.engraveSpeed = speed;
    settings.dotTime = dotTime;
    settings.infillPower = power;
    settings.airAssist = airAssist;
    settings.bandSelection = band;
    settings.drawPattern = pattern;
    settings.reverseOffset = offset;
    return settings;
}

} // namespace

// The later slots build on the number forms, so when several slots fail, the two that check single
// forms are the place to start.
class TestJobText : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void numberForms_data();
    void numberForms();
    void formsMatchQtFormatting();
    void blockHeaders();
    void contourRecord();
    void rowsAndCommands();
    void assembledTextReadsBack();
    void longPolylineSplitsIntoRecords();
};

// Qt Test calls this after each test function and each data row. numberForms changes the default
// locale of the whole process, which would otherwise carry over into the tests that follow.
void TestJobText::cleanup()
{
    QLocale::setDefault(QLocale::c());
}

void TestJobText::numberForms_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("german");

    // expected is a QString because an encoded value can contain code 0, which would end a C
    // string.
    struct Row
    {
        const char *name;
        const char *form;
        double value;
        QString expected;
    };
    // N3 writes three base-128 digits, highest first: 300 = 2 * 128 + 44 gives 0, 2, 44, and the
    // largest value is 128 * 128 * 128 - 1. A job unit is (mm + 10) * 100 without its fraction: 20
    // mm gives 3000 = 23 * 128 + 56. At 20961.51 the product falls just short of 2097151, so
    // truncation gives 2097150. Z8 pads with zeros to at least eight characters, a minus sign
    // included.
    const Row rows[] = {
        {"F4 12.5", "F4", 12.5, "12.5000"},
        {"F4 32.54 - 30", "F4", 32.54 - 30.0, "2.5400"},
        {"F4 -10", "F4", -10.0, "-10.0000"},
        {"F4 top of range", "F4", 20961.51, "20961.5100"},
        {"F4 exact half away from zero", "F4", 1.03125, "1.0313"},
        {"F4 negative zero", "F4", -0.0, "0.0000"},
        {"F3 -0.2", "F3", -0.2, "-0.200"},
        {"F3 0.3", "F3", 0.3, "0.300"},
        {"G 30", "G", 30.0, "30"},
        {"G 25.5", "G", 25.5, "25.5"},
        {"G 123456.7", "G", 123456.7, "123457"},
        {"G exact half away from zero", "G", 5835.125, "5835.13"},
        {"G 0.0001 stays fixed", "G", 0.0001, "0.0001"},
        {"G tiny power without exponent", "G", 0.00005, "0.00005"},
        {"G tiny negative", "G", -0.00001234567, "-0.0000123457"},
        {"G just below a million", "G", 999999.4, "999999"},
        {"G half below a million", "G", 999999.5, "1000000"},
        {"G millions as whole numbers", "G", 1234567.8, "1234568"},
        {"G large negative", "G", -25000000.25, "-25000000"},
        {"U 100", "U", 100.0, "100"},
        {"U negative has no sign", "U", -3.0, "0"},
        {"Z8 45.5", "Z8", 45.5, "0045.500"},
        {"Z8 -5.5", "Z8", -5.5, "-005.500"},
        {"Z8 never cut", "Z8", 12345.678, "12345.678"},
        {"N3 300", "N3", 300.0, charCodes({0, 2, 44})},
        {"N3 largest", "N3", 2097151.0, charCodes({127, 127, 127})},
        {"unit 20 mm", "unit", 20.0, charCodes({0, 23, 56})},
        {"unit 35 mm", "unit", 35.0, charCodes({0, 35, 20})},
        {"unit lowest", "unit", -10.0, charCodes({0, 0, 0})},
        {"unit highest truncates", "unit", 20961.51, charCodes({127, 127, 126})},
        {"unit 94.69 holds Q and e", "unit", 94.69, charCodes({0, 81, 101})},
    };
    // Both locales expect the same text, so a writer that followed the default locale would fail
    // on the German decimal comma.
    for (bool german : {false, true}) {
        for (const Row &row : rows) {
            QTest::addRow("%s%s", row.name, german ? " (German locale)" : "")
                << QString::fromLatin1(row.form) << row.value << row.expected << german;
        }
    }
}

void TestJobText::numberForms()
{
    QFETCH(QString, form);
    QFETCH(double, value);
    QFETCH(QString, expected);
    QFETCH(bool, german);

    QLocale::setDefault(german ? QLocale(QLocale::German, QLocale::Germany) : QLocale::c());
    // The fetched variable hides the helper of the same name, hence the leading colons.
    QCOMPARE(::form(form, value), expected);
}

// The forms are Qt's C-locale 'f' and 'g' forms (less the exponent), so
// Qt itself is the reference over many values, exact halves included.
void TestJobText::formsMatchQtFormatting()
{
    // The fixed seed gives the same values in each run, so a failure can be repeated.
    QRandomGenerator random(20240611);
    for (int i = 0; i < 200000; ++i) {
        double value = 0.0;
        switch (i % 6) {
        case 0: value = (random.generateDouble() * 2.0 - 1.0) * 25000.0; break;
        // This gives 2 to 6 fraction bits. As 5 and 6 share no factor, each of the five counts
        // comes up in this case.
        case 1: value = dyadic(random, 25000.0, 2 + i % 5); break;
        // The exponent runs from -13 to 19, so the values go from tiny fractions up to nearly
        // 524288.
        case 2: value = std::ldexp(random.generateDouble(), -13 + int(random.bounded(33))); break;
        case 3: value = std::round(random.generateDouble() * 2e7) / 1000.0; break;
        // Just off a half in the last decimal, either side.
        case 4: value = (double(random.bounded(200000000)) - 1e8 + 0.5) / 10000.0; break;
        // Puts the half behind the third decimal, as in 0.0005, where F3 and Z8 round.
        default: value = (double(random.bounded(20000000)) + 0.5) / 1000.0; break;
        }
        QCOMPARE(form("F4", value), QString::number(value, 'f', 4));
        QCOMPARE(form("F3", value), QString::number(value, 'f', 3));
        // The width of 8 is a minimum, and Qt places the zeros after a minus sign, as Z8 does.
        QCOMPARE(form("Z8", value), QStringLiteral("%1").arg(value, 8, 'f', 3, QLatin1Char('0')));
        const double magnitude = std::fabs(value);
        // Outside this range Qt's 'g' form uses an exponent, such as 1e+06 from 999999.5 on, while
        // G writes plain digits. The table in numberForms_data covers those values.
        if (magnitude >= 0.0001 && magnitude < 999999.5)
            QCOMPARE(form("G", value), QString::number(value, 'g', 6));
    }
}

void TestJobText::blockHeaders()
{
    const QRectF bounds(20, 30, 10, 5);
    // The last argument is the data length and comes out after the letter o, here o36.
    QCOMPARE(written([&](QString &t) { appendCutBlockHeader(t, bounds, outline(300, 25.5, 10, 60), 36); }),
             QStringLiteral("O20.0000y30.0000s300x10.0000y5.0000s25.5x100y100p10P60i1o36b0d0r0e"));
    // A fill header prints the block's width and height twice, with four decimals both times.
    // Pattern 4 comes out as d1.
    QCOMPARE(written([&](QString &t) {
                 appendFillBlockHeader(t, bounds, infill(250, 400, 100, 35.5, 0, 2, 4, -0.2));
             }),
             QStringLiteral("I20.0000y30.0000s250x10.0000y5.0000s400x10.0000y5.0000p100P35.5i0o2b2d1r-0.200e"));
    // Here the pixel counts follow the second speed as plain whole numbers, x4y2. Pattern 0 comes
    // out as d0.
    QCOMPARE(written([&](QString &t) {
                 appendRasterBlockHeader(t, QRectF(10, 20, 4, 2), 4, 2,
                                         infill(300, 500, 100, 4, 2, 2, 0, 0.3));
             }),
             QStringLiteral("I10.0000y20.0000s300x4.0000y2.0000s500x4y2p100P4i2o0b2d0r0.300e"));
    // A minimum power the cut settings accept must not end the header early.
    QCOMPARE(written([&](QString &t) { appendCutBlockHeader(t, bounds, outline(300, 25.5, 0.00005, 60), 0); }),
             QStringLiteral("O20.0000y30.0000s300x10.0000y5.0000s25.5x100y100p0.00005P60i1o0b0d0r0e"));
}

// A record is e00, the point count in three characters, and six characters for each point, three
// for x and three for y. Five points make 3 + 3 + 5 * 6 = 36.
void TestJobText::contourRecord()
{
    const QPolygonF square({{20, 30}, {30, 30}, {30, 35}, {20, 35}, {20, 30}});
    const QString x20 = charCodes({0, 23, 56}), x30 = charCodes({0, 31, 32});
    const QString y30 = charCodes({0, 31, 32}), y35 = charCodes({0, 35, 20});
    const QString expected = QStringLiteral("e00") + charCodes({0, 0, 5}) + x20 + y30 + x30 + y30
        + x30 + y35 + x20 + y35 + x20 + y30;
    QCOMPARE(written([&](QString &t) { appendContourRecords(t, square); }), expected);
    QCOMPARE(expected.size(), 36);
    // contourDataLength has to agree with what appendContourRecords writes, so the two must change
    // together.
    QCOMPARE(contourDataLength(square), 36);

    // One point is a record of its own: 12 characters.
    const QString single = written([](QString &t) { appendContourRecords(t, QPolygonF({{-10, -10}})); });
    // -10 mm is job unit 0, the lowest coordinate, so the point is six characters of code 0. They
    // count like any other character and must not end the text.
    QCOMPARE(single, QStringLiteral("e00") + charCodes({0, 0, 1, 0, 0, 0, 0, 0, 0}));

    // Appending keeps what the caller's string held.
    QString text = QStringLiteral("abc");
    appendContourRecords(text, square);
    QCOMPARE(text, QStringLiteral("abc") + expected);
}

void TestJobText::rowsAndCommands()
{
    // 32.54 - 30.0 is not exactly 2.54 in a double, and the four decimals hide the difference. l16
    // announces 16 characters, the size of one segment pair.
    QCOMPARE(written([](QString &t) { appendScanRowHeader(t, 32.54 - 30.0, 0, 10, 500, 16); }),
             QStringLiteral("y2.5400x0.0000x10.0000s500l16e"));
    // Two Z8 numbers stand side by side without a separator, so a pair is 16 characters long while
    // both values fit into eight.
    QCOMPARE(written([](QString &t) { appendSegmentPair(t, 20, 30); }), QStringLiteral("0020.0000030.000"));
    // The number after l is the end column less the start column, here 2 - 1 = 1 and below 300 -
    // 100 = 200, so the end column is not part of the row.
    QCOMPARE(written([](QString &t) { appendPixelRowHeader(t, 0, 1, 2, 135); }),
             QStringLiteral("y0.0000x1x2s135l1e"));
    QCOMPARE(written([](QString &t) { appendPixelRowHeader(t, 12, 100, 300, 110); }),
             QStringLiteral("y12.0000x100x300s110l200e"));
    // Greys are halved to fit 7 bits: 0 and 1 both become 0, and 255 becomes 127. 162 and 202
    // become 81 and 101, the codes of Q and e.
    const uchar greys[] = {0, 1, 162, 202, 255};
    QCOMPARE(written([&](QString &t) { appendPixelData(t, greys, 5); }), charCodes({0, 0, 81, 101, 127}));
    QCOMPARE(written([](QString &t) { appendHomeCommand(t); }), QStringLiteral("H"));
    QCOMPARE(written([](QString &t) { appendReturnCommand(t); }), QStringLiteral("x0y0s20e"));
    QCOMPARE(written([](QString &t) { appendBlockEnd(t); }), QStringLiteral("Q"));
    QCOMPARE(written([](QString &t) {
                 appendHomeCommand(t);
                 appendReturnCommand(t);
             }),
             QStringLiteral("Hx0y0s20e"));
}

// Writes one block of each kind and reads the whole job back. The contour and the greys contain
// the codes of Q and e, so the parser succeeds only if it goes by the announced lengths and does
// not search for the end letter.
void TestJobText::assembledTextReadsBack()
{
    QString text;
    appendHomeCommand(text);

    // 94.69 mm is job unit 10469 = 81 * 128 + 101, and 120.09 mm is 13009 = 101 * 128 + 81. Both
    // therefore contain the codes of Q and e, in opposite order.
    const QPolygonF contour({{120.09, 35}, {94.69, 35}, {94.69, 60.25}, {120.09, 35}});
    QString data;
    appendContourRecords(data, contour);
    QVERIFY(data.contains(charCodes({0, 101, 81}))); // 120.09 mm: NUL, "e", "Q"
    const QRectF cutBounds = contour.boundingRect();
    // The data must be complete by now, since its size goes into the header written ahead of it.
    appendCutBlockHeader(text, cutBounds, outline(300, 25.5, 10, 60), data.size());
    text += data;
    appendBlockEnd(text);

    const QRectF fillBounds(20, 30, 10, 5);
    appendFillBlockHeader(text, fillBounds, infill(250, 400, 100, 35.5, 0, 2, 4, -0.2));
    QString pairs;
    appendSegmentPair(pairs, 20, 24.5);
    appendSegmentPair(pairs, 26, 30);
    // The row's 0 to 10 spans the width of a block that starts at x = 20, while the pairs hold 20
    // to 30 directly. Two pairs make the length 32.
    appendScanRowHeader(text, 2.54, 0, 10, 400, pairs.size());
    text += pairs;
    appendBlockEnd(text);

    const uchar greys[] = {0, 162, 202, 255};
    appendRasterBlockHeader(text, QRectF(10, 20, 4, 2), 4, 2, infill(300, 500, 100, 4, 2, 2, 0, 0.3));
    appendPixelRowHeader(text, 1, 0, 4, 500);
    appendPixelData(text, greys, 4);
    appendBlockEnd(text);
    appendReturnCommand(text);

    // With codes up to 127, each character becomes one byte, so lengths counted in characters also
    // hold for bytes.
    for (const QChar c : text)
        QVERIFY2(c.unicode() <= 127, qPrintable(QString::number(c.unicode())));
    QCOMPARE(text.toLatin1().size(), text.size());

    const FirmwareJob::Job job = FirmwareJob::parse(text);
    QCOMPARE(job.error, QString());
    QVERIFY(job.home);
    QVERIFY(job.returnToOrigin);
    // Must hold before the blocks are indexed; QCOMPARE leaves the function on a mismatch.
    QCOMPARE(job.blocks.size(), 3);

    const FirmwareJob::Block &cut = job.blocks[0];
    QCOMPARE(cut.kind, qint32(FirmwareJob::Block::Cut));
    QCOMPARE(cut.originX, 94.69);
    QCOMPARE(cut.originY, 35.0);
    QCOMPARE(cut.travelSpeed, 300.0);
    QCOMPARE(cut.width, 25.4);
    QCOMPARE(cut.height, 25.25);
    QCOMPARE(cut.workSpeed, 25.5);
    QCOMPARE(cut.pixelColumns, 100.0);
    QCOMPARE(cut.pixelRows, 100.0);
    QCOMPARE(cut.minPower, 10.0);
    QCOMPARE(cut.maxPower, 60.0);
    QCOMPARE(cut.imageFlag, 1);
    // For a cut this is the number of characters in the contour data. The same field reads 2 in
    // the fill block and 0 in the raster block, whatever the size of their rows.
    QCOMPARE(cut.dataLength, data.size());
    QCOMPARE(cut.contours.size(), 1);
    QCOMPARE(cut.contours[0].size(), contour.size());
    for (int i = 0; i < contour.size(); ++i) {
        // Compared with the decoded job unit and not with the drawn value, because the writer cuts
        // off what lies below 0.01 mm. The check on x below limits that loss.
        QCOMPARE(cut.contours[0][i].x(), writtenMm(contour[i].x()));
        QCOMPARE(cut.contours[0][i].y(), writtenMm(contour[i].y()));
        QVERIFY(std::fabs(cut.contours[0][i].x() - contour[i].x()) < 0.01);
    }

    const FirmwareJob::Block &fill = job.blocks[1];
    QCOMPARE(fill.kind, qint32(FirmwareJob::Block::Fill));
    QCOMPARE(fill.originX, 20.0);
    QCOMPARE(fill.originY, 30.0);
    QCOMPARE(fill.travelSpeed, 250.0);
    QCOMPARE(fill.workSpeed, 400.0);
    QCOMPARE(fill.pixelColumns, 10.0);
    QCOMPARE(fill.pixelRows, 5.0);
    // The dot time is read from the field that holds the minimum power of a cut, and the fill
    // power from the one for the maximum.
    QCOMPARE(fill.minPower, 100.0);
    QCOMPARE(fill.maxPower, 35.5);
    QCOMPARE(fill.imageFlag, 0);
    QCOMPARE(fill.dataLength, 2);
    // This is the band selection passed to infill, and the direction 1 below results from pattern
    // 4.
    QCOMPARE(fill.overscan, 2);
    QCOMPARE(fill.direction, 1);
    QCOMPARE(fill.reverseOffset, -0.2);
    QCOMPARE(fill.rows.size(), 1);
    QCOMPARE(fill.rows[0].y, 2.54);
    QCOMPARE(fill.rows[0].xStart, 0.0);
    QCOMPARE(fill.rows[0].xEnd, 10.0);
    QCOMPARE(fill.rows[0].speed, 400.0);
    QCOMPARE(fill.rows[0].spans, QVector<QPointF>({{20, 24.5}, {26, 30}}));

    const FirmwareJob::Block &raster = job.blocks[2];
    QCOMPARE(raster.kind, qint32(FirmwareJob::Block::Image));
    QCOMPARE(raster.width, 4.0);
    QCOMPARE(raster.pixelColumns, 4.0);
    QCOMPARE(raster.pixelRows, 2.0);
    // The airAssist value 2 arrives in this field; the fill block was given 0.
    QCOMPARE(raster.imageFlag, 2);
    QCOMPARE(raster.dataLength, 0);
    QCOMPARE(raster.direction, 0);
    QCOMPARE(raster.reverseOffset, 0.3);
    QCOMPARE(raster.rows.size(), 1);
    QCOMPARE(raster.rows[0].y, 1.0);
    QCOMPARE(raster.rows[0].xStart, 0.0);
    QCOMPARE(raster.rows[0].xEnd, 4.0);
    QCOMPARE(raster.rows[0].speed, 500.0);
    // The explicit length is needed because the data begins with a zero byte, where a C string
    // would end. The bytes are the greys 0, 162, 202 and 255 after halving.
    QCOMPARE(raster.rows[0].data, QByteArray("\x00\x51\x65\x7f", 4));
}

// More points than one count can hold: the path goes on in a second record
// that starts where the first ended.
void TestJobText::longPolylineSplitsIntoRecords()
{
    // One point more than a record can hold. The second record then has two points: the repeated
    // joint and the one left over.
    const int pointCount = kMaxRecordPoints + 1;
    QPolygonF polyline;
    polyline.reserve(pointCount);
    // Coordinates are multiples of 0.25 mm, which is 25 job units, so truncation loses nothing. x
    // stays at or below 19999.5, inside the range of a coordinate. Neighbouring points differ, so
    // a lost point would shift the rest and be noticed.
    for (int i = 0; i < pointCount; ++i)
        polyline.append(QPointF((i % 40000) * 0.5, (i / 40000) * 0.25));

    QString data;
    appendContourRecords(data, polyline);
    QCOMPARE(data.size(), contourDataLength(polyline));
    // Each record opens with six characters, e00 and the count, before its points.
    QCOMPARE(data.size(), 6 + 6 * kMaxRecordPoints + 6 + 6 * 2);

    QString text;
    appendCutBlockHeader(text, polyline.boundingRect(), OutlineSettings(), data.size());
    text += data;
    appendBlockEnd(text);
    const FirmwareJob::Job job = FirmwareJob::parse(text);
    QCOMPARE(job.error, QString());
    QCOMPARE(job.blocks.size(), 1);
    const QVector<QPolygonF> &records = job.blocks[0].contours;
    QCOMPARE(records.size(), 2);
    QCOMPARE(records[0].size(), kMaxRecordPoints);
    QCOMPARE(records[1].size(), 2);
    QCOMPARE(records[1].first(), records[0].last());

    QPolygonF joined = records[0];
    // mid(1) leaves out the repeated joint, which brings the total back to pointCount.
    joined += records[1].mid(1);
    QCOMPARE(joined.size(), pointCount);
    for (int i = 0; i < pointCount; ++i) {
        if (joined[i] != QPointF(writtenMm(polyline[i].x()), writtenMm(polyline[i].y())))
            QFAIL(qPrintable(QStringLiteral("point %1 differs").arg(i)));
    }
}

INKVANE_TEST_MAIN(TestJobText)
#include "tst_jobtext.moc"
