/*
 * Pins down the table of trajectory planning methods and the parser that turns a text id into a
 * method. Each numeric value from 0 to 3 must lead to one fixed record, and each record's id must
 * parse back to the same method. Values and ids that are not known fall back to the legacy method,
 * and the parser reports such a fallback through an optional flag.
 */
#include "common/TestMain.h"

#include "preview/PlanningMethod.h"

using FiberInkvane::TrajectoryPlanning::Method;
using FiberInkvane::TrajectoryPlanning::planningMethodFromId;
using FiberInkvane::TrajectoryPlanning::PlanningMethodInfo;
using FiberInkvane::TrajectoryPlanning::planningMethodInfo;

// Lets Method travel in a QVariant, which the Method column in parsing_data and its QFETCH rely
// on. It has to stand outside any namespace and before that use.
Q_DECLARE_METATYPE(Method)

class TestPlanningMethod : public QObject
{
    Q_OBJECT
private slots:
    void descriptors_data();
    void descriptors();
    void unknownValuesGetTheLegacyDescriptor();
    void idsParseBack();
    void parsing_data();
    void parsing();
    void nullIdWithoutOk();
};

void TestPlanningMethod::descriptors_data()
{
    // The value is a plain int so that the numbers behind the enumerators are fixed as well:
    // reordering the enum fails these rows.
    QTest::addColumn<int>("value");
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("productionCompatible");
    QTest::addColumn<bool>("lookahead");

    // Plain literals streamed into a row are stored as QString, which suits the title and
    // description columns. The id column holds QByteArray, so its values are wrapped explicitly; a
    // type that differs from the column's is rejected at run time.
    QTest::newRow("0") << 0 << QByteArray("legacy-corda-fir") << "Legacy Corda FIR"
                       << "Current production-compatible point/spline planner" << true << false;
    QTest::newRow("1") << 1 << QByteArray("balanced-corda-fir") << "Balanced Corda FIR"
                       << "Corda FIR with balanced filter-design acceleration (simulation/shadow mode)"
                       << false << false;
    // The accented letter is written as its two UTF-8 bytes, so the expected text does not depend
    // on the encoding of this source. The escape ends before "zier" because z is not a hex digit.
    QTest::newRow("2") << 2 << QByteArray("native-path-v1") << "Native Path V1"
                       << QString::fromUtf8("B\xC3\xA9zier-preserving path-coordinate lookahead planner "
                                            "(experimental simulation)")
                       << false << true;
    QTest::newRow("3") << 3 << QByteArray("realtime-lookahead") << "Realtime Lookahead"
                       << "Exact-geometry lookahead with a verified Corda FIR fallback for arbitrary "
                          "routed geometry"
                       << false << true;
}

void TestPlanningMethod::descriptors()
{
    QFETCH(int, value);
    QFETCH(QByteArray, id);
    QFETCH(QString, title);
    QFETCH(QString, description);
    QFETCH(bool, productionCompatible);
    QFETCH(bool, lookahead);

    const Method method = static_cast<Method>(value);
    const PlanningMethodInfo &info = planningMethodInfo(method);
    QCOMPARE(info.method, method);
    QCOMPARE(QByteArray(info.id), id);
    QCOMPARE(QString::fromUtf8(info.title), title);
    QCOMPARE(QString::fromUtf8(info.description), description);
    QVERIFY(info.available);
    QCOMPARE(info.productionCompatible, productionCompatible);
    QCOMPARE(info.lookahead, lookahead);
    // Callers keep the reference: every lookup answers the same record.
    QCOMPARE(&planningMethodInfo(method), &info);
}

void TestPlanningMethod::unknownValuesGetTheLegacyDescriptor()
{
    const PlanningMethodInfo &legacy = planningMethodInfo(Method::LegacyCordaFir);
    // 4 is the first value past the known ones. The addresses are compared, so the fallback must
    // be the legacy record itself and not a copy.
    QCOMPARE(&planningMethodInfo(static_cast<Method>(4)), &legacy);
    QCOMPARE(&planningMethodInfo(static_cast<Method>(255)), &legacy);
    QCOMPARE(planningMethodInfo(static_cast<Method>(255)).method, Method::LegacyCordaFir);
}

void TestPlanningMethod::idsParseBack()
{
    // The bound is the highest known value; a method added later is covered only once it is
    // raised.
    for (int value = 0; value <= 3; ++value) {
        const Method method = static_cast<Method>(value);
        bool ok = false;
        QCOMPARE(planningMethodFromId(planningMethodInfo(method).id, &ok), method);
        QVERIFY(ok);
    }
}

void TestPlanningMethod::parsing_data()
{
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<Method>("method");
    QTest::addColumn<bool>("ok");

    // An alias gives the same method as the regular id and counts as a success. The rows below
    // show that matching is exact: no trimming, no case folding and no prefixes.
    QTest::newRow("alias") << QByteArray("realtime-s-curve") << Method::RealtimeLookahead << true;
    QTest::newRow("trailing blank") << QByteArray("native-path-v1 ") << Method::LegacyCordaFir << false;
    QTest::newRow("capitals") << QByteArray("Native-Path-V1") << Method::LegacyCordaFir << false;
    QTest::newRow("prefix") << QByteArray("native-path") << Method::LegacyCordaFir << false;
    QTest::newRow("empty") << QByteArray("") << Method::LegacyCordaFir << false;
}

void TestPlanningMethod::parsing()
{
    QFETCH(QByteArray, id);
    QFETCH(Method, method);
    QFETCH(bool, ok);

    // Starts as the opposite of the expected result, so a parser that leaves the flag untouched
    // fails in both cases.
    bool parsed = !ok;
    QCOMPARE(planningMethodFromId(id.constData(), &parsed), method);
    QCOMPARE(parsed, ok);
    // Without the flag the answer is the same, but a caller cannot tell a failed parse from the
    // real legacy id.
    QCOMPARE(planningMethodFromId(id.constData()), method);
}

void TestPlanningMethod::nullIdWithoutOk()
{
    bool ok = true;
    // A null id is treated like an unknown one. The next call passes null for the flag too, so the
    // parser must check both pointers before using them.
    QCOMPARE(planningMethodFromId(nullptr, &ok), Method::LegacyCordaFir);
    QVERIFY(!ok);
    QCOMPARE(planningMethodFromId(nullptr, nullptr), Method::LegacyCordaFir);
    // The alias is read, never written back.
    QCOMPARE(QByteArray(planningMethodInfo(planningMethodFromId("realtime-s-curve")).id),
             QByteArray("realtime-lookahead"));
}

INKVANE_TEST_MAIN(TestPlanningMethod)
#include "tst_planningmethod.moc"
