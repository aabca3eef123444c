/*
 * Checks what the About dialog shows for a given update state and which signal its buttons send. A
 * test fills an UpdateView, hands it to applyUpdateState and reads the widgets back by object name
 * through the Card helper. The view carries the whole state, so applying a second one must replace
 * what the first one showed. Other tests cover the free functions that work out the header height,
 * the part of the illustration to draw and the text of a release date. The application version and
 * the default locale are shared by the whole run and are set once at the start.
 */
#include "help/AboutDialog.h"

#include "common/TestMain.h"

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextDocument>

// Lets an UpdateView be a column type in the test tables. The macro has to stand outside a
// namespace.
Q_DECLARE_METATYPE(AboutDialog::UpdateView)

namespace {

// The card's widgets by their object names; several names repeat outside
// the card, so every look-up stays inside it.
struct Card
{
    // The dialog must own a frame of this name and must outlive the Card, which keeps just a
    // reference and a pointer. The look-ups below go through that frame without testing it.
    explicit Card(AboutDialog &dialog) : dialog(dialog)
    {
        card = dialog.findChild<QFrame *>(QStringLiteral("updateCard"));
    }
    // Takes direct children of the card and nothing deeper. A label moved into a nested container
    // would no longer be found here, which is why the version values are fetched with findChildren
    // instead.
    QLabel *label(const char *name) const
    {
        return card->findChild<QLabel *>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    }
    // Searches at full depth, so a button may sit in a container inside the card.
    QPushButton *button(const char *name) const
    {
        return card->findChild<QPushButton *>(QLatin1String(name));
    }
    QProgressBar *bar() const { return card->findChild<QProgressBar *>(); }
    // Asks whether the widget would be visible if the dialog were, so tests need not show the
    // dialog first. A missing widget counts as hidden.
    bool shown(const QWidget *widget) const { return widget && widget->isVisibleTo(&dialog); }
    // The links share one object name, so they are told apart by their text. The search covers the
    // whole dialog, and the result is null when no link has that text.
    QPushButton *link(const QString &text) const
    {
        for (QPushButton *button : dialog.findChildren<QPushButton *>(QStringLiteral("linkBtn")))
            if (button->text() == text)
                return button;
        return nullptr;
    }

    AboutDialog &dialog;
    QFrame *card = nullptr;
};

// The date is fixed because the tables expect it as 5 March 2024. Notes and the critical flag keep
// their defaults until a test sets them.
UpdateRelease release(const QString &version)
{
    UpdateRelease r;
    r.version = version;
    r.date = QStringLiteral("2024-03-05");
    r.pageUrl = QStringLiteral("https://example.org/download");
    return r;
}

} // namespace

class TestAboutDialog : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void newDialogShowsIdle();
    void cardState_data();
    void cardState();
    void downloadProgress_data();
    void downloadProgress();
    void unknownStateKeepsChipAndButtons();
    void primaryRoutesByLastView_data();
    void primaryRoutesByLastView();
    void secondaryRoutesByState_data();
    void secondaryRoutesByState();
    void autoCheckOnlyFromTheUser();
    void olderVersionsLinkState_data();
    void olderVersionsLinkState();
    void releaseNotesAreReplaced();
    void serverTextIsShownLiterally();
    void headerShrinksToFitTheScreen();
    void illustrationKeepsClearOfTheLeftColumns_data();
    void illustrationKeepsClearOfTheLeftColumns();
    void releaseDate_data();
    void releaseDate();
};

// Runs before the other slots and their tables. The version turns up as the installed one and in
// the text about replacing 6.0.0. The locale matters because one table row formats its expected
// date with QLocale(), which must not depend on the machine.
void TestAboutDialog::initTestCase()
{
    QCoreApplication::setApplicationVersion(QStringLiteral("6.0.0"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
}

// No view is applied here, so this is what the constructor alone sets up: no chip, checking
// possible, automatic checks on and no link to the licences.
void TestAboutDialog::newDialogShowsIdle()
{
    AboutDialog dialog;
    const Card card(dialog);
    QVERIFY(!card.shown(card.label("chip")));
    QCOMPARE(card.label("message")->text(), QStringLiteral("Check whether a newer version of Inkvane is available."));
    QCOMPARE(card.label("noteLabel")->text(), QStringLiteral("Checking needs an internet connection."));
    QCOMPARE(card.button("primaryBtn")->text(), QStringLiteral("Check for Updates"));
    QVERIFY(card.button("primaryBtn")->isEnabled());
    QVERIFY(dialog.findChild<QCheckBox *>()->isChecked());
    QVERIFY(!card.shown(card.link(QStringLiteral("Licences"))));
    QCOMPARE(dialog.findChildren<QLabel *>(QStringLiteral("versionValue")).first()->text(), QStringLiteral("6.0.0"));
}

// An empty string in a text column means that the widget must be hidden, not that it is shown
// without text. The busy column stands for a visible progress bar without a known end.
void TestAboutDialog::cardState_data()
{
    QTest::addColumn<AboutDialog::UpdateView>("view");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("subline");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("primary");
    QTest::addColumn<bool>("primaryEnabled");
    QTest::addColumn<QString>("tone");
    QTest::addColumn<QString>("secondary");
    QTest::addColumn<bool>("busy");

    AboutDialog::UpdateView v;
    v.state = AboutDialog::Checking;
    QTest::newRow("1 checking") << v << "Checking…" << QString() << QString() << "Looking for updates…" << QString()
                                << "Checking…" << false << "blue" << QString() << true;

    // Starting from a fresh view keeps fields of the row before from leaking into this one. Where
    // the reset is left out below, the row builds on the previous one on purpose.
    v = {};
    v.state = AboutDialog::UpToDate;
    v.lastCheck = QDateTime(QDate(2024, 3, 5), QTime(14, 30));
    QTest::newRow("2 last check known")
        << v << "Up to date" << "You have the latest version of Inkvane."
        << "Last checked " + QLocale().toString(v.lastCheck, QLocale::ShortFormat) << QString() << QString()
        << "Check Again" << true << "plain" << QString() << false;
    // With an invalid time there is nothing to report, so the line about the last check
    // disappears.
    v.lastCheck = QDateTime();
    QTest::newRow("2 never checked") << v << "Up to date" << "You have the latest version of Inkvane." << QString()
                                     << QString() << QString() << "Check Again" << true << "plain" << QString()
                                     << false;

    v = {};
    v.state = AboutDialog::UpdateAvailable;
    v.release = release(QStringLiteral("6.1.0"));
    QTest::newRow("3 available") << v << "Update available" << "Inkvane 6.1.0 is available"
                                 << "Released 5 March 2024" << QString() << QString() << "Update Now" << true
                                 << "blue" << "Skip This Version" << false;
    // Builds on the row above. The critical flag changes the chip, while the skipped flag adds the
    // note and removes the button for skipping. The update can still be installed.
    v.release.critical = true;
    v.skipped = true;
    QTest::newRow("3 critical and skipped")
        << v << "Important update" << "Inkvane 6.1.0 is available" << "Released 5 March 2024" << QString()
        << "You skipped this version, so it no longer appears in the notification bell." << "Update Now" << true
        << "blue" << QString() << false;
    v = {};
    v.state = AboutDialog::UpdateAvailable;
    v.release = release(QStringLiteral("6.1.0"));
    // Without a page address the button for the download page stays visible but is disabled. The
    // date cannot be parsed and appears as it was given.
    v.release.pageUrl.clear();
    v.release.date = QStringLiteral("spring 2024");
    v.canInstallInPlace = false;
    // The card puts this reason first and adds its own advice on installing by hand, so the text
    // should be a complete sentence.
    v.inPlaceNote = QStringLiteral("This copy was installed by a package manager.");
    QTest::newRow("3 not in place, no page")
        << v << "Update available" << "Inkvane 6.1.0 is available" << "Released spring 2024" << QString()
        << "This copy was installed by a package manager. Download the new version and install it over this one."
        << "Open Download Page" << false << "blue" << "Skip This Version" << false;

    v = {};
    v.state = AboutDialog::CannotConnect;
    QTest::newRow("4 default text") << v << "Can't connect" << QString() << QString()
                                    << "Can't reach the update server. Check your internet connection." << QString()
                                    << "Try Again" << true << "blue" << QString() << false;
    // A text in the view takes the place of the default message, while the chip and the button
    // stay the same.
    v.errorText = QStringLiteral("Host not found.");
    QTest::newRow("4 own text") << v << "Can't connect" << QString() << QString() << "Host not found." << QString()
                                << "Try Again" << true << "blue" << QString() << false;
    v = {};
    v.state = AboutDialog::CheckFailed;
    QTest::newRow("5 default text") << v << "Check failed" << QString() << QString()
                                    << "The update information could not be read. Try again later." << QString()
                                    << "Try Again" << true << "blue" << QString() << false;

    v = {};
    v.state = AboutDialog::VerifyingDownload;
    v.release = release(QStringLiteral("6.1.0"));
    // The main button is hidden here and must be disabled as well. Cancel is the one action left.
    QTest::newRow("7 verifying") << v << "Checking" << "Checking the download" << QString() << QString() << QString()
                                 << QString() << false << "blue" << "Cancel" << true;

    v = {};
    v.state = AboutDialog::ReadyToInstall;
    v.release = release(QStringLiteral("6.1.0"));
    // Shared by the next two rows: the older version puts a sentence about the replacement in
    // front of it.
    const QString main = QStringLiteral("Inkvane will close, install the update and open again. You will be asked to "
                                        "save any unsaved work first. Your settings and presets are backed up.");
    QTest::newRow("8 newer") << v << "Ready to install" << "Inkvane 6.1.0 is ready to install" << QString() << main
                             << QString() << "Restart and Update" << true << "blue" << "Later" << false;
    // Installing an older version changes the headline, the start of the message and the note, but
    // not the buttons.
    v.release = release(QStringLiteral("5.9.0"));
    v.older = true;
    QTest::newRow("8 older") << v << "Ready to install" << "Version 5.9.0 is ready to install" << QString()
                             << "This replaces 6.0.0 with the older version 5.9.0. " + main
                             << "Files saved with a newer version may not open in the older one."
                             << "Restart and Update" << true << "blue" << "Later" << false;

    v = {};
    v.state = AboutDialog::InstallFailed;
    QTest::newRow("9 default text") << v << "Update failed" << QString() << QString()
                                    << "The update could not be installed." << QString() << "Try Again" << true
                                    << "blue" << QString() << false;
}

void TestAboutDialog::cardState()
{
    QFETCH(AboutDialog::UpdateView, view);
    QFETCH(QString, chip);
    QFETCH(QString, headline);
    QFETCH(QString, subline);
    QFETCH(QString, message);
    QFETCH(QString, note);
    QFETCH(QString, primary);
    QFETCH(bool, primaryEnabled);
    QFETCH(QString, tone);
    QFETCH(QString, secondary);
    QFETCH(bool, busy);

    AboutDialog dialog;
    const Card card(dialog);
    dialog.applyUpdateState(view);

    // Turns a label or a button into the form used by the table: its text when shown, an empty
    // string when hidden or missing. This way one comparison covers both visibility and text.
    const auto shownText = [&card](QWidget *widget) {
        auto *label = qobject_cast<QLabel *>(widget);
        if (label)
            return card.shown(label) ? label->text() : QString();
        auto *button = qobject_cast<QPushButton *>(widget);
        return card.shown(button) ? button->text() : QString();
    };
    QCOMPARE(shownText(card.label("chip")), chip);
    QCOMPARE(shownText(card.label("headline")), headline);
    QCOMPARE(shownText(card.label("subline")), subline);
    QCOMPARE(shownText(card.label("message")), message);
    QCOMPARE(shownText(card.label("noteLabel")), note);
    // The note is drawn as a warning for an older version or when the update cannot be installed
    // in place. The note about a skipped version has no tone.
    if (!note.isEmpty())
        QCOMPARE(card.label("noteLabel")->property("tone").toString(),
                 view.older || !view.canInstallInPlace ? QStringLiteral("warn") : QString());
    QCOMPARE(shownText(card.button("primaryBtn")), primary);
    // Checked for hidden buttons too, so the rows without a main button also state whether it is
    // enabled and which tone it has.
    QCOMPARE(card.button("primaryBtn")->isEnabled(), primaryEnabled);
    QCOMPARE(card.button("primaryBtn")->property("tone").toString(), tone);
    QCOMPARE(shownText(card.button("secondaryBtn")), secondary);
    // A progress bar whose minimum and maximum are both 0 shows a busy animation instead of a
    // share.
    QCOMPARE(card.shown(card.bar()) && card.bar()->maximum() == 0, busy);
}

void TestAboutDialog::downloadProgress_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<int>("value");
    // A percentage of -1 means that the total size is not known. The bar then becomes a busy
    // indicator, and its value is not compared.
    QTest::newRow("unknown") << -1 << 0 << 0;
    QTest::newRow("started") << 0 << 100 << 0;
    QTest::newRow("half") << 50 << 100 << 50;
}

void TestAboutDialog::downloadProgress()
{
    QFETCH(int, percent);
    QFETCH(int, maximum);
    QFETCH(int, value);
    AboutDialog dialog;
    const Card card(dialog);
    AboutDialog::UpdateView view;
    view.state = AboutDialog::Downloading;
    view.release = release(QStringLiteral("6.1.0"));
    view.progressPercent = percent;
    view.progressText = QStringLiteral("2.0 of 4.0 MB");
    dialog.applyUpdateState(view);

    QVERIFY(card.shown(card.bar()));
    QCOMPARE(card.bar()->minimum(), 0);
    QCOMPARE(card.bar()->maximum(), maximum);
    if (maximum > 0)
        QCOMPARE(card.bar()->value(), value);
    QCOMPARE(card.label("headline")->text(), QStringLiteral("Downloading Inkvane 6.1.0"));
    QCOMPARE(card.label("noteLabel")->text(), QStringLiteral("Please keep Inkvane open while it downloads."));
    QVERIFY(!card.shown(card.button("primaryBtn")));
    QVERIFY(card.shown(card.button("secondaryBtn")));
    QCOMPARE(card.button("secondaryBtn")->text(), QStringLiteral("Cancel"));
    // The first value in the card belongs to the installed version and the second to the new one.
    // During a download the second shows the version of the release, and its caption changes to
    // match. Reordering these labels would break the look-up by position.
    const QList<QLabel *> values = card.card->findChildren<QLabel *>(QStringLiteral("versionValue"));
    QCOMPARE(values.at(1)->text(), QStringLiteral("6.1.0"));
    const QList<QLabel *> captions = card.card->findChildren<QLabel *>(QStringLiteral("caption"));
    QCOMPARE(captions.at(1)->text(), QStringLiteral("Installing version"));
}

// A state number the dialog does not know must not leave the card half filled. The first view
// gives the chip and the main button a known content, so that it can be seen to stay after the
// second.
void TestAboutDialog::unknownStateKeepsChipAndButtons()
{
    AboutDialog dialog;
    const Card card(dialog);
    AboutDialog::UpdateView view;
    view.state = AboutDialog::CannotConnect;
    dialog.applyUpdateState(view);
    view.state = 12;
    // These fields do not depend on the state and must take effect even when the state is unknown.
    view.autoCheck = false;
    view.licencesAvailable = true;
    view.latestVersion.clear();
    dialog.applyUpdateState(view);

    QCOMPARE(card.label("chip")->text(), QStringLiteral("Can't connect"));
    QVERIFY(card.shown(card.label("chip")));
    QCOMPARE(card.button("primaryBtn")->text(), QStringLiteral("Try Again"));
    // The texts of the earlier state are hidden, including the message about the connection, which
    // no longer applies.
    for (const char *name : {"headline", "subline", "message", "noteLabel"})
        QVERIFY2(!card.shown(card.label(name)), name);
    QVERIFY(!card.shown(card.bar()));
    QVERIFY(!dialog.findChild<QCheckBox *>()->isChecked());
    QVERIFY(card.shown(card.link(QStringLiteral("Licences"))));
    // An empty latest version is shown as a dash, so the column does not look blank.
    QCOMPARE(card.card->findChildren<QLabel *>(QStringLiteral("versionValue")).at(1)->text(), QStringLiteral("—"));
}

// The in-place flag decides between two signals in state 3. The row for state 2 has it switched
// off and still expects a new check, so the flag must not affect other states.
void TestAboutDialog::primaryRoutesByLastView_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<QString>("expected");
    QTest::newRow("3 in place") << 3 << true << "updateClicked";
    QTest::newRow("3 download page") << 3 << false << "openPageClicked";
    QTest::newRow("8") << 8 << true << "restartClicked";
    QTest::newRow("0") << 0 << true << "checkClicked";
    QTest::newRow("2") << 2 << false << "checkClicked";
    QTest::newRow("9") << 9 << true << "checkClicked";
}

void TestAboutDialog::primaryRoutesByLastView()
{
    QFETCH(int, state);
    QFETCH(bool, inPlace);
    QFETCH(QString, expected);
    AboutDialog dialog;
    dialog.show();
    const Card card(dialog);
    AboutDialog::UpdateView view;
    view.state = state;
    view.release = release(QStringLiteral("6.1.0"));
    // A view with the opposite answer first: the click must follow the last one.
    view.canInstallInPlace = !inPlace;
    dialog.applyUpdateState(view);
    view.canInstallInPlace = inPlace;
    dialog.applyUpdateState(view);

    // The signals of the main and the second button are watched together, so a click that sends a
    // wrong or an additional signal is noticed.
    const QStringList names{"checkClicked", "updateClicked", "openPageClicked", "restartClicked",
                            "skipClicked",  "laterClicked",  "cancelClicked"};
    // QSignalSpy cannot be copied, so the list holds shared pointers to the spies.
    QList<QSharedPointer<QSignalSpy>> spies;
    // The digit 2 in front is what the SIGNAL macro adds to a signature. With it the spies can be
    // made from the plain names in the list.
    for (const QString &name : names)
        spies << QSharedPointer<QSignalSpy>::create(&dialog, ("2" + name + "()").toLatin1().constData());
    QTest::mouseClick(card.button("primaryBtn"), Qt::LeftButton);
    // The expected signal must come exactly once and the other six not at all.
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(spies.at(i)->count(), names.at(i) == expected ? 1 : 0);
}

// States 6 and 7 share the cancel signal, so whoever receives it has to know what is running.
void TestAboutDialog::secondaryRoutesByState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("expected");
    QTest::newRow("3") << 3 << "skipClicked";
    QTest::newRow("8") << 8 << "laterClicked";
    QTest::newRow("6") << 6 << "cancelClicked";
    QTest::newRow("7") << 7 << "cancelClicked";
}

void TestAboutDialog::secondaryRoutesByState()
{
    QFETCH(int, state);
    QFETCH(QString, expected);
    AboutDialog dialog;
    dialog.show();
    const Card card(dialog);
    AboutDialog::UpdateView view;
    view.state = state;
    view.release = release(QStringLiteral("6.1.0"));
    dialog.applyUpdateState(view);
    // The width the dialog has when first shown must hold whatever the state, as the view is
    // applied after show.
    QCOMPARE(dialog.width(), 640);

    QSignalSpy skip(&dialog, &AboutDialog::skipClicked);
    QSignalSpy later(&dialog, &AboutDialog::laterClicked);
    QSignalSpy cancel(&dialog, &AboutDialog::cancelClicked);
    QTest::mouseClick(card.button("secondaryBtn"), Qt::LeftButton);
    QCOMPARE(skip.count(), expected == QLatin1String("skipClicked") ? 1 : 0);
    QCOMPARE(later.count(), expected == QLatin1String("laterClicked") ? 1 : 0);
    QCOMPARE(cancel.count(), expected == QLatin1String("cancelClicked") ? 1 : 0);
}

// Applying a view sets the box from the stored setting. If that sent the signal too, a setting
// that was merely displayed would be reported as a choice of the user.
void TestAboutDialog::autoCheckOnlyFromTheUser()
{
    AboutDialog dialog;
    dialog.show();
    auto *box = dialog.findChild<QCheckBox *>();
    QSignalSpy toggled(&dialog, &AboutDialog::autoCheckToggled);
    AboutDialog::UpdateView view;
    view.autoCheck = false;
    dialog.applyUpdateState(view);
    QVERIFY(!box->isChecked());
    QCOMPARE(toggled.count(), 0);

    // The click lands near the left edge, on the box itself. The middle of a widget stretched
    // wider than its text may not react.
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    QCOMPARE(toggled.count(), 1);
    // The view had switched the box off, so the click switches it on.
    QCOMPARE(toggled.first().first().toBool(), true);
}

void TestAboutDialog::olderVersionsLinkState_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("enabled");
    // Covers states 0 to 9. The link is disabled in 1, 6, 7 and 8, where a check or an
    // installation is under way or waiting, and enabled in the other six.
    for (int state = 0; state <= 9; ++state)
        QTest::newRow(qPrintable(QString::number(state)))
            << state << !(state == 1 || state == 6 || state == 7 || state == 8);
}

void TestAboutDialog::olderVersionsLinkState()
{
    QFETCH(int, state);
    QFETCH(bool, enabled);
    AboutDialog dialog;
    dialog.show();
    const Card card(dialog);
    AboutDialog::UpdateView view;
    view.state = state;
    view.release = release(QStringLiteral("6.1.0"));
    dialog.applyUpdateState(view);
    QPushButton *link = card.link(QStringLiteral("Install an Older Version…"));
    QVERIFY(link && link->isVisible());
    QCOMPARE(link->isEnabled(), enabled);
    QSignalSpy older(&dialog, &AboutDialog::olderVersionsClicked);
    // The click is sent to the disabled link as well. Qt ignores it there, so the count must stay
    // at 0.
    QTest::mouseClick(link, Qt::LeftButton);
    QCOMPARE(older.count(), enabled ? 1 : 0);
}

// Applies three notes and then one, to show that the list is rebuilt and not added to.
void TestAboutDialog::releaseNotesAreReplaced()
{
    AboutDialog dialog;
    const Card card(dialog);
    AboutDialog::UpdateView view;
    view.state = AboutDialog::UpdateAvailable;
    view.release = release(QStringLiteral("6.1.0"));
    view.release.notes = QStringList{QStringLiteral("Faster preview"), QStringLiteral("Fixed import"),
                                     QStringLiteral("New pen bar")};
    dialog.applyUpdateState(view);
    view.release.notes = QStringList{QStringLiteral("Only this")};
    dialog.applyUpdateState(view);
    // A widget released with deleteLater remains a child of the card until this event is handled.
    // No event loop runs here, so without this call old labels could still be found below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    QCOMPARE(card.card->findChild<QLabel *>(QStringLiteral("notesTitle"))->text(), QStringLiteral("What's new in 6.1.0"));
    QStringList texts;
    for (QLabel *label : card.card->findChildren<QLabel *>(QStringLiteral("noteBullet")))
        texts << label->text();
    // The bullet and its text are two labels with the same object name, so one note gives two
    // entries. Had the first list stayed, there would be six more.
    QCOMPARE(texts, (QStringList{QStringLiteral("•"), QStringLiteral("Only this")}));
}

// The notes, the versions and the errors come from the update server: a tag
// in them is text, and the picture it names is never loaded.
void TestAboutDialog::serverTextIsShownLiterally()
{
    QTemporaryDir pictures;
    QVERIFY(pictures.isValid());
    const QString picture = pictures.filePath(QStringLiteral("p.png"));
    // The height of 400 is the measuring device: if a label loaded this picture, it would grow far
    // beyond a line of text.
    QImage tall(40, 400, QImage::Format_RGB32);
    tall.fill(Qt::red);
    QVERIFY(tall.save(picture));
    const QString hostile = QStringLiteral("<b>x</b><img src=\"/tmp/p.png\">");
    const QString loading = QStringLiteral("<img src=\"%1\">").arg(picture);
    // Both strings must look like rich text to Qt. Otherwise a label that detects its format by
    // itself would also show them literally, and the checks below would prove nothing.
    QVERIFY(Qt::mightBeRichText(hostile) && Qt::mightBeRichText(loading));

    AboutDialog dialog;
    dialog.resize(560, 900);
    const Card card(dialog);
    AboutDialog::UpdateView view;
    view.state = AboutDialog::UpdateAvailable;
    view.latestVersion = QStringLiteral("<i>6.1.0</i>");
    view.release = release(QStringLiteral("6.1.0"));
    view.release.notes = QStringList{hostile, loading};
    dialog.applyUpdateState(view);
    dialog.show();
    // Label heights are meaningful once the window has been laid out and shown.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QList<QLabel *> notes;
    // Bullets and note texts share an object name, so the bullets are left out by their content.
    for (QLabel *label : card.card->findChildren<QLabel *>(QStringLiteral("noteBullet"))) {
        if (label->text() != QStringLiteral("•"))
            notes << label;
    }
    // The two labels must come in the order of the notes, as the next lines compare them by
    // position.
    QCOMPARE(notes.size(), 2);
    QCOMPARE(notes.at(0)->text(), hostile);
    QCOMPARE(notes.at(1)->text(), loading);
    for (QLabel *note : qAsConst(notes)) {
        QCOMPARE(note->textFormat(), Qt::PlainText);
        // Drawn as one line of text, not as a 400-pixel picture.
        QVERIFY2(note->height() < 100, qPrintable(QString::number(note->height())));
    }
    QLabel *latest = card.card->findChildren<QLabel *>(QStringLiteral("versionValue")).at(1);
    QCOMPARE(latest->text(), view.latestVersion);
    QCOMPARE(latest->textFormat(), Qt::PlainText);

    // A fresh view drops the release and its notes, so the error text is the one piece of server
    // text left in the card.
    view = AboutDialog::UpdateView();
    view.state = AboutDialog::CheckFailed;
    view.errorText = QStringLiteral("<a href=\"https://elsewhere.invalid\">Update here</a>");
    dialog.applyUpdateState(view);
    QCOMPARE(card.label("message")->text(), view.errorText);
    QCOMPARE(card.label("message")->textFormat(), Qt::PlainText);
}

void TestAboutDialog::headerShrinksToFitTheScreen()
{
    AboutDialog dialog;
    auto *header = dialog.findChild<QFrame *>(QStringLiteral("aboutHeader"));
    // The size hint includes the header at its full height of 196, so the cases below can be
    // expressed as an excess over the available height.
    const int hint = dialog.sizeHint().height();
    const int minimum = header->minimumSizeHint().height();
    // A header whose content allows it shrinks by the whole excess.
    QCOMPARE(aboutHeaderHeightFor(hint, hint + 56 - 100, 60), 96);
    // The header keeps its full 196 pixels as long as the available height exceeds the hint by at
    // least 56. More room does not make it grow, and one pixel less takes one pixel from it.
    QCOMPARE(aboutHeaderHeightFor(hint, hint + 56, 60), 196);
    QCOMPARE(aboutHeaderHeightFor(hint, hint + 500, 60), 196);
    QCOMPARE(aboutHeaderHeightFor(hint, hint + 56 - 1, 60), 195);
    // The real header stops at what its title, version lines and mark need.
    QVERIFY(minimum > 0 && minimum < 196);
    QCOMPARE(aboutHeaderHeightFor(hint, hint + 56 - 100, minimum), qMax(96, minimum));
    // Even with far too little room the header does not go below its minimum, so its content is
    // not cut off.
    QCOMPARE(aboutHeaderHeightFor(hint, 100, minimum), minimum);
}

void TestAboutDialog::illustrationKeepsClearOfTheLeftColumns_data()
{
    // The source rectangle must have the proportions of the widget and stay right of x = 477 in
    // the picture, which leaves 1359 - 477 = 882 of its width.
    QTest::addColumn<QSizeF>("widget");
    QTest::addColumn<QSizeF>("picture");
    QTest::newRow("header at full height") << QSizeF(238, 196) << QSizeF(1359, 768);
    QTest::newRow("shrunk header") << QSizeF(238, 96) << QSizeF(1359, 768);
    // This row is limited by the height: the source takes the full 768 and is 768 * 238 / 2000,
    // about 91, wide. The others are limited by the width of 882; the row at full height gets 882
    // * 196 / 238, about 726, of the height.
    QTest::newRow("tall widget") << QSizeF(238, 2000) << QSizeF(1359, 768);
    QTest::newRow("wide widget") << QSizeF(3000, 100) << QSizeF(1359, 768);
}

void TestAboutDialog::illustrationKeepsClearOfTheLeftColumns()
{
    QFETCH(QSizeF, widget);
    QFETCH(QSizeF, picture);
    const QRectF source = aboutIllustrationSource(widget, picture);
    QVERIFY(source.left() >= 477 - 1e-9);
    // The source touches the right edge of the picture, so a narrower one loses its left part
    // first.
    QVERIFY(qAbs(source.right() - picture.width()) < 1e-9);
    QVERIFY(source.top() >= -1e-9 && source.bottom() <= picture.height() + 1e-9);
    QVERIFY(qAbs(source.width() / source.height() - widget.width() / widget.height()) < 1e-9);
    // One of the two limits must be reached. Together with the checks above this makes the source
    // the largest that fits, not just one that is allowed.
    QVERIFY(qAbs(source.width() - (picture.width() - 477)) < 1e-9 || qAbs(source.height() - picture.height()) < 1e-9);

    AboutDialog dialog;
    auto *illustration = dialog.findChild<QWidget *>(QStringLiteral("aboutIllustration"));
    QVERIFY(illustration);
    // Equal limits fix the width, at the 238 used in the first two rows of the table.
    QCOMPARE(illustration->minimumWidth(), 238);
    QCOMPARE(illustration->maximumWidth(), 238);
}

void TestAboutDialog::releaseDate_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("expected");
    QTest::newRow("iso") << "2024-03-05" << "5 March 2024";
    QTest::newRow("free text") << "spring 2024" << "spring 2024";
    // This has the form of an ISO date, but February 2024 ended on the 29th. It must be returned
    // as given, not moved on to March.
    QTest::newRow("impossible day") << "2024-02-30" << "2024-02-30";
    // An empty date gives an empty text, without a placeholder.
    QTest::newRow("empty") << QString() << QString();
}

void TestAboutDialog::releaseDate()
{
    QFETCH(QString, date);
    QFETCH(QString, expected);
    QCOMPARE(formatReleaseDate(date), expected);
}

INKVANE_TEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
