/*
 * Checks two pure text functions of the serial protocol, with no port involved: how long to wait
 * for the answer to a command, judged from the command's text, and the exact text built for each
 * command. Both run under a German default locale, so a number formatted by locale would fail the
 * comparison. Letter case matters throughout, as X and x begin different moves.
 */
#include "common/TestMain.h"

#include "machine/SerialProtocol.h"

#include <QLocale>
#include <QPointF>
#include <QRectF>

class TestSerialProtocol : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ackWait_data();
    void ackWait();
    void commandTexts_data();
    void commandTexts();
};

void TestSerialProtocol::initTestCase()
{
    // A decimal comma and digit grouping must never reach the firmware.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
}

void TestSerialProtocol::ackWait_data()
{
    QTest::addColumn<QString>("head");
    QTest::addColumn<int>("waitMs");

    // The path is the diagonal: 30 and 40 give 50 mm. The wait is 50 * 1500 / 5 + 5000 = 20000;
    // results below 10000 are raised to it and those above 600000 are cut.
    QTest::newRow("relative 50 mm at 5") << "X30.00Y40.00S5e" << 20000;
    QTest::newRow("relative 100 mm at 50, raised") << "X100.00Y0.00S50e" << 10000;
    QTest::newRow("relative 100 mm at 1") << "X100.00Y0.00S1e" << 100 * 1500 + 5000;
    QTest::newRow("relative, held at ten minutes") << "X-12345.67Y-12345.67S1e" << 600000;
    QTest::newRow("relative without its e") << "X1.00Y1.00S5" << 2000;
    // A frame is reckoned by its perimeter: 400 * 1500 / 2 + 10000 = 310000. The floor is 300000,
    // so the next row's 14500 is lifted to it.
    QTest::newRow("frame 100 x 100 at 2") << "B0.00y0.00w100.00h100.00s2.00l10.00e" << 310000;
    QTest::newRow("frame 100 x 50 at 100, raised") << "B0.00y0.00w100.00h50.00s100.00l10.00e" << 300000;
    QTest::newRow("frame at 1") << "B0.00y0.00w100.00h50.00s1.00l10.00e" << 300 * 1500 + 10000;
    QTest::newRow("frame, held at fifteen minutes") << "B0.00y0.00w9000.00h9000.00s1.00l10.00e" << 900000;
    // The target does not tell the distance, as the starting point is unknown. The value matches a
    // fixed 2000 mm: 2000 * 1500 / 100 + 5000 = 35000.
    QTest::newRow("absolute at 100") << "x10.00y20.00s100e" << 35000;
    QTest::newRow("absolute at 1000, raised") << "x10.00y20.00s1000e" << 10000;
    QTest::newRow("absolute at 1") << "x10.00y20.00s1e" << 600000;
    // Speed 0 must not end in a division by zero; it gets the longest wait.
    QTest::newRow("absolute at 0") << "x10.00y20.00s0e" << 600000;
    QTest::newRow("run header") << "M153600e" << 5000;
    QTest::newRow("store header") << "N10x1.50y2.00w30.00h40.25e" << 5000;
    QTest::newRow("read settings") << "V" << 3000;
    QTest::newRow("write settings") << "W" << 3000;
    QTest::newRow("Z move") << "Z-1.50e" << 20000;
    QTest::newRow("speed") << "S20e" << 2000;
    QTest::newRow("state button") << "3" << 2000;
    QTest::newRow("position") << "@" << 2000;
    QTest::newRow("empty") << "" << 2000;
}

void TestSerialProtocol::ackWait()
{
    QFETCH(QString, head);
    QFETCH(int, waitMs);
    QCOMPARE(SerialProtocol::ackWaitMs(head), waitMs);
}

void TestSerialProtocol::commandTexts_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // The texts are built here and not in the test function. That still happens under the German
    // locale, because initTestCase runs before the data functions.
    QTest::newRow("relative move") << SerialProtocol::relativeMoveCommand(QPointF(-12345.67, 0.5), 10000)
                                   << "X-12345.67Y0.50S10000e";
    QTest::newRow("absolute move") << SerialProtocol::absoluteMoveCommand(QPointF(1234.567, 0), 100)
                                   << "x1234.57y0.00s100e";
    QTest::newRow("Z move") << SerialProtocol::zMoveCommand(-1.5) << "Z-1.50e";
    QTest::newRow("frame") << SerialProtocol::frameCommand(QRectF(10, 20, 30, 40), 100, 15)
                           << "B10.00y20.00w30.00h40.00s100.00l15.00e";
    QTest::newRow("store header") << SerialProtocol::storeJobHeader(1234567, QRectF(1.5, 2, 30, 40.25))
                                  << "N1234567x1.50y2.00w30.00h40.25e";
    QTest::newRow("run header") << SerialProtocol::runJobHeader(153600) << "M153600e";
    QTest::newRow("speed") << SerialProtocol::speedCommand(12000) << "S12000e";
    // The power travels as one raw character, not as digits: 65 is "A". In the next row 322 keeps
    // only its low 8 bits, 66, which is "B".
    QTest::newRow("laser power") << SerialProtocol::laserPowerCommand(65) << "LAe";
    QTest::newRow("laser power, low 8 bits") << SerialProtocol::laserPowerCommand(256 + 66) << "LBe";
    QTest::newRow("rotary on") << SerialProtocol::rotaryCommand(true) << "R1e";
}

void TestSerialProtocol::commandTexts()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(text, expected);
}

INKVANE_TEST_MAIN(TestSerialProtocol)
#include "tst_serialprotocol.moc"
