/*
 * Drives a shown ConnectionBanner through its public setters and reads the result back from its
 * child widgets. Each test builds its own BannerWindow, so no banner state passes from one test or
 * data row to the next. A connection state goes in through setConnectionState and comes out as the
 * label's rich text, the frame's tint, the busy bar and the mark. A Finding goes in through
 * setFinding and comes out as the notice with its details, links and action buttons. Mouse clicks
 * then open, close or dismiss the notice, and a signal spy records which ids the banner reports.
 */
#include "common/TestMain.h"

#include "app/DpiScaling.h"
#include "machine/panels/ConnectionBanner.h"

#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QToolButton>

namespace {

// Keeps one exposed banner alive for the length of a test. Pointers obtained through child()
// belong to the banner and die with this object.
struct BannerWindow
{
    BannerWindow()
    {
        banner.resize(360, 200);
        banner.show();
        // Grabbing pixels and sending clicks need a window that is really on screen, so
        // construction waits for that. QVERIFY compiles here because a constructor allows a plain
        // return.
        QVERIFY(QTest::qWaitForWindowExposed(&banner));
    }

    template<typename T>
    T *child(const char *name) const
    {
        // The search is recursive and needs both the object name and the type to match. A renamed
        // widget, or one of another class, yields null, which most callers dereference at once.
        return banner.findChild<T *>(QLatin1String(name));
    }

    QLabel *stateLabel() const
    {
        // The label is found by type alone, so this relies on the state label being the first
        // QLabel that findChild meets inside the frame.
        return child<QFrame>("connectionBanner")->findChild<QLabel *>();
    }
    QList<QPushButton *> actionButtons() const
    {
        QList<QPushButton *> buttons;
        // Buttons are read from the live object tree, not from the Finding. One that waits for
        // deletion still counts as long as it is a child of the banner, which is why the tests
        // that replace or drop buttons call settle() first.
        for (QPushButton *button : banner.findChildren<QPushButton *>()) {
            if (button->objectName().startsWith(QLatin1String("bannerAction_")))
                buttons << button;
        }
        return buttons;
    }

    ConnectionBanner banner;
};

// Fills in the title alone; the other fields keep their defaults, so a test sets just the parts it
// is about.
ConnectionBanner::Finding finding(const QString &title)
{
    ConnectionBanner::Finding f;
    f.title = title;
    return f;
}

void settle()
{
    // processEvents() does not carry out deleteLater() requests made at the current event loop
    // level, so these are sent explicitly first. The null receiver means the request is honoured
    // for every object of this thread.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// White pixels inside the mark's dot, where only its symbol can be white.
int whitePixels(const QImage &image)
{
    const QPointF centre(image.width() / 2.0, image.height() / 2.0);
    // The radius scales with the image, so it holds at any DPI: an image 20 pixels wide gives 20 /
    // 24 * 7.5 = 6.25. The corners outside that circle must not count, since the banner's own fill
    // is white in states 0 and 4.
    const double radius = image.width() / 24.0 * 7.5;
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // Distances are measured from pixel centres, hence the 0.5. With a 20 pixel image,
            // pixel (4, 10) lies about 5.5 from the centre and is examined, while (3, 10) lies
            // about 6.5 away and is skipped.
            if (QLineF(centre, QPointF(x + 0.5, y + 0.5)).length() > radius)
                continue;
            const QColor colour = image.pixelColor(x, y);
            // The threshold lets in near-white as well, so a thin symbol blended at its edges is
            // still noticed.
            if (colour.red() > 230 && colour.green() > 230 && colour.blue() > 230)
                ++count;
        }
    }
    return count;
}

} // namespace

class TestConnectionBanner : public QObject
{
    Q_OBJECT

private slots:
    void startsNotConnected();
    void markupShowsLiterally();
    void oneOrTwoLines_data();
    void oneOrTwoLines();
    void stateLook_data();
    void stateLook();
    void emptyTitleHidesTheBox();
    void statusOnlyFinding();
    void linksAloneDoNotOpen();
    void detailsOpenAndClose();
    void secondFindingReplacesButtons();
    void actionsAndLinksEmitTheirIds();
    void dismissEmptiesTheFinding();
};

void TestConnectionBanner::startsNotConnected()
{
    BannerWindow window;
    QCOMPARE(window.banner.connectionState(), 0);
    QVERIFY(window.stateLabel()->text().contains(QLatin1String(">Not connected</span>")));
    // isHidden() reports the widget's own hidden flag, whereas isVisible() would also depend on
    // its parents being shown.
    QVERIFY(window.child<QFrame>("bannerNotice")->isHidden());
    QVERIFY(!window.banner.hasFinding());
}

void TestConnectionBanner::markupShowsLiterally()
{
    BannerWindow window;
    window.banner.setConnectionState(3, QStringLiteral("<b>Port & cable</b>"), QStringLiteral("a < b"));
    const QString text = window.stateLabel()->text();
    // The label's text is rich text, so caller strings must arrive escaped; otherwise a port name
    // holding "<" would be taken as markup and vanish from the display.
    QVERIFY(text.contains(QLatin1String("&lt;b&gt;Port &amp; cable&lt;/b&gt;")));
    QVERIFY(text.contains(QLatin1String("a &lt; b")));

    ConnectionBanner::Finding f = finding(QStringLiteral("Port <COM3> & more"));
    f.found = QStringList{QStringLiteral("<i>found</i>")};
    window.banner.setFinding(f);
    QVERIFY(window.child<QLabel>("bannerFinding")->text().contains(QLatin1String("Port &lt;COM3&gt; &amp; more")));
    // The details are opened first, so the check covers the text as a user would come to see it.
    QTest::mouseClick(window.child<QToolButton>("bannerToggle"), Qt::LeftButton);
    QVERIFY(window.child<QLabel>("bannerDetails")->text().contains(QLatin1String("&lt;i&gt;found&lt;/i&gt;")));
}

void TestConnectionBanner::oneOrTwoLines_data()
{
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("separator");
    // The separator depends on the combined length of summary and detail. Here that is 9 + 16 =
    // 25, well within one line; the next two rows pin the limit, with 20 + 26 = 46 staying on one
    // line and 20 + 27 = 47 breaking.
    QTest::newRow("connected address") << QStringLiteral("Connected") << QStringLiteral("10.42.0.1 : 8888")
                                       << QStringLiteral("&nbsp;&nbsp;");
    QTest::newRow("46 characters") << QString(20, QLatin1Char('s')) << QString(26, QLatin1Char('d'))
                                   << QStringLiteral("&nbsp;&nbsp;");
    QTest::newRow("47 characters") << QString(20, QLatin1Char('s')) << QString(27, QLatin1Char('d'))
                                   << QStringLiteral("<br>");
    // Counted before escaping: "&" is one character, not five.
    QTest::newRow("escaped characters count once") << QString(20, QLatin1Char('&')) << QString(26, QLatin1Char('d'))
                                                   << QStringLiteral("&nbsp;&nbsp;");
}

void TestConnectionBanner::oneOrTwoLines()
{
    QFETCH(QString, summary);
    QFETCH(QString, detail);
    QFETCH(QString, separator);
    BannerWindow window;
    window.banner.setConnectionState(2, summary, detail);
    const QString text = window.stateLabel()->text();
    // The expected string joins the end of the summary's span, the separator and the escaped
    // detail, so anything extra between them fails the row too.
    QVERIFY2(text.contains(QLatin1String("</span>") + separator + detail.toHtmlEscaped()), qPrintable(text));
    // Without a detail there is nothing after the summary.
    window.banner.setConnectionState(2, summary, QString());
    QVERIFY(window.stateLabel()->text().endsWith(QLatin1String("</span>")));
}

void TestConnectionBanner::stateLook_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QString>("summaryColour");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("symbol");
    // States 0 and 4 share the white fill, and states 1 and 4 share the summary colour. State 4 is
    // therefore told apart by the combination, and by having no busy bar.
    QTest::newRow("not connected") << 0 << QColor(0xFF, 0xFF, 0xFF) << "#3c4450" << false << false;
    QTest::newRow("connecting") << 1 << QColor(0xFF, 0xF8, 0xDB) << "#8a6d00" << true << false;
    QTest::newRow("connected") << 2 << QColor(0xE8, 0xF7, 0xEE) << "#18794e" << false << true;
    QTest::newRow("problem") << 3 << QColor(0xFD, 0xEC, 0xEA) << "#b3261e" << false << true;
    QTest::newRow("network found") << 4 << QColor(0xFF, 0xFF, 0xFF) << "#8a6d00" << false << false;
}

// The frame's tint, the summary's colour, the busy bar and the mark's symbol
// follow the state.
void TestConnectionBanner::stateLook()
{
    QFETCH(int, state);
    QFETCH(QColor, fill);
    QFETCH(QString, summaryColour);
    QFETCH(bool, busy);
    QFETCH(bool, symbol);
    BannerWindow window;
    window.banner.setConnectionState(state, QStringLiteral("Summary"), QStringLiteral("detail"));
    QFrame *frame = window.child<QFrame>("connectionBanner");
    const QImage image = frame->grab().toImage();
    // The sample is taken near the right edge at half height, away from the text and the mark.
    // Wrapping it in QColor drops the alpha, so only red, green and blue are compared.
    QCOMPARE(QColor(image.pixel(frame->width() - 5, frame->height() / 2)), fill);
    QVERIFY(window.stateLabel()->text().startsWith(
        QStringLiteral("<span style=\"color:%1;font-weight:bold;\">Summary</span>").arg(summaryColour)));
    QCOMPARE(!frame->findChild<QProgressBar *>()->isHidden(), busy);

    QWidget *mark = window.child<QWidget>("connectionMark");
    QVERIFY(mark);
    QCOMPARE(mark->size(), QSize(scaledForDpi(mark, 20), scaledForDpi(mark, 20)));
    // Only the presence of white matters, not the amount: connected and problem carry a white
    // symbol, the other three states none.
    QCOMPARE(whitePixels(mark->grab().toImage()) > 0, symbol);
}

void TestConnectionBanner::emptyTitleHidesTheBox()
{
    BannerWindow window;
    ConnectionBanner::Finding f;
    f.found = QStringList{QStringLiteral("a line")};
    f.actions = {{QStringLiteral("devmgr"), QStringLiteral("Open")}};
    window.banner.setFinding(f);
    // The title decides whether there is a finding to show. Without one, the found lines and
    // actions are disregarded and no buttons are built.
    QVERIFY(window.child<QFrame>("bannerNotice")->isHidden());
    QVERIFY(window.actionButtons().isEmpty());
}

void TestConnectionBanner::statusOnlyFinding()
{
    BannerWindow window;
    ConnectionBanner::Finding f = finding(QStringLiteral("Looking for the machine again..."));
    f.found = QStringList{QStringLiteral("ignored")};
    f.actions = {{QStringLiteral("devmgr"), QStringLiteral("Open")}};
    // This flag outranks the lines and actions set above: the title stays, but there is nothing to
    // open, press or dismiss.
    f.statusOnly = true;
    window.banner.setFinding(f);
    QVERIFY(!window.child<QFrame>("bannerNotice")->isHidden());
    QVERIFY(window.child<QToolButton>("bannerToggle")->isHidden());
    QVERIFY(window.child<QToolButton>("bannerDismiss")->isHidden());
    QVERIFY(window.child<QWidget>("bannerActions")->isHidden());
    QVERIFY(window.actionButtons().isEmpty());
    // The title normally works as a second toggle, so hiding the arrow is not enough; the click on
    // the title must be ignored as well.
    QTest::mouseClick(window.child<QLabel>("bannerFinding"), Qt::LeftButton);
    QVERIFY(!window.banner.isExpanded());
    QVERIFY(window.child<QLabel>("bannerDetails")->isHidden());
}

void TestConnectionBanner::linksAloneDoNotOpen()
{
    BannerWindow window;
    ConnectionBanner::Finding f = finding(QStringLiteral("Only other ports"));
    f.links = {{QStringLiteral("showother"), QStringLiteral("Show it")}};
    window.banner.setFinding(f);
    QVERIFY(window.child<QToolButton>("bannerToggle")->isHidden());
    // Links live in the details text and do not make it worth opening by themselves. Unlike a
    // status-only finding, this one can still be dismissed.
    QVERIFY(!window.child<QToolButton>("bannerDismiss")->isHidden());
    QTest::mouseClick(window.child<QLabel>("bannerFinding"), Qt::LeftButton);
    QVERIFY(!window.banner.isExpanded());
    QVERIFY(window.child<QLabel>("bannerDetails")->isHidden());
}

void TestConnectionBanner::detailsOpenAndClose()
{
    BannerWindow window;
    ConnectionBanner::Finding f = finding(QStringLiteral("Machine not found"));
    f.found = QStringList{QStringLiteral("ttyS0 (other port)")};
    f.toTry = QStringList{QStringLiteral("Plug the cable in."), QStringLiteral("Switch the machine on.")};
    f.links = {{QStringLiteral("showother"), QStringLiteral("Show it")}};
    window.banner.setFinding(f);
    QToolButton *toggle = window.child<QToolButton>("bannerToggle");
    QLabel *details = window.child<QLabel>("bannerDetails");
    QVERIFY(!toggle->isHidden());
    QCOMPARE(toggle->text(), QStringLiteral("\u25BE"));
    QCOMPARE(toggle->toolTip(), QStringLiteral("Show details"));
    QVERIFY(details->isHidden());

    QTest::mouseClick(toggle, Qt::LeftButton);
    QVERIFY(window.banner.isExpanded());
    QVERIFY(!details->isHidden());
    QCOMPARE(toggle->text(), QStringLiteral("\u25B4"));
    QCOMPARE(toggle->toolTip(), QStringLiteral("Hide details"));
    // The whole string is compared, which fixes the order (found, to try, links), the bullets
    // against the numbering from 1, and the "a:" put before a link's id.
    QCOMPARE(details->text(),
             QStringLiteral("<b>What Inkvane found</b><br>\u2022 ttyS0 (other port)"
                            "<br><br><b>What to try</b><br>1. Plug the cable in.<br>2. Switch the machine on."
                            "<br><br><a href=\"a:showother\" style=\"text-decoration:none;\">Show it</a>"));
    // The details get the height their lines need.
    QVERIFY(details->minimumHeight() >= details->heightForWidth(details->width()) - 1);

    // A click on the title closes them again.
    QTest::mouseClick(window.child<QLabel>("bannerFinding"), Qt::LeftButton);
    QVERIFY(!window.banner.isExpanded());
    QVERIFY(details->isHidden());

    // A new finding starts closed.
    QTest::mouseClick(toggle, Qt::LeftButton);
    // The details are open at this point, and setting even the same finding again has to close
    // them.
    window.banner.setFinding(f);
    QVERIFY(!window.banner.isExpanded());
}

void TestConnectionBanner::secondFindingReplacesButtons()
{
    BannerWindow window;
    ConnectionBanner::Finding first = finding(QStringLiteral("First"));
    first.actions = {{QStringLiteral("a"), QStringLiteral("A")}, {QStringLiteral("b"), QStringLiteral("B")}};
    window.banner.setFinding(first);
    QCOMPARE(window.actionButtons().size(), 2);
    // A QPointer turns null when its button is destroyed, so the test can see real deletion and
    // not just hiding.
    const QPointer<QPushButton> old = window.actionButtons().at(0);

    ConnectionBanner::Finding second = finding(QStringLiteral("Second"));
    second.actions = {{QStringLiteral("c"), QStringLiteral("C")}};
    window.banner.setFinding(second);
    settle();
    // The old buttons must be gone before counting, or they would be counted along with the new
    // one.
    QTRY_VERIFY_WITH_TIMEOUT(old.isNull(), 60000);
    const QList<QPushButton *> buttons = window.actionButtons();
    QCOMPARE(buttons.size(), 1);
    QCOMPARE(buttons.at(0)->objectName(), QStringLiteral("bannerAction_c"));
    QCOMPARE(buttons.at(0)->text(), QStringLiteral("C"));
}

void TestConnectionBanner::actionsAndLinksEmitTheirIds()
{
    BannerWindow window;
    ConnectionBanner::Finding f = finding(QStringLiteral("The cable may now be on ttyUSB0"));
    f.toTry = QStringList{QStringLiteral("Connect to it.")};
    f.actions = {{QStringLiteral("use:ttyUSB0"), QStringLiteral("Connect to ttyUSB0")}};
    f.links = {{QStringLiteral("use:ttyUSB1"), QStringLiteral("Use ttyUSB1")}};
    window.banner.setFinding(f);
    // The spy is attached after setFinding, so it records just what the clicks below cause.
    QSignalSpy spy(&window.banner, &ConnectionBanner::findingAction);

    // A button's object name is the prefix followed by the action id unchanged, colon included.
    QPushButton *action = window.banner.findChild<QPushButton *>(QStringLiteral("bannerAction_use:ttyUSB0"));
    QVERIFY(action);
    QTest::mouseClick(action, Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("use:ttyUSB0"));

    QTest::mouseClick(window.child<QToolButton>("bannerToggle"), Qt::LeftButton);
    QLabel *details = window.child<QLabel>("bannerDetails");
    QVERIFY(details->text().contains(QLatin1String("href=\"a:use:ttyUSB1\"")));
    // The label's signal is emitted directly, which avoids having to hit the link's position in
    // the laid-out text. Only the leading "a:" is removed, so the colon inside "use:ttyUSB1"
    // survives.
    emit details->linkActivated(QStringLiteral("a:use:ttyUSB1"));
    emit details->linkActivated(QStringLiteral("https://example.invalid/"));
    // One button click and one link make 2; the address without the "a:" prefix must add nothing.
    QCOMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("use:ttyUSB1"));
}

void TestConnectionBanner::dismissEmptiesTheFinding()
{
    BannerWindow window;
    ConnectionBanner::Finding f = finding(QStringLiteral("Port in use"));
    f.actions = {{QStringLiteral("a"), QStringLiteral("A")}};
    window.banner.setFinding(f);
    QSignalSpy spy(&window.banner, &ConnectionBanner::findingAction);
    QTest::mouseClick(window.child<QToolButton>("bannerDismiss"), Qt::LeftButton);
    QVERIFY(!window.banner.hasFinding());
    QVERIFY(window.banner.finding().title.isEmpty());
    QVERIFY(window.child<QFrame>("bannerNotice")->isHidden());
    settle();
    QTRY_VERIFY_WITH_TIMEOUT(window.actionButtons().isEmpty(), 60000);
    // Dismissing is not an action: the finding and its buttons go, but no id is reported.
    QCOMPARE(spy.count(), 0);
}

// The Q_OBJECT class is declared in a .cpp, so the moc output is included after it, where the
// class is complete.
INKVANE_TEST_MAIN(TestConnectionBanner)
#include "tst_connectionbanner.moc"
