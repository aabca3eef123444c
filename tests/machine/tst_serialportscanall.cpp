#include "common/TestMain.h"

#include "machine/SerialPortScan.h"

using namespace SerialPortScan;

// INKVANE_SHOW_ALL_PORTS is read once per process, the first time a report is
// built, so it has a test program of its own.
class TestSerialPortScanAll : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void portsWithoutIdsComeIn();
};

void TestSerialPortScanAll::initTestCase()
{
    qputenv("INKVANE_SHOW_ALL_PORTS", "");
}

void TestSerialPortScanAll::portsWithoutIdsComeIn()
{
    RawPort plain;
    plain.name = QStringLiteral("ttyS0");
    plain.vendorId = 0x1A86; // ids without hasUsbIds are not believed
    plain.productId = 0x7523;
    const Report hidden = describe({plain}, {}, QString(), false, true);
    QCOMPARE(hidden.ports.size(), 1);
    const PortEntry &entry = hidden.ports.first();
    QCOMPARE(entry.kind, int(OtherPort));
    QCOMPARE(entry.label, QStringLiteral("ttyS0  USB serial device (0000:0000)"));
    QVERIFY(entry.toolTip.endsWith(QLatin1String("USB 0000:0000")));
    QVERIFY(!entry.listed);
    QVERIFY(listedPorts(hidden).isEmpty());
    QCOMPARE(hidden.problem, int(OnlyOtherPorts));

    // Changing the variable later has no effect.
    qunsetenv("INKVANE_SHOW_ALL_PORTS");
    const Report shown = describe({plain}, {}, QString(), true, true);
    QCOMPARE(listedPorts(shown).size(), 1);
    QCOMPARE(shown.problem, int(NoProblem));
}

INKVANE_TEST_MAIN(TestSerialPortScanAll)
#include "tst_serialportscanall.moc"
