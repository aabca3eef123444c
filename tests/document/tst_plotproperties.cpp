/*
 * Checks the engraving and cutting settings records: their byte layout in a QDataStream, their
 * equality, the merging of several records into one, and the functions that change the
 * process-wide default record. That record and the preset stream version are shared state, so
 * init() saves the record and cleanup() puts both back around each test function and data row.
 * Without this, a case that changes them would alter the results of later ones. The layout cases
 * turn a sample record into bytes, check sizes and offsets, then read the bytes back.
 */
#include "common/TestMain.h"

#include "document/PlotProperties.h"

#include <QDataStream>

#include <cmath>
#include <limits>

namespace {

QByteArray streamed(const InfillSettings &settings)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(19);
    out << settings;
    return bytes;
}

// Every field differs from the value in the default record, for example airAssist 0 against 2. A
// field that a reader skips and leaves at its default therefore shows up in the comparison.
InfillSettings sampleInfill()
{
    InfillSettings s;
    s.engraveSpeed = 123.5;
    s.infillTravelSpeed = 222.25;
    s.infillPower = 17.0;
    s.infillFrequency = 30000;
    s.dotTime = 55;
    s.scanlinesPerInch = 300;
    s.endToEnd = 0;
    s.drawPattern = 5;
    s.reverseOffset = -0.15;
    s.bandSelection = 0;
    s.airAssist = 0;
    return s;
}

} // namespace

// Q_OBJECT in a .cpp file needs the generated .moc file included at the end; without it the class
// has no meta-object code to link.
class TestPlotProperties : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void defaultRecord();
    void infillStreamForm();
    void infillWithoutAirAssist();
    void outlineStreamForm();
    void plotPropertiesStreamForm();
    void shortStreamReadsPastEnd();

    void infillEquality_data();
    void infillEquality();
    void outlineEquality_data();
    void outlineEquality();
    void namesDoNotTakePartInEquality();

    void combineInfill();
    void combineOutline();
    void combineEdgeCases();

    void reverseOffset_data();
    void reverseOffset();
    void modelDefaults();

private:
    PlotProperties m_savedDefault;
};

void TestPlotProperties::init()
{
    // Copies the whole record by value, because tests write through the defaultPlotProperties
    // pointer and a saved pointer would see those changes too.
    m_savedDefault = *defaultPlotProperties;
}

void TestPlotProperties::cleanup()
{
    *defaultPlotProperties = m_savedDefault;
    // Version 1 is the value defaultRecord() expects at start. infillWithoutAirAssist() sets 0,
    // and leaving that in force would make later reads stop 4 bytes early.
    setPresetStreamVersion(1);
}

void TestPlotProperties::defaultRecord()
{
    const PlotProperties &d = *defaultPlotProperties;
    QCOMPARE(d.name, QStringLiteral("Default"));
    QCOMPARE(d.infill.engraveSpeed, 500.0);
    QCOMPARE(d.infill.infillTravelSpeed, 300.0);
    QCOMPARE(d.infill.infillPower, 4.0);
    QCOMPARE(d.infill.infillFrequency, 20000);
    QCOMPARE(d.infill.dotTime, 100);
    QCOMPARE(d.infill.scanlinesPerInch, 264);
    QCOMPARE(d.infill.endToEnd, 2);
    QCOMPARE(d.infill.drawPattern, 2);
    QCOMPARE(d.infill.reverseOffset, 0.3);
    QCOMPARE(d.infill.bandSelection, 2);
    QCOMPARE(d.infill.airAssist, 2);
    QCOMPARE(d.outline.cutSpeed, 30.0);
    QCOMPARE(d.outline.outlineTravelSpeed, 300.0);
    QCOMPARE(d.outline.maxPower, 4.0);
    QCOMPARE(d.outline.minPower, 4.0);
    QCOMPARE(d.outline.outlineFrequency, 20000);
    QCOMPARE(d.outline.passes, 1);
    QCOMPARE(d.outline.zStepPerPass, 0.0);
    QCOMPARE(presetStreamVersion(), quint16(1));
    QCOMPARE(drawPatternName(2), QStringLiteral("TD - Both"));
    QCOMPARE(drawPatternName(3), QStringLiteral("BU - Forward"));
    // An index without a pattern name gives an empty string, so callers can ask for it without a
    // range check of their own.
    QVERIFY(drawPatternName(6).isEmpty());
}

void TestPlotProperties::infillStreamForm()
{
    const InfillSettings written = sampleInfill();
    const QByteArray bytes = streamed(written);
    // Three doubles take 24 bytes, the frequency and four more int32 fields reach offset 44, the
    // reverse offset reaches 52, and two last int32 fields make 60.
    QCOMPARE(bytes.size(), 60);
    // Big-endian IEEE double 123.5 and the int32 frequency at offset 24.
    QCOMPARE(bytes.left(8).toHex(), QByteArray("405ee00000000000"));
    // Hex 7530 is 30000, the sample frequency.
    QCOMPARE(bytes.mid(24, 4).toHex(), QByteArray("00007530"));
    QCOMPARE(bytes.mid(44, 8).toHex(), QByteArray("bfc3333333333333"));
    QCOMPARE(bytes.mid(56, 4).toHex(), QByteArray("00000000"));

    QDataStream in(bytes);
    // Reading with a different QDataStream version than the writer's shows that the layout of
    // these doubles and integers does not depend on it.
    in.setVersion(17);
    InfillSettings read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QVERIFY(read == written);
    QCOMPARE(read.airAssist, 0);
}

void TestPlotProperties::infillWithoutAirAssist()
{
    const QByteArray bytes = streamed(sampleInfill());
    // The bytes are written before the switch, so all 60 are present. Under version 0 the reader
    // must stop at 56 and leave the last 4 unread.
    setPresetStreamVersion(0);
    QDataStream in(bytes);
    InfillSettings read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(in.device()->pos(), qint64(56));
    // The stream holds 0 for this field, so the 2 can only be the default and not a value read
    // from the bytes.
    QCOMPARE(read.airAssist, 2);
    QCOMPARE(read.bandSelection, 0);
    QCOMPARE(read.reverseOffset, -0.15);
}

void TestPlotProperties::outlineStreamForm()
{
    OutlineSettings written;
    written.cutSpeed = 12.5;
    written.outlineTravelSpeed = 99;
    written.maxPower = 80;
    written.minPower = 20;
    written.outlineFrequency = 5000;
    written.passes = 3;
    written.zStepPerPass = 0.5;

    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out << written;
    // Four doubles take 32 bytes, two int32 fields 8 and the last double 8. Hex 1388 at offset 32
    // is the frequency 5000, followed by 3 passes.
    QCOMPARE(bytes.size(), 48);
    QCOMPARE(bytes.mid(32, 8).toHex(), QByteArray("0000138800000003"));

    QDataStream in(bytes);
    OutlineSettings read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(read == written);
    QCOMPARE(read.passes, 3);
}

void TestPlotProperties::plotPropertiesStreamForm()
{
    PlotProperties written{QStringLiteral("Oak 3mm"), sampleInfill(), {}};
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(19);
    out << written;
    // QDataStream writes a QString as a 4-byte length, counted in bytes, and then UTF-16 text.
    // Seven characters give 14, hex 0e, and a total of 4 + 14 + 60 + 48 = 126.
    QCOMPARE(bytes.size(), 4 + 2 * written.name.size() + 60 + 48);
    QCOMPARE(bytes.left(4).toHex(), QByteArray("0000000e"));

    PlotProperties read;
    QDataStream in(bytes);
    in.setVersion(19);
    in >> read;
    QCOMPARE(read.name, written.name);
    QVERIFY(read == written);

    // A null name is stored as the length 0xFFFFFFFF alone.
    QByteArray nullNamed;
    QDataStream out2(&nullNamed, QIODevice::WriteOnly);
    out2 << PlotProperties{};
    QCOMPARE(nullNamed.size(), 4 + 108);
    QCOMPARE(nullNamed.left(4).toHex(), QByteArray("ffffffff"));
}

void TestPlotProperties::shortStreamReadsPastEnd()
{
    // Thirty bytes hold the three doubles, the frequency and only half of the next int32. Fields
    // before the cut keep their values; QDataStream sets those after it to zero, so a short read
    // does not leave defaults behind.
    const QByteArray bytes = streamed(sampleInfill()).left(30);
    QDataStream in(bytes);
    InfillSettings read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::ReadPastEnd);
    QCOMPARE(read.engraveSpeed, 123.5);
    QCOMPARE(read.scanlinesPerInch, 0);
    QCOMPARE(read.reverseOffset, 0.0);
}

void TestPlotProperties::infillEquality_data()
{
    // Doubles are equal within a tolerance that lies between 9.9e-7 and 2e-6, in either direction,
    // while integer fields must match exactly. The NaN row matters because a test for "difference
    // above tolerance" is false for NaN and would wrongly report equality.
    QTest::addColumn<QString>("field");
    QTest::addColumn<double>("delta");
    QTest::addColumn<bool>("equal");
    QTest::newRow("reverse offset within tolerance") << "reverseOffset" << 5e-7 << true;
    QTest::newRow("reverse offset just within tolerance") << "reverseOffset" << 9.9e-7 << true;
    QTest::newRow("reverse offset beyond tolerance") << "reverseOffset" << 2e-6 << false;
    QTest::newRow("power within tolerance") << "infillPower" << -9e-7 << true;
    QTest::newRow("speed NaN") << "engraveSpeed" << std::numeric_limits<double>::quiet_NaN() << false;
    QTest::newRow("dot time") << "dotTime" << 1.0 << false;
    QTest::newRow("air assist") << "airAssist" << 1.0 << false;
    QTest::newRow("draw pattern") << "drawPattern" << 1.0 << false;
}

void TestPlotProperties::infillEquality()
{
    QFETCH(QString, field);
    QFETCH(double, delta);
    QFETCH(bool, equal);
    const InfillSettings a = sampleInfill();
    InfillSettings b = a;
    // The delta is added to the named field, except for engraveSpeed, which it replaces. A
    // misspelt field name changes nothing, so a row that expects inequality would then fail.
    if (field == QLatin1String("reverseOffset"))
        b.reverseOffset += delta;
    else if (field == QLatin1String("infillPower"))
        b.infillPower += delta;
    else if (field == QLatin1String("engraveSpeed"))
        b.engraveSpeed = delta;
    else if (field == QLatin1String("dotTime"))
        b.dotTime += int(delta);
    else if (field == QLatin1String("airAssist"))
        b.airAssist += int(delta);
    else if (field == QLatin1String("drawPattern"))
        b.drawPattern += int(delta);
    QCOMPARE(a == b, equal);
    // Ties != to ==, so the two operators cannot disagree, not even for NaN.
    QCOMPARE(a != b, !equal);
}

void TestPlotProperties::outlineEquality_data()
{
    QTest::addColumn<double>("zDelta");
    QTest::addColumn<int>("passesDelta");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same") << 0.0 << 0 << true;
    QTest::newRow("z within tolerance") << 5e-7 << 0 << true;
    QTest::newRow("z beyond tolerance") << 1e-5 << 0 << false;
    QTest::newRow("passes") << 0.0 << 1 << false;
}

void TestPlotProperties::outlineEquality()
{
    QFETCH(double, zDelta);
    QFETCH(int, passesDelta);
    QFETCH(bool, equal);
    const OutlineSettings a;
    OutlineSettings b;
    // Both records start from the same defaults, so the deltas are the only difference between
    // them.
    b.zStepPerPass += zDelta;
    b.passes += passesDelta;
    QCOMPARE(a == b, equal);
}

void TestPlotProperties::namesDoNotTakePartInEquality()
{
    const PlotProperties preset{QStringLiteral("Birch"), sampleInfill(), {}};
    PlotProperties custom{QStringLiteral("Custom"), sampleInfill(), {}};
    QVERIFY(preset == custom);
    custom.outline.passes = 2;
    // One changed value is enough to break equality, which shows that the match above came from
    // the settings and not from a comparison that accepts everything.
    QVERIFY(preset != custom);
}

void TestPlotProperties::combineInfill()
{
    InfillSettings a = sampleInfill();
    InfillSettings b = a;
    InfillSettings c = a;
    a.infillPower = 20;
    b.infillPower = 20;
    c.infillPower = 35;
    b.endToEnd = 2; // a and c have 0
    c.scanlinesPerInch = 500;

    const InfillSettings r = combineInfillSettings({a, b, c});
    // Powers 20, 20 and 35 disagree, so the result is the marker 1e8. Mixed integer quantities use
    // 100000000, but endToEnd with 0, 2 and 0 gives 1. Fields on which all records agree keep
    // their common value.
    QCOMPARE(r.infillPower, 1e8);
    QCOMPARE(r.endToEnd, 1);
    QCOMPARE(r.scanlinesPerInch, 100000000);
    QCOMPARE(r.engraveSpeed, a.engraveSpeed);
    QCOMPARE(r.drawPattern, a.drawPattern);
    QCOMPARE(r.airAssist, a.airAssist);

    // A field once mixed stays mixed even when later records agree with the first.
    InfillSettings d = a;
    // The powers are 20, 35 and 20. Code that copied the value again whenever a record matched the
    // first would return 20 here.
    const InfillSettings r2 = combineInfillSettings({a, c, d});
    QCOMPARE(r2.infillPower, 1e8);
}

void TestPlotProperties::combineOutline()
{
    OutlineSettings a, b, c;
    b.passes = 2;
    c.cutSpeed = 31;
    const OutlineSettings r = combineOutlineSettings({a, b, c});
    // Passes are 1, 2 and 1, and cut speeds 30, 30 and 31, so a single differing record in the
    // middle or at the end marks the field as mixed.
    QCOMPARE(r.passes, 100000000);
    QCOMPARE(r.cutSpeed, 1e8);
    QCOMPARE(r.maxPower, 4.0);
    QCOMPARE(r.outlineFrequency, 20000);
}

void TestPlotProperties::combineEdgeCases()
{
    // Empty lists: the default infill settings, and an all-zero outline record.
    defaultPlotProperties->infill.dotTime = 77;
    // The 77 written just before must come back, so an empty list reads the live default record
    // and not fixed constants.
    QCOMPARE(combineInfillSettings({}).dotTime, 77);
    const OutlineSettings zero = combineOutlineSettings({});
    QCOMPARE(zero.cutSpeed, 0.0);
    QCOMPARE(zero.outlineTravelSpeed, 0.0);
    QCOMPARE(zero.maxPower, 0.0);
    QCOMPARE(zero.minPower, 0.0);
    QCOMPARE(zero.outlineFrequency, 0);
    QCOMPARE(zero.passes, 0);
    QCOMPARE(zero.zStepPerPass, 0.0);

    // One record comes back unchanged, NaN included.
    InfillSettings single = sampleInfill();
    QCOMPARE(combineInfillSettings({single}).dotTime, single.dotTime);

    // Combining is exact: NaN differs even from NaN; tiny differences count.
    InfillSettings n1 = single, n2 = single;
    n1.engraveSpeed = n2.engraveSpeed = std::numeric_limits<double>::quiet_NaN();
    // A difference of 1e-9 counts as equal for ==, yet combining must mark the field as mixed. The
    // two comparisons cannot be swapped for each other.
    n2.reverseOffset += 1e-9;
    const InfillSettings r = combineInfillSettings({n1, n2});
    QCOMPARE(r.engraveSpeed, 1e8);
    QCOMPARE(r.reverseOffset, 1e8);
}

void TestPlotProperties::reverseOffset_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<double>("expected");
    // Zero, values close to zero, values that are too large and NaN all fall back to 0.3. Negative
    // offsets are valid and pass through unchanged.
    QTest::newRow("zero") << 0.0 << 0.3;
    QTest::newRow("negative") << -0.2 << -0.2;
    QTest::newRow("too large") << 2e6 << 0.3;
    QTest::newRow("just below limit") << 999999.0 << 999999.0;
    QTest::newRow("tiny") << 1e-10 << 0.3;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 0.3;
}

void TestPlotProperties::reverseOffset()
{
    QFETCH(double, value);
    QFETCH(double, expected);
    // Asked before the record is changed to 0.7, so that a value captured on first use is 0.3.
    QCOMPARE(defaultReverseOffset(), 0.3);
    // Once captured, the factory value no longer follows the record.
    defaultPlotProperties->infill.reverseOffset = 0.7;
    QCOMPARE(defaultReverseOffset(), 0.3);
    // The record holds 0.7 at this point, so a rejected value such as 2e6 must bring back the
    // captured 0.3 and not keep the current setting. The return value is what was stored.
    QCOMPARE(setDefaultReverseOffset(value), expected);
    QCOMPARE(defaultPlotProperties->infill.reverseOffset, expected);
}

void TestPlotProperties::modelDefaults()
{
    const PlotProperties before = *defaultPlotProperties;
    applyModelLayerDefaults(1);
    applyModelLayerDefaults(4);
    QCOMPARE(defaultPlotProperties->infill.engraveSpeed, 300.0);
    QCOMPARE(defaultPlotProperties->infill.infillTravelSpeed, 100.0);
    QCOMPARE(defaultPlotProperties->outline.outlineTravelSpeed, 100.0);
    QCOMPARE(defaultPlotProperties->outline.cutSpeed, before.outline.cutSpeed);
    QCOMPARE(defaultPlotProperties->infill.infillPower, before.infill.infillPower);

    // The speed is 300 after the earlier calls, so 500 proves that this call writes the value
    // itself. Each call changes the shared record in place, and the latest one wins.
    applyModelLayerDefaults(3);
    QCOMPARE(defaultPlotProperties->infill.engraveSpeed, 500.0);
    QCOMPARE(defaultPlotProperties->infill.infillTravelSpeed, 200.0);
    QCOMPARE(defaultPlotProperties->outline.outlineTravelSpeed, 200.0);
}

INKVANE_TEST_MAIN(TestPlotProperties)
#include "tst_plotproperties.moc"
