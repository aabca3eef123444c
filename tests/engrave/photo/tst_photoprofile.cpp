/*
 * Checks that photo engraving profiles survive the trip between PhotoProfile and JSON, and that
 * bad input leaves a profile as it was. Test rows and helpers build JSON text,
 * PhotoEngine::readProfile merges it into an existing profile, and writeProfile turns profiles
 * back into objects that can be compared key by key. applyPreviewTexture is then tried on
 * temporary picture folders, where a refusal must change nothing and a success must replace the
 * preview settings. The last tests read the bundled resource of measured materials and hold it
 * against a table of expected values. The tests share no mutable state, so each can run alone.
 */
#include "common/TestMain.h"

#include "engrave/photo/PhotoEngine.h"
#include "engrave/photo/PhotoProfile.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QResource>
#include <QTemporaryDir>

namespace {

// Parses test data and aborts the whole run on a syntax error, so a typo in a test row cannot pass
// for a refused profile. Valid JSON that is not an object, such as an array, comes back as an
// empty object.
QJsonObject json(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad JSON in test data: %s", text.constData());
    return document.object();
}

// Repeats one row to build a correction list of a chosen length: rows = 2 gives
// {"previewCorrection": [[1, 2, 3, 0.5], [1, 2, 3, 0.5]]}. The default row lies within the
// accepted bounds, so with it the length alone decides whether the list is accepted.
QByteArray correctionJson(int rows, const QByteArray &row = "[1, 2, 3, 0.5]")
{
    QByteArrayList list;
    for (int i = 0; i < rows; ++i)
        list.append(row);
    return "{\"previewCorrection\": [" + list.join(", ") + "]}";
}

// Every field away from its default, so that a key that is dropped or mixed
// up with another shows.
PhotoProfile unusualProfile()
{
    PhotoProfile p;
    p.tone = false;
    p.autoClip = false;
    // Black must stay at or below white here, or the reader would refuse this profile and the
    // round trip tests would fail for the wrong reason.
    p.black = 12;
    p.white = 201;
    p.gamma = 1.75;
    p.edges = false;
    p.extent = 17;
    p.strength = -33;
    p.screen = false;
    p.density = -41;
    p.noise = 7;
    p.noiseBitmap = QStringLiteral("/tmp/noise tile.png");
    p.blend = 93;
    p.binary = false;
    p.threshold = 77;
    p.reverse = true;
    p.mirrorHorizontal = true;
    p.mirrorVertical = true;
    p.photoGravExport = true;
    // The two resolutions differ from each other as well as from 300, so swapping the two keys is
    // noticed.
    p.dpi = 600;
    p.machineDpi = 254;
    // Both colours are opaque because writing drops alpha; a translucent colour would not compare
    // equal after being read back.
    p.substrate = QColor(0x12, 0x34, 0x56);
    p.materialTexture = QStringLiteral("C:/wood.bmp");
    p.birchGrain = true;
    p.mark = QColor(0xfe, 0xdc, 0xba);
    // Power 0 and speed 1 sit on the lower edge of what the reader accepts: speed 0 is refused,
    // power 0 is not.
    p.power = 0;
    p.speed = 1;
    p.spotMm = 0.0125;
    p.markSensitivity = 4.75;
    p.spotSpread = 0.05;
    p.previewFront = true;
    // The first row touches the limits of -255, 255 and -1, and all three rows differ, so a change
    // of row order or of column order shows after a round trip.
    p.previewCorrection = {{-255, 3.5, 255, -1}, {0.125, -7.85, 0, 0.099}, {1, 2, 3, 1}};
    p.previewFixedPoint = true;
    return p;
}

// Returns an empty array when the resource cannot be opened. The callers notice this through their
// own checks, as they expect 29 entries, 14 textures or a named first entry.
QJsonArray measuredProfiles()
{
    QFile file(PhotoEngine::measuredProfilesResource());
    if (!file.open(QIODevice::ReadOnly))
        return QJsonArray();
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("profiles")).toArray();
}

// Expected values for one entry of the resource. The table fills it by position, so a field that
// is moved or inserted here shifts the values of each row behind it. Settings shared by all
// entries, such as black, white and dpi, are checked directly in resourceEntries instead.
struct MeasuredEntry
{
    const char *category;
    const char *name;
    int extent, strength, density, threshold, power, speed;
    double gamma;
    bool screen, reverse, mirrorHorizontal, previewFront;
    const char *substrate, *mark;
    double markSensitivity, spotSpread;
    // Rows in the entry's own previewCorrection. Zero means that the key is absent from the
    // settings, which resourceEntries also uses when it counts their keys.
    int correctionRows;
    // File name of the entry's previewTexture, or an empty string where the entry has none.
    const char *textureFile;
};

// Listed in the order of the resource, because entries are compared by index. No row has both a
// texture file and correction rows of its own: textured materials get their correction from the
// texture entry. The last row stands apart with its screen off and a speed below 100.
const MeasuredEntry measuredEntries[] = {
    {"Ceramic", "Generic Laser Tile", 9, 73, 25, 130, 55, 100, 1.501, true, false, false, false, "#ffffff", "#040404", 0.545, 0.56, 13, ""},
    {"Ceramic", "Pottery - Light Brown", 8, 73, 25, 130, 55, 100, 0.3, true, false, false, false, "#9e742e", "#090400", 0.582, 0.607, 0, "PotteryLightBrown.bmp"},
    {"Corian", "Standard Light Colored Corian", 5, 73, 0, 130, 55, 100, 0.863, true, false, false, false, "#ffffff", "#030303", 0.545, 0.56, 13, ""},
    {"Glass", "Ornament Glass Standard", 4, 80, -30, 120, 42, 100, 0.439, true, true, true, true, "#1e1e1e", "#fcfcfc", 0.833, 0.76, 13, ""},
    {"Leather", "Chamois Leather (Cod Oil Tanned)", 9, 73, 25, 130, 33, 100, 1.51, true, false, false, false, "#fcad33", "#160c00", 0.212, 1.213, 0, "CHAMOIS.BMP"},
    {"Leather", "Medium Brown Rough Leather", 9, 73, 25, 130, 33, 100, 1.51, true, false, false, false, "#945a25", "#1c0d00", 0.818, 0.66, 0, "LRMEDBRN.BMP"},
    {"Leather", "Medium Gray Rough Leather", 9, 73, 25, 130, 69, 100, 1.51, true, false, false, false, "#b9b09f", "#171612", 0.101, 1.213, 0, "LRMEDGRY.BMP"},
    {"Leather", "Medium Red Smooth Leather", 9, 73, 25, 130, 33, 100, 1.51, true, false, false, false, "#9b3103", "#130000", 0.364, 1.12, 0, "LSMEDRED.BMP"},
    {"Leather", "Medium Tan Rough Leather", 9, 73, 25, 130, 33, 100, 1.51, true, false, false, false, "#a66421", "#120900", 0.652, 0.68, 0, "LRMEDTAN.BMP"},
    {"Leather", "Medium Tan Smooth Leather", 9, 73, 25, 130, 33, 100, 1.51, true, false, false, false, "#a75c10", "#070000", 0.5, 0.787, 0, "LSMEDTAN.BMP"},
    {"Metal", "Anodized Aluminum (Black)", 15, 60, -10, 120, 57, 100, 1.02, true, true, false, false, "#1c1c1d", "#d0cdb5", 0.851, 0.733, 0, ""},
    {"Metal", "Black Laser Brass", 8, 100, -10, 120, 18, 100, 1.02, true, true, false, false, "#181b0b", "#e7b24c", 2.222, 0.733, 13, ""},
    {"Other", "Alumamark", 7, 73, 25, 130, 55, 100, 1.213, true, false, false, false, "#ffffff", "#040404", 0.545, 0.56, 13, ""},
    {"Other", "Cerdec (CerMark)", 5, 73, 25, 130, 55, 100, 0.91, true, false, false, false, "#ffffff", "#040404", 0.545, 0.56, 13, ""},
    {"Plastic", "Black Painted Acrylic", 10, 90, 0, 120, 42, 100, 0.99, true, true, true, true, "#1e1f1f", "#fafafa", 0.893, 0.733, 13, ""},
    {"Plastic", "Black/White - IPI Laser Plastic #LZ901", 9, 73, -10, 120, 66, 100, 1.0, true, true, false, false, "#191c0b", "#fbfbfb", 0.871, 0.56, 0, ""},
    {"Plastic", "Brushed Gold/Black - IPI Brand #LZ990", 9, 73, 25, 130, 50, 100, 1.51, true, false, false, false, "#eea50d", "#000000", 1.36, 0.56, 0, "BGLDBLKI.BMP"},
    {"Plastic", "Brushed Gold/Black - Spectrum Lights", 9, 73, 25, 130, 14, 100, 1.51, true, false, false, false, "#eea61f", "#080300", 3.929, 0.533, 0, "BGLDBLKS.BMP"},
    {"Plastic", "Clear Acrylic", 10, 90, 0, 120, 28, 100, 0.99, true, true, true, true, "#1f1f1f", "#fbfbfb", 1.25, 0.76, 13, ""},
    {"Plastic", "User-Defined Cap/Black Core - Plastic", 9, 73, 25, 130, 55, 100, 1.51, true, false, false, false, "#ffffff", "#040404", 0.545, 0.56, 13, ""},
    {"Plastic", "User-Defined Cap/White Core - Plastic", 9, 73, -10, 120, 66, 100, 1.0, true, true, false, false, "#ffffff", "#ffffff", 0.106, 0.233, 0, ""},
    {"Plastic", "White/Black - IPI Laser Plastic #LZ902", 9, 73, 25, 130, 55, 100, 1.51, true, false, false, false, "#ffffff", "#040404", 0.545, 0.56, 13, ""},
    {"Stone", "Black Granite", 7, 70, -10, 120, 42, 100, 0.411, true, true, false, false, "#1e1e1f", "#fcfcfc", 0.833, 0.76, 13, ""},
    {"Stone", "Black Marble", 5, 67, -8, 120, 42, 100, 0.729, true, true, false, false, "#1f1e1f", "#fcfcfc", 0.833, 0.76, 13, ""},
    {"Stone", "Granite, Gray Spectralite Brand", 25, 100, 15, 120, 83, 100, 2.03, true, false, false, false, "#bbbbba", "#000000", 0.355, 0.607, 0, "GRYGRNT.BMP"},
    {"Wood", "Baltic Birch", 12, 80, 18, 130, 97, 100, 1.83, true, false, false, false, "#dbbca4", "#010000", 0.17, 0.76, 0, "BALTICBIRCH.bmp"},
    {"Wood", "Cherry with light vertical grain", 12, 80, 18, 130, 97, 100, 1.83, true, false, false, false, "#be915c", "#0b0400", 0.196, 0.78, 0, "CHERRY.BMP"},
    {"Wood", "Red Alder", 12, 80, 18, 130, 97, 100, 1.83, true, false, false, false, "#b3805a", "#020000", 0.17, 0.787, 0, "REDALDER.bmp"},
    {"Wood", "Walnut with vertical grain", 8, 100, 18, 30, 100, 72, 0.74, false, false, false, false, "#7a4529", "#0b0200", 0.396, 0.56, 0, "WALNUT.BMP"},
};

} // namespace

// Qt Test runs the private slots and feeds a slot from the function of the same name ending in
// _data. Since the Q_OBJECT class lives in a .cpp file, the .moc include at the bottom has to
// stay.
class PhotoProfileTest : public QObject
{
    Q_OBJECT

private slots:
    void readProfile_data();
    void readProfile();
    void readerChecksLevelsLast();
    void writtenProfileReadsBack();
    void writtenColoursAreNames();
    void previewTexture_data();
    void previewTexture();
    void textureEntryWithOnlyAMark();
    void textureEntryWithBadSettings();
    void resourceIsCompressed();
    void resourceEntries();
    void resourceTextureEntries();
    void resourceGenericTileCorrection();
};

// A row with an error text expects the read to fail with exactly that message. A row without one
// expects success and lists the keys that should then differ from the base profile, in the form
// writeProfile gives them.
void PhotoProfileTest::readProfile_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("error");     // empty: the read succeeds
    QTest::addColumn<QByteArray>("changed"); // keys expected to differ from the base afterwards

    const QString black = QStringLiteral("Invalid profile setting: black");
    const QString correction = QStringLiteral("Invalid profile setting: previewCorrection");

    // Successful rows need at least "{}" in the last column, since the test parses it with json(),
    // which aborts on empty text. Failing rows can leave it empty because the test returns before
    // that point.
    QTest::newRow("empty object") << QByteArray("{}") << QString() << QByteArray("{}");
    // Unknown keys are ignored whatever their type, and key names are case sensitive: "Black" with
    // a text value is not taken for a bad "black".
    QTest::newRow("unknown keys") << QByteArray(R"({"colour": 3, "Black": "x"})") << QString() << QByteArray("{}");
    // Integer settings refuse fractions, numeric strings and booleans instead of rounding or
    // converting them.
    QTest::newRow("black 10.5") << QByteArray(R"({"black": 10.5})") << black << QByteArray();
    QTest::newRow("black string") << QByteArray(R"({"black": "10"})") << black << QByteArray();
    QTest::newRow("black true") << QByteArray(R"({"black": true})") << black << QByteArray();
    // A whole number written with a decimal point is accepted, as JSON has a single number type,
    // and it is written back as 10.
    QTest::newRow("black 10.0") << QByteArray(R"({"black": 10.0})") << QString() << QByteArray(R"({"black": 10})");
    QTest::newRow("black -1") << QByteArray(R"({"black": -1})") << black << QByteArray();
    // The accepted range for dpi includes both ends, 1 and 9600; the values just outside, 0 and
    // 9601, are refused.
    QTest::newRow("dpi 0") << QByteArray(R"({"dpi": 0})") << QStringLiteral("Invalid profile setting: dpi") << QByteArray();
    QTest::newRow("dpi 9601") << QByteArray(R"({"dpi": 9601})") << QStringLiteral("Invalid profile setting: dpi") << QByteArray();
    QTest::newRow("dpi 1") << QByteArray(R"({"dpi": 1})") << QString() << QByteArray(R"({"dpi": 1})");
    QTest::newRow("dpi 9600") << QByteArray(R"({"dpi": 9600})") << QString() << QByteArray(R"({"dpi": 9600})");
    QTest::newRow("speed 0") << QByteArray(R"({"speed": 0})") << QStringLiteral("Invalid profile setting: speed") << QByteArray();
    QTest::newRow("power 0") << QByteArray(R"({"power": 0})") << QString() << QByteArray(R"({"power": 0})");
    // Gamma starts at 0.1 and still accepts 10; 0.05 is too small, and readerChecksLevelsLast
    // shows 20 to be too large.
    QTest::newRow("gamma 0.05") << QByteArray(R"({"gamma": 0.05})") << QStringLiteral("Invalid profile setting: gamma") << QByteArray();
    QTest::newRow("gamma 0.1") << QByteArray(R"({"gamma": 0.1})") << QString() << QByteArray(R"({"gamma": 0.1})");
    QTest::newRow("gamma 10") << QByteArray(R"({"gamma": 10})") << QString() << QByteArray(R"({"gamma": 10.0})");
    QTest::newRow("flag as number") << QByteArray(R"({"reverse": 1})") << QStringLiteral("Invalid profile setting: reverse") << QByteArray();
    // Both values are out of range and gamma comes first in the text, yet black is the one
    // reported. The order in which the keys are written does not decide which error is named.
    QTest::newRow("gamma and black bad: black named")
        << QByteArray(R"({"gamma": 0, "black": 300})") << black << QByteArray();
    // Keys that passed before the bad one are not kept either.
    QTest::newRow("earlier keys dropped on failure")
        << QByteArray(R"({"noiseBitmap": "n.png", "tone": false, "dpi": 600, "spotMm": 9})")
        << QStringLiteral("Invalid profile setting: spotMm") << QByteArray();
    // A path setting takes a string, and the number 5 is refused instead of being turned into the
    // text "5".
    QTest::newRow("path must be a string") << QByteArray(R"({"materialTexture": 5})")
                                           << QStringLiteral("Invalid profile setting: materialTexture") << QByteArray();
    // The text is stored untouched, including the blanks at both ends, and the file does not have
    // to exist for the read to succeed.
    QTest::newRow("path kept as given")
        << QByteArray(R"({"noiseBitmap": " a/b.png "})") << QString() << QByteArray(R"({"noiseBitmap": " a/b.png "})");
    QTest::newRow("substrate no colour") << QByteArray(R"({"substrate": "wood"})")
                                         << QStringLiteral("Invalid profile setting: substrate") << QByteArray();
    QTest::newRow("substrate number") << QByteArray(R"({"substrate": 255})")
                                      << QStringLiteral("Invalid profile setting: substrate") << QByteArray();
    // Named colours are accepted on input, but the comparison uses the written form, so white
    // appears as #ffffff.
    QTest::newRow("substrate svg name") << QByteArray(R"({"substrate": "white"})") << QString()
                                        << QByteArray(R"({"substrate": "#ffffff"})");
    // The short form doubles each digit, so #f00 becomes #ff0000.
    QTest::newRow("mark three digits") << QByteArray(R"({"mark": "#f00"})") << QString()
                                       << QByteArray(R"({"mark": "#ff0000"})");

    // The base profile holds two correction rows, so this row tells an empty list that clears them
    // from one that is ignored.
    QTest::newRow("correction empty clears") << QByteArray(R"({"previewCorrection": []})") << QString()
                                             << QByteArray(R"({"previewCorrection": []})");
    // A single row is refused although an empty list is accepted. Together with the rows below,
    // lists of 2 and 65 rows pass and 66 is too long.
    QTest::newRow("correction one row") << correctionJson(1) << correction << QByteArray();
    QTest::newRow("correction 65 rows") << correctionJson(65) << QString() << correctionJson(65);
    QTest::newRow("correction 66 rows") << correctionJson(66) << correction << QByteArray();
    QTest::newRow("correction row of three") << correctionJson(2, "[1, 2, 3]") << correction << QByteArray();
    QTest::newRow("correction row with text") << correctionJson(2, R"([1, "2", 3, 0])") << correction << QByteArray();
    // The three colour columns are limited to -255 to 255 and the fourth, texture, to -1 to 1.
    // Here 300 breaks the first limit, and 1.5 in the next row breaks the second.
    QTest::newRow("correction red 300") << correctionJson(2, "[300, 0, 0, 0]") << correction << QByteArray();
    QTest::newRow("correction texture 1.5") << correctionJson(2, "[0, 0, 0, 1.5]") << correction << QByteArray();
    QTest::newRow("correction bounds inclusive") << correctionJson(2, "[-255, 255, 0, -1]") << QString()
                                                 << correctionJson(2, "[-255, 255, 0, -1]");
    QTest::newRow("correction not an array") << QByteArray(R"({"previewCorrection": {}})") << correction << QByteArray();
}

// Reads the row's input over a base profile and then checks either that nothing changed or that
// exactly the listed keys did.
void PhotoProfileTest::readProfile()
{
    QFETCH(QByteArray, input);
    QFETCH(QString, error);
    QFETCH(QByteArray, changed);

    PhotoProfile base;
    // These rows differ from the default empty list, so that clearing the correction is a visible
    // change.
    base.previewCorrection = {{1, 1, 1, 0}, {2, 2, 2, 0}};
    PhotoProfile profile = base;
    // A marker text: a successful read must leave the caller's error string alone, which is
    // checked further down.
    QString message = QStringLiteral("untouched");
    const bool ok = PhotoEngine::readProfile(json(input), profile, message);

    if (!error.isEmpty()) {
        QVERIFY(!ok);
        QCOMPARE(message, error);
        // The whole profile is compared, not just the bad key, because a failed read must not keep
        // values it had already accepted.
        QVERIFY(profile == base);
        return;
    }
    QVERIFY2(ok, qPrintable(message));
    QCOMPARE(message, QStringLiteral("untouched"));
    // The expectation is the written base with the changed keys laid over it. For "black 10.0"
    // that is the base object with black set to 10, so a read that disturbed another key would
    // fail too.
    QJsonObject expected = PhotoEngine::writeProfile(base);
    const QJsonObject changes = json(changed);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        expected.insert(it.key(), it.value());
    QCOMPARE(PhotoEngine::writeProfile(profile), expected);
}

// The rule that black may not exceed white spans two settings, so it is applied to the merged
// profile after the single keys have passed.
void PhotoProfileTest::readerChecksLevelsLast()
{
    const QString levels = QStringLiteral("Invalid profile setting: black must be less than or equal to white");
    PhotoProfile profile;
    QString error;
    QVERIFY(!PhotoEngine::readProfile(json(R"({"black": 200, "white": 100})"), profile, error));
    QCOMPARE(error, levels);
    QVERIFY(profile == PhotoProfile());

    // Now white comes from the existing profile and black alone from the JSON. 200 against the
    // stored 100 still breaks the rule, so checking just the keys present in the input would not
    // be enough.
    profile.white = 100;
    const PhotoProfile before = profile;
    QVERIFY(!PhotoEngine::readProfile(json(R"({"black": 200})"), profile, error));
    QCOMPARE(error, levels);
    QVERIFY(profile == before);

    // A bad key is named before the level rule is looked at.
    QVERIFY(!PhotoEngine::readProfile(json(R"({"black": 200, "gamma": 20})"), profile, error));
    QCOMPARE(error, QStringLiteral("Invalid profile setting: gamma"));

    // Equal levels are allowed: black 100 with white 100 is the boundary case.
    QVERIFY(PhotoEngine::readProfile(json(R"({"black": 100})"), profile, error));
    QCOMPARE(profile.black, 100);
    QCOMPARE(profile.white, 100);
}

// Writes a profile whose fields all differ from their defaults and reads it back, then does the
// reverse with a default profile.
void PhotoProfileTest::writtenProfileReadsBack()
{
    const PhotoProfile written = unusualProfile();
    const QJsonObject object = PhotoEngine::writeProfile(written);
    // One key for each field that unusualProfile sets. A new field needs a value there and a
    // higher count here, or the round trip would not cover it.
    QCOMPARE(object.size(), 33);

    // Through the text form, as the window stores and hands it around.
    const QJsonObject reparsed = QJsonDocument::fromJson(QJsonDocument(object).toJson()).object();
    // Starting from defaults shows that each field is really read. Starting from an identical
    // profile shows that a second read changes nothing, for example by adding the correction rows
    // to those already there.
    for (PhotoProfile over : {PhotoProfile(), written}) {
        QString error;
        QVERIFY2(PhotoEngine::readProfile(reparsed, over, error), qPrintable(error));
        QVERIFY(over == written);
    }
    // Defaults survive too, down to the empty lists and paths.
    PhotoProfile other = written;
    QString error;
    // The other direction: the target holds paths and three correction rows, so the writer has to
    // emit empty values explicitly for the reader to clear them.
    QVERIFY(PhotoEngine::readProfile(PhotoEngine::writeProfile(PhotoProfile()), other, error));
    QVERIFY(other == PhotoProfile());
}

// Colours are written as #rrggbb whatever form they were read in. In #80102030 the first pair, 80,
// is alpha, which leaves #102030.
void PhotoProfileTest::writtenColoursAreNames()
{
    PhotoProfile profile;
    QString error;
    QVERIFY(PhotoEngine::readProfile(json(R"({"substrate": "white", "mark": "#80102030"})"), profile, error));
    const QJsonObject object = PhotoEngine::writeProfile(profile);
    QCOMPARE(object.value(QStringLiteral("substrate")).toString(), QStringLiteral("#ffffff"));
    // Alpha is dropped from the written name.
    QCOMPARE(object.value(QStringLiteral("mark")).toString(), QStringLiteral("#102030"));
    // Power was not in the input, so this is the default, and it must be written as a number
    // instead of a string.
    QCOMPARE(object.value(QStringLiteral("power")), QJsonValue(30));
    QVERIFY(object.value(QStringLiteral("tone")).isBool());
}

// Names that applyPreviewTexture has to refuse. It accepts just a plain file name that exists
// directly inside the given folder.
void PhotoProfileTest::previewTexture_data()
{
    QTest::addColumn<bool>("withFolder");
    QTest::addColumn<QString>("file");

    QTest::newRow("no folder") << false << QStringLiteral("wood.bmp");
    QTest::newRow("no file name") << true << QString();
    QTest::newRow("folder part") << true << QStringLiteral("sub/wood.bmp");
    QTest::newRow("parent folder") << true << QStringLiteral("../wood.bmp");
    // The temporary folder does not exist yet when the rows are built, so the test replaces this
    // marker with the real absolute path.
    QTest::newRow("absolute path") << true << QStringLiteral("@ABS@");
    QTest::newRow("missing picture") << true << QStringLiteral("other.bmp");
    // The name exists but is a directory, so a plain check for existence would wrongly let it
    // through.
    QTest::newRow("a folder, not a file") << true << QStringLiteral("sub");
}

void PhotoProfileTest::previewTexture()
{
    QFETCH(bool, withFolder);
    QFETCH(QString, file);

    // Every refused name would find a real picture if it were followed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Creates the inner folder together with its parent, giving pictures a place beside, inside
    // and below the texture folder.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("textures/sub")));
    const QString folder = dir.filePath(QStringLiteral("textures"));
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    for (const QString &path : {dir.filePath(QStringLiteral("wood.bmp")), folder + QStringLiteral("/wood.bmp"),
                                folder + QStringLiteral("/sub/wood.bmp")})
        QVERIFY(picture.save(path));
    if (file == QLatin1String("@ABS@"))
        file = folder + QStringLiteral("/wood.bmp");

    // The settings are valid and would change the mark, so applying them before the file name is
    // checked would show up in the comparison.
    const QJsonObject entry{{QStringLiteral("previewTexture"),
                             QJsonObject{{QStringLiteral("file"), file},
                                         {QStringLiteral("settings"), QJsonObject{{QStringLiteral("mark"), "#010203"}}}}}};
    PhotoProfile profile = unusualProfile();
    const PhotoProfile before = profile;
    QVERIFY(!PhotoEngine::applyPreviewTexture(entry, withFolder ? folder : QString(), profile));
    QVERIFY(profile == before);
}

// A texture entry that names one setting still resets part of the preview: the old correction and
// the fixed point flag belong to the previous material and must go.
void PhotoProfileTest::textureEntryWithOnlyAMark()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage picture(4, 4, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QVERIFY(picture.save(dir.filePath(QStringLiteral("CHERRY.BMP")), "BMP"));

    // The power of 97 lies in the entry's general settings, which applyPreviewTexture leaves to
    // readProfile. The expected profile therefore keeps the power of 0 it started with.
    const QJsonObject entry = json(R"({"category": "Wood", "name": "Cherry",
        "settings": {"power": 97},
        "previewTexture": {"file": "CHERRY.BMP", "settings": {"mark": "#060200"}}})");
    PhotoProfile profile = unusualProfile();
    QVERIFY(PhotoEngine::applyPreviewTexture(entry, dir.path(), profile));

    PhotoProfile expected = unusualProfile();
    expected.mark = QColor(0x06, 0x02, 0x00);
    // The starting profile has three correction rows and the fixed point flag set. Neither is
    // named by the texture entry, and both fall back to empty and false, while markSensitivity and
    // spotSpread keep their values.
    expected.previewCorrection.clear();
    expected.previewFixedPoint = false;
    expected.materialTexture = QFileInfo(dir.filePath(QStringLiteral("CHERRY.BMP"))).absoluteFilePath();
    QVERIFY(QFileInfo(profile.materialTexture).isAbsolute());
    QVERIFY(profile == expected);
}

// A bad value among the texture settings refuses the whole entry: the valid mark in front of it
// must not be kept, nor the path of the picture, which does exist.
void PhotoProfileTest::textureEntryWithBadSettings()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QImage picture(4, 4, QImage::Format_RGB32);
    QVERIFY(picture.save(dir.filePath(QStringLiteral("WALNUT.BMP")), "BMP"));
    const QJsonObject entry = json(R"({"previewTexture": {"file": "WALNUT.BMP",
        "settings": {"mark": "#050000", "spotSpread": 0.01}}})");
    PhotoProfile profile = unusualProfile();
    QVERIFY(!PhotoEngine::applyPreviewTexture(entry, dir.path(), profile));
    QVERIFY(profile == unusualProfile());

    // Keys outside the preview's own are not taken from a texture entry.
    const QJsonObject other = json(R"({"previewTexture": {"file": "WALNUT.BMP",
        "settings": {"power": 5, "previewFixedPoint": true}}})");
    QVERIFY(PhotoEngine::applyPreviewTexture(other, dir.path(), profile));
    // The 5 from the texture settings is ignored without an error, so the profile still has its
    // own power.
    QCOMPARE(profile.power, unusualProfile().power);
    // The flag was already true beforehand, but an entry that does not name it resets it to false,
    // so a true value here must have come from the entry.
    QVERIFY(profile.previewFixedPoint);
}

// Asks QResource how the data is stored, then reads the same path through QFile, which unpacks it
// on the fly, and checks the heading texts.
void PhotoProfileTest::resourceIsCompressed()
{
    const QResource resource(PhotoEngine::measuredProfilesResource());
    QVERIFY(resource.isValid());
    QVERIFY(resource.compressionAlgorithm() != QResource::NoCompression);
    QFile file(PhotoEngine::measuredProfilesResource());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject top = QJsonDocument::fromJson(file.readAll()).object();
    QCOMPARE(top.value(QStringLiteral("title")).toString(), QStringLiteral("Measured 300 dpi material profiles"));
    QCOMPARE(top.value(QStringLiteral("notes")).toString(),
             QStringLiteral("Processing and export compatibility were measured at 300 dpi on a 65 W machine "
                            "model. Preview response was calibrated on separate synthetic images."));
}

// Compares the resource with the table entry by entry, first the raw JSON keys and then the
// profile that results from reading them.
void PhotoProfileTest::resourceEntries()
{
    const QJsonArray profiles = measuredProfiles();
    constexpr int count = int(sizeof(measuredEntries) / sizeof(measuredEntries[0]));
    // Fails when a row is added to or dropped from the table without this number being updated;
    // the next check ties the resource to the same count.
    QCOMPARE(count, 29);
    QCOMPARE(profiles.size(), count);
    for (int i = 0; i < count; ++i) {
        const MeasuredEntry &e = measuredEntries[i];
        const QJsonObject entry = profiles.at(i).toObject();
        QCOMPARE(entry.value(QStringLiteral("category")).toString(), QString::fromUtf8(e.category));
        QCOMPARE(entry.value(QStringLiteral("name")).toString(), QString::fromUtf8(e.name));
        const QJsonObject settings = entry.value(QStringLiteral("settings")).toObject();
        const bool birch = qstrcmp(e.name, "Baltic Birch") == 0;
        // 27 common keys, plus birchGrain for Baltic Birch and previewCorrection where there are
        // rows. Generic Laser Tile and Baltic Birch thus have 28, and Pottery - Light Brown has
        // 27.
        QCOMPARE(settings.size(), 27 + (birch ? 1 : 0) + (e.correctionRows ? 1 : 0));
        for (const char *absent : {"noiseBitmap", "materialTexture", "mirrorVertical", "previewFixedPoint"})
            QVERIFY2(!settings.contains(QLatin1String(absent)), e.name);

        // Read over a base that differs from every stored value.
        PhotoProfile p = unusualProfile();
        // Entries without correction rows do not carry the key, so the reader would leave the
        // three rows of the base in place and the size check against 0 would fail.
        p.previewCorrection.clear();
        QString error;
        QVERIFY2(PhotoEngine::readProfile(settings, p, error), qPrintable(error));
        const QByteArray name(e.name);
        QVERIFY2(p.tone && p.edges && p.binary && p.autoClip && p.photoGravExport, e.name);
        QVERIFY2(p.black == 0 && p.white == 255 && p.noise == 0 && p.blend == 50, e.name);
        QVERIFY2(p.dpi == 300 && p.machineDpi == 300 && p.spotMm == 0.127, e.name);
        QCOMPARE(p.birchGrain, birch ? true : unusualProfile().birchGrain);
        QCOMPARE(p.extent, e.extent);
        QCOMPARE(p.strength, e.strength);
        QCOMPARE(p.density, e.density);
        QCOMPARE(p.threshold, e.threshold);
        QCOMPARE(p.power, e.power);
        QCOMPARE(p.speed, e.speed);
        QCOMPARE(p.gamma, e.gamma);
        QCOMPARE(p.screen, e.screen);
        QCOMPARE(p.reverse, e.reverse);
        QCOMPARE(p.mirrorHorizontal, e.mirrorHorizontal);
        QCOMPARE(p.previewFront, e.previewFront);
        QCOMPARE(p.substrate.name(), QString::fromLatin1(e.substrate));
        QCOMPARE(p.mark.name(), QString::fromLatin1(e.mark));
        QCOMPARE(p.markSensitivity, e.markSensitivity);
        QCOMPARE(p.spotSpread, e.spotSpread);
        QCOMPARE(p.previewCorrection.size(), e.correctionRows);
        for (const PreviewCorrectionRow &row : qAsConst(p.previewCorrection)) {
            // Rows in the general settings do not use the texture column; non-zero values there
            // come from the texture entries.
            QCOMPARE(row.texture, 0.0);
            QVERIFY(qAbs(row.red) <= 7.85 && qAbs(row.green) <= 7.85 && qAbs(row.blue) <= 7.85);
        }
        const QJsonObject texture = entry.value(QStringLiteral("previewTexture")).toObject();
        // An entry without previewTexture yields an empty object and then an empty string, which
        // matches the "" in the table.
        QCOMPARE(texture.value(QStringLiteral("file")).toString(), QString::fromLatin1(e.textureFile));
    }
}

// Applies each textured material the way it is meant to be layered, general settings first and the
// texture entry on top, and checks what the second step replaced.
void PhotoProfileTest::resourceTextureEntries()
{
    const QJsonArray profiles = measuredProfiles();
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    int textures = 0;
    for (const QJsonValue &value : profiles) {
        const QJsonObject entry = value.toObject();
        if (!entry.contains(QStringLiteral("previewTexture")))
            continue;
        ++textures;
        const QJsonObject texture = entry.value(QStringLiteral("previewTexture")).toObject();
        const QString file = texture.value(QStringLiteral("file")).toString();
        QImage picture(2, 2, QImage::Format_RGB32);
        // The resource holds just the file name, so a small picture is written under it for the
        // lookup to succeed. Its content does not matter to the checks.
        QVERIFY(picture.save(dir.filePath(file), "BMP"));

        PhotoProfile profile;
        QString error;
        QVERIFY(PhotoEngine::readProfile(entry.value(QStringLiteral("settings")).toObject(), profile, error));
        QVERIFY2(PhotoEngine::applyPreviewTexture(entry, dir.path(), profile), qPrintable(file));
        // The general settings of textured materials have no correction rows, so all 13 must come
        // from the texture entry.
        QCOMPARE(profile.previewCorrection.size(), 13);
        for (const PreviewCorrectionRow &row : qAsConst(profile.previewCorrection))
            QVERIFY(row.texture >= -0.627 && row.texture <= 0.099);
        QCOMPARE(profile.materialTexture, QFileInfo(dir.filePath(file)).absoluteFilePath());
        QCOMPARE(profile.previewFixedPoint, file == QLatin1String("BGLDBLKI.BMP"));

        if (file == QLatin1String("PotteryLightBrown.bmp")) {
            QCOMPARE(profile.previewCorrection.first(), (PreviewCorrectionRow{0.218, 0.817, 1.733, -0.132}));
            // Before the texture was applied, the mark was #090400 and the spread 0.607. The
            // sensitivity stays at 0.582 in both.
            QCOMPARE(profile.mark.name(), QStringLiteral("#070400"));
            QCOMPARE(profile.markSensitivity, 0.582);
            QCOMPARE(profile.spotSpread, 0.58);
        }
        if (file == QLatin1String("LRMEDBRN.BMP")) {
            // Here all three values change: the mark from #1c0d00, the sensitivity from 0.818 and
            // the spread from 0.66.
            QCOMPARE(profile.mark.name(), QStringLiteral("#040000"));
            QCOMPARE(profile.markSensitivity, 0.576);
            QCOMPARE(profile.spotSpread, 0.68);
        }
        if (file == QLatin1String("GRYGRNT.BMP")) { // correction only: the entry's own mark stays
            QCOMPARE(profile.mark.name(), QStringLiteral("#000000"));
            QCOMPARE(profile.markSensitivity, 0.355);
        }
    }
    // Matches the rows with a file name in the table, and keeps the loop from passing without
    // having checked anything.
    QCOMPARE(textures, 14);
}

// Compares a complete correction list number by number, where resourceEntries checks just its
// length and limits. The order of the rows counts as well.
void PhotoProfileTest::resourceGenericTileCorrection()
{
    const QJsonObject tile = measuredProfiles().at(0).toObject();
    QCOMPARE(tile.value(QStringLiteral("name")).toString(), QStringLiteral("Generic Laser Tile"));
    PhotoProfile profile;
    QString error;
    QVERIFY(PhotoEngine::readProfile(tile.value(QStringLiteral("settings")).toObject(), profile, error));
    const QVector<PreviewCorrectionRow> expected = {
        {-0.332, -0.31, -0.302, 0}, {-0.167, -0.12, -0.116, 0}, {0.969, 1.005, 1.025, 0},
        {0.414, 0.432, 0.441, 0},   {1.364, 1.392, 1.399, 0},   {-0.123, -0.105, -0.106, 0},
        {-0.528, -0.523, -0.521, 0}, {0.628, 0.627, 0.616, 0},  {-0.766, -0.766, -0.771, 0},
        {-2.543, -2.543, -2.541, 0}, {-0.645, -0.652, -0.658, 0}, {-0.472, -0.477, -0.482, 0},
        {-0.393, -0.397, -0.401, 0}};
    QCOMPARE(profile.previewCorrection, expected);
}

INKVANE_TEST_MAIN(PhotoProfileTest)
#include "tst_photoprofile.moc"
