/*
 * Drives the camera page on its own, with no controller, camera or machine behind it. Every test
 * body builds a fresh CameraPage, acts on it through its setters or through simulated clicks and
 * keys, and reads the result back from its widgets and signals. What the tests share is one
 * application style, installed by initTestCase, that counts the polishes of a watched widget.
 * Tests that depend on layout, focus or visibility show the page or its window first; elsewhere
 * hiding is checked with isHidden, which works on a page that was never shown.
 */
#include "common/TestMain.h"

#include "app/DpiScaling.h"
#include "app/ToggleSwitch.h"
#include "camera/CameraPage.h"
#include "camera/CameraPreview.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>

// Lets StreamState travel in a QVariant, which addColumn and QFETCH need; it has to stand at
// global scope and ahead of the first use.
Q_DECLARE_METATYPE(CameraPage::StreamState)

namespace {

// Counts the re-polishes of one widget: the style sheet's own style hands
// every polish on to the application style.
class PolishCountingStyle : public QProxyStyle
{
public:
    using QProxyStyle::polish;
    // An override hides the other polish overloads of the base class, which is why the using line
    // above brings them back. The call is always passed on, so widgets still get their normal look
    // while being counted.
    void polish(QWidget *widget) override
    {
        if (widget == watched)
            ++polishes;
        QProxyStyle::polish(widget);
    }

    QPointer<QWidget> watched;
    int polishes = 0;
};

// Not owned here: QApplication::setStyle takes the style over and deletes it.
PolishCountingStyle *countingStyle = nullptr;

QStringList comboItems(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

// Black pixels in a picture: what the marker hint drew.
int inkPixels(const QImage &image)
{
    // Half grey is the limit, so the pale edge pixels of smoothed lines are left out and the count
    // can be held against the drawn area.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qGray(image.pixel(x, y)) < 128)
                ++count;
        }
    }
    return count;
}

// Does not close the outline. A caller that wants a closed shape repeats the first point at the
// end, and the hint tests below depend on that to tell a filled shape from a stroke.
QPolygonF polygon(std::initializer_list<QPointF> points)
{
    return QPolygonF(QVector<QPointF>(points));
}

} // namespace

class TestCameraPage : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startsOffInPrintAndCut();
    void cardButtonsAndHandles();
    void streamStateTexts_data();
    void streamStateTexts();
    void offWithoutAHostNamesNone_data();
    void offWithoutAHostNamesNone();
    void sameStateTwiceRepolishesNothing();
    void chipClickStartsOrStops_data();
    void chipClickStartsOrStops();
    void setModeShowsOnePanel_data();
    void setModeShowsOnePanel();
    void sameModeStillReports();
    void segmentsAndLinksSwitchPanels();
    void openSingleMarkClosesTheAdvancedSettings();
    void advancedAndDetailsLinks();
    void brightnessCaption_data();
    void brightnessCaption();
    void brightnessDoubleClickGoesBackToZero();
    void jogBarChoices();
    void jogPadZoneBecomesAJogRequest();
    void returnInAnEditPressesNoButton_data();
    void returnInAnEditPressesNoButton();
    void editsAcceptTheirRanges_data();
    void editsAcceptTheirRanges();
    void markerHintOnlyInPrintAndCut();
    void markerHintDrawsFillsAndStrokes();
    void degenerateMarkLeavesThePictureEmpty_data();
    void degenerateMarkLeavesThePictureEmpty();
};

void TestCameraPage::initTestCase()
{
    countingStyle = new PolishCountingStyle;
    QApplication::setStyle(countingStyle);
    // QSignalSpy can only record arguments whose type is known to the meta-object system; without
    // this the zone of jogRequested could not be read back.
    qRegisterMetaType<JogPad::Zone>();
}

void TestCameraPage::startsOffInPrintAndCut()
{
    CameraPage page;
    QCOMPARE(page.objectName(), QStringLiteral("cameraPage"));
    QCOMPARE(page.streamState(), CameraPage::Off);
    QCOMPARE(page.mode(), 0);
    QVERIFY(page.cameraWindow());
    QVERIFY(!page.isPositioningViewVisible());
    QVERIFY(!page.isSetupShownInWindow());
    // The default stream address names the loopback camera.
    QCOMPARE(page.streamUrlEdit()->text(), QStringLiteral("http://127.0.0.1:8080/?action=stream"));
    // The state line names host and port alone: the scheme and the ?action=stream part of the
    // address are dropped.
    QCOMPARE(page.streamLabel()->text(), QStringLiteral("●  Camera off · 127.0.0.1:8080"));
    QCOMPARE(page.streamChip()->text(), QStringLiteral("●  Camera off – Start"));
    QVERIFY(page.segmentButtons().at(0)->isChecked());
    QVERIFY(!page.segmentButtons().at(1)->isChecked());
    // The page is not shown in this test, so isVisible would be false for every child, the open
    // panel included.
    QVERIFY(!page.panels().at(0)->isHidden());
    QVERIFY(page.panels().at(1)->isHidden());
    QVERIFY(page.panels().at(2)->isHidden());
    QVERIFY(page.advancedPanel()->isHidden());
    QVERIFY(page.optionsToggle()->isChecked());
    for (QWidget *hidden : {static_cast<QWidget *>(page.diagnosticsLabel()), static_cast<QWidget *>(page.searchRow()),
                            static_cast<QWidget *>(page.useFitAnywayButton()),
                            static_cast<QWidget *>(page.recordEngravingButton()),
                            static_cast<QWidget *>(page.cancelSetupButton()),
                            static_cast<QWidget *>(page.markLayerWarning()),
                            static_cast<QWidget *>(page.mismatchWarning())})
        QVERIFY(hidden->isHidden());
    QVERIFY(!page.measureButton()->isEnabled());
    QCOMPARE(page.markLayerWarning()->property("state").toString(), QStringLiteral("unavailable"));
    QCOMPARE(page.markLayerCombo()->count(), 1);
    QCOMPARE(page.markLayerCombo()->itemText(0), QStringLiteral("Automatic"));
    // The entry for Automatic carries -1 where a layer entry carries its layer number, so the item
    // data tells them apart.
    QCOMPARE(page.markLayerCombo()->itemData(0), QVariant(-1));
    QVERIFY(page.searchZoneSwitch()->isChecked());
    QVERIFY(page.searchZoneSwitch()->isCompact());
    QVERIFY(!page.lightMarksSwitch()->isChecked());
}

void TestCameraPage::cardButtonsAndHandles()
{
    CameraPage page;
    QCOMPARE(page.pagePreview()->objectName(), QStringLiteral("cameraPreview"));
    QVERIFY(!page.pagePreview()->isDark());
    QVERIFY(page.windowPreview()->isDark());
    QVERIFY(page.cameraWindow()->isAncestorOf(page.windowPreview()));
    QCOMPARE(page.startButton()->text(), QStringLiteral("Start"));
    QCOMPARE(page.startButton()->objectName(), QStringLiteral("cameraPrimaryBtn"));
    QCOMPARE(page.stopButton()->text(), QStringLiteral("Stop"));
    QCOMPARE(page.openWindowButton()->text(), QStringLiteral("Open Camera Window"));
    QCOMPARE(page.cameraWindow()->objectName(), QStringLiteral("cameraWindow"));
    QCOMPARE(page.cameraWindow()->windowTitle(), QStringLiteral("Camera"));
    QVERIFY(!page.cameraWindow()->isModal());
    QCOMPARE(page.statusLabel()->objectName(), QStringLiteral("cameraStatus"));
    // The doubled ampersand is how Qt writes a plain one in button text; a single one would mark a
    // shortcut letter. text() returns the doubled form.
    QCOMPARE(page.measureButton()->text(), QStringLiteral("Measure Scale && Offset"));
    QCOMPARE(page.segmentButtons().at(0)->text(), QStringLiteral("Print && Cut"));
    for (QPushButton *button : {page.startButton(), page.stopButton(), page.openWindowButton()}) {
        QCOMPARE(button->cursor().shape(), Qt::PointingHandCursor);
        // Tab reaches these buttons but a click does not move the focus to them, so clicking one
        // leaves the focus where it was.
        QCOMPARE(button->focusPolicy(), Qt::TabFocus);
        QVERIFY(!button->icon().isNull());
    }
    QCOMPARE(page.captureButtons().size(), 4);
    QCOMPARE(page.moveButtons().size(), 4);
    QCOMPARE(page.markFoundLabels().at(2)->text(), QStringLiteral("C: no mark"));
    QCOMPARE(page.markCaptureLabels().at(3)->text(), QStringLiteral("D: not captured"));
    QCOMPARE(page.captureButtons().at(1)->toolTip(),
             QStringLiteral("Store the detected centre, at the current head position, as marker B"));
    QCOMPARE(page.offsetValue()->text(), QStringLiteral("X: 0.00  Y: 0.00"));
    QCOMPARE(page.barOffsetValue()->text(), QStringLiteral("X: 0.00  Y: 0.00"));
    // No position is known yet: two blanks before the Y.
    for (const QLabel *unknown : {page.headValue(), page.laserStartValue(), page.jobTopLeftValue()}) {
        QCOMPARE(unknown->text(), QStringLiteral("X: --  Y: --"));
        QCOMPARE(unknown->text().size(), 12);
    }
    QCOMPARE(comboItems(page.orientationCombo()),
             QStringList({"0°", "90° clockwise", "180°", "90° anticlockwise"}));
    QCOMPARE(comboItems(page.markTypeCombo()), QStringList({"Circle", "Cross"}));
    QCOMPARE(comboItems(page.fitModeCombo()),
             QStringList({"Auto (recommended)", "Keep size", "Resize evenly", "Resize and stretch"}));
    QCOMPARE(page.fitModeCombo()->currentIndex(), 0);
}

void TestCameraPage::streamStateTexts_data()
{
    QTest::addColumn<CameraPage::StreamState>("state");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("chip");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QString>("property");
    const QString host = QStringLiteral("192.168.1.20:8080");
    const QString tip = QStringLiteral("Camera stream: 192.168.1.20:8080");
    // The chip names the action a click brings, Start, Stop or Retry, while the label names the
    // host. Connecting shows no action, although a click then stops the stream.
    QTest::newRow("off") << CameraPage::Off << host << QStringLiteral("●  Camera off – Start")
                         << QStringLiteral("●  Camera off · 192.168.1.20:8080") << tip << QStringLiteral("off");
    QTest::newRow("connecting") << CameraPage::Connecting << host << QStringLiteral("●  Connecting…")
                                << QStringLiteral("●  Connecting to 192.168.1.20:8080…") << tip
                                << QStringLiteral("connecting");
    QTest::newRow("live") << CameraPage::Live << host << QStringLiteral("●  Live – Stop")
                          << QStringLiteral("●  Live from 192.168.1.20:8080") << tip << QStringLiteral("live");
    QTest::newRow("unavailable") << CameraPage::Unavailable << host << QStringLiteral("●  No picture – Retry")
                                 << QStringLiteral("●  No picture from 192.168.1.20:8080. Turn the camera stream "
                                                   "on in the Dashboard (Software Settings), then Start again.")
                                 << tip << QStringLiteral("unavailable");
    // An empty host: the page takes it from the typed address.
    const QString typed = QStringLiteral("Camera stream: 127.0.0.1:8080");
    QTest::newRow("off, typed host") << CameraPage::Off << QString() << QStringLiteral("●  Camera off – Start")
                                     << QStringLiteral("●  Camera off · 127.0.0.1:8080") << typed
                                     << QStringLiteral("off");
    QTest::newRow("connecting, typed host")
        << CameraPage::Connecting << QString() << QStringLiteral("●  Connecting…")
        << QStringLiteral("●  Connecting to 127.0.0.1:8080…") << typed << QStringLiteral("connecting");
    QTest::newRow("live, typed host") << CameraPage::Live << QString() << QStringLiteral("●  Live – Stop")
                                      << QStringLiteral("●  Live from 127.0.0.1:8080") << typed
                                      << QStringLiteral("live");
    QTest::newRow("unavailable, typed host")
        << CameraPage::Unavailable << QString() << QStringLiteral("●  No picture – Retry")
        << QStringLiteral("●  No picture from 127.0.0.1:8080. Turn the camera stream on in the Dashboard "
                          "(Software Settings), then Start again.")
        << typed << QStringLiteral("unavailable");
}

void TestCameraPage::streamStateTexts()
{
    QFETCH(CameraPage::StreamState, state);
    QFETCH(QString, host);
    QFETCH(QString, chip);
    QFETCH(QString, label);
    QFETCH(QString, tooltip);
    QFETCH(QString, property);
    CameraPage page;
    // From another state, so that every row changes something.
    page.setStreamState(state == CameraPage::Live ? CameraPage::Off : CameraPage::Live, QStringLiteral("10.0.0.1"));
    page.setStreamState(state, host);
    QCOMPARE(page.streamState(), state);
    QCOMPARE(page.streamChip()->text(), chip);
    QCOMPARE(page.streamChip()->toolTip(), tooltip);
    QCOMPARE(page.streamLabel()->text(), label);
    QCOMPARE(page.streamCardLabel()->text(), label);
    for (QWidget *widget : {static_cast<QWidget *>(page.streamChip()), static_cast<QWidget *>(page.streamLabel()),
                            static_cast<QWidget *>(page.streamCardLabel())}) {
        QCOMPARE(widget->objectName(), QStringLiteral("cameraStreamState"));
        QCOMPARE(widget->property("state").toString(), property);
    }
}

void TestCameraPage::offWithoutAHostNamesNone_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("empty") << QString();
    QTest::newRow("blank") << QStringLiteral("   ");
    QTest::newRow("not a URL") << QStringLiteral("camera please");
    // The address has the right form, but 99999 is above 65535, the highest port there is, so no
    // host may be shown from it.
    QTest::newRow("bad port") << QStringLiteral("http://192.168.1.20:99999/");
}

void TestCameraPage::offWithoutAHostNamesNone()
{
    QFETCH(QString, typed);
    CameraPage page;
    page.streamUrlEdit()->setText(typed);
    // The page was Off before this call as well, so an unchanged state must not keep the label on
    // the old address.
    page.setStreamState(CameraPage::Off, QString());
    QCOMPARE(page.streamLabel()->text(), QStringLiteral("●  Camera off"));
    QCOMPARE(page.streamCardLabel()->text(), QStringLiteral("●  Camera off"));
    QCOMPARE(page.streamChip()->text(), QStringLiteral("●  Camera off – Start"));
    QVERIFY(page.streamChip()->toolTip().isEmpty());
    page.setStreamState(CameraPage::Live, QString());
    QCOMPARE(page.streamLabel()->text(), QStringLiteral("●  Live from "));
}

void TestCameraPage::sameStateTwiceRepolishesNothing()
{
    CameraPage page;
    page.show();
    // The first show polishes the widgets; waiting for it keeps those polishes out of the count.
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    page.setStreamState(CameraPage::Live, QStringLiteral("192.168.1.20:8080"));
    const QString text = page.streamChip()->text();

    countingStyle->watched = page.streamChip();
    countingStyle->polishes = 0;
    page.setStreamState(CameraPage::Live, QStringLiteral("192.168.1.20:8080"));
    // Gives a re-polish that was only posted the chance to run and be counted.
    QCoreApplication::processEvents();
    QCOMPARE(countingStyle->polishes, 0);
    QCOMPARE(page.streamChip()->text(), text);

    // A change does re-polish, so the counting sees one.
    page.setStreamState(CameraPage::Unavailable, QStringLiteral("192.168.1.20:8080"));
    // Without this half, a counter that never counts would pass the check for 0 above.
    QVERIFY(countingStyle->polishes > 0);
    // The style outlives this page, so the watch is taken off for the tests that follow.
    countingStyle->watched = nullptr;
}

void TestCameraPage::chipClickStartsOrStops_data()
{
    QTest::addColumn<CameraPage::StreamState>("state");
    QTest::addColumn<bool>("stops");
    // A click stops what is running, connecting or live, and starts what is not, off or without a
    // picture.
    QTest::newRow("off starts") << CameraPage::Off << false;
    QTest::newRow("connecting stops") << CameraPage::Connecting << true;
    QTest::newRow("live stops") << CameraPage::Live << true;
    QTest::newRow("no picture retries") << CameraPage::Unavailable << false;
}

void TestCameraPage::chipClickStartsOrStops()
{
    QFETCH(CameraPage::StreamState, state);
    QFETCH(bool, stops);
    CameraPage page;
    page.setStreamState(state, QStringLiteral("192.168.1.20:8080"));
    // The spies sit on the real Start and Stop buttons: the chip has to set off one of them, so
    // whoever listens to the buttons need not know the chip.
    QSignalSpy started(page.startButton(), &QAbstractButton::clicked);
    QSignalSpy stopped(page.stopButton(), &QAbstractButton::clicked);
    QTest::mouseClick(page.streamChip(), Qt::LeftButton);
    QCOMPARE(started.count(), stops ? 0 : 1);
    QCOMPARE(stopped.count(), stops ? 1 : 0);
}

void TestCameraPage::setModeShowsOnePanel_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("checkedSegment");
    QTest::newRow("print & cut") << 0 << 0;
    QTest::newRow("setup") << 1 << 1;
    // Single mark has no segment button; -1 equals no index, so both are expected unchecked.
    QTest::newRow("single mark") << 2 << -1;
}

void TestCameraPage::setModeShowsOnePanel()
{
    QFETCH(int, mode);
    QFETCH(int, checkedSegment);
    CameraPage page;
    // Starts from another mode, so the panel really has to change. It comes before the spy, so its
    // own signal is not counted.
    page.setMode(mode == 0 ? 1 : 0);
    QSignalSpy changed(&page, &CameraPage::modeChanged);
    page.setMode(mode);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().toInt(), mode);
    QCOMPARE(page.mode(), mode);
    // A panel's index is its mode, so exactly one panel is left unhidden.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(page.panels().at(i)->isHidden(), i != mode);
    for (int i = 0; i < 2; ++i)
        QCOMPARE(page.segmentButtons().at(i)->isChecked(), i == checkedSegment);
    // The group stays exclusive after Single mark unchecked both.
    page.segmentButtons().at(0)->click();
    page.segmentButtons().at(1)->click();
    // In an exclusive group the checked button cannot simply be unchecked, so the page has to lift
    // that rule for Single mark. Were it left lifted, button 0 would stay checked here.
    QVERIFY(!page.segmentButtons().at(0)->isChecked());
    QVERIFY(page.segmentButtons().at(1)->isChecked());
}

void TestCameraPage::sameModeStillReports()
{
    CameraPage page;
    QSignalSpy changed(&page, &CameraPage::modeChanged);
    page.setMode(0);
    page.setMode(0);
    // The page is in mode 0 from the start, so both calls change nothing and both report. setMode
    // has no shortcut for an unchanged mode, and listeners must cope with the same mode twice.
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).first().toInt(), 0);
}

void TestCameraPage::segmentsAndLinksSwitchPanels()
{
    CameraPage page;
    QSignalSpy changed(&page, &CameraPage::modeChanged);
    page.cameraWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.cameraWindow()));

    QTest::mouseClick(page.segmentButtons().at(1), Qt::LeftButton);
    QCOMPARE(page.mode(), 1);
    QVERIFY(page.isSetupShownInWindow());
    QVERIFY(page.panels().at(0)->isHidden());

    QTest::mouseClick(page.segmentButtons().at(0), Qt::LeftButton);
    QCOMPARE(page.mode(), 0);
    QVERIFY(!page.isSetupShownInWindow());

    page.setMode(2);
    QTest::mouseClick(page.backLink(), Qt::LeftButton);
    QCOMPARE(page.mode(), 0);
    QVERIFY(page.segmentButtons().at(0)->isChecked());
    // Two segment clicks, setMode(2) and the back link make 4. A fifth would mean that checking
    // the segment button again reports a second time.
    QCOMPARE(changed.count(), 4);
    page.cameraWindow()->hide();
}

void TestCameraPage::openSingleMarkClosesTheAdvancedSettings()
{
    CameraPage page;
    page.cameraWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.cameraWindow()));
    QTest::mouseClick(page.advancedLink(), Qt::LeftButton);
    QVERIFY(page.advancedPanel()->isVisible());

    QList<bool> linkWhenModeChanged;
    // Notes the link's state at the moment the mode changes. A single false in the list shows two
    // things: the advanced settings were closed before the signal went out, and it went out once.
    connect(&page, &CameraPage::modeChanged, &page,
            [&] { linkWhenModeChanged << page.advancedLink()->isChecked(); });
    QTest::mouseClick(page.openSingleMarkButton(), Qt::LeftButton);
    QCOMPARE(linkWhenModeChanged, QList<bool>({false}));
    QCOMPARE(page.mode(), 2);
    QVERIFY(page.advancedPanel()->isHidden());
    QCOMPARE(page.advancedLink()->text(), QStringLiteral("Show advanced settings"));
    QVERIFY(!page.segmentButtons().at(0)->isChecked() && !page.segmentButtons().at(1)->isChecked());
    QVERIFY(page.panels().at(2)->isVisible());
    page.cameraWindow()->hide();
}

void TestCameraPage::advancedAndDetailsLinks()
{
    CameraPage page;
    QCOMPARE(page.advancedLink()->text(), QStringLiteral("Show advanced settings"));
    page.advancedLink()->click();
    QVERIFY(!page.advancedPanel()->isHidden());
    QCOMPARE(page.advancedLink()->text(), QStringLiteral("Hide advanced settings"));
    page.advancedLink()->click();
    QVERIFY(page.advancedPanel()->isHidden());

    QCOMPARE(page.detailsLink()->text(), QStringLiteral("Show details"));
    page.detailsLink()->click();
    QVERIFY(!page.diagnosticsLabel()->isHidden());
    QCOMPARE(page.detailsLink()->text(), QStringLiteral("Hide details"));
    page.detailsLink()->click();
    QVERIFY(page.diagnosticsLabel()->isHidden());
    QCOMPARE(page.detailsLink()->text(), QStringLiteral("Show details"));
}

void TestCameraPage::brightnessCaption_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("caption");
    QTest::newRow("+20") << 20 << QStringLiteral("+20 %");
    QTest::newRow("-15") << -15 << QStringLiteral("-15 %");
    QTest::newRow("0") << 0 << QStringLiteral("0 %");
    // 80 is beyond the slider's range; setValue holds it to the maximum of 50, and the caption
    // shows the held value.
    QTest::newRow("limit") << 80 << QStringLiteral("+50 %");
}

void TestCameraPage::brightnessCaption()
{
    QFETCH(int, value);
    QFETCH(QString, caption);
    CameraPage page;
    // A slider emits valueChanged only when its value differs, so each row begins elsewhere: 0
    // begins at 5, the others at 0.
    page.brightnessSlider()->setValue(value == 0 ? 5 : 0);
    page.brightnessSlider()->setValue(value);
    QCOMPARE(page.brightnessValue()->text(), caption);
}

void TestCameraPage::brightnessDoubleClickGoesBackToZero()
{
    CameraPage page;
    page.cameraWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.cameraWindow()));
    page.advancedLink()->click();
    QSlider *slider = page.brightnessSlider();
    QTRY_VERIFY_WITH_TIMEOUT(slider->isVisible(), 60000);
    slider->setValue(35);
    QCOMPARE(page.brightnessValue()->text(), QStringLiteral("+35 %"));
    QSignalSpy changed(slider, &QSlider::valueChanged);
    // Aimed 4 pixels from the right end, where a press could only pull the value up, so nothing
    // but a real reset gives 0.
    QTest::mouseDClick(slider, Qt::LeftButton, Qt::NoModifier, QPoint(slider->width() - 4, slider->height() / 2));
    QCOMPARE(slider->value(), 0);
    QCOMPARE(page.brightnessValue()->text(), QStringLiteral("0 %"));
    // The change reaches listeners like any other.
    QVERIFY(!changed.isEmpty());
    // The last value is compared and not the number of signals, as the presses within a double
    // click may move the slider first.
    QCOMPARE(changed.last().first().toInt(), 0);
    page.cameraWindow()->hide();
}

void TestCameraPage::jogBarChoices()
{
    CameraPage page;
    QCOMPARE(comboItems(page.stepCombo()), QStringList({"0.1", "0.5", "1", "5", "10", "50", "100"}));
    QCOMPARE(page.stepCombo()->currentText(), QStringLiteral("10"));
    QCOMPARE(comboItems(page.speedCombo()), QStringList({"10", "20", "30", "50", "100", "150", "300"}));
    QCOMPARE(page.speedCombo()->currentText(), QStringLiteral("100"));
    const int side = scaledForDpi(&page, 100);
    QCOMPARE(page.jogPad()->size(), QSize(side, side));
    for (QPushButton *button : {page.detectMarkButton(), page.readPositionButton()})
        QCOMPARE(button->objectName(), QStringLiteral("cameraActionBtn"));
    QCOMPARE(page.streamChip()->objectName(), QStringLiteral("cameraStreamState"));
}

void TestCameraPage::jogPadZoneBecomesAJogRequest()
{
    CameraPage page;
    page.cameraWindow()->show();
    QVERIFY(QTest::qWaitForWindowExposed(page.cameraWindow()));
    QSignalSpy jog(&page, &CameraPage::jogRequested);
    JogPad *pad = page.jogPad();
    const QPoint centre = pad->centrePoint().toPoint();
    // y grows downwards, so up is a subtraction. On a side of 100 the point is 35 pixels above the
    // centre, some 15 below the top edge.
    const QPoint up = centre - QPoint(0, int(pad->sideLength() * 0.35));
    // Checked before the click, so that a change in the pad's geometry is not taken for a lost
    // signal.
    QCOMPARE(pad->zoneAt(up), JogPad::Up);
    QTest::mouseClick(pad, Qt::LeftButton, Qt::NoModifier, up);
    QCOMPARE(jog.count(), 1);
    QCOMPARE(jog.first().first().value<JogPad::Zone>(), JogPad::Up);
    page.cameraWindow()->hide();
}

void TestCameraPage::returnInAnEditPressesNoButton_data()
{
    QTest::addColumn<QString>("edit");
    QTest::newRow("zone width") << QStringLiteral("zoneWidth");
    QTest::newRow("zone height") << QStringLiteral("zoneHeight");
    QTest::newRow("offset X") << QStringLiteral("offsetX");
    QTest::newRow("offset Y") << QStringLiteral("offsetY");
    QTest::newRow("dot size") << QStringLiteral("diameter");
}

void TestCameraPage::returnInAnEditPressesNoButton()
{
    QFETCH(QString, edit);
    CameraPage page;
    QDialog *window = page.cameraWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    page.advancedLink()->click();
    QLineEdit *target = nullptr;
    // The edits live in different places: the zone edits in the Single mark panel, the dot size in
    // the setup panel, the offsets among the advanced settings opened above. Only a visible edit
    // can take the focus.
    if (edit == QLatin1String("zoneWidth") || edit == QLatin1String("zoneHeight")) {
        page.setMode(2);
        target = edit == QLatin1String("zoneWidth") ? page.zoneWidthEdit() : page.zoneHeightEdit();
    } else if (edit == QLatin1String("diameter")) {
        page.setMode(1);
        target = page.markDiameterEdit();
    } else {
        target = edit == QLatin1String("offsetX") ? page.offsetXEdit() : page.offsetYEdit();
    }
    QTRY_VERIFY_WITH_TIMEOUT(target->isVisible(), 60000);
    QList<QSignalSpy *> spies;
    // The search goes through all levels and includes buttons on hidden panels. In a QDialog,
    // Return presses the default button, and a QPushButton there is autoDefault unless told
    // otherwise, so a single forgotten button could be pressed from a text edit.
    for (QPushButton *button : window->findChildren<QPushButton *>()) {
        QVERIFY2(!button->autoDefault() && !button->isDefault(), qPrintable(button->text()));
        spies << new QSignalSpy(button, &QAbstractButton::clicked);
    }
    QSignalSpy finished(target, &QLineEdit::editingFinished);
    QSignalSpy rejected(window, &QDialog::rejected);
    target->setFocus();
    // Return is the main key and Enter the one on the number pad; QDialog answers to both.
    QTest::keyClick(target, Qt::Key_Return);
    QTest::keyClick(target, Qt::Key_Enter);
    // The key still has to commit the edit; swallowing it altogether would also give no clicks.
    QVERIFY(!finished.isEmpty());
    int clicks = 0;
    for (QSignalSpy *spy : qAsConst(spies))
        clicks += spy->count();
    // Freed before the comparisons, since a failing QCOMPARE returns from the function at once.
    qDeleteAll(spies);
    QCOMPARE(clicks, 0);
    QCOMPARE(rejected.count(), 0);
    QVERIFY(window->isVisible());
    window->hide();
}

void TestCameraPage::editsAcceptTheirRanges_data()
{
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("acceptable");
    QTest::newRow("zone 20") << QStringLiteral("zone") << QStringLiteral("20") << true;
    QTest::newRow("zone 2000") << QStringLiteral("zone") << QStringLiteral("2000") << true;
    // Zones take whole numbers, the dot size up to three decimals and no minus sign, the offsets
    // negative values too.
    QTest::newRow("zone 12.5") << QStringLiteral("zone") << QStringLiteral("12.5") << false;
    QTest::newRow("dot 6.125") << QStringLiteral("diameter") << QStringLiteral("6.125") << true;
    QTest::newRow("dot 6.1255") << QStringLiteral("diameter") << QStringLiteral("6.1255") << false;
    QTest::newRow("dot -1") << QStringLiteral("diameter") << QStringLiteral("-1") << false;
    QTest::newRow("offset -10000") << QStringLiteral("offset") << QStringLiteral("-10000") << true;
    QTest::newRow("offset -12.25") << QStringLiteral("offset") << QStringLiteral("-12.25") << true;
}

void TestCameraPage::editsAcceptTheirRanges()
{
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(bool, acceptable);
    CameraPage page;
    QLineEdit *target = edit == QLatin1String("zone")       ? page.zoneWidthEdit()
                        : edit == QLatin1String("diameter") ? page.markDiameterEdit()
                                                            : page.offsetXEdit();
    QCOMPARE(page.zoneWidthEdit()->text(), QStringLiteral("120"));
    QCOMPARE(page.zoneHeightEdit()->text(), QStringLiteral("90"));
    QCOMPARE(page.markDiameterEdit()->text(), QStringLiteral("6.00"));
    QCOMPARE(page.offsetYEdit()->text(), QStringLiteral("0.00"));
    // validate takes its arguments by reference and may change them, so it gets copies.
    QString text = typed;
    int position = 0;
    // Intermediate counts as refused here along with Invalid: the rows ask only whether the text
    // could be left in the edit as it is.
    QCOMPARE(target->validator()->validate(text, position) == QValidator::Acceptable, acceptable);
}

void TestCameraPage::markerHintOnlyInPrintAndCut()
{
    CameraPage page;
    const QList<QPolygonF> dot{polygon({{0, 0}, {4, 0}, {4, 4}, {0, 4}, {0, 0}})};
    page.setMarkerHint(QStringLiteral("B"), dot);
    QVERIFY(!page.markerHintText()->isHidden());
    QVERIFY(!page.markerHintPicture()->isHidden());
    QCOMPARE(page.markerHintText()->text(), QStringLiteral("Looking for marker B"));

    page.setMode(1);
    // Set again in mode 1, so the hiding is shown to hold for a new hint and not only at the
    // switch.
    page.setMarkerHint(QStringLiteral("B"), dot);
    QVERIFY(page.markerHintText()->isHidden());
    QVERIFY(page.markerHintPicture()->isHidden());

    page.setMode(0);
    // The letter governs the text and the shapes govern the picture: no letter hides the first
    // even with shapes, no shapes hides the second even with a letter.
    page.setMarkerHint(QString(), dot);
    QVERIFY(page.markerHintText()->isHidden());
    page.setMarkerHint(QStringLiteral("C"), {});
    QVERIFY(page.markerHintPicture()->isHidden());
}

void TestCameraPage::markerHintDrawsFillsAndStrokes()
{
    CameraPage page;
    // A cross of two open lines: strokes on white, nothing filled.
    page.setMarkerHint(QStringLiteral("A"), {polygon({{0, 5}, {10, 5}}), polygon({{5, 0}, {5, 10}})});
    const QPixmap *cross = page.markerHintPicture()->pixmap();
    QVERIFY(cross && !cross->isNull());
    const QImage crossImage = cross->toImage();
    // 42 pixels at 96 DPI, grown for this screen.
    const int d = scaledForDpi(&page, 42);
    QCOMPARE(crossImage.size(), QSize(d, d));
    QCOMPARE(QColor(crossImage.pixel(2, 2)), QColor(Qt::white));
    QCOMPARE(QColor(crossImage.pixel(10, 10)), QColor(Qt::white));
    // 21 is the middle of 42, and 8 lies inside the 5 to 37 that a centred 32-pixel drawing
    // covers, so both probes hit an arm.
    QVERIFY(qGray(crossImage.pixel(21, 8)) < 128);
    QVERIFY(qGray(crossImage.pixel(8, 21)) < 128);
    // 2 x 32 x 2 pixels less the shared 2 x 2 gives 124; the bounds of 100 and 180 leave room for
    // smoothed edges and line ends.
    const int strokes = inkPixels(crossImage);
    // Two 32-pixel strokes, 2 pixels wide, sharing their middle.
    QVERIFY2(strokes > 100 && strokes < 180, qPrintable(QString::number(strokes)));

    // A closed square is filled solid black.
    page.setMarkerHint(QStringLiteral("A"), {polygon({{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0}})});
    const QImage square = page.markerHintPicture()->pixmap()->toImage();
    QVERIFY(qGray(square.pixel(21, 21)) < 64);
    // White for the cross, dark for the square, so the fill is what differs.
    QVERIFY(qGray(square.pixel(10, 10)) < 128);
    QCOMPARE(QColor(square.pixel(2, 2)), QColor(Qt::white));
    // The 8 x 8 shape is drawn at 32 x 32 like the 10 x 10 cross, so about 1024 pixels are
    // expected and 900 leaves room for the edges.
    QVERIFY(inkPixels(square) > 900);
}

void TestCameraPage::degenerateMarkLeavesThePictureEmpty_data()
{
    QTest::addColumn<QList<QPolygonF>>("shapes");
    // Each shape has a bounding box without height, width or both, so there is no area to draw and
    // a scale taken from that side would divide by zero.
    QTest::newRow("horizontal line") << QList<QPolygonF>{polygon({{0, 3}, {10, 3}})};
    QTest::newRow("vertical line") << QList<QPolygonF>{polygon({{2, 0}, {2, 10}})};
    QTest::newRow("a point") << QList<QPolygonF>{polygon({{4, 4}})};
}

void TestCameraPage::degenerateMarkLeavesThePictureEmpty()
{
    QFETCH(QList<QPolygonF>, shapes);
    CameraPage page;
    // A real picture comes first, so the test sees it removed and not merely never set.
    page.setMarkerHint(QStringLiteral("A"), {polygon({{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0}})});
    QVERIFY(page.markerHintPicture()->pixmap() && !page.markerHintPicture()->pixmap()->isNull());
    page.setMarkerHint(QStringLiteral("D"), shapes);
    QCOMPARE(page.markerHintText()->text(), QStringLiteral("Looking for marker D"));
    QVERIFY(!page.markerHintPicture()->pixmap() || page.markerHintPicture()->pixmap()->isNull());
}

// The .moc include has to follow the class, because the Q_OBJECT class is defined in this .cpp and
// the generated code needs its full definition.
INKVANE_TEST_MAIN(TestCameraPage)
#include "tst_camerapage.moc"
