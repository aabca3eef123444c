/*
 * Builds small PDF and Illustrator byte strings in memory and checks what the reader makes of
 * them, from raw bytes up to painter paths. The helpers at the top nest: data is compressed or
 * encoded, wrapped as a numbered object, and the objects are wrapped as a file. The tests then
 * follow the reader's stages: inflating a zlib stream, taking one object's stream out of a PDF,
 * joining the Illustrator private data, and parsing the artwork operators into outlines, fills,
 * bounds and notes. No state passes between tests, as each makes its own input. Many expected
 * values are exact error texts or sit right at a limit, so a change of wording or of a bound in
 * the reader shows up here.
 */
#include "common/TestMain.h"

#include "io/readers/AiReader.h"

#include <zlib.h>

namespace {

QByteArray zlibCompress(const QByteArray &data)
{
    return qCompress(data).mid(4); // without Qt's length prefix: a bare zlib stream
}

// Encodes four bytes at a time as a big-endian number written in five base-85 digits. A short last
// group is padded with zero bytes and only count + 1 digits are kept: "Hello" gives "87cUR" for
// "Hell" and "DZ" for the lone "o". Four zero bytes come out as "!!!!!", never as the short form
// "z", so the rows that test "z" spell their data by hand.
QByteArray ascii85(const QByteArray &data)
{
    QByteArray out("<~");
    for (int i = 0; i < data.size(); i += 4) {
        const int count = std::min(4, int(data.size()) - i);
        quint32 value = 0;
        for (int b = 0; b < 4; ++b)
            value = value << 8 | (b < count ? quint8(data.at(i + b)) : 0);
        char digits[5];
        for (int d = 4; d >= 0; --d) {
            // The remainder yields the lowest digit first, so the array is filled from its end.
            digits[d] = char('!' + value % 85);
            value /= 85;
        }
        out.append(digits, count + 1);
    }
    return out + "~>";
}

// The data runs straight into "endstream" with no line break between, so a test decides for itself
// whether the stream ends in one. Nothing here adds a /Length: the dictionary says what the test
// wants it to say, right or wrong.
QByteArray object(int number, const QByteArray &dictionary, const QByteArray &data)
{
    return QByteArray::number(number) + " 0 obj\n<< " + dictionary + " >>\nstream\n" + data
           + "endstream\nendobj\n";
}

// There is no cross-reference table, so objects in these files can be found only by looking for
// their "N 0 obj" headers.
QByteArray pdf(const QByteArray &body)
{
    return "%PDF-1.5\n%\xe2\xe3\xcf\xd3\n" + body + "trailer\n<< /Root 1 0 R >>\n%%EOF\n";
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data only
// supplies the rows for the slot of the same name. A new test has to be declared here to run at
// all.
class TestAiReader : public QObject
{
    Q_OBJECT
private slots:
    void inflateWholeAndCutShort();
    void inflateRefusesOversizedOutput();
    void objectStreamFilters_data();
    void objectStreamFilters();
    void objectStreamFailures_data();
    void objectStreamFailures();
    void objectNumberIsNotPartOfALongerOne();
    void privateDataPartsJoinedByIndex();
    void compressedPrivateData_data();
    void compressedPrivateData();
    void privateDataFailures_data();
    void privateDataFailures();
    void postScriptStreamsWithoutReferences();
    void joinedDataIsBounded();
    void manyObjectsWithoutStreams();
    void pathOperators_data();
    void pathOperators();
    void curveOperators();
    void skippedSections();
    void boundsPreferCropMarks();
    void shapesPastTheBound_data();
    void shapesPastTheBound();
    void notesForTextAndPictures();
    void zeroByteBeforeArtwork();
    void pointCountIsBounded();
};

void TestAiReader::inflateWholeAndCutShort()
{
    QByteArray text;
    // The multiplier scatters the numbers, so the text does not shrink to a few bytes and half of
    // the stream still holds a real part of it. The largest product, 19999 * 7919, is about 158
    // million and fits an int.
    for (int i = 0; i < 20000; ++i)
        text += QByteArray::number(i * 7919 % 10007) + ' ';
    const QByteArray stream = zlibCompress(text);
    QCOMPARE(inflateZlibStream(stream), text);
    QVERIFY(inflateZlibStream(QByteArray()).isEmpty());
    QVERIFY(inflateZlibStream("not zlib at all").isEmpty());

    // A cut-short stream keeps what came before the cut.
    const QByteArray partial = inflateZlibStream(stream.left(stream.size() / 2));
    QVERIFY(!partial.isEmpty());
    QVERIFY(partial.size() < text.size());
    // A prefix check, since how far the output gets depends on where the cut falls in the
    // compressed data.
    QVERIFY(text.startsWith(partial));
}

// The limit itself is allowed: 300000 bytes pass at 300000 and are refused at 299999. A refusal
// gives no partial data, unlike a cut-short stream, and the flag tells it from a stream that is
// merely broken.
void TestAiReader::inflateRefusesOversizedOutput()
{
    const QByteArray zeros(300000, '\0');
    bool tooLarge = false;
    QCOMPARE(inflateZlibStream(zlibCompress(zeros), 300000, &tooLarge).size(), zeros.size());
    QVERIFY(!tooLarge);
    QVERIFY(inflateZlibStream(zlibCompress(zeros), 299999, &tooLarge).isEmpty());
    QVERIFY(tooLarge);
    // Guards the default limit against being lowered below 512 MiB, or 536870912 bytes.
    QVERIFY(kMaxInflatedBytes >= qint64(512) * 1024 * 1024);
}

void TestAiReader::objectStreamFilters_data()
{
    QTest::addColumn<QByteArray>("dictionary");
    QTest::addColumn<QByteArray>("data");
    QTest::addColumn<QByteArray>("decoded");

    const QByteArray hello("Hello");
    QTest::newRow("ASCII85") << QByteArray("/Filter /ASCII85Decode /Length 11") << QByteArray("<~87cURDZ~>")
                             << hello;
    // A "z" between groups stands for four zero bytes. This row also leaves out both the "<~" and
    // the "~>" marks.
    QTest::newRow("ASCII85 z group") << QByteArray("/Filter /A85") << QByteArray("z87cURDZ")
                                     << QByteArray(4, '\0') + hello;
    // Inside a group "z" has no such meaning: it is passed over like the space before it, and the
    // digits on either side still form one group.
    QTest::newRow("ASCII85 z inside group") << QByteArray("/Filter /A85") << QByteArray("87c zURDZ~>")
                                            << hello;
    // The odd last digit is read as if a 0 followed it, so "3" becomes 0x30, the character "0".
    // What comes after ">" is not decoded.
    QTest::newRow("hex, odd digit") << QByteArray("/Filter/ASCIIHexDecode")
                                    << QByteArray("48 65 6C\n6C6F3>ff") << QByteArray("Hello0");
    // The filters must be undone in the order the array lists them, text encoding first. The
    // /Length of 99 does not match the data and must not matter.
    QTest::newRow("array: ASCII85 then Flate")
        << QByteArray("/Length 99 /Filter [/ASCII85Decode /FlateDecode]")
        << ascii85(zlibCompress("%AI artwork\n")) << QByteArray("%AI artwork\n");
    QTest::newRow("unknown name is not applied") << QByteArray("/Filter /Crypt") << hello << hello;
    // The data is seven bytes although /Length says 6, and all seven are expected: the stream ends
    // at "endstream", and its own line end is not trimmed.
    QTest::newRow("no filter keeps line end inside") << QByteArray("/Length 6") << QByteArray("Hello\r\n")
                                                     << QByteArray("Hello\r\n");
}

void TestAiReader::objectStreamFilters()
{
    QFETCH(QByteArray, dictionary);
    QFETCH(QByteArray, data);
    QFETCH(QByteArray, decoded);
    const QByteArray file = pdf(object(1, dictionary, data));
    // The preset text proves that a successful read leaves the caller's error string alone.
    QString error = QStringLiteral("untouched");
    QCOMPARE(extractPdfObjectStream(file, 1, &error), decoded);
    QCOMPARE(error, QStringLiteral("untouched"));
}

void TestAiReader::objectStreamFailures_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("error");
    QTest::newRow("missing") << pdf(object(3, "", "x")) << kMaxInflatedBytes
                             << QStringLiteral("object 1 is missing");
    QTest::newRow("no data") << pdf("1 0 obj\n<< /Type /Catalog >>\nendobj\n") << kMaxInflatedBytes
                             << QStringLiteral("object 1 has no data");
    // Built without pdf(), so that the bytes simply stop inside the stream with no "endstream"
    // after it.
    QTest::newRow("cut short") << QByteArray("1 0 obj\n<< >>\nstream\nabc") << kMaxInflatedBytes
                               << QStringLiteral("object 1 is cut short");
    QTest::newRow("LZW") << pdf(object(1, "/Filter /LZWDecode", "abc")) << kMaxInflatedBytes
                         << QStringLiteral("object 1 uses the LZWDecode filter, which is not supported");
    // The compressed data is far smaller than the limit; it is the 100000 bytes it expands to that
    // exceed 65536.
    QTest::newRow("too large once expanded")
        << pdf(object(1, "/Filter /FlateDecode", zlibCompress(QByteArray(100000, 'a')))) << qint64(65536)
        << QStringLiteral("object 1 is too large once expanded");
}

void TestAiReader::objectStreamFailures()
{
    QFETCH(QByteArray, file);
    QFETCH(qint64, limit);
    QFETCH(QString, error);
    QString actual;
    QVERIFY(extractPdfObjectStream(file, 1, &actual, limit).isEmpty());
    QCOMPARE(actual, error);
}

// Object 12 comes first on purpose: a plain search for "2 0 obj" would match inside "12 0 obj" and
// return "twelve".
void TestAiReader::objectNumberIsNotPartOfALongerOne()
{
    const QByteArray file = pdf(object(12, "", "twelve") + object(2, "", "two"));
    QString error;
    QCOMPARE(extractPdfObjectStream(file, 2, &error), QByteArray("two"));
    QCOMPARE(extractPdfObjectStream(file, 12, &error), QByteArray("twelve"));
    QVERIFY(error.isEmpty());
}

// The parts must be joined by the number in their key, compared as a number: 1, 2, 10. The order
// in the dictionary would give "ten" first, the order in the file "two" first, and sorting the
// keys as text would put 10 before 2.
void TestAiReader::privateDataPartsJoinedByIndex()
{
    const QByteArray file = pdf(
        "5 0 obj\n<< /AIPrivateData10 22 0 R /AIPrivateData2 21 0 R /AIPrivateData1 9 0 R >>\nendobj\n"
        + object(21, "/Length 4", "two ") + object(22, "", "ten")
        + object(9, "/Filter /FlateDecode", zlibCompress("%AI one ")));
    QString reason;
    QCOMPARE(extractAiPrivateData(file, &reason), QByteArray("%AI one two ten"));
    QVERIFY(reason.isEmpty());
}

void TestAiReader::compressedPrivateData_data()
{
    QTest::addColumn<QByteArray>("separator");
    QTest::newRow("line feed after marker") << QByteArray("\n");
    // A zlib stream like this one starts with the letter "x", so the marker runs into it and
    // cannot be recognised as a word of its own.
    QTest::newRow("zlib data right after marker") << QByteArray();
}

// Two layers of compression are undone here: the object's own Flate filter, then the zlib data
// behind the marker. The header line before the marker is kept, while the marker and its separator
// disappear from the result.
void TestAiReader::compressedPrivateData()
{
    QFETCH(QByteArray, separator);
    const QByteArray artwork("%%BoundingBox: 0 0 10 10\n100 200 m 300 400 l S\n");
    const QByteArray data = "%AI12 header\n%AI12_CompressedData" + separator + zlibCompress(artwork);
    const QByteArray file = pdf("2 0 obj\n<< /AIPrivateData1 3 0 R >>\nendobj\n"
                                + object(3, "/Filter /FlateDecode", zlibCompress(data)));
    QString reason;
    const QByteArray expanded = extractAiPrivateData(file, &reason);
    QVERIFY2(reason.isEmpty(), qPrintable(reason));
    QCOMPARE(expanded, "%AI12 header\n" + artwork);
    QCOMPARE(parseAiArtwork(expanded).outlines.size(), 1);
}

void TestAiReader::privateDataFailures_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("reason");

    const QByteArray refs("2 0 obj\n<< /AIPrivateData1 3 0 R >>\nendobj\n");
    QTest::newRow("part missing") << pdf(refs) << kMaxInflatedBytes << QStringLiteral("object 3 is missing");
    QTest::newRow("compressed data broken")
        << pdf(refs + object(3, "", "%AI12_CompressedData\nxyz garbage")) << kMaxInflatedBytes
        << QStringLiteral("its compressed Illustrator data could not be expanded");
    // Going over the limit while expanding this inner data is reported with the same words as
    // broken data.
    QTest::newRow("compressed data too large")
        << pdf(refs + object(3, "", "%AI12_CompressedData" + zlibCompress(QByteArray(200000, ' '))))
        << qint64(100000) << QStringLiteral("its compressed Illustrator data could not be expanded");
    // The parenthesis belongs to the data: "(", b5, "/" and fd are the bytes 28 b5 2f fd, which
    // begin a Zstandard frame.
    QTest::newRow("Zstandard") << pdf(refs + object(3, "", "%AI24_ZStandard_Data(\xb5/\xfd")) << kMaxInflatedBytes
                               << QStringLiteral("it was saved by a recent Illustrator that compresses its "
                                                 "own data with Zstandard");
    // The stream is readable but holds only page drawing operators, so it must not be taken for
    // artwork.
    QTest::newRow("nothing of its own") << pdf(object(4, "", "q 1 0 0 1 0 0 cm Q")) << kMaxInflatedBytes
                                        << QStringLiteral("the file has no Illustrator data of its own");
}

void TestAiReader::privateDataFailures()
{
    QFETCH(QByteArray, file);
    QFETCH(qint64, limit);
    QFETCH(QString, reason);
    QString actual;
    QVERIFY(extractAiPrivateData(file, &actual, limit).isEmpty());
    QCOMPARE(actual, reason);
    // The reason is optional: a null pointer must give the same empty result.
    QVERIFY(extractAiPrivateData(file, nullptr, limit).isEmpty());
}

// With no /AIPrivateData reference in the file, the streams are chosen by what they contain and
// joined in file order. Object 5 holds page operators and is left out; object 6 can be recognised
// only after its filter is undone.
void TestAiReader::postScriptStreamsWithoutReferences()
{
    // Object 4 has no stream of its own: the stream after it is still taken once.
    const QByteArray file = pdf(object(3, "", "%!PS-Adobe-3.0 part one\n")
                                + "4 0 obj\n<< /Type /Metadata >>\nendobj\n"
                                + object(5, "", "q 0 0 m Q") + object(6, "/Filter /FlateDecode",
                                                                     zlibCompress("%AI5_BeginLayer\n")));
    QString reason;
    QCOMPARE(extractAiPrivateData(file, &reason), QByteArray("%!PS-Adobe-3.0 part one\n%AI5_BeginLayer\n"));
    QVERIFY(reason.isEmpty());
}

void TestAiReader::joinedDataIsBounded()
{
    // Many references to one object would join its data over and over.
    QByteArray refs("2 0 obj\n<<");
    for (int i = 1; i <= 50; ++i)
        refs += " /AIPrivateData" + QByteArray::number(i) + " 3 0 R";
    // Each part is 1003 bytes, well under the limit of 20000, so only the running total can stop
    // it: 20 parts already make 20060.
    const QByteArray file = pdf(refs + " >>\nendobj\n" + object(3, "", "%AI" + QByteArray(1000, 'x')));
    QString reason;
    QVERIFY(extractAiPrivateData(file, &reason, 20000).isEmpty());
    QCOMPARE(reason, QStringLiteral("its Illustrator data is too large"));
    // Under the default limit the same input succeeds with all 50 copies, so a repeated reference
    // is not dropped.
    QCOMPARE(extractAiPrivateData(file, &reason).size(), 50 * 1003);

    // The same bound has to hold on the other path, where streams are gathered without references.
    const QByteArray streams = pdf(object(3, "", "%AI" + QByteArray(1000, 'x')).repeated(50));
    QVERIFY(extractAiPrivateData(streams, &reason, 20000).isEmpty());
    QCOMPARE(reason, QStringLiteral("its Illustrator data is too large"));
}

// The file is about 2.8 MB. If each of the 200000 headers were searched to the end of the file,
// some 280 billion bytes would be looked at.
void TestAiReader::manyObjectsWithoutStreams()
{
    // Headers without "endobj" or "stream": each object is searched only up
    // to the next one, so this stays quick.
    const QByteArray file = pdf(QByteArray("7 0 obj\n<< >>\n").repeated(200000));
    QString reason;
    QVERIFY(extractAiPrivateData(file, &reason).isEmpty());
    QCOMPARE(reason, QStringLiteral("the file has no Illustrator data of its own"));
}

void TestAiReader::pathOperators_data()
{
    QTest::addColumn<QByteArray>("artwork");
    QTest::addColumn<int>("outlines");
    QTest::addColumn<int>("fills");
    QTest::addColumn<int>("clips");
    QTest::newRow("stroke") << QByteArray("100 200 m 300 400 l S") << 1 << 0 << 0;
    QTest::newRow("fill") << QByteArray("100 200 m 300 400 l f") << 0 << 1 << 0;
    // A path both filled and stroked counts once, as an outline, and does not appear among the
    // fills as well.
    QTest::newRow("fill and stroke") << QByteArray("100 200 m 300 400 l 300 0 l b") << 1 << 0 << 0;
    QTest::newRow("lone move") << QByteArray("100 200 m S") << 0 << 0 << 0;
    // Operands do not carry over a line end, so "l" finds none and the path is left with its move
    // alone, which makes no shape.
    QTest::newRow("operator on the next line") << QByteArray("100 200 m 300 400\nl S") << 0 << 0 << 0;
    // A path marked by W and then painted counts as a clip and not as a fill. The stroke after it
    // must be unaffected.
    QTest::newRow("clipping mask") << QByteArray("0 0 m 10 0 l 10 10 l W f\n0 0 m 5 5 l S") << 1 << 0 << 1;
    // Ended by n, the clip path paints nothing and is not counted. The W must not linger either,
    // or the next path would not come out as a fill.
    QTest::newRow("clip ended by n") << QByteArray("0 0 m 10 0 l W n\n0 0 m 5 5 l f") << 0 << 1 << 0;
    QTest::newRow("unpainted at end") << QByteArray("0 0 m 10 0 l 10 10 l") << 0 << 0 << 0;
    QTest::newRow("last operands count") << QByteArray("1 2 3 4 m 9 9 l S") << 1 << 0 << 0;
}

void TestAiReader::pathOperators()
{
    QFETCH(QByteArray, artwork);
    QFETCH(int, outlines);
    QFETCH(int, fills);
    QFETCH(int, clips);
    const AiReadResult result = parseAiArtwork(artwork);
    QCOMPARE(result.outlines.size(), outlines);
    QCOMPARE(result.fills.size(), fills);
    QCOMPARE(result.clipCount, clips);
}

void TestAiReader::curveOperators()
{
    const AiReadResult result =
        parseAiArtwork("10 10 m\n20 30 40 30 50 10 c\n60 0 70 10 v\n80 20 90 10 y\nS\n");
    QCOMPARE(result.outlines.size(), 1);
    const QPainterPath path = result.outlines.first();
    // One element for the move and three for each curve, so c holds elements 1 to 3, v holds 4 to
    // 6 and y holds 7 to 9.
    QCOMPARE(path.elementCount(), 1 + 3 + 3 + 3);
    QCOMPARE(QPointF(path.elementAt(1)), QPointF(20, 30));
    QCOMPARE(QPointF(path.elementAt(3)), QPointF(50, 10));
    QCOMPARE(QPointF(path.elementAt(4)), QPointF(50, 10)); // v: first control is the current point
    QCOMPARE(QPointF(path.elementAt(5)), QPointF(60, 0));
    QCOMPARE(QPointF(path.elementAt(7)), QPointF(80, 20));
    QCOMPARE(QPointF(path.elementAt(8)), QPointF(90, 10)); // y: second control is the end
    QCOMPARE(QPointF(path.elementAt(9)), QPointF(90, 10));
}

void TestAiReader::skippedSections()
{
    // Each shape ends at a different point, so the 5.0 below shows which one survived. In the text
    // line the escaped parenthesis does not close the string, so the drawing operators behind it
    // are still text. Its Tx stands outside To and TO and is not counted.
    const AiReadResult result = parseAiArtwork("%%BeginSetup\n0 0 m 1 1 l S\n%%EndSetup\n"
                                               "%%BeginData: 12 Hex Bytes\n0 0 m 2 2 l S\n%%EndData\n"
                                               "0 Ta (text \\) 0 0 m 3 3 l S) Tx\n"
                                               "0 0 m 5 5 l S\n");
    QCOMPARE(result.outlines.size(), 1);
    QCOMPARE(result.outlines.first().elementAt(1).x, 5.0);
    QCOMPARE(result.textCount, 0);

    // Between To and TO even real path operators are ignored, and the whole block counts as one
    // text object.
    const AiReadResult text = parseAiArtwork("To\n0 0 m 4 4 l S\n(a) Tx\nTO\n0 0 m 5 5 l f\n");
    QCOMPARE(text.textCount, 1);
    QCOMPARE(text.outlines.size(), 0);
    QCOMPARE(text.fills.size(), 1);
}

void TestAiReader::boundsPreferCropMarks()
{
    // The crop marks win over both the bounding box and a shape that reaches 1000, far outside
    // them.
    const AiReadResult cropped = parseAiArtwork("%AI3_Cropmarks: 0 0 612 792\n%%BoundingBox: 10 10 20 20\n"
                                                "0 0 m 1000 1000 l S\n");
    QCOMPARE(cropped.bounds, QRectF(0, 0, 612, 792));

    // The first box with numbers is used: "(atend)" is passed over and the third box is ignored.
    // Its corners come in reverse and are put in order, so x runs from 10 to 20 and y from 10 to
    // 30.
    const AiReadResult boxed =
        parseAiArtwork("%%BoundingBox: (atend)\n%%BoundingBox: 20 30 10 10\n%%BoundingBox: 0 0 5 5\n");
    QCOMPARE(boxed.bounds, QRectF(10, 10, 10, 20));

    // Crop marks without any area are no page, so the bounds are the union of the outline and the
    // fill: x from -5 to 10 and y from 0 to 20.
    const AiReadResult united = parseAiArtwork("%AI3_Cropmarks: 5 5 5 5\n0 0 m 10 20 l S\n-5 1 m 3 3 l f\n");
    QCOMPARE(united.bounds, QRectF(-5, 0, 15, 20));
}

void TestAiReader::shapesPastTheBound_data()
{
    QTest::addColumn<QByteArray>("artwork");
    QTest::addColumn<int>("outlines");
    QTest::addColumn<int>("leftOut");
    QTest::addColumn<QRectF>("bounds");
    // 1e9 mm is 2834645669 points.
    const QByteArray honest = "0 0 m 10 10 l S\n20 0 m 30 10 l S\n40 0 m 50 10 l S\n";
    QTest::newRow("1e9 mm from the crop marks")
        << "%AI3_Cropmarks: 0 0 612 792\n" + honest + "2834645669 0 m 2834645679 10 l S\n" << 3 << 1
        << QRectF(0, 0, 612, 792);
    // Unlike the first row, this shape starts among the others: one point too far away is enough
    // to leave out the whole shape.
    QTest::newRow("coordinate of 1e36") << "%%BoundingBox: 0 0 100 100\n" + honest + "0 0 m 1e36 0 l S\n" << 3 << 1
                                        << QRectF(0, 0, 100, 100);
    // Qt leaves such a point out of a path without a word: the rest came in.
    QTest::newRow("coordinate of 1e200") << "%%BoundingBox: 0 0 100 100\n" + honest + "0 0 m 1e200 0 l 10 10 l S\n"
                                         << 3 << 1 << QRectF(0, 0, 100, 100);
    QTest::newRow("shape a kilometre wide") << "%%BoundingBox: 0 0 100 100\n" + honest + "0 0 m 2834645669 0 l S\n"
                                            << 3 << 1 << QRectF(0, 0, 100, 100);
    // Without a page the stray shape must not stretch the one made of the rest.
    QTest::newRow("stray shape, no page") << honest + "2834645669 0 m 2834645679 10 l S\n" << 3 << 1
                                          << QRectF(0, 0, 50, 10);
    // A page past the bound is no page: the shapes near their middle make one.
    QTest::newRow("crop marks 1e15 points tall")
        << "%AI3_Cropmarks: 0 0 612 1" + QByteArray(15, '0') + "\n" + honest << 3 << 0 << QRectF(0, 0, 50, 10);
    // 400 nines exceed the largest double, about 1.8e308. The page then comes from the three
    // strokes, x from 0 to 50 and y from 0 to 10, and rejecting a page does not count as leaving
    // out a shape.
    QTest::newRow("bounding box past the range of doubles")
        << "%%BoundingBox: 0 0 100 " + QByteArray(400, '9') + "\n" + honest << 3 << 0 << QRectF(0, 0, 50, 10);
    // The control row: with nothing out of range, nothing is left out and the stated page is used.
    QTest::newRow("everything near") << "%%BoundingBox: 0 0 100 100\n" + honest << 3 << 0 << QRectF(0, 0, 100, 100);
}

void TestAiReader::shapesPastTheBound()
{
    QFETCH(QByteArray, artwork);
    QFETCH(int, outlines);
    QFETCH(int, leftOut);
    QFETCH(QRectF, bounds);
    const AiReadResult result = parseAiArtwork(artwork);
    QCOMPARE(result.outlines.size(), outlines);
    QCOMPARE(result.leftOut, leftOut);
    QCOMPARE(result.bounds, bounds);
}

void TestAiReader::notesForTextAndPictures()
{
    // Empty text blocks count too, and the note on text comes before the one on pictures whatever
    // their number.
    const AiReadResult result = parseAiArtwork("To\nTO\nTo\nTO\nXI\n0 0 m 1 1 l S\n");
    QCOMPARE(result.notes,
             (QStringList{QStringLiteral("2 text object(s) were not imported - convert text to outlines in "
                                         "the program that made the file."),
                          QStringLiteral("1 picture(s) inside the file were not imported.")}));
    QVERIFY(parseAiArtwork("0 0 m 1 1 l S\n").notes.isEmpty());
}

void TestAiReader::zeroByteBeforeArtwork()
{
    // The length is given because a QByteArray made from a plain literal would stop at the zero
    // byte. The lone carriage return after the stroke must end the line just as a line feed does.
    const AiReadResult result = parseAiArtwork(QByteArray("%!PS\0\n0 0 m 1 1 l S\r10 10 m 20 20 l f\r\n", 38));
    QCOMPARE(result.outlines.size(), 1);
    QCOMPARE(result.fills.size(), 1);

    // Here the zero bytes stand before the PDF header, which therefore does not open the file.
    const QByteArray file = QByteArray("\0\0", 2) + pdf(object(7, "", "%AI5 data"));
    QString reason;
    QCOMPARE(extractAiPrivateData(file, &reason), QByteArray("%AI5 data"));
}

void TestAiReader::pointCountIsBounded()
{
    // Ten shapes pass at 70 and are refused at 69, so each counts as 7 points: one for the move,
    // two for the lines, three for the curve and one beyond what the operators name.
    const QByteArray artwork = QByteArray("0 0 m 10 0 l 10 10 l 0 10 20 20 10 10 c f\n").repeated(10);
    QCOMPARE(parseAiArtwork(artwork, 70).fills.size(), 10);
    // Past the bound the result is emptied, with a note in place of the shapes; the ones that
    // would still have fitted are not kept.
    const AiReadResult refused = parseAiArtwork(artwork, 69);
    QVERIFY(refused.fills.isEmpty());
    QVERIFY(refused.outlines.isEmpty());
    QCOMPARE(refused.notes, QStringList{QStringLiteral("The artwork is too large to import: it holds more "
                                                       "than 69 path points.")});
}

// The moc file included after this is needed because the Q_OBJECT class is declared in this source
// file and not in a header.
INKVANE_TEST_MAIN(TestAiReader)
#include "tst_aireader.moc"
