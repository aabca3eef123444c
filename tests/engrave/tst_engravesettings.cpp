/*
 * Tests the stored form of the engrave settings, their comparison, the defaults chosen for new
 * images and the mode texts. StoredRecord writes records of a chosen version by hand, and
 * readRecord feeds them to the real stream operator, so reading is checked independently of
 * writing. Later versions only append fields, which is why byte counts and leftover values in the
 * target reveal what a reader took from the stream.
 */
#include "common/TestMain.h"

#include "engrave/ImageEngraveMode.h"
#include "engrave/ImageEngraveSettings.h"

#include <QDataStream>
#include <QImage>

#include <limits>

namespace {

// A stored record of any version, field by field as the document holds it.
struct StoredRecord
{
    qint32 version = 4; // 1 writes the unmarked form
    qint32 mode = 0;
    qint32 brightness = 0;
    qint32 contrast = 0;
    double gamma = 1.0;
    qint32 sharpen = 0;
    qint32 threshold = 128;
    bool invert = false;
    double dotSpacing = 0.6;
    double screenAngle = 45.0;
    qint32 blackPoint = 0;
    qint32 whitePoint = 255;
    bool adjusted = false;
    qint32 sharpenRadius = 1;
    qint32 denoise = 0;

    // The order of the fields is the file format, so it must not follow a reordering of the
    // members. The common part takes 45 bytes: six 32-bit numbers would be 24, but only five
    // precede the flag, giving 20, plus 1 for the flag and 24 for three doubles.
    QByteArray bytes() const
    {
        QByteArray data;
        QDataStream out(&data, QIODevice::WriteOnly);
        // The marker -2 stands where an unmarked record has its mode, which lets a reader tell the
        // two forms apart from the first number.
        if (version != 1)
            out << qint32(-2) << version;
        out << mode << brightness << contrast << gamma << sharpen << threshold << invert
            << dotSpacing << screenAngle;
        // The conditions are cumulative, so a version above 4 writes the same fields as version 4
        // and differs only in its number.
        if (version >= 2)
            out << blackPoint << whitePoint;
        if (version >= 3)
            out << adjusted;
        if (version >= 4)
            out << sharpenRadius << denoise;
        return data;
    }
};

// Reads one record and returns it, with the bytes consumed and the stream status.
ImageEngraveSettings readRecord(const QByteArray &data, ImageEngraveSettings target = {},
                                qint64 *consumed = nullptr, QDataStream::Status *status = nullptr)
{
    // The target is passed by value and may hold preset numbers. Fields the record does not carry
    // keep them, which is how the version tests tell a skipped field from one that was read.
    QDataStream in(data);
    in >> target;
    // The device position after reading counts the bytes taken, so trailing data shows whether the
    // reader went too far.
    if (consumed)
        *consumed = in.device()->pos();
    if (status)
        *status = in.status();
    return target;
}

QImage monochrome(QRgb first, QRgb second)
{
    QImage image(8, 8, QImage::Format_Mono);
    image.setColorTable({first, second});
    // The pixels are all index 0, so only the first colour is visible. The second exists in the
    // colour table alone.
    image.fill(0);
    return image;
}

} // namespace

// Slots ending in _data supply the rows for the slot of the same base name. The others build their
// records themselves.
class TestEngraveSettings : public QObject
{
    Q_OBJECT
private slots:
    void defaultRecordBytes();
    void roundTrip();
    void olderVersions_data();
    void olderVersions();
    void laterVersionMarksStreamCorrupt();
    void normalisesOnRead_data();
    void normalisesOnRead();
    void sierraIsWrittenButReadAsJarvis();
    void equality_data();
    void equality();
    void defaultsForNewImages_data();
    void defaultsForNewImages();
    void modeTexts();
    void travelsInVariants();
};

void TestEngraveSettings::defaultRecordBytes()
{
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << ImageEngraveSettings();

    const QByteArray expected = QByteArray::fromHex(
        "fffffffe" "00000004"   // marker, version
        "00000000"              // mode
        "00000000" "00000000"   // brightness, contrast
        "3ff0000000000000"      // gamma 1.0
        "00000000" "00000080"   // sharpen, threshold 128
        "00"                    // invert
        "3fe3333333333333"      // dot spacing 0.6
        "4046800000000000"      // screen angle 45
        "00000000" "000000ff"   // black point, white point
        "00"                    // adjusted
        "00000001" "00000000"); // sharpen radius, denoise
    // 8 bytes of marker and version, 45 common bytes, 8 for the two points, 1 for the flag and 8
    // for radius and denoise make 70.
    QCOMPARE(data.size(), 70);
    // Compared as hex so that a failure shows readable bytes. QDataStream writes big-endian by
    // default, so -2 appears as fffffffe.
    QCOMPARE(data.toHex(), expected.toHex());
    QCOMPARE(readRecord(data), ImageEngraveSettings());
}

void TestEngraveSettings::roundTrip()
{
    // Every field is moved off its default, so one that is not written or not read back shows up
    // as a difference.
    ImageEngraveSettings s;
    s.mode = EngraveNewsprint;
    s.blackPoint = 12;
    s.whitePoint = 240;
    s.brightness = -15;
    s.contrast = 33;
    s.gamma = 1.7;
    s.sharpen = 40;
    s.sharpenRadius = 3;
    s.denoise = 25;
    s.threshold = 90;
    s.invert = true;
    s.dotSpacing = 0.35;
    s.screenAngle = 15.0;
    s.adjusted = true;

    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    // The sentinel follows directly after the record. If reading took one byte too many or too
    // few, it would come back wrong even if the settings looked right.
    out << s << qint32(0x5A5A5A5A);

    QDataStream in(data);
    ImageEngraveSettings read;
    qint32 sentinel = 0;
    in >> read >> sentinel;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(sentinel, qint32(0x5A5A5A5A));
    QCOMPARE(read, s);
    QCOMPARE(read.gamma, 1.7);
    QCOMPARE(read.dotSpacing, 0.35);
}

void TestEngraveSettings::olderVersions_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("size");
    QTest::newRow("version 1, unmarked") << 1 << 45;
    QTest::newRow("version 2") << 2 << 61;
    QTest::newRow("version 3") << 3 << 62;
    QTest::newRow("version 4") << 4 << 70;
    // A marked record with version 0 has the 8 leading bytes but only the fields of version 1, so
    // it takes 53 bytes.
    QTest::newRow("marked version 0 reads as 1") << 0 << 8 + 45;
}

void TestEngraveSettings::olderVersions()
{
    QFETCH(int, version);
    QFETCH(int, size);

    StoredRecord stored;
    stored.version = version;
    stored.mode = EngraveThreshold;
    stored.brightness = 5;
    stored.gamma = 2.0;
    stored.threshold = 77;
    stored.screenAngle = 30.0;
    stored.blackPoint = 20;
    stored.whitePoint = 220;
    stored.adjusted = true;
    stored.sharpenRadius = 4;
    stored.denoise = 60;
    // The tail gives a reader that expects more fields something to consume, so the mistake shows
    // in the byte count and not as an end of data.
    const QByteArray data = stored.bytes() + QByteArray("tail");
    QCOMPARE(stored.bytes().size(), size);

    // The target's values show which fields the version did not carry.
    ImageEngraveSettings target;
    // These presets lie within the valid ranges, so the clean-up after reading leaves them alone,
    // and they differ from the stored values.
    target.blackPoint = 3;
    target.whitePoint = 250;
    target.adjusted = false;
    target.sharpenRadius = 2;
    target.denoise = 7;

    qint64 consumed = 0;
    QDataStream::Status status;
    const ImageEngraveSettings read = readRecord(data, target, &consumed, &status);
    QCOMPARE(status, QDataStream::Ok);
    QCOMPARE(consumed, qint64(size));
    QCOMPARE(read.mode, qint32(EngraveThreshold));
    QCOMPARE(read.brightness, 5);
    QCOMPARE(read.gamma, 2.0);
    QCOMPARE(read.threshold, 77);
    QCOMPARE(read.screenAngle, 30.0);
    // For version 1 the stored 20 never reaches the stream and the preset 3 survives. From version
    // 2 on the stored value replaces it.
    QCOMPARE(read.blackPoint, version >= 2 ? 20 : 3);
    QCOMPARE(read.whitePoint, version >= 2 ? 220 : 250);
    QCOMPARE(read.adjusted, version >= 3);
    QCOMPARE(read.sharpenRadius, version >= 4 ? 4 : 2);
    QCOMPARE(read.denoise, version >= 4 ? 60 : 7);
}

void TestEngraveSettings::laterVersionMarksStreamCorrupt()
{
    StoredRecord stored;
    stored.version = 5;
    stored.mode = EngraveHalftone;
    stored.denoise = 10;
    // The eight extra bytes play the part of fields that only a later version knows.
    const QByteArray data = stored.bytes() + QByteArray::fromHex("0102030405060708");

    qint64 consumed = 0;
    QDataStream::Status status;
    const ImageEngraveSettings read = readRecord(data, {}, &consumed, &status);
    QCOMPARE(status, QDataStream::ReadCorruptData);
    // The reader takes the 70 bytes it knows and stops. It cannot tell how long the rest is, so
    // the corrupt status warns callers that what follows may not line up.
    QCOMPARE(consumed, qint64(70));
    QCOMPARE(read.mode, qint32(EngraveHalftone));
    QCOMPARE(read.denoise, 10);
}

void TestEngraveSettings::normalisesOnRead_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("blackPoint");
    QTest::addColumn<int>("whitePoint");
    QTest::addColumn<int>("sharpenRadius");
    QTest::addColumn<int>("denoise");
    QTest::addColumn<int>("expectedMode");
    QTest::addColumn<int>("expectedBlack");
    QTest::addColumn<int>("expectedWhite");
    QTest::addColumn<int>("expectedRadius");
    QTest::addColumn<int>("expectedDenoise");

    QTest::newRow("valid kept") << 10 << 5 << 250 << 5 << 100 << 10 << 5 << 250 << 5 << 100;
    // Modes outside 0 to 10 and the number 4 fall back to 0, which is Jarvis. The neighbouring
    // rows test just below and above the range.
    QTest::newRow("mode 4") << 4 << 0 << 255 << 1 << 0 << 0 << 0 << 255 << 1 << 0;
    QTest::newRow("mode -1") << -1 << 0 << 255 << 1 << 0 << 0 << 0 << 255 << 1 << 0;
    QTest::newRow("mode 11") << 11 << 0 << 255 << 1 << 0 << 0 << 0 << 255 << 1 << 0;
    // Black is limited to 254 first, which leaves room for white at 255. White must end up above
    // black, so 100 is raised.
    QTest::newRow("black 300, white 100") << 7 << 300 << 100 << 1 << 0 << 7 << 254 << 255 << 1 << 0;
    // Both values are in range, but white lies below black, so it becomes black + 1 = 201.
    QTest::newRow("black 200, white 150") << 7 << 200 << 150 << 1 << 0 << 7 << 200 << 201 << 1 << 0;
    QTest::newRow("black -9, white 999") << 7 << -9 << 999 << 1 << 0 << 7 << 0 << 255 << 1 << 0;
    QTest::newRow("radius 0, denoise -5") << 0 << 0 << 255 << 0 << -5 << 0 << 0 << 255 << 1 << 0;
    QTest::newRow("radius 9, denoise 250") << 0 << 0 << 255 << 9 << 250 << 0 << 0 << 255 << 5 << 100;
}

void TestEngraveSettings::normalisesOnRead()
{
    // The version stays at 4, so all the fields set below really reach the stream.
    StoredRecord stored;
    QFETCH(int, mode);
    QFETCH(int, blackPoint);
    QFETCH(int, whitePoint);
    QFETCH(int, sharpenRadius);
    QFETCH(int, denoise);
    stored.mode = mode;
    stored.blackPoint = blackPoint;
    stored.whitePoint = whitePoint;
    stored.sharpenRadius = sharpenRadius;
    stored.denoise = denoise;
    stored.contrast = -300; // taken as stored
    stored.threshold = 999; // taken as stored

    const ImageEngraveSettings read = readRecord(stored.bytes());
    QTEST(int(read.mode), "expectedMode");
    QTEST(int(read.blackPoint), "expectedBlack");
    QTEST(int(read.whitePoint), "expectedWhite");
    QTEST(int(read.sharpenRadius), "expectedRadius");
    QTEST(int(read.denoise), "expectedDenoise");
    QCOMPARE(read.contrast, -300);
    QCOMPARE(read.threshold, 999);
}

void TestEngraveSettings::sierraIsWrittenButReadAsJarvis()
{
    ImageEngraveSettings s;
    s.mode = EngraveSierra;
    QByteArray data;
    QDataStream out(&data, QIODevice::WriteOnly);
    out << s;
    // The mode follows the marker and the version, 4 bytes each, so it sits at offset 8. The
    // writer stores 4 unchanged, and only reading replaces it.
    QCOMPARE(data.mid(8, 4).toHex(), QByteArray("00000004"));
    QCOMPARE(readRecord(data).mode, qint32(EngraveJarvis));
}

void TestEngraveSettings::equality_data()
{
    QTest::addColumn<ImageEngraveSettings>("a");
    QTest::addColumn<ImageEngraveSettings>("b");
    QTest::addColumn<bool>("equal");

    ImageEngraveSettings zeroAngle;
    zeroAngle.screenAngle = 0.0;
    ImageEngraveSettings tinyAngle;
    // A purely relative comparison fails between 0 and any other number, however small, so the
    // angle needs one that also works near zero.
    tinyAngle.screenAngle = 1e-14;
    ImageEngraveSettings smallAngle;
    smallAngle.screenAngle = 0.001;
    QTest::newRow("angle 0 vs 1e-14") << zeroAngle << tinyAngle << true;
    QTest::newRow("angle 0 vs 0.001") << zeroAngle << smallAngle << false;

    ImageEngraveSettings gammaNear;
    gammaNear.gamma = 1.0 + 1e-14;
    ImageEngraveSettings gammaFar;
    gammaFar.gamma = 1.001;
    QTest::newRow("gamma within fuzz") << ImageEngraveSettings() << gammaNear << true;
    QTest::newRow("gamma apart") << ImageEngraveSettings() << gammaFar << false;

    ImageEngraveSettings spacing;
    // The difference of one ten-millionth is tiny for engraving but far above rounding error, so
    // it counts as a change.
    spacing.dotSpacing = 0.6000001;
    QTest::newRow("dot spacing apart") << ImageEngraveSettings() << spacing << false;

    ImageEngraveSettings adjusted;
    adjusted.adjusted = true;
    QTest::newRow("adjusted differs") << ImageEngraveSettings() << adjusted << false;
    ImageEngraveSettings denoise;
    denoise.denoise = 1;
    QTest::newRow("denoise differs") << ImageEngraveSettings() << denoise << false;
}

void TestEngraveSettings::equality()
{
    QFETCH(ImageEngraveSettings, a);
    QFETCH(ImageEngraveSettings, b);
    QFETCH(bool, equal);
    QCOMPARE(a == b, equal);
    // Checked in both directions because a relative tolerance could depend on which side is taken
    // as the base.
    QCOMPARE(b == a, equal);
    QCOMPARE(a != b, !equal);
}

void TestEngraveSettings::defaultsForNewImages_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode");

    const QImage blackWhite = monochrome(0xFF000000u, 0xFFFFFFFFu);
    QTest::newRow("black/white TIF") << blackWhite << "logo.TIF" << int(EngravePassThrough);
    // Neither the order of the two colours nor the case of the extension may matter.
    QTest::newRow("white/black tiff") << monochrome(0xFFFFFFFFu, 0xFF000000u) << "scan.Tiff"
                                      << int(EngravePassThrough);
    // The same picture as in the first row: only the file name decides here, and without a TIFF
    // ending it gets the threshold mode.
    QTest::newRow("black/white png") << blackWhite << "logo.png" << int(EngraveThreshold);
    QTest::newRow("no name") << blackWhite << QString() << int(EngraveThreshold);
    QImage grey(8, 8, QImage::Format_Grayscale8);
    grey.fill(0);
    // This image is completely black, yet it is stored as 8-bit grey, so its tones alone do not
    // qualify it for pass-through.
    QTest::newRow("grey tif") << grey << "photo.tif" << int(EngraveThreshold);
    QTest::newRow("red/white tif") << monochrome(0xFFFF0000u, 0xFFFFFFFFu) << "logo.tif"
                                   << int(EngraveThreshold);
    // The colour is black but half transparent, so the alpha has to be part of the colour check.
    QTest::newRow("translucent black tif") << monochrome(0x80000000u, 0xFFFFFFFFu) << "logo.tif"
                                           << int(EngraveThreshold);
}

void TestEngraveSettings::defaultsForNewImages()
{
    QFETCH(QImage, image);
    QFETCH(QString, name);
    QFETCH(int, mode);
    const ImageEngraveSettings s = defaultEngraveSettings(image, name);
    QCOMPARE(int(s.mode), mode);
    // Whole records are compared, so the choice of mode must not touch any other default.
    ImageEngraveSettings expected;
    expected.mode = mode;
    QCOMPARE(s, expected);
}

void TestEngraveSettings::modeTexts()
{
    QCOMPARE(engraveModeName(1), QStringLiteral("Floyd-Steinberg"));
    QCOMPARE(engraveModeName(8), QStringLiteral("Pass-Through"));
    QCOMPARE(engraveModeDescription(7),
             QStringLiteral("Pure black and white at a cut-off. Logos and line art."));
    QVERIFY(engraveModeName(11).isEmpty());
    QVERIFY(engraveModeName(-1).isEmpty());
    QVERIFY(engraveModeDescription(-1).isEmpty());
    QVERIFY(engraveModeDescription(11).isEmpty());
    // Covers id 4 too, which is missing from the order below: it cannot be picked, but it still
    // has a name and a description.
    for (int id = 0; id <= 10; ++id) {
        QVERIFY(!engraveModeName(id).isEmpty());
        QVERIFY(!engraveModeDescription(id).isEmpty());
    }
    QCOMPARE(engraveModeOrder(), (QList<int>{7, 8, 6, 0, 1, 2, 3, 5, 9, 10}));
}

void TestEngraveSettings::travelsInVariants()
{
    // Queued signals and QVariant streams carry the record by its type name.
    QVERIFY(QMetaType::type("ImageEngraveSettings") != QMetaType::UnknownType);
    ImageEngraveSettings s;
    // The mode must be one that reading keeps. Sierra would come back as Jarvis and fail the
    // comparison.
    s.mode = EngraveSketch;
    s.adjusted = true;
    QByteArray data;
    {
        QDataStream out(&data, QIODevice::WriteOnly);
        out << QVariant::fromValue(s);
    }
    QVariant read;
    QDataStream in(data);
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read.value<ImageEngraveSettings>(), s);
}

INKVANE_TEST_MAIN(TestEngraveSettings)
#include "tst_engravesettings.moc"
