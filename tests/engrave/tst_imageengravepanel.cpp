// The Adjust panel shown offscreen: its sections follow the mode, its records
// go in and out unchanged where they should, its job fields report the dots,
// its keys never apply by accident, and its preview shows the dots it is
// given, made on the pool, the last one shown until the new one is.

#include "app/ToggleSwitch.h"
#include "engrave/EngravePipeline.h"
#include "engrave/ImageEngraveMode.h"
#include "engrave/ImageEngravePanel.h"
#include "engrave/ImageEngraveSettings.h"

#include "common/TestMain.h"
#include "common/WidgetTestSupport.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QDoubleSpinBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace {

// Milliseconds. An upper limit for waits on pool work, not a delay: the loops that use it end as
// soon as their condition holds, so a large value costs time in a failing run alone.
constexpr int previewTimeout = 60000;

template <typename T>
T *childNamed(const QWidget *parent, const QString &name)
{
    // The search goes through the whole widget tree below the parent, not just its direct
    // children. On a miss the warning names the child, which matters because most callers use the
    // pointer at once and a null would end the run with no other hint.
    T *child = parent->findChild<T *>(name);
    if (!child)
        qWarning("no child named %s", qPrintable(name));
    return child;
}

QLabel *labelFor(const QWidget *parent, const QString &accessibleName)
{
    // Labels are found by accessible name because their texts are what the tests compare and
    // change with the job. Labels without an accessible name can't match a non-empty one.
    const QList<QLabel *> labels = parent->findChildren<QLabel *>();
    for (QLabel *label : labels) {
        if (label->accessibleName() == accessibleName)
            return label;
    }
    qWarning("no label for %s", qPrintable(accessibleName));
    return nullptr;
}

QPushButton *buttonWithText(const QWidget *parent, const QString &text)
{
    const QList<QPushButton *> buttons = parent->findChildren<QPushButton *>();
    for (QPushButton *button : buttons) {
        // The match is exact, so a shortcut ampersand or a trailing space in a caption would make
        // the lookup fail. If two buttons shared a caption, the first in the object tree would
        // win.
        if (button->text() == text)
            return button;
    }
    qWarning("no button %s", qPrintable(text));
    return nullptr;
}

// Finds the picture in the preview's scene. Callers keep the pointer while later previews, zooms
// and views are shown, so they depend on the panel putting new pixmaps into the same item instead
// of making a new one.
QGraphicsPixmapItem *pixmapItemOf(const QWidget *panel)
{
    auto *view = panel->findChild<QGraphicsView *>(QStringLiteral("previewView"));
    if (!view || !view->scene())
        return nullptr;
    const QList<QGraphicsItem *> items = view->scene()->items();
    for (QGraphicsItem *item : items) {
        // Graphics items are not QObjects, so neither findChild nor qobject_cast can pick out the
        // pixmap item; the type is tested with dynamic_cast.
        if (auto *pixmap = dynamic_cast<QGraphicsPixmapItem *>(item))
            return pixmap;
    }
    return nullptr;
}

// A raster of one value. In these tests 0 is a burned dot and 255 a blank one, and a single value
// stays the same under scaling, so colours can be compared exactly afterwards.
QImage greyRaster(QSize size, uchar value)
{
    QImage raster(size, QImage::Format_Grayscale8);
    raster.fill(value);
    return raster;
}

// Burned dots in a pattern that no reduction or blur leaves uniform.
QImage dottedRaster(QSize size, int phase = 0)
{
    QImage raster(size, QImage::Format_Grayscale8);
    for (int y = 0; y < size.height(); ++y) {
        uchar *line = raster.scanLine(y);
        // Squares modulo 5 are 0, 1 or 4, so rows differ in how many dots they burn. With phase 0
        // the five row kinds burn 1, 0, 2, 2 and 0 of five dots, which is 5 of 25 or 20%. Phase 1
        // shifts the pattern by rows and keeps the same share.
        for (int x = 0; x < size.width(); ++x)
            line[x] = (x * x + 3 * y + phase) % 5 == 0 ? 0 : 255;
    }
    return raster;
}

// A picture whose channels all differ: red rises with x, green with y, and blue mixes both.
// Swapped channels, a lost colour or a flipped axis would therefore show up in an exact pixel
// comparison.
QImage colourPicture(QSize size)
{
    QImage picture(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = qRgb(x * 255 / size.width(), y * 255 / size.height(), (x ^ y) & 0xFF);
    }
    return picture;
}

// The info line of a preview of `raster` at 254 DPI, 200 x 100 mm.
QString infoFor(const QImage &raster)
{
    // Works out the expected text from the raster itself, independently of the panel. The size and
    // DPI are fixed in the text, so callers first set a target of 200 x 100 mm at 254 DPI.
    qint64 burned = 0;
    for (int y = 0; y < raster.height(); ++y) {
        // Only the exact value 0 counts as burned; a raster value of 1 is nearly black but adds
        // nothing.
        for (int x = 0; x < raster.width(); ++x)
            burned += raster.constScanLine(y)[x] == 0;
    }
    // The product is formed in double, so a large raster can't overflow int. A dottedRaster of
    // 2000 x 1000 has 400,000 burned dots of 2,000,000, which reads as "20% burned" once the
    // decimals are rounded away.
    const double share = 100.0 * double(burned) / (double(raster.width()) * raster.height());
    // The last percent sign is followed by a space, not a digit, so arg() leaves it in the text as
    // it is.
    return QStringLiteral("%1 × %2 dots   ·   254 DPI   ·   200.0 × 100.0 mm   ·   %3% burned")
        .arg(raster.width())
        .arg(raster.height())
        .arg(QString::number(share, 'f', 0));
}

// What the GUI thread draws of a preview and shows as a pixmap.
QImage drawnAtOnce(const QImage &prepared, const QImage &engraved, int view, QSize size, bool reduced)
{
    // The image makes the same trip through QPixmap as the one the panel shows. That trip can
    // change the pixel format, so comparing a plain image with a shown pixmap could fail without
    // any difference in drawing.
    return QPixmap::fromImage(ImageEngravePanel::previewPicture(prepared, engraved, view, size, reduced)).toImage();
}

bool uniformly(const QImage &image, QRgb colour)
{
    // A null image counts as not uniform; otherwise the loops would run zero times and a picture
    // that was not drawn would pass.
    if (image.isNull())
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < rgb.height(); ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            // The pixel is rebuilt with qRgb, which sets alpha to 255, so just the three colour
            // channels are compared and the expected colour has to be opaque.
            if (qRgb(qRed(line[x]), qGreen(line[x]), qBlue(line[x])) != colour)
                return false;
        }
    }
    return true;
}

QStringList modeListTexts(const QComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

// Replaces a number box's number as a user does, then ends the entry.
void typeInto(QAbstractSpinBox *box, const QString &text)
{
    // Selecting everything first makes the typed text replace the old number, unit or not, instead
    // of extending it. Return ends the entry, and tests count one signal for the whole of it:
    // typing "100" must not report 1, 10 and 100 one after the other.
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, text);
    QTest::keyClick(box, Qt::Key_Return);
}

void clearDpiField(QComboBox *field)
{
    // The keys go to the line edit inside the editable combo box. No Return follows, so the entry
    // stays open and the caller can type on digit by digit and look at the state between two
    // digits.
    field->lineEdit()->setFocus();
    field->lineEdit()->selectAll();
    QTest::keyClick(field->lineEdit(), Qt::Key_Backspace);
}

} // namespace

// Qt Test runs the private slots in the order declared, and a slot whose name ends in _data
// supplies the rows for the slot it is named after. Since init and cleanup surround each row, rows
// share no panel and can run alone.
class TestImageEngravePanel : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void windowAndHeadings();
    void sectionsFollowTheMode_data();
    void sectionsFollowTheMode();

    void unofferedModeShowsAsThreshold();
    void recordModeBecomesThirdEntry();
    void resetKeepsPassThrough();
    void resetElsewhereSelectsJarvis();
    void gammaIsClampedWhenShown_data();
    void gammaIsClampedWhenShown();
    void whiteBelowBlackIsRaisedInTheRecord();
    void slidersAndBoxesFollowEachOther();

    void jobFieldsDescribeTheRaster();
    void tooWideRasterIsFlagged();
    void passThroughCountsThePicturesOwnDots_data();
    void passThroughCountsThePicturesOwnDots();
    void keepRatioCouplesWithOneSignal();
    void incompleteDpiEmitsNothing();
    void dpiBoxHoldsTheItemItShows();
    void layerDensitiesUpTo1200Count();
    void wheelStepsOnlyAFocusedJobField_data();
    void wheelStepsOnlyAFocusedJobField();

    void returnNeitherAppliesNorCloses_data();
    void returnNeitherAppliesNorCloses();
    void eachWayOutDiscardsOnce_data();
    void eachWayOutDiscardsOnce();
    void applyOnlyApplies();

    void engravedLookColours_data();
    void engravedLookColours();
    void fitScalesToTheViewport();
    void dotsHintFollowsTheScale();
    void resizeAtOneToOneRebuildsNothing();
    void nullPicturesKeepTheInfoText();
    void busyLineShowsAndHides();
    void shownPictureIsTheOneDrawnAtOnce_data();
    void shownPictureIsTheOneDrawnAtOnce();
    void lateResultIsDropped_data();
    void lateResultIsDropped();

private:
    void showPanel();
    void fixViewport();
    void waitForPicture();
    // Owned by the fixture and replaced for each row. Widget and pixmap item pointers taken from
    // it are valid until cleanup resets it.
    std::unique_ptr<ImageEngravePanel> m_panel;
};

void TestImageEngravePanel::init()
{
    m_panel = std::make_unique<ImageEngravePanel>();
}

// The panel goes first and the pool is drained second. A job still running when its panel is
// destroyed is thus waited for here and can't overlap the panel of the next row.
void TestImageEngravePanel::cleanup()
{
    m_panel.reset();
    QThreadPool::globalInstance()->waitForDone();
}

// Needed before checks of isVisible, focus or viewport size, which mean nothing for a window not
// yet exposed. A failed check returns from this helper alone: the failure is recorded, but the
// calling test goes on.
void TestImageEngravePanel::showPanel()
{
    m_panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_panel.get()));
}

// A viewport of 808 x 408 pixels: Fit scales by 800 / w or 400 / h.
void TestImageEngravePanel::fixViewport()
{
    // The panel is made large first so that the view has room for its fixed size. The frame is
    // added on both sides because the fixed size is that of the whole view, while Fit works on the
    // viewport inside the frame.
    m_panel->resize(1400, 800);
    auto *view = childNamed<QGraphicsView>(m_panel.get(), QStringLiteral("previewView"));
    const int frame = view->frameWidth();
    view->setFixedSize(808 + 2 * frame, 408 + 2 * frame);
    showPanel();
    // The layout settles through events, so the size is polled. Expected picture sizes rest on it:
    // 2000 x 1000 dots fit by the factor 0.4 into 800 x 400, and 1200 x 800 by 0.5 into 600 x 400.
    QTRY_COMPARE(view->viewport()->size(), QSize(808, 408));
}

// Runs the event loop while waiting, which is what lets finished pool results reach the panel.
// With nothing pending it returns at once, so it belongs after the call or click that asks for the
// picture.
void TestImageEngravePanel::waitForPicture()
{
    QTRY_VERIFY_WITH_TIMEOUT(!m_panel->previewPending(), previewTimeout);
}

void TestImageEngravePanel::windowAndHeadings()
{
    // Halftone is used because it shows SCREEN as well as TONE and ENHANCE, so the order of all
    // five headings can be checked in one go.
    ImageEngraveSettings halftone;
    halftone.mode = EngraveHalftone;
    m_panel->setSettings(halftone);
    showPanel();
    QCOMPARE(m_panel->windowTitle(), QStringLiteral("Adjust"));
    QVERIFY(!m_panel->isModal());
    QVERIFY(m_panel->width() >= 900 && m_panel->height() >= 600);

    QList<QLabel *> headings = m_panel->findChildren<QLabel *>(QStringLiteral("sectionHeading"));
    // findChildren returns headings in object tree order, which need not be the order on screen.
    // Each heading's position is relative to its own parent, so both are mapped to the panel
    // before their heights are compared.
    std::sort(headings.begin(), headings.end(), [this](QLabel *a, QLabel *b) {
        return a->mapTo(m_panel.get(), QPoint()).y() < b->mapTo(m_panel.get(), QPoint()).y();
    });
    QStringList texts;
    for (QLabel *heading : qAsConst(headings)) {
        QVERIFY(heading->isVisible());
        texts << heading->text();
    }
    QCOMPARE(texts, (QStringList{QStringLiteral("MODE"), QStringLiteral("SCREEN"), QStringLiteral("SIZE AND RESOLUTION"),
                                 QStringLiteral("TONE"), QStringLiteral("ENHANCE")}));
}

void TestImageEngravePanel::sectionsFollowTheMode_data()
{
    QTest::addColumn<int>("mode");
    // Stands for the TONE and ENHANCE sections together, which are expected to show and hide as a
    // pair.
    QTest::addColumn<bool>("toned");
    // Whether the cut-off slider is offered. None of the rows has it together with the SCREEN
    // section.
    QTest::addColumn<bool>("cutOff");
    QTest::addColumn<bool>("screen");
    // The modes are given as the numbers a settings record carries, so a change in the numbering
    // fails here even if the enum names stay. In these rows 7 is Threshold and 8 is Pass-Through.
    QTest::newRow("threshold") << 7 << true << true << false;
    QTest::newRow("pass-through") << 8 << false << false << false;
    QTest::newRow("halftone") << 6 << true << false << true;
    QTest::newRow("jarvis") << 0 << true << false << false;
    QTest::newRow("ordered") << 5 << true << false << false;
    QTest::newRow("newsprint") << 9 << true << false << true;
    QTest::newRow("sketch") << 10 << true << true << false;
}

void TestImageEngravePanel::sectionsFollowTheMode()
{
    QFETCH(int, mode);
    QFETCH(bool, toned);
    QFETCH(bool, cutOff);
    QFETCH(bool, screen);
    // The panel is shown before the record is set, so the sections have to change on a visible
    // panel and not merely start out right.
    showPanel();
    ImageEngraveSettings record;
    record.mode = mode;
    m_panel->setSettings(record);

    // False means hidden or not there at all. That is enough because the rows expect each heading
    // to be shown in at least one mode, so a missing heading fails there.
    const auto headingShown = [this](const QString &title) {
        const QList<QLabel *> headings = m_panel->findChildren<QLabel *>(QStringLiteral("sectionHeading"));
        for (QLabel *heading : headings) {
            if (heading->text() == title)
                return heading->isVisibleTo(m_panel.get());
        }
        return false;
    };
    QCOMPARE(headingShown(QStringLiteral("TONE")), toned);
    QCOMPARE(headingShown(QStringLiteral("ENHANCE")), toned);
    QCOMPARE(headingShown(QStringLiteral("SCREEN")), screen);
    QVERIFY(headingShown(QStringLiteral("MODE")));
    QVERIFY(headingShown(QStringLiteral("SIZE AND RESOLUTION")));
    QCOMPARE(childNamed<QSlider>(m_panel.get(), QStringLiteral("cutOffSlider"))->isVisibleTo(m_panel.get()), cutOff);
    // Pass-Through sends the picture's own pixels, so a DPI has no effect on them and the box is
    // disabled; the other modes leave it enabled.
    QCOMPARE(childNamed<QComboBox>(m_panel.get(), QStringLiteral("dpiField"))->isEnabled(), mode != 8);
    const QList<QLabel *> hints = m_panel->findChildren<QLabel *>(QStringLiteral("hintLabel"));
    // Several labels share the object name, so it is enough that one of them is visible and
    // carries the description of the current mode.
    QVERIFY(std::any_of(hints.cbegin(), hints.cend(), [mode](const QLabel *label) {
        return label->isVisible() && label->text() == engraveModeDescription(mode);
    }));
}

void TestImageEngravePanel::unofferedModeShowsAsThreshold()
{
    ImageEngraveSettings sierra;
    sierra.mode = EngraveSierra;
    // The spy is set up before the record goes in, so it would catch a signal sent while the panel
    // falls back to another mode.
    QSignalSpy changed(m_panel.get(), &ImageEngravePanel::settingsChanged);
    m_panel->setSettings(sierra);
    auto *list = childNamed<QComboBox>(m_panel.get(), QStringLiteral("modeList"));
    QCOMPARE(list->currentText(), QStringLiteral("Threshold"));
    // Two entries mean the unoffered mode was not added to the list, unlike the modes in
    // recordModeBecomesThirdEntry.
    QCOMPARE(list->count(), 2);
    // The fallback reaches the record too: settings() returns 7, not the mode that was set. It
    // happens without settingsChanged, because showing a record is not an edit by the user.
    QCOMPARE(m_panel->settings().mode, 7);
    QCOMPARE(changed.count(), 0);
}

void TestImageEngravePanel::recordModeBecomesThirdEntry()
{
    auto *list = childNamed<QComboBox>(m_panel.get(), QStringLiteral("modeList"));
    ImageEngraveSettings record;
    record.mode = EngraveJarvis;
    m_panel->setSettings(record);
    QCOMPARE(modeListTexts(list), (QStringList{QStringLiteral("Threshold"), QStringLiteral("Pass-Through"),
                                               QStringLiteral("Jarvis")}));
    // The mode of the record sits behind the two fixed entries, at index 2, and is the selected
    // one.
    QCOMPARE(list->currentIndex(), 2);
    record.mode = EngraveHalftone;
    m_panel->setSettings(record);
    // The third entry is replaced, not added to. If old ones stayed, the list would grow to four
    // here and keep modes that the current record does not have.
    QCOMPARE(modeListTexts(list), (QStringList{QStringLiteral("Threshold"), QStringLiteral("Pass-Through"),
                                               engraveModeName(EngraveHalftone)}));
    QCOMPARE(m_panel->settings().mode, int(EngraveHalftone));
}

void TestImageEngravePanel::resetKeepsPassThrough()
{
    showPanel();
    ImageEngraveSettings record;
    record.mode = EngravePassThrough;
    // A setting that differs from its default, so the test can tell that Reset did clear the
    // record while keeping the mode.
    record.invert = true;
    m_panel->setSettings(record);
    QSignalSpy changed(m_panel.get(), &ImageEngravePanel::settingsChanged);
    QTest::mouseClick(buttonWithText(m_panel.get(), QStringLiteral("Reset")), Qt::LeftButton);
    auto *list = childNamed<QComboBox>(m_panel.get(), QStringLiteral("modeList"));
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->currentText(), QStringLiteral("Pass-Through"));
    // Reset changes several controls at once but reports them in one signal, so a listener gets
    // the finished record and none of the steps between.
    QCOMPARE(changed.count(), 1);
    const auto sent = changed.first().first().value<ImageEngraveSettings>();
    QCOMPARE(sent.mode, int(EngravePassThrough));
    QVERIFY(!sent.invert);
}

void TestImageEngravePanel::resetElsewhereSelectsJarvis()
{
    showPanel();
    ImageEngraveSettings record;
    // Starts with a mode and two tone values that all differ from the defaults, so each has to be
    // put back for the comparison with a new record to hold.
    record.mode = EngraveThreshold;
    record.blackPoint = 40;
    record.gamma = 2.0;
    m_panel->setSettings(record);
    QSignalSpy changed(m_panel.get(), &ImageEngravePanel::settingsChanged);
    QTest::mouseClick(buttonWithText(m_panel.get(), QStringLiteral("Reset")), Qt::LeftButton);
    auto *list = childNamed<QComboBox>(m_panel.get(), QStringLiteral("modeList"));
    QCOMPARE(list->currentText(), QStringLiteral("Jarvis"));
    QCOMPARE(changed.count(), 1);
    // The whole record is compared with a default one, so a field added later is covered as soon
    // as the comparison operator knows it.
    QCOMPARE(changed.first().first().value<ImageEngraveSettings>(), ImageEngraveSettings());
    // The visible controls have to follow the mode Reset picked: the cut-off belonging to
    // Threshold goes, sharpening stays, and the dot spacing of the screen modes stays hidden.
    QVERIFY(!childNamed<QSlider>(m_panel.get(), QStringLiteral("cutOffSlider"))->isVisibleTo(m_panel.get()));
    QVERIFY(childNamed<QSlider>(m_panel.get(), QStringLiteral("sharpenSlider"))->isVisibleTo(m_panel.get()));
    QVERIFY(!childNamed<QDoubleSpinBox>(m_panel.get(), QStringLiteral("dotSpacingField"))->isVisibleTo(m_panel.get()));
}

void TestImageEngravePanel::gammaIsClampedWhenShown_data()
{
    QTest::addColumn<double>("gamma");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("position");
    // The slider is logarithmic with gamma 3 at its end: the position is 100 times log(gamma) /
    // log(3), rounded. So 3.00 gives 100, 1.00 gives 0, and 2.00 gives 63.09 and thus 63.
    QTest::newRow("above the range") << 5.0 << QStringLiteral("3.00") << 100;
    // The lowest gamma is 0.34, slightly above one third, so the slider stops short of its end:
    // 100 times log(0.34) / log(3) is about -98.2, which rounds to -98.
    QTest::newRow("below the range") << 0.2 << QStringLiteral("0.34") << -98;
    QTest::newRow("neutral") << 1.0 << QStringLiteral("1.00") << 0;
    QTest::newRow("inside") << 2.0 << QStringLiteral("2.00") << 63;
}

void TestImageEngravePanel::gammaIsClampedWhenShown()
{
    QFETCH(double, gamma);
    QFETCH(QString, shown);
    QFETCH(int, position);
    ImageEngraveSettings record;
    record.gamma = gamma;
    m_panel->setSettings(record);
    auto *field = childNamed<QDoubleSpinBox>(m_panel.get(), QStringLiteral("gammaField"));
    // cleanText leaves out any prefix or suffix, so the comparison covers the digits and the two
    // decimals as displayed.
    QCOMPARE(field->cleanText(), shown);
    QCOMPARE(childNamed<QSlider>(m_panel.get(), QStringLiteral("gammaSlider"))->value(), position);
}

void TestImageEngravePanel::whiteBelowBlackIsRaisedInTheRecord()
{
    showPanel();
    ImageEngraveSettings record;
    record.blackPoint = 100;
    m_panel->setSettings(record);
    QSignalSpy changed(m_panel.get(), &ImageEngravePanel::settingsChanged);
    auto *white = childNamed<QSlider>(m_panel.get(), QStringLiteral("whiteSlider"));
    white->setFocus();
    // Home moves the slider to its minimum, which is 1 and far below the black point of 100.
    QTest::keyClick(white, Qt::Key_Home);
    QCOMPARE(white->value(), 1);
    QCOMPARE(childNamed<QSpinBox>(m_panel.get(), QStringLiteral("whiteBox"))->value(), 1);
    // The record must keep white above black, so it gets 100 + 1 = 101, while slider and box go on
    // showing the 1 the user chose.
    QCOMPARE(m_panel->settings().whitePoint, 101);
    // How many signals the step takes is left open; what counts is that the last one carries the
    // raised value.
    QVERIFY(changed.count() >= 1);
    QCOMPARE(changed.last().first().value<ImageEngraveSettings>().whitePoint, 101);
    // Checked again after the record was read and sent: the raised 101 must not flow back into the
    // slider, or the handle would jump away from where the user put it.
    QCOMPARE(white->value(), 1);
}

void TestImageEngravePanel::slidersAndBoxesFollowEachOther()
{
    showPanel();
    QSignalSpy changed(m_panel.get(), &ImageEngravePanel::settingsChanged);
    auto *box = childNamed<QSpinBox>(m_panel.get(), QStringLiteral("contrastBox"));
    typeInto(box, QStringLiteral("-40"));
    QCOMPARE(childNamed<QSlider>(m_panel.get(), QStringLiteral("contrastSlider"))->value(), -40);
    // The box moves the slider in turn, and that echo must not count as a second edit, hence
    // exactly one signal.
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().first().value<ImageEngraveSettings>().contrast, -40);

    auto *gammaSlider = childNamed<QSlider>(m_panel.get(), QStringLiteral("gammaSlider"));
    gammaSlider->setFocus();
    // End takes the slider to 100, the position of gamma 3.00, so this checks the way from slider
    // to box with a value that has no rounding in it.
    QTest::keyClick(gammaSlider, Qt::Key_End);
    QCOMPARE(childNamed<QDoubleSpinBox>(m_panel.get(), QStringLiteral("gammaField"))->cleanText(), QStringLiteral("3.00"));
    QCOMPARE(changed.last().first().value<ImageEngraveSettings>().gamma, 3.0);
}

void TestImageEngravePanel::jobFieldsDescribeTheRaster()
{
    QSignalSpy job(m_panel.get(), &ImageEngravePanel::jobChanged);
    m_panel->setTarget(QSizeF(100, 50), 254, 100, QStringLiteral("C05 · Wood"));
    QCOMPARE(labelFor(m_panel.get(), QStringLiteral("Size in pixels"))->text(),
             QStringLiteral("= 1000 × 500 px   ·   3.94 × 1.97 in"));
    QCOMPARE(labelFor(m_panel.get(), QStringLiteral("Line pitch"))->text(), QStringLiteral("0.100 mm lines"));
    QCOMPARE(labelFor(m_panel.get(), QStringLiteral("Output"))->text(), QStringLiteral("1000 × 500 dots"));
    QCOMPARE(labelFor(m_panel.get(), QStringLiteral("Layer note"))->text(),
             QStringLiteral("DPI and dot time are saved to layer C05 · Wood."));
    QCOMPARE(m_panel->targetSize(), QSizeF(100, 50));
    QCOMPARE(m_panel->dpi(), 254);
    QCOMPARE(m_panel->dotTime(), 100);
    // Filling the fields through setTarget is not an edit, so jobChanged stays silent. A listener
    // that answers jobChanged with setTarget would otherwise be called back by its own update.
    QCOMPARE(job.count(), 0);
}

void TestImageEngravePanel::tooWideRasterIsFlagged()
{
    showPanel();
    m_panel->setTarget(QSizeF(100, 50), 254, 100, QStringLiteral("C00"));
    // The ratio is kept by default. It is switched off so that a new width leaves the height at 50
    // mm and the dot count at 500.
    QTest::mouseClick(childNamed<ToggleSwitch>(m_panel.get(), QStringLiteral("keepRatioSwitch")), Qt::LeftButton);
    auto *width = childNamed<QDoubleSpinBox>(m_panel.get(), QStringLiteral("widthField"));
    QLabel *output = labelFor(m_panel.get(), QStringLiteral("Output"));
    typeInto(width, QStringLiteral("800.1"));
    // At 10 dots per mm, 800.1 mm comes to 8001 dots, one over the limit. The line then names the
    // width instead of listing both sizes.
    QCOMPARE(output->text(), QStringLiteral("8001 px wide - over the 8000 px limit"));
    QCOMPARE(output->property("warning").toBool(), true);
    // The width is flagged, not corrected: the target keeps the 800.1 mm that were typed.
    QCOMPARE(m_panel->targetSize(), QSizeF(800.1, 50));
    // 800 mm gives exactly 8000 dots, which is still allowed. This fixes the limit as inclusive
    // and shows that the warning is taken back.
    typeInto(width, QStringLiteral("800"));
    QCOMPARE(output->text(), QStringLiteral("8000 × 500 dots"));
    QCOMPARE(output->property("warning").toBool(), false);
}

void TestImageEngravePanel::passThroughCountsThePicturesOwnDots_data()
{
    // The picture's own pixels go to setPicturePixels, while the later "engraved" column is the
    // size of the raster handed over as the preview. They differ just where the mode resizes.
    QTest::addColumn<QSize>("picture");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("warning");
    QTest::addColumn<QSize>("engraved");
    QTest::addColumn<QString>("footer");
    QTest::addColumn<QString>("sizeLine");

    // A 96 dpi photo of 400 x 300 pixels, 105.8 x 79.4 mm, on a 264 DPI layer.
    const QString onTheBed = QStringLiteral("   ·   105.8 × 79.4 mm   ·   0% burned");
    // 400 pixels over 400 / 96 = 4.17 inches give back 96 DPI. The footer shows this density of
    // the raster and not the layer's 264.
    QTest::newRow("pass-through") << QSize(400, 300) << int(EngravePassThrough) << "400 × 300 dots" << false
                                  << QSize(400, 300) << "400 × 300 dots   ·   96 DPI" + onTheBed
                                  << "= 400 × 300 px   ·   4.17 × 3.13 in";
    // Only the width is too large here. The same 4.17 inches now carry 8001 pixels, and 8001 /
    // 4.1667 = 1920.2 is shown as 1920 DPI.
    QTest::newRow("pass-through, 8001 pixels wide")
        << QSize(8001, 6000) << int(EngravePassThrough) << "8001 px wide - over the 8000 px limit" << true
        << QSize(8001, 6000) << "8001 × 6000 dots   ·   1920 DPI" + onTheBed
        << "= 8001 × 6000 px   ·   4.17 × 3.13 in";
    // At the layer's density, 400 / 96 x 264 = 1100 and 300 / 96 x 264 = 825 dots.
    QTest::newRow("threshold resizes to the DPI") << QSize(400, 300) << int(EngraveThreshold) << "1100 × 825 dots"
                                                  << false << QSize(1100, 825)
                                                  << "1100 × 825 dots   ·   264 DPI" + onTheBed
                                                  << "= 1100 × 825 px   ·   4.17 × 3.13 in";
}

void TestImageEngravePanel::passThroughCountsThePicturesOwnDots()
{
    QFETCH(QSize, picture);
    QFETCH(int, mode);
    QFETCH(QString, output);
    QFETCH(bool, warning);
    QFETCH(QSize, engraved);
    QFETCH(QString, footer);
    QFETCH(QString, sizeLine);

    showPanel();
    QSignalSpy job(m_panel.get(), &ImageEngravePanel::jobChanged);
    m_panel->setPicturePixels(picture);
    m_panel->setTarget(QSizeF(400 * 25.4 / 96, 300 * 25.4 / 96), 264, 100, QStringLiteral("C00"));
    ImageEngraveSettings settings;
    // Starting in Threshold gives a known count of 1100 x 825 first, so a change to Pass-Through
    // in the list has something to replace.
    settings.mode = EngraveThreshold;
    m_panel->setSettings(settings);
    QLabel *outputLine = labelFor(m_panel.get(), QStringLiteral("Output"));
    QCOMPARE(outputLine->text(), QStringLiteral("1100 × 825 dots"));

    // Choosing the mode in the list recounts at once.
    auto *modes = childNamed<QComboBox>(m_panel.get(), QStringLiteral("modeList"));
    // The list keeps the mode number as item data, so the entry is found by number and does not
    // depend on its caption or place.
    modes->setCurrentIndex(modes->findData(mode));
    QCOMPARE(outputLine->text(), output);
    QCOMPARE(outputLine->property("warning").toBool(), warning);
    // Blank rasters of the right size are enough: the footer takes its dots from the engraved one,
    // and 255 throughout gives the expected 0% burned.
    m_panel->setPreview(greyRaster(picture, 255), greyRaster(engraved, 255));
    waitForPicture();
    QCOMPARE(m_panel->findChild<QLabel *>(QStringLiteral("infoLabel"))->text(), footer);
    // The size line counts the pixels the job carries; the DPI the layer
    // keeps stays as it was, in a box Pass-Through leaves disabled.
    QCOMPARE(labelFor(m_panel.get(), QStringLiteral("Size in pixels"))->text(), sizeLine);
    QCOMPARE(m_panel->dpi(), 264);
    auto *dpiField = childNamed<QComboBox>(m_panel.get(), QStringLiteral("dpiField"));
    QCOMPARE(dpiField->currentText(), QStringLiteral("264"));
    QCOMPARE(dpiField->isEnabled(), mode != int(EngravePassThrough));
    // Changing the mode alters the dots but none of the job's own values (size, DPI and dot time),
    // so jobChanged must not be sent.
    QCOMPARE(job.count(), 0);

    // Back in a mode that renders at the DPI, the size follows it again.
    modes->setCurrentIndex(modes->findData(int(EngraveThreshold)));
    QCOMPARE(labelFor(m_panel.get(), QStringLiteral("Size in pixels"))->text(),
             QStringLiteral("= 1100 × 825 px   ·   4.17 × 3.13 in"));
}

void TestImageEngravePanel::keepRatioCouplesWithOneSignal()
{
    showPanel();
    m_panel->setTarget(QSizeF(200, 100), 254, 100, QStringLiteral("C00"));
    QSignalSpy job(m_panel.get(), &ImageEngravePanel::jobChanged);
    // The target of 200 x 100 mm fixes the ratio at 2:1, so a width of 100 gives a height of 50.
    typeInto(childNamed<QDoubleSpinBox>(m_panel.get(), QStringLiteral("widthField")), QStringLiteral("100"));
    QCOMPARE(childNamed<QDoubleSpinBox>(m_panel.get(), QStringLiteral("heightField"))->value(), 50.0);
    QCOMPARE(m_panel->targetSize(), QSizeF(100, 50));
    // Two fields change but the job is reported once, with both sizes already matched. A signal
    // per field would let a listener see 100 x 100 mm in between.
    QCOMPARE(job.count(), 1);
    // The coupling works from the height too: 25 mm times 2 gives a width of 50.
    typeInto(childNamed<QDoubleSpinBox>(m_panel.get(), QStringLiteral("heightField")), QStringLiteral("25"));
    QCOMPARE(m_panel->targetSize(), QSizeF(50, 25));
    QCOMPARE(job.count(), 2);
}

void TestImageEngravePanel::incompleteDpiEmitsNothing()
{
    showPanel();
    m_panel->setTarget(QSizeF(100, 50), 300, 100, QStringLiteral("C00"));
    auto *field = childNamed<QComboBox>(m_panel.get(), QStringLiteral("dpiField"));
    QSignalSpy job(m_panel.get(), &ImageEngravePanel::jobChanged);
    // The spy is already listening, so emptying the field and the single digit 4 are covered by
    // the count of zero as well.
    clearDpiField(field);
    QTest::keyClicks(field->lineEdit(), QStringLiteral("40"));
    QCOMPARE(field->currentText(), QStringLiteral("40"));
    QCOMPARE(job.count(), 0);
    // While the text is no usable density, dpi() answers 254, not the 300 set before. Callers thus
    // get a usable number at any moment of the typing.
    QCOMPARE(m_panel->dpi(), 254);
    // The third digit completes 400, and that alone sends the signal, without Return. The pitch
    // becomes 25.4 / 400 = 0.0635 mm, shown as 0.064.
    QTest::keyClick(field->lineEdit(), Qt::Key_0);
    QCOMPARE(job.count(), 1);
    QCOMPARE(m_panel->dpi(), 400);
    QCOMPARE(labelFor(m_panel.get(), QStringLiteral("Line pitch"))->text(), QStringLiteral("0.064 mm lines"));
    // Typing a density must not add it to the list, which an editable combo box does by default
    // when an entry is ended.
    QCOMPARE(field->count(), 9);
}

void TestImageEngravePanel::dpiBoxHoldsTheItemItShows()
{
    showPanel();
    auto *field = childNamed<QComboBox>(m_panel.get(), QStringLiteral("dpiField"));
    m_panel->setTarget(QSizeF(100, 50), 300, 100, QStringLiteral("C00"));
    // Text and index have to agree, because arrow keys and wheel step a combo box from its current
    // index and not from the text in its line edit.
    QCOMPARE(field->currentIndex(), field->findText(QStringLiteral("300")));
    m_panel->setTarget(QSizeF(100, 50), 1100, 100, QStringLiteral("C00"));
    QCOMPARE(field->currentText(), QStringLiteral("1100"));
    // 1100 is not in the list, so there is no item to point at. An index left on 300 would make
    // the next step start from a value that isn't shown.
    QCOMPARE(field->currentIndex(), -1);
    m_panel->setTarget(QSizeF(100, 50), 254, 100, QStringLiteral("C00"));
    QCOMPARE(field->currentIndex(), field->findText(QStringLiteral("254")));
}

void TestImageEngravePanel::layerDensitiesUpTo1200Count()
{
    showPanel();
    m_panel->setTarget(QSizeF(100, 50), 1100, 100, QStringLiteral("C00"));
    auto *field = childNamed<QComboBox>(m_panel.get(), QStringLiteral("dpiField"));
    QCOMPARE(field->currentText(), QStringLiteral("1100"));
    // A density set from the layer counts even though the list does not offer it.
    QCOMPARE(m_panel->dpi(), 1100);

    QSignalSpy job(m_panel.get(), &ImageEngravePanel::jobChanged);
    clearDpiField(field);
    QTest::keyClicks(field->lineEdit(), QStringLiteral("120"));
    QCOMPARE(job.count(), 1); // 120 itself is a density
    // 120 was reported already, so the spy is emptied to count the fourth digit alone: 1200 is a
    // density of its own and the highest accepted.
    job.clear();
    QTest::keyClick(field->lineEdit(), Qt::Key_0);
    QCOMPARE(job.count(), 1);
    QCOMPARE(m_panel->dpi(), 1200);

    // Beyond the finest layer density the text counts as nothing.
    clearDpiField(field);
    QTest::keyClicks(field->lineEdit(), QStringLiteral("120"));
    // Emptied again because typing 120 sends its own signal on the way to 1201.
    job.clear();
    QTest::keyClick(field->lineEdit(), Qt::Key_1);
    QCOMPARE(field->currentText(), QStringLiteral("1201"));
    QCOMPARE(job.count(), 0);
    // One past the limit is treated like unfinished text: no signal, and dpi() goes back to 254
    // instead of staying at 120 or stopping at 1200.
    QCOMPARE(m_panel->dpi(), 254);
}

void TestImageEngravePanel::wheelStepsOnlyAFocusedJobField_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("focused");
    // Four fields, each with and without focus, make eight rows. The strings are object names, by
    // which the test looks the widgets up.
    for (const char *field : {"widthField", "heightField", "dpiField", "dotTimeField"}) {
        QTest::addRow("%s, not focused", field) << QString::fromLatin1(field) << false;
        QTest::addRow("%s, focused", field) << QString::fromLatin1(field) << true;
    }
}

void TestImageEngravePanel::wheelStepsOnlyAFocusedJobField()
{
    QFETCH(QString, field);
    QFETCH(bool, focused);
    ImageEngraveSettings halftone;
    // Halftone shows the SCREEN section as well, which makes the column of controls longer.
    halftone.mode = EngraveHalftone;
    m_panel->setSettings(halftone);
    m_panel->setTarget(QSizeF(100, 50), 254, 100, QStringLiteral("C05"));
    // Short enough for the column of controls to scroll.
    m_panel->resize(1000, 420);
    showPanel();
    // A widget has focus only in the active window, so the window must be active before the
    // focused rows can mean anything.
    QApplication::setActiveWindow(m_panel.get());
    QVERIFY(QTest::qWaitForWindowActive(m_panel.get()));
    auto *widget = childNamed<QWidget>(m_panel.get(), field);
    QVERIFY(widget && widget->isVisible());
    QScrollArea *column = nullptr;
    // Walks up the parents to the nearest scroll area, which is the one that should move when the
    // field leaves the wheel alone.
    for (QWidget *w = widget->parentWidget(); w && !column; w = w->parentWidget())
        column = qobject_cast<QScrollArea *>(w);
    QVERIFY(column);
    // Scrolls before the bar's position is noted, so this movement can't be mistaken for the
    // effect of the wheel.
    column->ensureWidgetVisible(widget);
    QScrollBar *bar = column->verticalScrollBar();
    // With nothing to scroll, the unfocused rows could not show that the wheel event reached the
    // column.
    QVERIFY(bar->maximum() > 0);
    if (focused) {
        widget->setFocus(Qt::MouseFocusReason);
        QTRY_VERIFY(widget->hasFocus());
    } else {
        // Showing the window may have put the focus on this very field, so it is taken away
        // explicitly.
        widget->clearFocus();
    }
    const QString before = shownValueOf(widget);
    const int barBefore = bar->value();
    QSignalSpy job(m_panel.get(), &ImageEngravePanel::jobChanged);
    // One wheel notch is 120 units, negative being downwards. If the column already stands at its
    // end the notch goes up instead, so the bar has room to move in either case.
    sendWindowWheel(widget, barBefore < bar->maximum() ? -120 : 120);
    // The wheel must not give the field focus by itself; otherwise scrolling over it would turn
    // the next notch into a change of the value.
    QCOMPARE(widget->hasFocus(), focused);
    // The three checks exclude each other: with focus the value changes, the job is reported and
    // the column stays; without it the column moves and the job is untouched.
    QCOMPARE(shownValueOf(widget) != before, focused);
    QCOMPARE(bar->value() != barBefore, !focused);
    QCOMPARE(job.isEmpty(), !focused);
}

void TestImageEngravePanel::returnNeitherAppliesNorCloses_data()
{
    QTest::addColumn<QString>("field");
    // The names cover job fields, screen and tone controls and the editable combo box, since
    // whether Return reaches the dialog depends on the kind of widget that has the focus.
    for (const char *name : {"widthField", "heightField", "dotTimeField", "dotSpacingField", "angleField", "gammaField",
                             "blackBox", "cutOffBox", "dpiField"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestImageEngravePanel::returnNeitherAppliesNorCloses()
{
    QFETCH(QString, field);
    ImageEngraveSettings halftone;
    halftone.mode = EngraveThreshold;
    m_panel->setSettings(halftone);
    m_panel->setTarget(QSizeF(100, 50), 254, 100, QStringLiteral("C00"));
    showPanel();
    QWidget *widget = m_panel->findChild<QWidget *>(field);
    QVERIFY(widget);
    // An editable combo box takes its typing through the line edit, so the keys are sent there, as
    // they would be with a real focus.
    if (auto *combo = qobject_cast<QComboBox *>(widget))
        widget = combo->lineEdit();
    QSignalSpy applied(m_panel.get(), &ImageEngravePanel::applyRequested);
    QSignalSpy discarded(m_panel.get(), &ImageEngravePanel::discardRequested);
    widget->setFocus();
    // QDialog presses its default button when Return or Enter reaches it, so the panel has to
    // prevent this for both keys, the second being the one on the number pad.
    QTest::keyClick(widget, Qt::Key_Return);
    QTest::keyClick(widget, Qt::Key_Enter);
    QVERIFY(m_panel->isVisible());
    QCOMPARE(applied.count(), 0);
    QCOMPARE(discarded.count(), 0);
    // 0 is the result of a dialog that has not been accepted.
    QCOMPARE(m_panel->result(), 0);
}

void TestImageEngravePanel::eachWayOutDiscardsOnce_data()
{
    QTest::addColumn<int>("way");
    // The number picks the branch in the test: a click on the button, a key press, or close() as
    // the title bar's button would call it.
    QTest::newRow("Cancel") << 0;
    QTest::newRow("Escape") << 1;
    QTest::newRow("title bar") << 2;
}

void TestImageEngravePanel::eachWayOutDiscardsOnce()
{
    QFETCH(int, way);
    showPanel();
    QSignalSpy applied(m_panel.get(), &ImageEngravePanel::applyRequested);
    QSignalSpy discarded(m_panel.get(), &ImageEngravePanel::discardRequested);
    if (way == 0)
        QTest::mouseClick(buttonWithText(m_panel.get(), QStringLiteral("Cancel")), Qt::LeftButton);
    else if (way == 1)
        QTest::keyClick(childNamed<QSlider>(m_panel.get(), QStringLiteral("blackSlider")), Qt::Key_Escape);
    else
        m_panel->close();
    QVERIFY(!m_panel->isVisible());
    // QDialog leads closing and Escape through reject(), so the ways out share a path and a
    // discard sent from more than one point on it would be counted twice.
    QCOMPARE(discarded.count(), 1);
    QCOMPARE(applied.count(), 0);
}

void TestImageEngravePanel::applyOnlyApplies()
{
    showPanel();
    QSignalSpy applied(m_panel.get(), &ImageEngravePanel::applyRequested);
    QSignalSpy discarded(m_panel.get(), &ImageEngravePanel::discardRequested);
    QSignalSpy settings(m_panel.get(), &ImageEngravePanel::settingsChanged);
    QTest::mouseClick(buttonWithText(m_panel.get(), QStringLiteral("Apply")), Qt::LeftButton);
    // Apply hides the panel as the other ways out do, yet hiding must not be taken for a discard.
    // The settings are not sent again either, as nothing was changed.
    QVERIFY(!m_panel->isVisible());
    QCOMPARE(applied.count(), 1);
    QCOMPARE(discarded.count(), 0);
    QCOMPARE(settings.count(), 0);
    QCOMPARE(m_panel->result(), int(QDialog::Accepted));
}

void TestImageEngravePanel::engravedLookColours_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QSize>("size");
    // An index into the list of zoom buttons in the test: 0 for Fit, 1 for 1:1, 2 for 2:1.
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QRgb>("colour");
    // Fit reduces the big raster and enlarges the small one: both ways of colouring.
    QTest::newRow("burned, reduced") << 0 << QSize(3000, 2000) << 0 << qRgb(0x3B, 0x26, 0x18);
    QTest::newRow("blank, reduced") << 255 << QSize(3000, 2000) << 0 << qRgb(0xEA, 0xD7, 0xB7);
    QTest::newRow("burned, enlarged") << 0 << QSize(7, 5) << 0 << qRgb(0x3B, 0x26, 0x18);
    QTest::newRow("blank, 2:1") << 255 << QSize(40, 30) << 2 << qRgb(0xEA, 0xD7, 0xB7);
}

void TestImageEngravePanel::engravedLookColours()
{
    QFETCH(int, value);
    QFETCH(QSize, size);
    QFETCH(int, zoom);
    QFETCH(QRgb, colour);
    showPanel();
    const QStringList zooms{QStringLiteral("Fit"), QStringLiteral("1:1"), QStringLiteral("2:1")};
    // The zoom is chosen before a preview exists, so the picture is made once and at the wanted
    // scale.
    QTest::mouseClick(buttonWithText(m_panel.get(), zooms.at(zoom)), Qt::LeftButton);
    // The engraved look is drawn from the engraved raster, so the prepared picture may be null.
    m_panel->setPreview(QImage(), greyRaster(size, uchar(value)));
    waitForPicture();
    const QImage shown = pixmapItemOf(m_panel.get())->pixmap().toImage();
    QVERIFY(!shown.isNull());
    QVERIFY(uniformly(shown, colour));
    // Nothing clicked this button: the engraved look is the view a new panel starts with.
    QVERIFY(buttonWithText(m_panel.get(), QStringLiteral("Engraved look"))->isChecked());
    QVERIFY(buttonWithText(m_panel.get(), zooms.at(zoom))->isChecked());
}

void TestImageEngravePanel::fitScalesToTheViewport()
{
    fixViewport();
    auto *view = childNamed<QGraphicsView>(m_panel.get(), QStringLiteral("previewView"));
    // Filled with 1, not 255, and then 250 of 1000 rows set to 0. The expected 25% holds only if 1
    // is not counted as burned; any threshold above it would report 100%.
    QImage raster = greyRaster(QSize(2000, 1000), 1);
    for (int y = 0; y < 250; ++y)
        std::fill_n(raster.scanLine(y), 2000, uchar(0));
    m_panel->setTarget(QSizeF(200, 100), 254, 100, QStringLiteral("C00"));
    m_panel->setPreview(QImage(), raster);
    waitForPicture();
    // Both 800 / 2000 and 400 / 1000 give 0.4, so the picture fills the fit area in both
    // directions.
    QCOMPARE(pixmapItemOf(m_panel.get())->pixmap().size(), QSize(800, 400));
    // The pixmap itself has the final size and the view adds no scaling of its own, so a pixel of
    // the picture is a pixel of the viewport.
    QCOMPARE(view->transform(), QTransform());
    const QString info = m_panel->findChild<QLabel *>(QStringLiteral("infoLabel"))->text();
    QCOMPARE(info, QStringLiteral("2000 × 1000 dots   ·   254 DPI   ·   200.0 × 100.0 mm   ·   25% burned"));
}

void TestImageEngravePanel::dotsHintFollowsTheScale()
{
    showPanel();
    m_panel->setPreview(greyRaster(QSize(1500, 1500), 128), greyRaster(QSize(3000, 3000), 0));
    QLabel *hintLabel = nullptr;
    for (QLabel *label : m_panel->findChildren<QLabel *>(QStringLiteral("hintLabel"))) {
        // Several labels share this name, so the right one is recognised by the text it has in the
        // engraved look. The pointer is kept because that text changes with the next click.
        if (label->text() == QStringLiteral("Simulation of the finished piece"))
            hintLabel = label;
    }
    QVERIFY(hintLabel);
    QTest::mouseClick(buttonWithText(m_panel.get(), QStringLiteral("Dots")), Qt::LeftButton);
    QCOMPARE(hintLabel->text(), QStringLiteral("Zoom to 1:1 to see each dot"));
    QTest::mouseClick(buttonWithText(m_panel.get(), QStringLiteral("1:1")), Qt::LeftButton);
    // The hint follows the choice at once and is read before the wait, while the picture for 1:1
    // may still be in the making.
    QCOMPARE(hintLabel->text(), QStringLiteral("Each square is one laser dot"));
    waitForPicture();
    QCOMPARE(pixmapItemOf(m_panel.get())->pixmap().size(), QSize(3000, 3000));
    QTest::mouseClick(buttonWithText(m_panel.get(), QStringLiteral("Original")), Qt::LeftButton);
    QCOMPARE(hintLabel->text(), QStringLiteral("Your picture with the tone settings"));
    waitForPicture();
    // The prepared picture has half the dots' width and height and is drawn in its own grey, not
    // in the two engraving colours; being of one value it stays uniform at any scale.
    QVERIFY(uniformly(pixmapItemOf(m_panel.get())->pixmap().toImage(), qRgb(128, 128, 128)));
    QVERIFY(!buttonWithText(m_panel.get(), QStringLiteral("Dots"))->isChecked());
}

void TestImageEngravePanel::resizeAtOneToOneRebuildsNothing()
{
    showPanel();
    m_panel->setPreview(QImage(), greyRaster(QSize(300, 200), 0));
    QTest::mouseClick(buttonWithText(m_panel.get(), QStringLiteral("1:1")), Qt::LeftButton);
    waitForPicture();
    QGraphicsPixmapItem *item = pixmapItemOf(m_panel.get());
    // A pixmap set anew has another cache key even if its pixels are equal, so an unchanged key
    // proves that nothing was rebuilt.
    const qint64 key = item->pixmap().cacheKey();
    m_panel->resize(m_panel->width() + 120, m_panel->height() + 40);
    // Lets the resize and whatever it may trigger happen before the check; without it the key
    // would be unchanged simply because nothing had run yet.
    QCoreApplication::processEvents();
    QVERIFY(!m_panel->previewPending());
    QCOMPARE(item->pixmap().cacheKey(), key);

    QTest::mouseClick(buttonWithText(m_panel.get(), QStringLiteral("Fit")), Qt::LeftButton);
    waitForPicture();
    const QSize fitted = item->pixmap().size();
    // The counterpart: Fit depends on the viewport, so a smaller panel must bring a picture of
    // another size. It is polled because the new one comes from the pool.
    m_panel->resize(m_panel->width() - 200, m_panel->height() - 40);
    QTRY_VERIFY(item->pixmap().size() != fitted);
}

void TestImageEngravePanel::nullPicturesKeepTheInfoText()
{
    showPanel();
    m_panel->setPreview(greyRaster(QSize(20, 10), 200), greyRaster(QSize(20, 10), 255));
    waitForPicture();
    auto *info = m_panel->findChild<QLabel *>(QStringLiteral("infoLabel"));
    const QString before = info->text();
    QVERIFY(before.endsWith(QStringLiteral("0% burned")));
    QVERIFY(!pixmapItemOf(m_panel.get())->pixmap().isNull());
    // Null pictures clear the shown picture at once and ask for no work, so the checks follow
    // without a wait. The info line keeps describing the last real preview.
    m_panel->setPreview(QImage(), QImage());
    QCOMPARE(info->text(), before);
    QVERIFY(pixmapItemOf(m_panel.get())->pixmap().isNull());
    QVERIFY(!m_panel->previewPending());
}

void TestImageEngravePanel::busyLineShowsAndHides()
{
    showPanel();
    auto *busy = m_panel->findChild<QLabel *>(QStringLiteral("busyLabel"));
    QVERIFY(!busy->isVisible());
    m_panel->setBusy(true);
    QVERIFY(busy->isVisible());
    QCOMPARE(busy->text(), QStringLiteral("Updating…"));
    m_panel->setBusy(false);
    QVERIFY(!busy->isVisible());

    // Updating until the delivered preview is shown, not only until it is
    // delivered.
    m_panel->setBusy(true);
    m_panel->setPreview(QImage(), greyRaster(QSize(300, 200), 0));
    // The caller is no longer busy, but the picture is still being made, so the line has to stay
    // for that second reason.
    m_panel->setBusy(false);
    QVERIFY(busy->isVisible());
    // No preview was shown before, so a pixmap that is not null can only be the one delivered
    // here.
    QTRY_VERIFY_WITH_TIMEOUT(!pixmapItemOf(m_panel.get())->pixmap().isNull(), previewTimeout);
    // Checked without running the event loop again: the line must vanish in the same turn in which
    // the picture appears.
    QVERIFY(!busy->isVisible());
}

void TestImageEngravePanel::shownPictureIsTheOneDrawnAtOnce_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<int>("zoom");
    QTest::addColumn<QSize>("dots");
    QTest::addColumn<QSize>("shown");
    // Passed on to previewPicture. It is true in the rows where the dots are shown smaller than
    // one pixel each, as with 2000 x 1000 shown at 800 x 400.
    QTest::addColumn<bool>("reduced");
    QTest::newRow("engraved look, fit, reduced") << 0 << 0 << QSize(2000, 1000) << QSize(800, 400) << true;
    QTest::newRow("dots, fit, reduced") << 1 << 0 << QSize(2000, 1000) << QSize(800, 400) << true;
    QTest::newRow("original, fit") << 2 << 0 << QSize(2000, 1000) << QSize(800, 400) << true;
    // 800 / 70 and 400 / 35 are both 11.43, a factor that is not whole, so this row also covers
    // enlarging dots to uneven pixel counts.
    QTest::newRow("engraved look, fit, enlarged") << 0 << 0 << QSize(70, 35) << QSize(800, 400) << false;
    QTest::newRow("dots, fit, enlarged") << 1 << 0 << QSize(70, 35) << QSize(800, 400) << false;
    QTest::newRow("engraved look, 1:1") << 0 << 1 << QSize(300, 200) << QSize(300, 200) << false;
    QTest::newRow("dots, 2:1") << 1 << 2 << QSize(300, 200) << QSize(600, 400) << false;
    QTest::newRow("engraved look, 2:1") << 0 << 2 << QSize(300, 200) << QSize(600, 400) << false;
    QTest::newRow("original, 2:1") << 2 << 2 << QSize(300, 200) << QSize(600, 400) << false;
}

// Until its picture lands the panel shows the last one and its line; then
// the very pixels the GUI thread would have drawn.
void TestImageEngravePanel::shownPictureIsTheOneDrawnAtOnce()
{
    QFETCH(int, view);
    QFETCH(int, zoom);
    QFETCH(QSize, dots);
    QFETCH(QSize, shown);
    QFETCH(bool, reduced);
    fixViewport();
    m_panel->setTarget(QSizeF(200, 100), 254, 100, QStringLiteral("C00"));
    const QStringList views{QStringLiteral("Engraved look"), QStringLiteral("Dots"), QStringLiteral("Original")};
    const QStringList zooms{QStringLiteral("Fit"), QStringLiteral("1:1"), QStringLiteral("2:1")};
    QTest::mouseClick(buttonWithText(m_panel.get(), views.at(view)), Qt::LeftButton);
    QTest::mouseClick(buttonWithText(m_panel.get(), zooms.at(zoom)), Qt::LeftButton);
    // A small blank preview serves as the last picture shown; its 40 x 20 dots give an info line
    // that no row's own raster would produce.
    m_panel->setPreview(QImage(), greyRaster(QSize(40, 20), 255));
    waitForPicture();
    QGraphicsPixmapItem *item = pixmapItemOf(m_panel.get());
    auto *info = childNamed<QLabel>(m_panel.get(), QStringLiteral("infoLabel"));
    const qint64 before = item->pixmap().cacheKey();
    const QString infoBefore = info->text();
    QVERIFY(infoBefore.startsWith(QStringLiteral("40 × 20 dots")));

    // The prepared picture is smaller than the dots, so the two can't be mixed up unnoticed. QSize
    // rounds when divided: 70 x 35 becomes 35 x 18.
    const QImage prepared = colourPicture(dots / 2);
    const QImage engraved = dottedRaster(dots);
    m_panel->setPreview(prepared, engraved);
    // The event loop does not run between setPreview and these checks, so even a finished result
    // could not have been delivered, and the old picture and line must still stand.
    QVERIFY(m_panel->previewPending());
    QCOMPARE(item->pixmap().cacheKey(), before);
    QCOMPARE(info->text(), infoBefore);
    waitForPicture();
    QCOMPARE(item->pixmap().toImage(), drawnAtOnce(prepared, engraved, view, shown, reduced));
    // The scene has to shrink or grow with the picture; a rectangle left from a larger one would
    // leave empty space to scroll into.
    QCOMPARE(item->scene()->sceneRect(), QRectF(QPointF(0, 0), QSizeF(shown)));
    QCOMPARE(info->text(), infoFor(engraved));
}

void TestImageEngravePanel::lateResultIsDropped_data()
{
    // Selects the branch of the switch in the test, which makes the two asks and works out what
    // may and may not be shown.
    QTest::addColumn<int>("change");
    QTest::newRow("a newer picture") << 0;
    QTest::newRow("a newer zoom") << 1;
    QTest::newRow("back to the zoom shown") << 2;
    QTest::newRow("a newer view") << 3;
}

// Two asks in one turn of the event loop: the first one's result lands after
// the second was made, and neither its picture nor its line is ever shown.
void TestImageEngravePanel::lateResultIsDropped()
{
    QFETCH(int, change);
    fixViewport();
    m_panel->setTarget(QSizeF(200, 100), 254, 100, QStringLiteral("C00"));
    const QImage prepared = colourPicture(QSize(600, 400));
    const QImage engraved = dottedRaster(QSize(1200, 800));
    // 1200 x 800 dots in the fixed viewport: the height limits the scale to 400 / 800 = 0.5.
    const QSize fitted(600, 400);
    m_panel->setPreview(prepared, engraved);
    waitForPicture();
    QGraphicsPixmapItem *item = pixmapItemOf(m_panel.get());
    auto *info = childNamed<QLabel>(m_panel.get(), QStringLiteral("infoLabel"));
    const QImage before = item->pixmap().toImage();
    const qint64 beforeKey = item->pixmap().cacheKey();
    QCOMPARE(info->text(), infoFor(engraved));


    // The picture of the first ask, which must not appear at any time.
    QImage late;
    // The picture of the second ask. It stays null where the second ask leads back to what is
    // shown already, which the checks at the end take to mean that no new picture may appear.
    QImage newest;
    const QString infoBefore = info->text();
    QString newestInfo = infoBefore;
    switch (change) {
    case 0: {
        // 300 x 200 dots are enlarged by 400 / 200 = 2 and 2400 x 1600 reduced by 400 / 1600 =
        // 0.25. Both come out at 600 x 400, so only their contents tell the two pictures apart,
        // not their size.
        const QImage older = greyRaster(QSize(300, 200), 0);
        const QImage newer = dottedRaster(QSize(2400, 1600), 1);
        m_panel->setPreview(prepared, older);
        m_panel->setPreview(prepared, newer);
        late = drawnAtOnce(prepared, older, 0, QSize(600, 400), false);
        newest = drawnAtOnce(prepared, newer, 0, fitted, true);
        newestInfo = infoFor(newer);
        break;
    }
    case 1:
        QTest::mouseClick(buttonWithText(m_panel.get(), QStringLiteral("2:1")), Qt::LeftButton);
        QTest::mouseClick(buttonWithText(m_panel.get(), QStringLiteral("1:1")), Qt::LeftButton);
        // The first click asks for 2:1, which doubles the dots to 2400 x 1600, far more pixels
        // than the second ask needs; its result may well land after the newer one.
        late = drawnAtOnce(prepared, engraved, 0, QSize(2400, 1600), false);
        newest = drawnAtOnce(prepared, engraved, 0, QSize(1200, 800), false);
        break;
    case 2:
        QTest::mouseClick(buttonWithText(m_panel.get(), QStringLiteral("2:1")), Qt::LeftButton);
        // Fit is the zoom of the picture on screen, so the second click leaves nothing to show,
        // while the 2:1 picture may still be on its way.
        QTest::mouseClick(buttonWithText(m_panel.get(), QStringLiteral("Fit")), Qt::LeftButton);
        late = drawnAtOnce(prepared, engraved, 0, QSize(2400, 1600), false);
        break;
    default:
        QTest::mouseClick(buttonWithText(m_panel.get(), QStringLiteral("Dots")), Qt::LeftButton);
        QTest::mouseClick(buttonWithText(m_panel.get(), QStringLiteral("Original")), Qt::LeftButton);
        // View 1 is Dots and view 2 is Original, both at the fitted size, since this case leaves
        // the zoom alone.
        late = drawnAtOnce(prepared, engraved, 1, fitted, true);
        newest = drawnAtOnce(prepared, engraved, 2, fitted, true);
        break;
    }
    // If the late picture equalled the newest or the one before, the search for it below could not
    // tell a dropped result from a shown one.
    QVERIFY(late != newest && late != before);

    // Every picture and line shown until nothing is made any more: each
    // wake-up of the event loop delivers at most the results landed by then.
    QList<QImage> pictures;
    QStringList infos;
    qint64 key = beforeKey;
    // Waiting for events blocks until one arrives. The timer wakes the loop at least about every
    // 50 ms, so the time limit is checked even if no result ever lands.
    QTimer wake;
    wake.start(50);
    QElapsedTimer clock;
    clock.start();
    while (m_panel->previewPending() && clock.elapsed() < previewTimeout) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The key is compared in each turn and the pixels are copied just when it changes. As this
        // follows the event processing, the picture that ends the loop is recorded too.
        if (item->pixmap().cacheKey() != key) {
            key = item->pixmap().cacheKey();
            pictures.append(item->pixmap().toImage());
        }
        if (infos.isEmpty() || infos.last() != info->text())
            infos.append(info->text());
    }
    QVERIFY(!m_panel->previewPending());
    QVERIFY(!pictures.contains(late));
    // A line is allowed to be the old one or the newest. Text of the first ask, such as "300 × 200
    // dots" in the first case, fails and is printed.
    for (const QString &text : qAsConst(infos))
        QVERIFY2(text == infoBefore || text == newestInfo, qPrintable(text));
    QCOMPARE(info->text(), newestInfo);
    if (newest.isNull()) {
        // Not even an equal picture may have been set again: none was recorded and the key is the
        // one from before the clicks.
        QVERIFY(pictures.isEmpty());
        QCOMPARE(item->pixmap().cacheKey(), beforeKey);
    } else {
        // Exactly one change, straight from the old picture to the newest, with nothing shown in
        // between.
        QCOMPARE(pictures, QList<QImage>{newest});
    }
}

// The test class is declared in a source file, not a header, so its moc output has to be included
// here, after the class is complete.
INKVANE_TEST_MAIN(TestImageEngravePanel)
#include "tst_imageengravepanel.moc"
