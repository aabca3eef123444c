/*
 * Throws exceptions out of event handlers in a live application and checks the log line, the
 * message box and the operation name that follow. The tests share one application object, whose
 * start-up settings stay in force once applied, and m_boxes, which a responder fills with each box
 * request and answers at once. A failure test first registers the critical log line it expects,
 * then clicks, presses a key, starts a timer or calls reportFailure(), and waits on m_boxes,
 * because the box is only asked for later, from the event loop. Between tests cleanup() lets a
 * pending report finish before the responder goes.
 */
#include "app/AppSettings.h"
#include "app/AppStartup.h"
#include "app/GuardedApplication.h"
#include "app/MessageBoxes.h"

#include "common/AppTestMain.h"

#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QToolTip>

#include <new>
#include <stdexcept>

namespace {

// Compared whole, both in the log line and in the box, so a change to the program's wording for
// std::bad_alloc has to be made here as well.
const char outOfMemoryText[] =
    "The computer ran out of memory for the last operation, so it was stopped. Your document "
    "is still open - save it, then close other programs or work on a smaller part of the drawing.";

// The cast is not checked, so the main function behind this test has to create a
// GuardedApplication; with a plain QApplication the calls made through this pointer would be
// undefined.
GuardedApplication *guardedApp()
{
    return static_cast<GuardedApplication *>(qApp);
}

// One kind for each way a report can be worded: 0 has a fixed text of its own, 1 carries a what()
// that is quoted in the report, and any other value throws an int, which has no message to quote.
void throwKind(int kind)
{
    switch (kind) {
    case 0: throw std::bad_alloc();
    case 1: throw std::runtime_error("the disk is on fire");
    default: throw 42;
    }
}

} // namespace

class TestGuardedApplication : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs the slots in the order they are declared, so in a full run the start-up
    // settings are in place before the first failure test.
    void startUpPreparesTheApplication();
    void init();
    void cleanup();
    void exceptionFromButtonClick_data();
    void exceptionFromButtonClick();
    void operationNamedByButton_data();
    void operationNamedByButton();
    void menuCommandNamesTheActiveAction();
    void burstOfFailuresShowsOneBox();
    void failureWhileBoxShowsIsOnlyLogged();
    void noReceiverAndNoEvent();
    void nonWidgetReceiverHasNoOperation();

private:
    // The requests of the current test or data row only: init() empties the list, so the counts
    // below start at 0.
    QList<MessageBoxes::Request> m_boxes;
};

void TestGuardedApplication::startUpPreparesTheApplication()
{
    // Works on the test's own application object. Nothing here takes the names, fonts, palette or
    // style sheet back afterwards.
    AppStartup::initialiseApplication(*qApp);
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Inkvane"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("6.0.0"));
    QCOMPARE(QCoreApplication::organizationName(), QStringLiteral("Halvik"));
    QVERIFY(QCoreApplication::organizationDomain().isEmpty());
    QCOMPARE(AppSettings::lastRunVersion(), QStringLiteral("6.0.0"));
    // A look-up by name gives UnknownType for a type that is not registered. A queued connection
    // carrying such a type is refused at run time, not when compiling.
    QVERIFY(QMetaType::type("QPolygonF") != QMetaType::UnknownType);
    QVERIFY(QMetaType::type("QList<QPolygonF>") != QMetaType::UnknownType);

    // QFontInfo tells which font was really matched, while QFont::family() only repeats the name
    // asked for. The check therefore fails when Inter is named but cannot be loaded.
    QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("Inter"));
    QCOMPARE(QApplication::font().pixelSize(), 13);
    // With a fall-asleep delay of 0 a tip never leaves the next one awake, so each tool tip waits
    // the full 500 ms.
    QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 500);
    QCOMPARE(QApplication::style()->styleHint(QStyle::SH_ToolTip_FallAsleepDelay), 0);

    const QPalette tips = QToolTip::palette();
    // A palette keeps separate colours for each group, so setting just the active one would leave
    // inactive and disabled tips in other colours.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        QCOMPARE(tips.color(group, QPalette::ToolTipBase), QColor(QStringLiteral("#1F2937")));
        QCOMPARE(tips.color(group, QPalette::ToolTipText), QColor(QStringLiteral("#F9FAFB")));
        QCOMPARE(tips.color(group, QPalette::Window), QColor(QStringLiteral("#1F2937")));
        QCOMPARE(tips.color(group, QPalette::WindowText), QColor(QStringLiteral("#F9FAFB")));
        QCOMPARE(tips.color(group, QPalette::Text), QColor(QStringLiteral("#F9FAFB")));
    }
    QCOMPARE(QToolTip::font().family(), QStringLiteral("Inter"));

    // The three theme installers, in their order: scoped dialog rules, then
    // the scroll bars, then the rounded popups.
    const QString sheet = qApp->styleSheet();
    // indexOf() gives -1 for a missing rule. As the first index must be 0 or more and each later
    // one larger, the three checks prove presence as well as order: a missing scroll bar rule
    // would compare -1 > 0 and fail.
    const int scoped = sheet.indexOf(QLatin1String("QMessageBox QLabel#dialogHint{"));
    const int scrollBars = sheet.indexOf(QLatin1String("QScrollBar:vertical{"));
    const int popups = sheet.indexOf(QLatin1String("QComboBox{combobox-popup:0;}"));
    QVERIFY(scoped >= 0);
    QVERIFY(scrollBars > scoped);
    QVERIFY(popups > scrollBars);

    // A message box is themed without any code of its own.
    QMessageBox box;
    // Showing a widget polishes it. Forcing that step here lets the theming be checked without the
    // box appearing.
    box.ensurePolished();
    QVERIFY(box.property("ivStandardThemed").toBool());
    QVERIFY(!(box.windowFlags() & Qt::WindowContextHelpButtonHint));

    // A secondary window is fitted to the screen by the filter start-up installed.
    QDialog dialog;
    // Meant to be larger than the screen, so only a dialog that was shrunk while being shown can
    // pass the width check below.
    dialog.resize(5000, 5000);
    dialog.show();
    QVERIFY(dialog.property("inkvaneScreenFitted").toBool());
    QVERIFY(dialog.width() < 5000);
}

// The checks go from the application's names through fonts, style and palette to the sheet, and
// end with two live widgets, which prove that the theming and the event filter act on windows made
// after start-up.
void TestGuardedApplication::init()
{
    // Runs before each test and each data row. Answering Ok at once stands for a user closing the
    // box, so no test blocks on one.
    m_boxes.clear();
    MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
        m_boxes << request;
        return QMessageBox::Ok;
    });
}

void TestGuardedApplication::cleanup()
{
    // A report still waiting in the event loop would otherwise ask for its box after the responder
    // had gone, or land in the next test's list.
    QTRY_VERIFY(!guardedApp()->isReportPending());
    MessageBoxes::setResponder({});
}

// The fixed texts end in a full stop. The standard exception's text ends with its what() instead,
// after a colon.
void TestGuardedApplication::exceptionFromButtonClick_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("out of memory") << 0 << QString::fromLatin1(outOfMemoryText);
    QTest::newRow("standard exception")
        << 1 << QStringLiteral("The last operation failed and was stopped: the disk is on fire");
    QTest::newRow("anything else") << 2 << QStringLiteral("The last operation failed and was stopped.");
}

// The exception leaves the lambda, passes through the button's clicked signal and is caught where
// the event was being delivered, which is why the log can name both the receiver and the event.
void TestGuardedApplication::exceptionFromButtonClick()
{
    QFETCH(int, kind);
    QFETCH(QString, text);
    QPushButton button(QStringLiteral("&Export"));
    button.setObjectName(QStringLiteral("exportButton"));
    connect(&button, &QPushButton::clicked, this, [kind] { throwKind(kind); });
    button.show();

    // Has to be registered before the click, and the test fails if the line never comes. The event
    // is the release and not the press, since a button emits clicked on release. The operation is
    // the button text without its ampersand: "&Export" gives Export.
    QTest::ignoreMessage(QtCriticalMsg,
                         qPrintable(QStringLiteral("Caught in the event loop: %1 | receiver QPushButton "
                                                   "exportButton | event %2 | operation Export")
                                        .arg(text)
                                        .arg(int(QEvent::MouseButtonRelease))));
    QTest::mouseClick(&button, Qt::LeftButton);
    // The box comes later, from the event loop.
    QCOMPARE(m_boxes.size(), 0);
    QTRY_COMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().icon, QMessageBox::Warning);
    QCOMPARE(m_boxes.first().title, QStringLiteral("Inkvane"));
    // The box adds only the operation, after a blank line. Receiver and event are details for the
    // log.
    QCOMPARE(m_boxes.first().text, text + QStringLiteral("\n\nOperation: Export"));
    QCOMPARE(m_boxes.first().buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // The program goes on: the button still works.
    QVERIFY(button.isEnabled());
}

void TestGuardedApplication::operationNamedByButton_data()
{
    QTest::addColumn<QString>("toolTip");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("operation");
    QTest::newRow("tool tip wins") << QStringLiteral("Save Document") << QStringLiteral("Save")
                                   << QStringLiteral("Save Document");
    QTest::newRow("text without ampersand") << QString() << QStringLiteral("&Save")
                                            << QStringLiteral("Save");
    // All three ampersands are dropped, the doubled one too, instead of being read as one literal
    // ampersand. The blanks on both sides of it stay, which leaves two between the words.
    QTest::newRow("ampersands in tool tip") << QStringLiteral("Cut && &Paste") << QString()
                                            << QStringLiteral("Cut  Paste");
    // An empty name means that the box text has no "Operation:" part at all.
    QTest::newRow("nameless button") << QString() << QString() << QString();
}

// Reports with a child widget as the receiver. The child has neither tool tip nor text, so the
// name can only come from the button above it.
void TestGuardedApplication::operationNamedByButton()
{
    QFETCH(QString, toolTip);
    QFETCH(QString, text);
    QFETCH(QString, operation);
    QPushButton button(text);
    button.setToolTip(toolTip);
    button.resize(80, 30);
    // The failing receiver is a child of the button, as in a compound button.
    QWidget inner(&button);
    inner.resize(80, 30);
    connect(&button, &QPushButton::clicked, this, [] { throw std::bad_alloc(); });
    // Any critical message will do here, because the wording of the log line is checked by other
    // tests.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral(".*")));
    guardedApp()->reportFailure(QStringLiteral("Failed."), &inner, nullptr);
    QTRY_COMPARE(m_boxes.size(), 1);
    const QString expected = operation.isEmpty()
        ? QStringLiteral("Failed.")
        : QStringLiteral("Failed.\n\nOperation: %1").arg(operation);
    QCOMPARE(m_boxes.first().text, expected);
    // The static look-up must agree with the name that went into the box.
    QCOMPARE(GuardedApplication::operationName(&inner), operation);
}

// The receiver is the menu itself, so the name has to come from its active action. "&Open" is
// there to show that the first action is not simply taken.
void TestGuardedApplication::menuCommandNamesTheActiveAction()
{
    QMenu menu;
    menu.addAction(QStringLiteral("&Open"));
    QAction *save = menu.addAction(QStringLiteral("&Save"));
    connect(save, &QAction::triggered, this, [] { throw std::bad_alloc(); });
    menu.popup(QPoint(10, 10));
    // popup() returns without waiting for the user, so the menu must be on screen before an action
    // is made active and a key is sent.
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    menu.setActiveAction(save);
    QCOMPARE(GuardedApplication::operationName(&menu), QStringLiteral("Save"));

    // Return triggers the active action on the key press, so that is the event named in the log.
    // The menu has no object name, and only its class follows "receiver".
    QTest::ignoreMessage(QtCriticalMsg,
                         qPrintable(QStringLiteral("Caught in the event loop: %1 | receiver QMenu | "
                                                   "event %2 | operation Save")
                                        .arg(QString::fromLatin1(outOfMemoryText))
                                        .arg(int(QEvent::KeyPress))));
    QTest::keyClick(&menu, Qt::Key_Return);
    QTRY_COMPARE(m_boxes.size(), 1);
    QVERIFY(m_boxes.first().text.endsWith(QStringLiteral("\n\nOperation: Save")));
}

// Two failures come before the event loop runs again: both are logged, but they share one box.
void TestGuardedApplication::burstOfFailuresShowsOneBox()
{
    QPushButton button(QStringLiteral("Go"));
    connect(&button, &QPushButton::clicked, this, [] { throw std::runtime_error("once"); });
    button.show();
    const QString line = QStringLiteral("Caught in the event loop: The last operation failed and was "
                                        "stopped: once | receiver QPushButton | event %1 | operation Go")
                             .arg(int(QEvent::MouseButtonRelease));
    // Each registration covers a single message, so two failures with the same line need two.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(line));
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(line));
    QTest::mouseClick(&button, Qt::LeftButton);
    QTest::mouseClick(&button, Qt::LeftButton);
    QTRY_COMPARE(m_boxes.size(), 1);
    QTRY_VERIFY(!guardedApp()->isReportPending());
    // Counted again once nothing is pending, so that a second box arriving late would be seen.
    QCOMPARE(m_boxes.size(), 1);

    // Once the box is closed, the next failure shows a box again.
    QTest::ignoreMessage(QtCriticalMsg, qPrintable(line));
    QTest::mouseClick(&button, Qt::LeftButton);
    QTRY_COMPARE(m_boxes.size(), 2);
}

// The inner report comes while the first box is still being answered. If it asked for a box too,
// the responder would be called again and report again, without end.
void TestGuardedApplication::failureWhileBoxShowsIsOnlyLogged()
{
    MessageBoxes::setResponder([this](const MessageBoxes::Request &request) {
        m_boxes << request;
        // A failure raised while the box runs its own event loop.
        guardedApp()->reportFailure(QStringLiteral("During the box."), nullptr, nullptr);
        return QMessageBox::Ok;
    });
    // Without receiver and event the log says "none" and -1, and the line ends right after
    // "operation", with no trailing blank.
    QTest::ignoreMessage(QtCriticalMsg, "Caught in the event loop: First. | receiver none | event -1 | operation");
    QTest::ignoreMessage(QtCriticalMsg,
                         "Caught in the event loop: During the box. | receiver none | event -1 | operation");
    guardedApp()->reportFailure(QStringLiteral("First."), nullptr, nullptr);
    QTRY_COMPARE(m_boxes.size(), 1);
    QTRY_VERIFY(!guardedApp()->isReportPending());
    // Gives a box that was wrongly queued the time to show up before the final count.
    QTest::qWait(20);
    QCOMPARE(m_boxes.size(), 1);
}

// Both pointers are null here, so the report must not touch either. The box then holds the bare
// message.
void TestGuardedApplication::noReceiverAndNoEvent()
{
    QTest::ignoreMessage(QtCriticalMsg,
                         "Caught in the event loop: Lost. | receiver none | event -1 | operation");
    guardedApp()->reportFailure(QStringLiteral("Lost."), nullptr, nullptr);
    QTRY_COMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, QStringLiteral("Lost."));
}

void TestGuardedApplication::nonWidgetReceiverHasNoOperation()
{
    QTimer timer;
    timer.setObjectName(QStringLiteral("heartbeat"));
    // A repeating timer with interval 0 would fire on each pass of the event loop and throw again
    // each time, while only one log line is expected.
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, [] { throw std::runtime_error("tick"); });
    QTest::ignoreMessage(QtCriticalMsg,
                         qPrintable(QStringLiteral("Caught in the event loop: The last operation failed "
                                                   "and was stopped: tick | receiver QTimer heartbeat | "
                                                   "event %1 | operation")
                                        .arg(int(QEvent::Timer))));
    // The timeout is delivered to the timer object as a timer event, so the timer is the receiver.
    // It appears in the log with its object name, but as it is not a widget it gives no operation.
    timer.start(0);
    QTRY_COMPARE(m_boxes.size(), 1);
    QCOMPARE(m_boxes.first().text, QStringLiteral("The last operation failed and was stopped: tick"));
}

INKVANE_GUARDED_TEST_MAIN(TestGuardedApplication)
#include "tst_guardedapplication.moc"
