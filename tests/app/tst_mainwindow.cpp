/*
 * Checks the main window through what a user sees of it: its size and icon, the texts and colours
 * of the status bar's labels, the rulers, the notices and the menu tips. Each test builds its own
 * MainWindow, so no window state passes from one test to the next. Input goes in as an emitted
 * signal, a simulated pointer, a changed scene or a direct call, and the result is mostly read
 * back from labels found by object name. The helpers in the anonymous namespace do that reading
 * and fill the scene for the selection test. Tests that depend on pointer positions, visibility or
 * an open menu show the window first.
 */
#include "app/MainCentralWidget.h"
#include "app/MainWindow.h"
#include "app/MainMenu.h"
#include "app/MainWindowController.h"
#include "app/TopPanel.h"
#include "document/HV_ImageItem.h"
#include "help/NotificationCenter.h"
#include "io/FileController.h"
#include "view/CentralWidget_DocumentView.h"
#include "view/HV_QGraphicsView.h"
#include "view/RulerWidget.h"

#include "common/DxfTestFiles.h"
#include "common/TestMain.h"
#include "common/TestSupport.h"
#include "common/WidgetTestSupport.h"
#include "document/SceneTestItems.h"

#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

// Looks the label up by object name at any depth below the window. A missing label gives a text
// such as "<no portLabel>", so the comparison in the test fails and names the label instead of
// crashing on a null pointer.
QString labelText(const MainWindow &window, const char *name)
{
    auto *label = window.findChild<QLabel *>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<no %1>").arg(QLatin1String(name));
}

QColor labelColour(const MainWindow &window, const char *name)
{
    auto *label = window.findChild<QLabel *>(QLatin1String(name));
    // A style sheet's colour reaches the palette only when the widget is polished, which otherwise
    // may wait until it is first shown. The tests that ask for a colour never show the window.
    label->ensurePolished();
    return label->palette().color(label->foregroundRole());
}

// The document shown by a fresh window, with what a test selects in it.
enum class Selection { Group, Image, TwoShapes };

// Fills the scene and returns the items the test has to select. An empty list means the
// preparation failed, which the caller checks before it goes on.
QList<QGraphicsItem *> populate(HV_QGraphicsScene &scene, Selection selection)
{
    switch (selection) {
    case Selection::Group: {
        QList<QGraphicsItem *> members{makeRectItem(QRectF(0, 0, 10, 10)), makeRectItem(QRectF(15, 5, 10, 10)),
                                       makeRectItem(QRectF(30, 15, 10, 10))};
        addToScene(scene, members);
        // Grouping works on the current selection, so the members have to be selected first.
        scene.selectItems(members);
        if (scene.groupSelection() != 3)
            return {};
        // Read after the grouping, so the list holds what the grouping left selected, not the
        // three members collected above.
        return scene.selectedItems();
    }
    case Selection::Image: {
        QImage picture(100, 50, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        // 100 x 50 pixels at a scale of 0.1 make an item of 10 x 5 mm, the size the summary has to
        // give.
        auto *image = new HV_ImageItem(picture, QStringLiteral("photo.png"), QTransform::fromScale(0.1, 0.1));
        addToScene(scene, {image});
        return {image};
    }
    case Selection::TwoShapes: {
        QList<QGraphicsItem *> shapes{makeRectItem(QRectF(0, 0, 10, 10)), makeRectItem(QRectF(20, 30, 12.5, 4))};
        addToScene(scene, shapes);
        return shapes;
    }
    }
    return {};
}

// The millimetres the status bar gives for the pointer.
QPointF statusPosition(const MainWindow &window)
{
    // Static, so the expression is compiled once for all calls. Both numbers may be negative, and
    // the run of spaces between the two parts may have any length from one up.
    static const QRegularExpression pattern(QStringLiteral("X : (-?[\\d.]+) mm +Y : (-?[\\d.]+) mm"));
    const QRegularExpressionMatch match = pattern.match(labelText(window, "positionLabel"));
    // A text that does not match gives NaN for both coordinates. Every comparison with NaN is
    // false, so the tolerance checks of the caller fail rather than pass on a made-up zero.
    return match.hasMatch() ? QPointF(match.captured(1).toDouble(), match.captured(2).toDouble())
                            : QPointF(qQNaN(), qQNaN());
}

// What a ruler shows of a pointer at a global position: the pixel along the
// ruler where it draws its marker, the pointer's own pixel there, and the
// millimetres the ruler's scale reads at the pointer.
struct RulerMark
{
    double marker = 0;
    double pointer = 0;
    double mm = 0;
};

// Goes through global coordinates because the ruler and the viewport are different widgets with
// different origins. With a start of -10 mm, a scale of 4 px per mm and the cursor position at 15
// mm, the marker is at (15 + 10) * 4 = 100 px; a pointer at pixel 100 reads -10 + 100 / 4 = 15 mm,
// so the two agree.
RulerMark markOf(const RulerWidget &ruler, const QPoint &global)
{
    const QPoint local = ruler.mapFromGlobal(global);
    RulerMark mark;
    mark.marker = (ruler.cursorPosition() - ruler.start()) * ruler.scale();
    mark.pointer = ruler.isHorizontal() ? local.x() : local.y();
    mark.mm = ruler.start() + mark.pointer / ruler.scale();
    return mark;
}

} // namespace

// Lets the enum be a column of a test table. The macro specialises a Qt template and therefore has
// to stand at global scope, outside the anonymous namespace, and before the first use of the type
// in addColumn or QFETCH.
Q_DECLARE_METATYPE(Selection)

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void titleAndIcon();
    void startTexts();
    void positionFromTheView();
    void positionFromARealPointer();
    // Qt Test pairs a slot with its table by name: the slot ending in _data runs first, then the
    // test runs once for each row. Renaming one without the other breaks the pair.
    void rulersAgreeWithThePointerAfterAFit_data();
    void rulersAgreeWithThePointerAfterAFit();
    void selectionSummary_data();
    void selectionSummary();
    void linkState_data();
    void linkState();
    void statusNotice();
    void longNoticeIsCutAfterAWholeWord();
    void noticeEndsWhenTheLinkCrossesItsState_data();
    void noticeEndsWhenTheLinkCrossesItsState();
    void menuStatusTipsReachTheStatusBar();
    void closeIsAccepted();
};

void TestMainWindow::titleAndIcon()
{
    MainWindow window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Inkvane v6.0.0"));
    // 1280 x 800 where the screen has room; the offscreen screen of 800 x 600
    // has not, and the window opens within its available area, minimum size
    // and all, keeping the room a frame and title bar take, centred.
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Makes sure the test runs where 800 px of height plus the 56 px kept free do not fit, so that
    // the fitted size is what gets tested. An available area of 800 x 600 gives a window of 776 x
    // 544.
    QVERIFY(available.height() < 800 + 56);
    QCOMPARE(window.size(), QSize(std::min(1280, available.width() - 24), std::min(800, available.height() - 56)));
    QVERIFY(window.minimumSize().width() <= window.width() && window.minimumSize().height() <= window.height());
    const QRect placed(window.pos(), window.size());
    QVERIFY(available.contains(placed));
    // Allows for the rounding when an odd difference in size is halved to centre the window.
    QVERIFY((placed.center() - available.center()).manhattanLength() <= 2);
    const QList<QSize> expected{QSize(16, 16), QSize(24, 24), QSize(32, 32), QSize(48, 48),
                                QSize(64, 64), QSize(128, 128), QSize(256, 256)};
    QCOMPARE(window.windowIcon().availableSizes(), expected);
    // The same sizes are expected of the application's icon, which windows without an icon of
    // their own fall back to.
    QCOMPARE(QApplication::windowIcon().availableSizes(), expected);
    // The drawing fills the square, not a corner of it.
    const QImage large = window.windowIcon().pixmap(QSize(256, 256)).toImage();
    // The centre and a point towards the upper right have to be opaque, while the outermost corner
    // stays transparent.
    QVERIFY(qAlpha(large.pixel(128, 128)) == 255);
    QVERIFY(qAlpha(large.pixel(200, 40)) == 255);
    QVERIFY(qAlpha(large.pixel(1, 1)) == 0);
    QVERIFY(window.testAttribute(Qt::WA_AlwaysShowToolTips));
}

void TestMainWindow::startTexts()
{
    MainWindow window;
    QCOMPARE(labelText(window, "messageLabel"), QStringLiteral("Ready"));
    QCOMPARE(labelText(window, "positionLabel"), QStringLiteral("X : 0.00 mm    Y : 0.00 mm"));
    QCOMPARE(labelText(window, "selectionLabel"), QStringLiteral("Selected :  0.00 * 0.00 mm"));
    QCOMPARE(labelText(window, "portLabel"), QStringLiteral("Port : USB"));
    QCOMPARE(labelText(window, "linkLabel"), QStringLiteral("Status :  Disconnected"));
    // The same grey that the link state table expects for the states that are neither connected
    // nor unreachable.
    QCOMPARE(labelColour(window, "linkLabel"), QColor(0x3C, 0x44, 0x50));
    // The cast gives both sides one type, which QCOMPARE's template needs.
    QCOMPARE(window.centralWidget(), static_cast<QWidget *>(window.mainCentralWidget()));
    QCOMPARE(window.mainCentralWidget()->objectName(), QStringLiteral("mainCentralWidget"));
    QVERIFY(window.controller());
    QCOMPARE(window.controller()->window(), &window);
}

void TestMainWindow::positionFromTheView()
{
    MainWindow window;
    // Emitting the view's signal directly tests the formatting alone, with no pointer and no shown
    // window. 12.346 rounds up to 12.35.
    emit window.mainCentralWidget()->view()->mouseScenePositionChanged(QPointF(12.346, -3.5));
    QCOMPARE(labelText(window, "positionLabel"), QStringLiteral("X : 12.35 mm    Y : -3.50 mm"));
    emit window.mainCentralWidget()->view()->mouseScenePositionChanged(QPointF(-0.004, 1234.5));
    // A small negative value rounds to zero but keeps its sign, and thousands get no separator.
    QCOMPARE(labelText(window, "positionLabel"), QStringLiteral("X : -0.00 mm    Y : 1234.50 mm"));
}

void TestMainWindow::positionFromARealPointer()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    HV_QGraphicsView *view = window.mainCentralWidget()->view();
    // A pixel off the centre, a third of the way across and half the way down, so that swapped
    // axes or a fixed position are less likely to go unnoticed.
    const QPoint at(view->viewport()->width() / 3, view->viewport()->height() / 2);
    WidgetPointer(view->viewport()).move(at);
    const QPointF mm = view->mapToScene(at);
    QCOMPARE(labelText(window, "positionLabel"),
             QStringLiteral("X : %1 mm    Y : %2 mm").arg(mm.x(), 0, 'f', 2).arg(mm.y(), 0, 'f', 2));
    // Rules out a label that still has its start text and matches only because the chosen pixel
    // happens to map to the origin.
    QVERIFY(labelText(window, "positionLabel") != QStringLiteral("X : 0.00 mm    Y : 0.00 mm"));
}

void TestMainWindow::rulersAgreeWithThePointerAfterAFit_data()
{
    QTest::addColumn<QSizeF>("size");
    // The two widths are 600 times apart, so the fits have to end at very different scales.
    QTest::newRow("site plan of 30 x 18 m") << QSizeF(30000, 18000);
    QTest::newRow("part of 50 mm") << QSizeF(50, 50);
}

// Wherever a fit leaves the view, the marks the rulers draw at the pointer
// stand where the pointer is and read what the status bar says.
void TestMainWindow::rulersAgreeWithThePointerAfterAFit()
{
    QFETCH(QSizeF, size);
    using namespace DxfTest;
    Drawing drawing;
    // Declares the drawing's unit as millimetres, so the coordinates below come in at their own
    // size.
    drawing.header = {G(9, "$INSUNITS"), G(70, 4)};
    // Four lines that close a rectangle with one corner at the origin.
    drawing.entities = line(0, 0, size.width(), 0) + line(size.width(), 0, size.width(), size.height())
        + line(size.width(), size.height(), 0, size.height()) + line(0, size.height(), 0, 0);
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("plan.dxf"));
    QVERIFY(TestSupport::writeFile(path, file(drawing)));

    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    MainCentralWidget *hub = window.mainCentralWidget();
    HV_QGraphicsView *view = hub->view();
    FileController *files = hub->fileController;
    // The spy has to listen before the import starts, or it could miss the signal it waits for
    // below.
    QSignalSpy finished(files, &FileController::importBatchFinished);
    // Nobody is there to close a summary dialog during the test.
    files->setImportSummaryDialogsEnabled(false);
    files->importFilePaths({path});
    QVERIFY(finished.wait(60000));
    QCOMPARE(finished.first().first().toInt(), 1);
    QRectF drawn;
    for (QGraphicsItem *item : sceneOf(view)->topLevelItems())
        drawn |= item->sceneBoundingRect();
    // Confirms that the drawing came in at full size before any fit is judged: the 30000 mm plan
    // has to be wider than 29700 mm.
    QVERIFY(drawn.width() > size.width() * 0.99);

    const RulerWidget &top = *hub->documentView->topRuler();
    const RulerWidget &left = *hub->documentView->leftRuler();
    struct Fit
    {
        const char *name;
        std::function<void()> run;
        // False for the fit to the sheet, which makes no promise that the drawing is in view.
        bool showsDrawing;
    };
    const QList<Fit> fits = {
        {"the import's own fit", [] {}, true},
        {"zoom to the selection", [view] { view->zoomToSelection(); }, true},
        {"zoom to the sheet", [view] { view->zoomToFit(); }, false},
        {"zoom to the drawing again", [view] { view->zoomTo(); }, true},
    };
    // The fits run one after another on the same view, so each starts from where the one before
    // left it. The first does nothing and looks at the state straight after the import.
    for (const Fit &fit : fits) {
        fit.run();
        // Work the fit left for later (the scene's new extent) is done.
        for (int round = 0; round < 10; ++round)
            QCoreApplication::processEvents();
        if (fit.showsDrawing)
            QVERIFY2(view->viewport()->rect().contains(view->mapFromScene(drawn).boundingRect()), fit.name);
        const QPoint corner = view->mapFromScene(drawn.topLeft());
        // The drawing's corner is the preferred spot, but a fit may leave it outside the viewport,
        // where the pointer could not be. The centre then takes its place.
        const QPoint at = view->viewport()->rect().contains(corner) ? corner : view->viewport()->rect().center();
        WidgetPointer(view->viewport()).move(at);
        const QPointF status = statusPosition(window);
        const QPoint onScreen = view->viewport()->mapToGlobal(at);
        const RulerMark x = markOf(top, onScreen);
        const RulerMark y = markOf(left, onScreen);
        const QString seen = QStringLiteral("%1: status %2, %3; top ruler: marker at %4 px, pointer at %5 px, "
                                            "read there %6 mm; left ruler: marker at %7 px, pointer at %8 px, read "
                                            "there %9 mm")
                                 .arg(QLatin1String(fit.name))
                                 .arg(status.x())
                                 .arg(status.y())
                                 .arg(x.marker)
                                 .arg(x.pointer)
                                 .arg(x.mm)
                                 .arg(y.marker)
                                 .arg(y.pointer)
                                 .arg(y.mm);
        // One pixel covers the rounding between the marker's fractional position and the pointer's
        // whole pixel.
        QVERIFY2(qAbs(x.marker - x.pointer) <= 1, qPrintable(seen));
        QVERIFY2(qAbs(y.marker - y.pointer) <= 1, qPrintable(seen));
        // The status bar gives two decimals; the rulers' scale a pixel's worth.
        const double pixelMm = 1.0 / view->currentScale();
        // The tolerance is one pixel's worth of millimetres plus half of the last decimal shown.
        // At a scale of 0.04 px per mm, for example, a pixel is 25 mm and the limit 25.005 mm.
        QVERIFY2(qAbs(x.mm - status.x()) <= pixelMm + 0.005, qPrintable(seen));
        QVERIFY2(qAbs(y.mm - status.y()) <= pixelMm + 0.005, qPrintable(seen));
        QCOMPARE(top.scale(), view->currentScale());
        QCOMPARE(left.scale(), view->currentScale());
    }
}

void TestMainWindow::selectionSummary_data()
{
    QTest::addColumn<Selection>("selection");
    QTest::addColumn<QString>("text");
    // The three squares span from 0 to 30 + 10 across and from 0 to 15 + 10 down, hence 40 x 25.
    QTest::newRow("a group of three") << Selection::Group
                                      << "Selected :  Group (3 objects)  ·  40.00 * 25.00 mm";
    QTest::newRow("one image") << Selection::Image << "Selected :  Image  ·  10.00 * 5.00 mm";
    // The size is that of the rectangle around both shapes: 20 + 12.5 across and 30 + 4 down.
    QTest::newRow("two shapes") << Selection::TwoShapes << "Selected :  2 objects  ·  32.50 * 34.00 mm";
}

void TestMainWindow::selectionSummary()
{
    QFETCH(Selection, selection);
    QFETCH(QString, text);
    MainWindow window;
    HV_QGraphicsScene *scene = sceneOf(window.mainCentralWidget()->view());
    QVERIFY(scene);
    const QList<QGraphicsItem *> selected = populate(*scene, selection);
    QVERIFY(!selected.isEmpty());
    scene->selectItems(selected);
    // Polls instead of comparing once, so the label may be updated later from the event loop.
    QTRY_COMPARE(labelText(window, "selectionLabel"), text);

    scene->clearSelection();
    QTRY_COMPARE(labelText(window, "selectionLabel"), QStringLiteral("Selected :  0.00 * 0.00 mm"));
}

void TestMainWindow::linkState_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QColor>("colour");
    // Green goes with connected, red with unreachable, and grey with connecting and with a state
    // the window does not know.
    const QColor grey(0x3C, 0x44, 0x50), green(0x13, 0x73, 0x33), red(0xD9, 0x30, 0x25);
    QTest::newRow("network, connected") << 1 << 2 << "" << "Port : Network" << "Status :  Connected (Network)"
                                        << green;
    QTest::newRow("wifi, connected") << 2 << 2 << "" << "Port : Network" << "Status :  Connected (Network)"
                                     << green;
    QTest::newRow("usb, connected") << 0 << 2 << "" << "Port : USB" << "Status :  Connected" << green;
    QTest::newRow("connecting") << 0 << 1 << "" << "Port : USB" << "Status :  Connecting..." << grey;
    // A detail takes the place of the word "Unreachable"; the row below, without a detail, shows
    // the word itself.
    QTest::newRow("unreachable with a detail")
        << 1 << 3 << "No answer from 192.168.4.1" << "Port : Network" << "Status :  No answer from 192.168.4.1"
        << red;
    QTest::newRow("unreachable") << 1 << 3 << "" << "Port : Network" << "Status :  Unreachable" << red;
    // A state outside the known ones leaves the word empty and must not bring the previous one
    // back.
    QTest::newRow("unknown state") << 0 << 9 << "" << "Port : USB" << "Status :  " << grey;
}

void TestMainWindow::linkState()
{
    QFETCH(int, mode);
    QFETCH(int, state);
    QFETCH(QString, detail);
    QFETCH(QString, port);
    QFETCH(QString, link);
    QFETCH(QColor, colour);
    MainWindow window;
    MainCentralWidget *central = window.mainCentralWidget();
    // State first: a later change of transport still rewrites the word.
    emit central->connectionStateChanged(state, detail);
    // In the first row the state arrives while the port is still USB, which reads "Connected"; the
    // switch to mode 1 then has to turn that into "Connected (Network)".
    emit central->connectionModeChanged(mode);
    QCOMPARE(labelText(window, "portLabel"), port);
    QCOMPARE(labelText(window, "linkLabel"), link);
    QCOMPARE(labelColour(window, "linkLabel"), colour);
    // The window keeps the numbers as they were given, even the unknown state 9.
    QCOMPARE(window.linkState(), state);
    QCOMPARE(window.communicationMode(), mode);
}

void TestMainWindow::statusNotice()
{
    MainWindow window;
    window.show();
    emit window.mainCentralWidget()->statusNotice(QStringLiteral("Imported 3 objects"));
    QCOMPARE(window.statusBar()->currentMessage(), QStringLiteral("Imported 3 objects"));
    // An empty notice clears the line. QStatusBar hides its ordinary widgets while a message is
    // up, and isVisible() is true only in a shown window, hence the show() above.
    emit window.mainCentralWidget()->statusNotice(QString());
    QCOMPARE(window.statusBar()->currentMessage(), QString());
    // The labels come back once the notice is gone.
    QVERIFY(window.findChild<QLabel *>(QStringLiteral("positionLabel"))->isVisible());
}

void TestMainWindow::longNoticeIsCutAfterAWholeWord()
{
    MainWindow window;
    // At its own size: on the offscreen screen of 800 x 600 it opens fitted smaller.
    window.resize(1280, 800);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    NotificationCenter *bell = window.mainCentralWidget()->topPanel->notificationCenter;
    // The list may already have entries, so the checks below count from here.
    const int entries = bell->notifications().size();
    const QString text = QStringLiteral(
        "The machine reported a limit fault and then disconnected. It may have been switched off or reset. Reset "
        "the machine at its own controls, then connect again; Inkvane does not control this step at all!!");
    QCOMPARE(text.size(), 200);
    QStatusBar *bar = window.statusBar();
    // Checks a shortened notice: an ellipsis at the end, before it an unchanged beginning of the
    // text, and room left before the port label. A failed check leaves only this lambda; the test
    // is marked as failed, but the lines after the call still run.
    const auto checkCut = [&](const QString &shown) {
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
        const QString kept = shown.chopped(1);
        // The first dropped character shows where the cut fell. After "reported a limit" it is a
        // space, which passes; after "reported a lim" it would be an "i", which does not.
        QVERIFY(text.startsWith(kept));
        // Cut where a word ends, never inside one.
        QVERIFY2(QStringLiteral(" ,;:-").contains(text.at(kept.size())), qPrintable(shown));
        QVERIFY(!kept.endsWith(QLatin1Char(' ')) && !kept.endsWith(QLatin1Char(',')));
        QVERIFY(bar->fontMetrics().horizontalAdvance(shown)
                < window.findChild<QLabel *>(QStringLiteral("portLabel"))->x());
    };

    emit window.mainCentralWidget()->statusNotice(text);
    const QString shown = bar->currentMessage();
    checkCut(shown);
    QCOMPARE(bar->toolTip(), text);
    // What the line cannot show in full is kept whole in two places: the tool tip and a new entry
    // at the front of the bell's list.
    QCOMPARE(bell->notifications().size(), entries + 1);
    QCOMPARE(bell->notifications().first().text, text);

    // Narrower, the line loses words and stays whole-worded.
    window.resize(900, 800);
    // The notice is cut again from its full text when the bar changes width, without being sent a
    // second time.
    QTRY_VERIFY(bar->currentMessage().size() < shown.size());
    checkCut(bar->currentMessage());
    QCOMPARE(bar->toolTip(), text);

    // A notice that fits is shown as it is, and the bell keeps to itself.
    emit window.mainCentralWidget()->statusNotice(QStringLiteral("Imported 3 objects"));
    QCOMPARE(bar->currentMessage(), QStringLiteral("Imported 3 objects"));
    QCOMPARE(bar->toolTip(), QString());
    // Still one entry more than at the start: neither the second cut nor the short notice has
    // added another.
    QCOMPARE(bell->notifications().size(), entries + 1);
}

void TestMainWindow::noticeEndsWhenTheLinkCrossesItsState_data()
{
    QTest::addColumn<int>("stateAtNotice");
    QTest::addColumn<QList<int>>("laterStates");
    QTest::addColumn<bool>("stays");
    // A notice ends when the link goes from connected (2) to anything else or the other way round,
    // measured from the state it was shown in. From 3, the steps 1, 3, 1 never reach 2 and the
    // notice stays; the steps 1, 2 do, and it goes.
    QTest::newRow("lost, then reconnecting") << 3 << QList<int>{1, 3, 1} << true;
    QTest::newRow("lost, then reconnected") << 3 << QList<int>{1, 2} << false;
    QTest::newRow("while connected, then lost") << 2 << QList<int>{3} << false;
    QTest::newRow("while connected, still connected") << 2 << QList<int>{2} << true;
    QTest::newRow("never connected") << 0 << QList<int>{1, 3, 0} << true;
}

void TestMainWindow::noticeEndsWhenTheLinkCrossesItsState()
{
    QFETCH(int, stateAtNotice);
    QFETCH(QList<int>, laterStates);
    QFETCH(bool, stays);
    MainWindow window;
    window.show();
    // Has to come before the notice, as the state at that moment decides which later states end
    // it.
    window.setLinkState(stateAtNotice, QString());
    const QString text = QStringLiteral("The connection to pts/3 was lost.");
    emit window.mainCentralWidget()->statusNotice(text);
    for (int state : laterStates)
        window.setLinkState(state, QString());
    QCOMPARE(window.statusBar()->currentMessage(), stays ? text : QString());
    // The labels are back when it went.
    QCOMPARE(window.findChild<QLabel *>(QStringLiteral("positionLabel"))->isVisible(), !stays);
}

void TestMainWindow::menuStatusTipsReachTheStatusBar()
{
    MainWindow window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TopPanel *top = window.mainCentralWidget()->topPanel;
    MainMenu *menu = top->mainMenu;
    // Filled in by the timers below. If these never get that far, the strings stay empty and the
    // comparisons at the end fail.
    QString highlighted;
    QString tip;
    // The button's menu runs its own event loop: open File from the keyboard,
    // which highlights its first item.
    QTimer::singleShot(150, menu, [&] {
        menu->setActiveAction(menu->fileMenu->menuAction());
        QTest::keyClick(menu, Qt::Key_Right);
        // A second delay gives the File menu time to open and to highlight its first item before
        // both are read.
        QTimer::singleShot(150, menu, [&] {
            if (QAction *active = menu->fileMenu->activeAction())
                highlighted = active->objectName();
            tip = window.statusBar()->currentMessage();
            // Both menus have to close, or the event loop started by the click would not end and
            // the test would hang.
            menu->fileMenu->close();
            menu->close();
        });
    });
    // Returns only when the menu has closed, so the timers have to be set beforehand. For the same
    // reason the local variables they capture by reference are still alive when they run.
    QTest::mouseClick(top->mainMenuButton, Qt::LeftButton);
    QCOMPARE(highlighted, QStringLiteral("newPlotAction"));
    QCOMPARE(tip, QStringLiteral("Create a new document"));
}

void TestMainWindow::closeIsAccepted()
{
    MainWindow window;
    window.show();
    QCloseEvent event;
    // A QCloseEvent starts out accepted. Ignoring it first means that the acceptance checked below
    // must come from the window's own handling.
    event.ignore();
    QApplication::sendEvent(&window, &event);
    QVERIFY(event.isAccepted());
}

// The test class has Q_OBJECT and is declared in a .cpp, so its generated moc code has to be
// included here, after the class.
INKVANE_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
