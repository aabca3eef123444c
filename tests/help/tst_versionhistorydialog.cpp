/*
 * Fills a Listing by hand, passes it to setReleases and reads back the dialog's named child
 * widgets: the labels, the version rows and the install button. Tests that ask about visibility
 * show the dialog first, since a child of a hidden window never counts as visible. The later tests
 * click rows and the install button and follow the choice into the button's text and the
 * installRequested signal. Each test has its own dialog, while the default locale set at the start
 * is shared by them all.
 */
#include "help/VersionHistoryDialog.h"

#include "common/TestMain.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

namespace {

UpdateRelease olderRelease(const QString &version, const QString &date, const QStringList &notes)
{
    UpdateRelease release;
    release.version = version;
    release.date = date;
    release.notes = notes;
    return release;
}

// The releases differ in what a row must cope with: a proper date with a note, neither date nor
// notes, and a date text that is no date.
VersionHistoryDialog::Listing threeReleases()
{
    VersionHistoryDialog::Listing listing;
    listing.installedVersion = QStringLiteral("6.1.0");
    listing.releases = {olderRelease(QStringLiteral("6.0.2"), QStringLiteral("2024-03-05"), {QStringLiteral("Fixes")}),
                        olderRelease(QStringLiteral("6.0.1"), QString(), {}),
                        olderRelease(QStringLiteral("6.0.0"), QStringLiteral("soon"), {QStringLiteral("First")})};
    listing.pageUrl = QStringLiteral("https://example.org/download");
    return listing;
}

// The rows of the current listing; rows of an earlier one wait for deletion.
QList<QPushButton *> rows(VersionHistoryDialog &dialog)
{
    // A null receiver covers the pending deletions of all objects. Without this, a second
    // setReleases could leave old and new rows in the tree together, six instead of three. Row
    // pointers fetched before a new listing must not be used after this call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return dialog.findChildren<QPushButton *>(QStringLiteral("versionRow"));
}

} // namespace

class TestVersionHistoryDialog : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this slot once, before the first test.
    void initTestCase();
    void loadingHidesTheList();
    void errorHidesTheBuiltRows();
    void serverErrorIsShownLiterally();
    void emptyListSaysSo();
    void rowTexts();
    void manualNoteLink_data();
    void manualNoteLink();
    void rowClickEnablesInstall();
    void installEmitsOnceAfterAccept();
    void newListingClearsTheChoice();
};

void TestVersionHistoryDialog::initTestCase()
{
    // Row dates are spelled out in words, so the expected "5 March 2024" would otherwise depend on
    // the language and region of the machine running the test.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

void TestVersionHistoryDialog::loadingHidesTheList()
{
    VersionHistoryDialog dialog;
    VersionHistoryDialog::Listing listing;
    listing.installedVersion = QStringLiteral("6.1.0");
    // While loading, the manual note is hidden as well; with an error or an empty list it is
    // shown.
    listing.loading = true;
    dialog.setReleases(listing);
    dialog.show();

    auto *empty = dialog.findChild<QLabel *>(QStringLiteral("emptyLabel"));
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->text(), QStringLiteral("Looking for versions…"));
    QVERIFY(!dialog.findChild<QWidget *>(QStringLiteral("versionList"))->isVisible());
    QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("warning"))->isVisible());
    QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("manualNote"))->isVisible());
    QVERIFY(!dialog.findChild<QPushButton *>(QStringLiteral("primaryBtn"))->isEnabled());
}

void TestVersionHistoryDialog::errorHidesTheBuiltRows()
{
    VersionHistoryDialog dialog;
    VersionHistoryDialog::Listing listing = threeReleases();
    // The listing carries both releases and an error, to check that the error takes precedence
    // over the rows.
    listing.errorText = QStringLiteral("Can't reach the update server. Check your internet connection.");
    dialog.setReleases(listing);
    dialog.show();

    auto *empty = dialog.findChild<QLabel *>(QStringLiteral("emptyLabel"));
    QVERIFY(empty->isVisible());
    QCOMPARE(empty->text(), listing.errorText);
    // The rows are built even though an error is set, and they are merely hidden. The count also
    // keeps the loop below from passing over an empty list.
    QCOMPARE(rows(dialog).size(), 3);
    for (QPushButton *row : rows(dialog))
        QVERIFY(!row->isVisible());
    QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("warning"))->isVisible());
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("manualNote"))->isVisible());
}

void TestVersionHistoryDialog::serverErrorIsShownLiterally()
{
    VersionHistoryDialog dialog;
    VersionHistoryDialog::Listing listing = threeReleases();
    // With automatic format detection a label would take this text for rich text and render the
    // markup.
    listing.errorText = QStringLiteral("<b>x</b><img src=\"/tmp/p.png\">");
    dialog.setReleases(listing);
    auto *empty = dialog.findChild<QLabel *>(QStringLiteral("emptyLabel"));
    QCOMPARE(empty->text(), listing.errorText);
    // text() returns the same string whatever the format, so only this check shows that the markup
    // is displayed as typed.
    QCOMPARE(empty->textFormat(), Qt::PlainText);
}

void TestVersionHistoryDialog::emptyListSaysSo()
{
    VersionHistoryDialog dialog;
    VersionHistoryDialog::Listing listing;
    // No releases, no error and not loading: the remaining case, in which the label names the
    // installed version.
    listing.installedVersion = QStringLiteral("6.0.0");
    dialog.setReleases(listing);
    dialog.show();
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("emptyLabel"))->text(),
             QStringLiteral("There is no older version to go back to from 6.0.0."));
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("manualNote"))->isVisible());
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("intro"))->text().startsWith(
        QStringLiteral("Inkvane 6.0.0 is installed.")));
}

void TestVersionHistoryDialog::rowTexts()
{
    VersionHistoryDialog dialog;
    dialog.setReleases(threeReleases());
    dialog.show();
    const QList<QPushButton *> list = rows(dialog);
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0)->text(), QStringLiteral("Version 6.0.2   ·   5 March 2024\nFixes"));
    // Without a date its separator goes too, but the line break stays although there is no note to
    // follow it.
    QCOMPARE(list.at(1)->text(), QStringLiteral("Version 6.0.1\n"));
    // A date that cannot be parsed is shown as it was received.
    QCOMPARE(list.at(2)->text(), QStringLiteral("Version 6.0.0   ·   soon\nFirst"));
    QCOMPARE(dialog.width(), 520);
    QVERIFY(list.at(0)->isVisible());
    QVERIFY(dialog.findChild<QLabel *>(QStringLiteral("warning"))->isVisible());
    QVERIFY(!dialog.findChild<QLabel *>(QStringLiteral("emptyLabel"))->isVisible());
}

void TestVersionHistoryDialog::manualNoteLink_data()
{
    QTest::addColumn<QString>("pageUrl");
    QTest::addColumn<QString>("place");
    // The address stands inside a quoted attribute, so a bare quote would end it early. Here &
    // becomes &amp;, < and > become &lt; and &gt;, and " becomes &quot;.
    QTest::newRow("escaped") << "https://x/?a=1&b=<2>\""
                             << "<a href=\"https://x/?a=1&amp;b=&lt;2&gt;&quot;\">the download page</a>";
    QTest::newRow("none") << QString() << "the Halvik Works website";
    // This row and the next two have addresses that are not web pages. The note then falls back to
    // the same plain words as with no address at all, while http and https addresses become links.
    QTest::newRow("local file") << "file:///etc/passwd" << "the Halvik Works website";
    QTest::newRow("share") << "smb://server/share/setup.exe" << "the Halvik Works website";
    QTest::newRow("custom handler") << "ms-settings:privacy" << "the Halvik Works website";
    QTest::newRow("plain http") << "http://example.org/d"
                                << "<a href=\"http://example.org/d\">the download page</a>";
}

void TestVersionHistoryDialog::manualNoteLink()
{
    QFETCH(QString, pageUrl);
    QFETCH(QString, place);
    VersionHistoryDialog dialog;
    VersionHistoryDialog::Listing listing = threeReleases();
    listing.pageUrl = pageUrl;
    dialog.setReleases(listing);
    auto *note = dialog.findChild<QLabel *>(QStringLiteral("manualNote"));
    // The whole sentence is compared, so a change of wording in the dialog has to be made here
    // too.
    QCOMPARE(note->text(), QStringLiteral("Only Inkvane 6.0.0 and later can be installed from here. For an earlier "
                                          "version, download its installer from %1 and install it yourself.")
                               .arg(place));
    // Applies to the rows that expect plain words: no link may appear anywhere in the note.
    if (!place.startsWith(QLatin1String("<a")))
        QVERIFY(!note->text().contains(QLatin1String("href")));
}

void TestVersionHistoryDialog::rowClickEnablesInstall()
{
    VersionHistoryDialog dialog;
    dialog.setReleases(threeReleases());
    dialog.show();
    auto *install = dialog.findChild<QPushButton *>(QStringLiteral("primaryBtn"));
    QCOMPARE(install->text(), QStringLiteral("Install"));
    // Nothing is chosen when a listing arrives, so the button starts disabled and without a
    // version in its text.
    QVERIFY(!install->isEnabled());
    QTest::mouseClick(rows(dialog).at(0), Qt::LeftButton);
    QCOMPARE(install->text(), QStringLiteral("Install 6.0.2"));
    QVERIFY(install->isEnabled());
    QTest::mouseClick(rows(dialog).at(2), Qt::LeftButton);
    QCOMPARE(install->text(), QStringLiteral("Install 6.0.0"));
    // The rows exclude each other: choosing the third releases the first.
    QVERIFY(!rows(dialog).at(0)->isChecked());
}

void TestVersionHistoryDialog::installEmitsOnceAfterAccept()
{
    VersionHistoryDialog dialog;
    dialog.setReleases(threeReleases());
    dialog.show();
    // Both connections write to one list, and signals within a thread are delivered at once, so
    // the entries stand in the order of emission.
    QList<QString> order;
    connect(&dialog, &QDialog::accepted, this, [&order] { order << QStringLiteral("accepted"); });
    connect(&dialog, &VersionHistoryDialog::installRequested, this,
            [&order](const QString &version) { order << QStringLiteral("install ") + version; });
    QTest::mouseClick(rows(dialog).at(0), Qt::LeftButton);
    QTest::mouseClick(dialog.findChild<QPushButton *>(QStringLiteral("primaryBtn")), Qt::LeftButton);
    // The dialog must be accepted before the request goes out. Comparing the full list also
    // catches a repeated signal, which would add a third entry.
    QCOMPARE(order, (QList<QString>{QStringLiteral("accepted"), QStringLiteral("install 6.0.2")}));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
}

void TestVersionHistoryDialog::newListingClearsTheChoice()
{
    VersionHistoryDialog dialog;
    dialog.setReleases(threeReleases());
    dialog.show();
    QTest::mouseClick(rows(dialog).at(1), Qt::LeftButton);
    // The same releases are set again, so the chosen version is still on offer; the choice must be
    // dropped all the same.
    dialog.setReleases(threeReleases());
    auto *install = dialog.findChild<QPushButton *>(QStringLiteral("primaryBtn"));
    QCOMPARE(install->text(), QStringLiteral("Install"));
    QVERIFY(!install->isEnabled());
    // The buttons are fetched anew because the one clicked above belongs to the earlier listing.
    const QList<QPushButton *> list = rows(dialog);
    QCOMPARE(list.size(), 3);
    for (QPushButton *row : list)
        QVERIFY(!row->isChecked());
    QSignalSpy requested(&dialog, &VersionHistoryDialog::installRequested);
    // A disabled button ignores the click, so no request is emitted and the dialog stays open.
    QTest::mouseClick(install, Qt::LeftButton);
    QCOMPARE(requested.count(), 0);
    QVERIFY(dialog.isVisible());
}

INKVANE_TEST_MAIN(TestVersionHistoryDialog)
#include "tst_versionhistorydialog.moc"
