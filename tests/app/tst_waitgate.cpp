#include "app/WaitGate.h"
#include "io/WaitPainting.h"

#include "common/TestMain.h"

#include <QAction>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QTimer>
#include <QtConcurrent>

#include <atomic>
#include <functional>

// What a wait of the GUI thread lets through while it runs its own loop:
// no input to the windows it holds, the main window's Quit command all the
// same, and a question asked meanwhile.
class TestWaitGate : public QObject
{
    Q_OBJECT

private slots:
    void waitHoldsInputButHearsQuit();
    void inputMethodCommitDuringAWaitIsNotTaken();
    void questionDuringAWaitTakesItsAnswer();
    void busyWaitHoldsItsWindowAlone();
};

namespace {

// A main window with the program's Quit command and another one.
struct Window
{
    QMainWindow main;
    QLineEdit *field = new QLineEdit(&main);
    QAction *quit = new QAction(QStringLiteral("Exit"), &main);
    QAction *other = new QAction(QStringLiteral("New"), &main);
    int quits = 0;
    int others = 0;

    Window()
    {
        quit->setObjectName(QStringLiteral("exitAction"));
        quit->setShortcut(QKeySequence(QStringLiteral("Ctrl+Q")));
        other->setShortcut(QKeySequence(QStringLiteral("Ctrl+N")));
        main.addAction(quit);
        main.addAction(other);
        QObject::connect(quit, &QAction::triggered, [this] { ++quits; });
        QObject::connect(other, &QAction::triggered, [this] { ++others; });
        main.setCentralWidget(field);
        main.show();
        main.activateWindow();
        field->setFocus();
    }
};

// Runs `during` from within a wait for a task that ends once `during` has
// run; true when the wait ended with its task.
bool waitWhile(const std::function<void()> &during)
{
    std::atomic<bool> release{false};
    const QFuture<void> task = QtConcurrent::run([&release] {
        while (!release.load())
            QThread::msleep(5);
    });
    QTimer::singleShot(0, [&] {
        during();
        release.store(true);
    });
    return waitPainting(task);
}

} // namespace

void TestWaitGate::waitHoldsInputButHearsQuit()
{
    Window window;
    QVERIFY(QTest::qWaitForWindowActive(&window.main));
    QVERIFY(waitWhile([&] {
        QTest::keyClicks(window.field, QStringLiteral("typed"));
        QTest::keyClick(window.field, Qt::Key_N, Qt::ControlModifier);
        QTest::keyClick(window.field, Qt::Key_Q, Qt::ControlModifier);
        QCoreApplication::processEvents();
    }));
    QCOMPARE(window.field->text(), QString());
    QCOMPARE(window.others, 0);
    QCOMPARE(window.quits, 1);

    // Once the wait is over, the window takes its input again.
    QTest::keyClicks(window.field, QStringLiteral("typed"));
    QTest::keyClick(window.field, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(window.field->text(), QStringLiteral("typed"));
    QCOMPARE(window.others, 1);
}

// Text composed by an input method reaches the focused field as one
// commit, without a key press: held all the same.
void TestWaitGate::inputMethodCommitDuringAWaitIsNotTaken()
{
    Window window;
    QVERIFY(QTest::qWaitForWindowActive(&window.main));
    QCOMPARE(QApplication::focusWidget(), window.field);
    const auto commit = [&window](const QString &text) {
        QInputMethodEvent event;
        event.setCommitString(text);
        QApplication::sendEvent(window.field, &event);
    };
    QVERIFY(waitWhile([&] { commit(QStringLiteral("composed")); }));
    QCOMPARE(window.field->text(), QString());

    commit(QStringLiteral("composed"));
    QCOMPARE(window.field->text(), QStringLiteral("composed"));
}

void TestWaitGate::questionDuringAWaitTakesItsAnswer()
{
    Window window;
    QVERIFY(QTest::qWaitForWindowActive(&window.main));
    int answer = -1;
    QVERIFY(waitWhile([&] {
        QMessageBox question(QMessageBox::Question, QStringLiteral("Unsaved Changes"), QStringLiteral("Save?"),
                             QMessageBox::Save | QMessageBox::Cancel, &window.main);
        QTimer::singleShot(0, &question, [&question] {
            QTest::keyClick(question.focusWidget() ? question.focusWidget() : &question, Qt::Key_Escape);
        });
        answer = question.exec();
    }));
    QCOMPARE(answer, int(QMessageBox::Cancel));
}

// A busy task holds the window its dialog stands over; another window
// takes its input, and so does the dialog.
void TestWaitGate::busyWaitHoldsItsWindowAlone()
{
    Window window;
    QWidget other;
    auto *otherField = new QLineEdit(&other);
    other.show();
    QLineEdit dialog;
    dialog.show();
    const WaitGate gate(&window.main, &dialog);
    QTest::keyClicks(window.field, QStringLiteral("typed"));
    QTest::keyClicks(otherField, QStringLiteral("other"));
    QTest::keyClicks(&dialog, QStringLiteral("dialog"));
    QCOMPARE(window.field->text(), QString());
    QCOMPARE(otherField->text(), QStringLiteral("other"));
    QCOMPARE(dialog.text(), QStringLiteral("dialog"));
}

INKVANE_TEST_MAIN(TestWaitGate)
#include "tst_waitgate.moc"
