/*
 * Checks how update information in JSON is parsed, and how versions are compared and releases
 * picked from the result. Small builders assemble a JSON document in memory, the parser turns it
 * into a record, and the tests compare that record, or the release selected from it, with literal
 * expectations. No network or file is used, and each test builds its own input, so the tests do
 * not depend on one another's order. Tests with a matching data function run once per row of its
 * table.
 */
#include "common/TestMain.h"

#include "update/VersionList.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// 64 hex digits, the length of a SHA-256 digest in text. Lower case matters, because a later test
// feeds the upper-case form and expects this one back.
const QString digest = QString(64, QLatin1Char('a'));

// The size is a double because JSON numbers are, and so that a test can pass a negative one.
QJsonObject package(const QString &sha = digest, double size = 100)
{
    return QJsonObject{{"url", "https://127.0.0.1/x.zip"}, {"sha256", sha}, {"size", size}};
}

// The package is filed under the running platform's own tag, so the release is installable
// wherever the tests run.
QJsonObject release(const QString &version, bool critical = false)
{
    return QJsonObject{{"version", version},
                       {"critical", critical},
                       {"packages", QJsonObject{{platformTag(), package()}}}};
}

QByteArray listWith(const QJsonArray &releases, const QJsonObject &extra = {})
{
    QJsonObject root{{"schema", 1}, {"counter", 5}, {"releases", releases}};
    // Extra keys go in last and replace a default of the same name, so a caller can add "expires"
    // or override "counter".
    for (auto it = extra.begin(); it != extra.end(); ++it)
        root.insert(it.key(), it.value());
    return QJsonDocument(root).toJson();
}

UpdateInformation parsed(const QByteArray &json)
{
    UpdateInformation info;
    QString error;
    // A failure is only logged here. The caller then gets a record without releases, and its own
    // comparisons report the failure.
    if (!parseUpdateInformation(json, &info, &error))
        qWarning() << "parse failed:" << error;
    return info;
}

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with its table by the "_data" suffix,
// so the two names must change together.
class TestVersionList : public QObject
{
    Q_OBJECT
private slots:
    void compares_data();
    void compares();
    void parseMessages_data();
    void parseMessages();
    void failedParseLeavesDefaultRecord();
    void readsReleasesAndDropsBadOnes();
    void versionsThatCannotNameAFileAreDropped_data();
    void versionsThatCannotNameAFileAreDropped();
    void freshness();
    void stableChannelNeverOffersPreReleases();
    void pageOnlyReleaseIsOffered();
    void skipCases_data();
    void skipCases();
    void olderReleasesStayAboveFloorAndSixZero();
};

void TestVersionList::compares_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("leading v, missing part") << "v6.2" << "6.2.0" << 0;
    QTest::newRow("numeric, not text") << "6.10" << "6.9" << 1;
    // As plain text "10" would sort before "9"; digits inside a suffix are compared as numbers.
    QTest::newRow("natural suffix") << "6.2.0-beta.10" << "6.2.0-beta.9" << 1;
    QTest::newRow("suffix is older") << "6.2.0-beta" << "6.2.0" << -1;
    QTest::newRow("case of suffix") << "6.1.0-RC1" << "6.1.0-rc1" << 0;
    QTest::newRow("shorter suffix") << "6.1.0-beta" << "6.1.0-beta2" << -1;
    // A piece that is not a number counts as zero, so 6.x.1 equals 6.0.1.
    QTest::newRow("garbage piece") << "6.x.1" << "6.0.1" << 0;
    QTest::newRow("older") << "6.0.9" << "6.1" << -1;
}

void TestVersionList::compares()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(compareVersions(a, b), expected);
    // Swapping the arguments must flip the sign, so the result has to be exactly -1, 0 or 1, not
    // just any negative or positive number.
    QCOMPARE(compareVersions(b, a), -expected);
}

void TestVersionList::parseMessages_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    const QString form = QStringLiteral("The update information is not in the expected form.");
    const QString format = QStringLiteral("The update information is in a format this version of Inkvane cannot read.");
    QTest::newRow("not json") << QByteArray("{nope") << form;
    QTest::newRow("array") << QByteArray("[1,2]") << form;
    QTest::newRow("no schema") << QByteArray(R"({"releases":[]})") << format;
    QTest::newRow("schema text") << QByteArray(R"({"schema":"1","releases":[]})") << format;
    QTest::newRow("schema 2") << QByteArray(R"({"schema":2,"releases":[]})") << format;
    QTest::newRow("expiry word") << QByteArray(R"({"schema":1,"expires":"tomorrow","releases":[]})")
                                 << QStringLiteral("The update information has an unreadable expiry date.");
    QTest::newRow("no releases") << QByteArray(R"({"schema":1})")
                                 << QStringLiteral("The update information lists no releases.");
    QTest::newRow("releases object") << QByteArray(R"({"schema":1,"releases":{}})")
                                     << QStringLiteral("The update information lists no releases.");
    // JSON does not tell 1.0 from 1, and an expiry of blanks counts as none. An empty message
    // marks the row as one that must parse.
    QTest::newRow("accepted, schema 1.0") << QByteArray(R"({"schema":1.0,"expires":"  ","releases":[]})") << QString();
}

void TestVersionList::parseMessages()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    UpdateInformation info;
    // Starts with old text so that the accepted row proves that success clears the message.
    QString error = QStringLiteral("stale");
    QCOMPARE(parseUpdateInformation(json, &info, &error), message.isEmpty());
    QCOMPARE(error, message);
}

void TestVersionList::failedParseLeavesDefaultRecord()
{
    UpdateInformation info = parsed(listWith({release("6.1.0")}));
    QCOMPARE(info.releases.size(), 1);
    // The schema in this input is acceptable and only the releases are missing, yet the schema
    // must read 0 afterwards: nothing from the earlier parse or the failed one may remain. A null
    // error pointer is allowed.
    QVERIFY(!parseUpdateInformation("{\"schema\":1}", &info, nullptr));
    QCOMPARE(info.schema, 0);
    QCOMPARE(info.counter, 0);
    QVERIFY(info.releases.isEmpty());
    QVERIFY(!info.expires.isValid());
}

void TestVersionList::readsReleasesAndDropsBadOnes()
{
    QJsonObject full = release("  6.1.0 ");
    full.insert("notes", QJsonArray{" one ", "", 3, "two"});
    // Replaces the default packages. Only the first entry is valid: the others have 63 digits, 64
    // characters with a "g" among them, and a size of -1.
    QJsonObject packages{{platformTag(), package(digest.toUpper())},
                         {"short", package(QString(63, QLatin1Char('a')))},
                         {"nonhex", package(QString(63, QLatin1Char('a')) + QLatin1Char('g'))},
                         {"negative", package(digest, -1)}};
    full.insert("packages", packages);
    // After the good release come a numeric version, a blank one and an entry that is no object.
    // They are dropped singly without failing the parse.
    const QJsonArray releases{full, QJsonObject{{"version", 6}}, QJsonObject{{"version", "   "}}, "text"};
    const UpdateInformation info =
        parsed(listWith(releases, {{"latest", QJsonObject{{"stable", " 6.1.0 "}, {"beta", 7}}}}));
    QCOMPARE(info.counter, 5);
    QCOMPARE(info.releases.size(), 1);
    const UpdateRelease &r = info.releases.first();
    QCOMPARE(r.version, QStringLiteral("6.1.0"));
    QCOMPARE(r.notes, QStringList({"one", "two"}));
    QCOMPARE(r.packages.keys(), QStringList{platformTag()});
    QCOMPARE(r.packages.value(platformTag()).sha256, digest);
    QCOMPARE(info.latest.value("stable"), QStringLiteral("6.1.0"));
    QVERIFY(!info.latest.contains("beta"));
}

void TestVersionList::versionsThatCannotNameAFileAreDropped_data()
{
    QTest::addColumn<QString>("version");
    QTest::newRow("slash") << "9.9/../../x";
    QTest::newRow("backslash") << "9.9\\..\\x";
    QTest::newRow("colon") << "9.9:x";
    QTest::newRow("control") << QStringLiteral("9.9\tx");
}

void TestVersionList::versionsThatCannotNameAFileAreDropped()
{
    QFETCH(QString, version);
    // The odd version begins with 9.9, so it would win over 6.2.0 if the parser let it through.
    const UpdateInformation info = parsed(listWith({release(version), release("6.2.0")}));
    QCOMPARE(info.releases.size(), 1);
    const UpdateRelease *chosen = chooseRelease(info, "stable", "6.0.0", platformTag(), QString(), true);
    QVERIFY(chosen);
    QCOMPARE(chosen->version, QStringLiteral("6.2.0"));
}

void TestVersionList::freshness()
{
    UpdateInformation info;
    info.counter = 5;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QCOMPARE(checkFreshness(info, 6, now), QStringLiteral("The update information is older than the copy already seen."));
    // An equal counter is accepted, since the same copy may be fetched again; only a lower one is
    // refused. The expiry is still unset here and does not count as expired.
    QCOMPARE(checkFreshness(info, 5, now), QString());
    info.expires = now.addSecs(-1);
    QCOMPARE(checkFreshness(info, 5, now), QStringLiteral("The update information has expired."));
    info.expires = now.addSecs(60);
    QCOMPARE(checkFreshness(info, 0, now), QString());

    const UpdateInformation withZone = parsed(listWith({}, {{"expires", "2020-01-01T00:00:00Z"}}));
    QVERIFY(withZone.expires.isValid());
    QCOMPARE(checkFreshness(withZone, 0, now), QStringLiteral("The update information has expired."));
}

void TestVersionList::stableChannelNeverOffersPreReleases()
{
    const UpdateInformation info = parsed(listWith({release("6.2.0"), release("6.3.0-beta")}));
    QCOMPARE(chooseRelease(info, "stable", "6.0.0", platformTag(), {}, true)->version, QStringLiteral("6.2.0"));
    QCOMPARE(chooseRelease(info, "beta", "6.0.0", platformTag(), {}, true)->version, QStringLiteral("6.3.0-beta"));

    // The "latest" entry caps its channel: beta stays at 6.2.0 although 6.3.0-beta is listed and
    // newer.
    const UpdateInformation capped =
        parsed(listWith({release("6.2.0"), release("6.3.0-beta")}, {{"latest", QJsonObject{{"beta", "6.2.0"}}}}));
    QCOMPARE(chooseRelease(capped, "beta", "6.0.0", platformTag(), {}, true)->version, QStringLiteral("6.2.0"));
    QVERIFY(!chooseRelease(info, "stable", "6.2.0", platformTag(), {}, true));
}

void TestVersionList::pageOnlyReleaseIsOffered()
{
    const QJsonObject pageOnly{{"version", "6.4.0"}, {"pageUrl", "https://127.0.0.1/6.4.0"}};
    const QJsonObject neither{{"version", "6.5.0"}};
    QJsonObject withdrawn = release("6.6.0");
    withdrawn.insert("withdrawn", true);
    // 6.5.0 has neither package nor page and 6.6.0 is withdrawn, so the choice falls to 6.4.0,
    // which has only a page.
    const UpdateInformation info = parsed(listWith({release("6.2.0"), pageOnly, neither, withdrawn}));
    const UpdateRelease *chosen = chooseRelease(info, "stable", "6.0.0", platformTag(), {}, true);
    QVERIFY(chosen);
    QCOMPARE(chosen->version, QStringLiteral("6.4.0"));
    QVERIFY(chosen->packages.isEmpty());
}

void TestVersionList::skipCases_data()
{
    QTest::addColumn<QStringList>("versions");
    QTest::addColumn<bool>("critical");
    QTest::addColumn<bool>("honourSkip");
    QTest::addColumn<QString>("offered");
    // With 6.1.0 installed and 6.2.0 skipped, nothing is offered: the choice does not fall back to
    // 6.1.5, though that is newer than the installed version.
    QTest::newRow("automatic, newest skipped") << QStringList{"6.1.5", "6.2.0"} << false << true << QString();
    QTest::newRow("automatic, newer than skipped") << QStringList{"6.2.0", "6.2.1"} << false << true << "6.2.1";
    QTest::newRow("automatic, critical") << QStringList{"6.2.0"} << true << true << "6.2.0";
    QTest::newRow("manual") << QStringList{"6.1.5", "6.2.0"} << false << false << "6.2.0";
}

void TestVersionList::skipCases()
{
    QFETCH(QStringList, versions);
    QFETCH(bool, critical);
    QFETCH(bool, honourSkip);
    QFETCH(QString, offered);
    QJsonArray releases;
    for (const QString &v : versions)
        releases.append(release(v, critical));
    const UpdateInformation info = parsed(listWith(releases));
    const UpdateRelease *chosen = chooseRelease(info, "stable", "6.1.0", platformTag(), "6.2.0", honourSkip);
    // A null result means no offer and is mapped to the empty string the table uses for it.
    QCOMPARE(chosen ? chosen->version : QString(), offered);
}

void TestVersionList::olderReleasesStayAboveFloorAndSixZero()
{
    QJsonObject current = release("6.2.0");
    current.insert("downgradeFloor", "5.9.0");
    const QJsonObject pageOnly{{"version", "6.1.5"}, {"pageUrl", "https://127.0.0.1/"}};
    // 5.9.5 is above the floor of 5.9.0 but below 6.0, and 6.1.5 has no package, so both are left
    // out. The input is unsorted because the result must come newest first.
    const UpdateInformation info =
        parsed(listWith({release("6.0.0"), current, release("5.9.5"), release("6.1.2"), pageOnly, release("6.0.3")}));
    QStringList versions;
    for (const UpdateRelease &r : olderReleases(info, "6.2.0", platformTag()))
        versions << r.version;
    QCOMPARE(versions, QStringList({"6.1.2", "6.0.3", "6.0.0"}));
    // The 6.1.2 entry sets no downgradeFloor, and nothing is listed although 6.0.3 and 6.0.0 are
    // older.
    QVERIFY(olderReleases(info, "6.1.2", platformTag()).isEmpty());
}

// The class is declared with Q_OBJECT in a .cpp file, so the moc output has to be included below
// it or the meta-object code is missing at link time.
INKVANE_TEST_MAIN(TestVersionList)
#include "tst_versionlist.moc"
