/*
 * Checks the 116-byte block in which the firmware settings travel, byte by byte and in both
 * directions. toFirmwareBlock packs an AdvanceConfigProperties into little-endian fields at fixed
 * offsets, and fromFirmwareBlock unpacks them again. The first tests pin offsets and encodings
 * against bytes written out by hand, the later ones what survives a trip through the block. Fields
 * narrow on the way in: doubles become floats, step counts 16-bit words, and the kind and flag
 * single bytes.
 */
#include "common/TestMain.h"

#include "machine/AdvanceConfigProperties.h"
#include "machine/FirmwareSettingsBlock.h"

#include <QRandomGenerator>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The block's padding, from its layout: everything that is no field.
const int paddingBytes[] = {1, 2, 3, 38, 39, 109, 110, 111};

QByteArray bytesAt(const FirmwareSettingsBlock &block, int offset, int count)
{
    return block.toByteArray().mid(offset, count);
}

// Builds the expected bytes without the code under test. The shifts take the low byte first
// whatever the host's byte order: 1.5 has the bits 0x3FC00000 and gives 00 00 c0 3f.
QByteArray leFloat(float value)
{
    quint32 bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    QByteArray bytes;
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((bits >> shift) & 0xFF));
    return bytes;
}

} // namespace

class TestFirmwareSettingsBlock : public QObject
{
    Q_OBJECT
private slots:
    void factoryModel2();
    void factoryModel1();
    void everyFloatAtItsOffset();
    void steps_data();
    void steps();
    void firmwareBytesKeepLowBits_data();
    void firmwareBytesKeepLowBits();
    void singlePrecisionComesBack();
    void longerPayloadReadsFirstBlock();
    void randomBlocksRoundTrip();
};

void TestFirmwareSettingsBlock::factoryModel2()
{
    const FirmwareSettingsBlock block = defaultAdvanceConfig(2).toFirmwareBlock();
    QCOMPARE(block.toByteArray().size(), 116);
    QCOMPARE(int(block.bytes[0]), 2);
    QCOMPARE(bytesAt(block, 4, 4), QByteArray::fromHex("00008041")); // 16.0
    // The step words are little-endian too: 88 13 is 0x1388, which is 5000.
    QCOMPARE(bytesAt(block, 32, 2), QByteArray::fromHex("8813"));
    QCOMPARE(bytesAt(block, 36, 2), QByteArray::fromHex("8813"));
    for (const int offset : paddingBytes)
        QCOMPARE(int(block.bytes[size_t(offset)]), 0);
}

void TestFirmwareSettingsBlock::factoryModel1()
{
    const FirmwareSettingsBlock block = defaultAdvanceConfig(1).toFirmwareBlock();
    QCOMPARE(int(block.bytes[0]), 1);
    QCOMPARE(bytesAt(block, 32, 2), QByteArray::fromHex("8813"));
    // Z differs from X in this model: 20 03 is 0x0320, or 800, so a mix-up of the two words would
    // show here.
    QCOMPARE(bytesAt(block, 36, 2), QByteArray::fromHex("2003"));
    QCOMPARE(int(block.bytes[108]), 0);
    QCOMPARE(bytesAt(block, 112, 4), QByteArray::fromHex("0000803f"));
}

void TestFirmwareSettingsBlock::everyFloatAtItsOffset()
{
    // Distinct values, so that two fields swapped or shifted show.
    AdvanceConfigProperties c;
    double next = 1.5;
    // Each call hands out the next value, from 1.5 up to 25.5 for the 25 fields. All of these are
    // exact in single precision, so the bytes can be compared without rounding.
    const auto give = [&next](double &field) { field = next; next += 1.0; };
    // The order of the pointers in both lists is the order of the fields in the block. These seven
    // fill offsets 4 to 28, the next seventeen 40 to 104, and the ratio stands alone at 112.
    for (double *field : {&c.initialOffsetX, &c.initialOffsetY, &c.workspaceSizeX, &c.workspaceSizeY,
                          &c.mmPerRotationX, &c.mmPerRotationY, &c.mmPerRotationZ})
        give(*field);
    for (double *field : {&c.maxLaserPowerMultiplier, &c.keypadLaserPower, &c.keypadTravelSpeed,
                          &c.homePositionSpeed, &c.jog.speed, &c.jog.acceleration, &c.jog.jerk,
                          &c.travel.speed, &c.travel.acceleration, &c.travel.jerk, &c.fillImage.speed,
                          &c.fillImage.acceleration, &c.fillImage.jerk, &c.cutting.speed,
                          &c.cutting.acceleration, &c.cutting.jerk, &c.maxPositionalError})
        give(*field);
    give(c.rotaryReductionRatio);

    const FirmwareSettingsBlock block = c.toFirmwareBlock();
    float expected = 1.5f;
    QVector<int> offsets;
    for (int offset = 4; offset <= 28; offset += 4)
        offsets << offset;
    // The gap from 32 to 39 holds the three step words and two padding bytes, and 108 to 111 the
    // flag and its padding, so neither range is visited.
    for (int offset = 40; offset <= 104; offset += 4)
        offsets << offset;
    offsets << 112;
    for (const int offset : offsets) {
        QCOMPARE(bytesAt(block, offset, 4), leFloat(expected));
        expected += 1.0f;
    }
}

void TestFirmwareSettingsBlock::steps_data()
{
    QTest::addColumn<double>("steps");
    QTest::addColumn<QByteArray>("bytes");
    // Only the low 16 bits are kept: 70000 - 65536 = 4464, which is 0x1170 and is stored as 70 11.
    QTest::newRow("70000 wraps") << 70000.0 << QByteArray::fromHex("7011");
    QTest::newRow("4999.9 truncates") << 4999.9 << QByteArray::fromHex("8713");
    QTest::newRow("-1") << -1.0 << QByteArray::fromHex("ffff");
    QTest::newRow("-0.9 truncates to 0") << -0.9 << QByteArray::fromHex("0000");
    // NaN, the infinity and the two huge values fit no 64-bit integer, and converting them
    // directly is undefined in C++. They have to come out as zero.
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << QByteArray::fromHex("0000");
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity() << QByteArray::fromHex("0000");
    QTest::newRow("1e300") << 1e300 << QByteArray::fromHex("0000");
    QTest::newRow("-1e300") << -1e300 << QByteArray::fromHex("0000");
    // Doubles of this size are 1024 apart, so the sum is exact. Its low 16 bits are 5120, or
    // 0x1400; a conversion limited to 32 bits could not deliver them.
    QTest::newRow("2^62 + 5120") << (4611686018427387904.0 + 5120.0) << QByteArray::fromHex("0014");
}

void TestFirmwareSettingsBlock::steps()
{
    QFETCH(double, steps);
    QFETCH(QByteArray, bytes);
    AdvanceConfigProperties c = defaultAdvanceConfig(1);
    c.stepsPerRotationX = steps;
    c.stepsPerRotationY = steps;
    c.stepsPerRotationZ = steps;
    const FirmwareSettingsBlock block = c.toFirmwareBlock();
    QCOMPARE(bytesAt(block, 32, 2), bytes);
    QCOMPARE(bytesAt(block, 34, 2), bytes);
    QCOMPARE(bytesAt(block, 36, 2), bytes);
    // The two bytes after the Z word are padding. With -1 they show that a negative count does not
    // spill past its 16 bits.
    QCOMPARE(bytesAt(block, 38, 2), QByteArray(2, '\0'));
}

void TestFirmwareSettingsBlock::firmwareBytesKeepLowBits_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("byte");
    // 300 - 256 = 44, which is 0x2C.
    QTest::newRow("300") << 300 << 0x2C;
    QTest::newRow("258") << 258 << 2;
    QTest::newRow("255") << 255 << 255;
    QTest::newRow("-1") << -1 << 255;
}

void TestFirmwareSettingsBlock::firmwareBytesKeepLowBits()
{
    QFETCH(int, value);
    QFETCH(int, byte);
    AdvanceConfigProperties c = defaultAdvanceConfig(2);
    c.machineKind = value;
    c.firmwareFlag = value;
    const FirmwareSettingsBlock block = c.toFirmwareBlock();
    QCOMPARE(int(block.bytes[0]), byte);
    QCOMPARE(int(block.bytes[108]), byte);
    for (const int offset : paddingBytes)
        QCOMPARE(int(block.bytes[size_t(offset)]), 0);
    // The bytes are read back as unsigned, so the trip loses the original: 300 returns as 44 and
    // -1 as 255.
    const AdvanceConfigProperties back = AdvanceConfigProperties::fromFirmwareBlock(block);
    QCOMPARE(back.machineKind, byte);
    QCOMPARE(back.firmwareFlag, byte);
}

void TestFirmwareSettingsBlock::singlePrecisionComesBack()
{
    const AdvanceConfigProperties back =
        AdvanceConfigProperties::fromFirmwareBlock(defaultAdvanceConfig(1).toFirmwareBlock());
    // This is the float nearest to 610.1. A value that has been through the block must be compared
    // with it, since 610.1 itself would differ by more than QCOMPARE tolerates.
    QCOMPARE(back.workspaceSizeX, 610.0999755859375);
    // The whole numbers here survive exactly: the steps fit 16 bits, and a float holds every
    // integer up to 2^24.
    QCOMPARE(back.stepsPerRotationZ, 800.0);
    QCOMPARE(back.rotaryReductionRatio, 1.0);
    QCOMPARE(back.cutting.jerk, 100000.0);
    QCOMPARE(back.machineKind, 1);
}

void TestFirmwareSettingsBlock::longerPayloadReadsFirstBlock()
{
    const FirmwareSettingsBlock block = defaultAdvanceConfig(2).toFirmwareBlock();
    // Four bytes beyond the 116 must be ignored, both by the direct conversion from a payload and
    // by fromPayload.
    const QByteArray payload = block.toByteArray() + QByteArray::fromHex("deadbeef");
    QCOMPARE(payload.size(), 120);
    QVERIFY(AdvanceConfigProperties::fromFirmwareBlock(payload) == AdvanceConfigProperties::fromFirmwareBlock(block));
    QVERIFY(FirmwareSettingsBlock::fromPayload(payload) == block);
}

void TestFirmwareSettingsBlock::randomBlocksRoundTrip()
{
    // The seed is fixed, so a failing round comes up again with the same bytes on the next run.
    QRandomGenerator random(48116);
    const auto randomFiniteFloat = [&random] {
        for (;;) {
            const quint32 bits = random.generate();
            // An all-ones exponent marks both. A NaN may change its bits on the way through
            // double, which would fail the comparison although every field is in its place.
            if ((bits & 0x7F800000u) != 0x7F800000u) // not NaN, not an infinity
                return bits;
        }
    };
    for (int round = 0; round < 10000; ++round) {
        FirmwareSettingsBlock block;
        unsigned char *bytes = block.bytes.data();
        bytes[0] = static_cast<unsigned char>(random.bounded(256));
        bytes[108] = static_cast<unsigned char>(random.bounded(256));
        for (int offset = 32; offset <= 36; offset += 2) {
            const quint32 word = random.bounded(65536);
            bytes[offset] = static_cast<unsigned char>(word & 0xFF);
            bytes[offset + 1] = static_cast<unsigned char>(word >> 8);
        }
        for (int offset = 4; offset < 116; offset += 4) {
            // Skips the step words, the flag and the padding around them. The padding keeps what a
            // new block holds, because no property carries it and the whole block is compared
            // below.
            if ((offset >= 32 && offset < 40) || offset == 108)
                continue;
            const quint32 bits = randomFiniteFloat();
            for (int i = 0; i < 4; ++i)
                bytes[offset + i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFF);
        }
        // Every finite float fits a double exactly, so going to properties and back must return
        // the same bits, not just close values.
        const FirmwareSettingsBlock back = AdvanceConfigProperties::fromFirmwareBlock(block).toFirmwareBlock();
        if (back != block)
            QFAIL(qPrintable(QStringLiteral("block %1 changed: %2 became %3")
                                 .arg(round)
                                 .arg(QString::fromLatin1(block.toByteArray().toHex()),
                                      QString::fromLatin1(back.toByteArray().toHex()))));
    }
}

INKVANE_TEST_MAIN(TestFirmwareSettingsBlock)
#include "tst_firmwaresettingsblock.moc"
