#include "app/BusyRunner.h"

#include "common/TestMain.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

// Counts the busy dialogs that are shown while it lives.
class DialogCounter : public QObject
{
public:
    DialogCounter() { qApp->installEventFilter(this); }
    int shown = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QProgressDialog *>(watched))
            ++shown;
        return false;
    }
};

QProgressDialog *visibleBusyDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QProgressDialog *>(widget))
            if (dialog->isVisible())
                return dialog;
    return nullptr;
}

// Runs `probe` every 20 ms on the GUI thread while runBusy's loop waits.
QTimer *startProbe(QObject *owner, std::function<void()> probe)
{
    auto *timer = new QTimer(owner);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, owner, std::move(probe));
    timer->start();
    return timer;
}

// Sleeps in small steps until the flag is set or the time is over.
bool sleepUnlessCancelled(const std::atomic<bool> &cancel, int milliseconds)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < milliseconds) {
        if (cancel.load())
            return false;
        QThread::msleep(5);
    }
    return true;
}

} // namespace

class TestBusyRunner : public QObject
{
    Q_OBJECT

private slots:
    void quickTaskShowsNoDialog();
    void longTaskShowsWorkingDialog();
    void cancelReturnsAtOnce();
    void failuresBecomeMessages_data();
    void failuresBecomeMessages();
    void endedLoopReportsCancellation();
};

void TestBusyRunner::quickTaskShowsNoDialog()
{
    DialogCounter dialogs;
    int result = -1;
    const BusyOutcome outcome = runBusy(
        nullptr, QStringLiteral("Quick"),
        [](const std::atomic<bool> &) {
            QThread::msleep(20);
            return 7;
        },
        &result);
    QVERIFY(outcome.ok);
    QVERIFY(outcome.message.isEmpty());
    QCOMPARE(result, 7);
    QCOMPARE(dialogs.shown, 0);
}

void TestBusyRunner::longTaskShowsWorkingDialog()
{
    QWidget window;
    window.resize(400, 300);
    auto *field = new QLineEdit(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    QString title;
    QString firstLabel;
    QString tickLabel;
    qint64 tickSeenMs = -1;
    std::atomic<bool> tickSeen{false};
    QWidget *parent = nullptr;
    QElapsedTimer clock;
    clock.start();
    QTimer *probe = startProbe(this, [&] {
        QProgressDialog *dialog = visibleBusyDialog();
        if (!dialog)
            return;
        if (firstLabel.isEmpty()) {
            firstLabel = dialog->labelText();
            title = dialog->windowTitle();
            parent = dialog->parentWidget();
            // The window the dialog stands over takes no input meanwhile.
            QTest::keyClicks(field, QStringLiteral("typed"));
        } else if (tickLabel.isEmpty() && dialog->labelText() != firstLabel) {
            tickLabel = dialog->labelText();
            tickSeenMs = clock.elapsed();
            tickSeen = true;
        }
    });

    QStringList result;
    const BusyOutcome outcome = runBusy(
        &window, QStringLiteral("Drawing the preview..."),
        [&tickSeen](const std::atomic<bool> &cancel) {
            // Works on until the dialog has ticked, however late a busy
            // machine shows it.
            QElapsedTimer working;
            working.start();
            while (!tickSeen.load() && working.elapsed() < 120000)
                sleepUnlessCancelled(cancel, 20);
            return QStringList{QStringLiteral("drawn")};
        },
        &result);
    delete probe;

    QVERIFY(outcome.ok);
    QCOMPARE(result, QStringList{QStringLiteral("drawn")});
    QCOMPARE(title, QStringLiteral("Working"));
    QCOMPARE(firstLabel, QStringLiteral("Drawing the preview..."));
    QCOMPARE(field->text(), QString());
    QCOMPARE(parent, &window);
    // The whole seconds since the call: at least the tick's one, at most as
    // many as had passed when the label was seen.
    const QString tickFormat =
        QStringLiteral("Drawing the preview...\n%1 s - the window stays usable; Cancel stops it.");
    bool secondsOk = false;
    const qint64 seconds =
        tickLabel.section(QLatin1Char('\n'), 1).section(QLatin1Char(' '), 0, 0).toLongLong(&secondsOk);
    QVERIFY2(secondsOk && tickLabel == tickFormat.arg(seconds), qPrintable(tickLabel));
    QVERIFY2(seconds >= 1 && seconds <= tickSeenMs / 1000,
             qPrintable(tickLabel + QStringLiteral(" seen at %1 ms").arg(tickSeenMs)));
    // The dialog is gone once the call returns.
    QCOMPARE(visibleBusyDialog(), nullptr);
}

void TestBusyRunner::cancelReturnsAtOnce()
{
    // The task owns what it reads: a copy of the points and shared flags.
    const auto finished = std::make_shared<std::atomic<bool>>(false);
    const QVector<double> points(100000, 1.5);
    QTimer *probe = startProbe(this, [] {
        if (QProgressDialog *dialog = visibleBusyDialog()) {
            const auto buttons = dialog->findChildren<QPushButton *>();
            QCOMPARE(buttons.size(), 1);
            QCOMPARE(buttons.first()->text(), QStringLiteral("Cancel"));
            buttons.first()->click();
        }
    });

    double result = -1;
    QElapsedTimer clock;
    clock.start();
    const BusyOutcome outcome = runBusy(
        nullptr, QStringLiteral("Joining"),
        [finished, points](const std::atomic<bool> &cancel) {
            while (!cancel.load())
                QThread::msleep(5);
            // Goes on after Cancel, reading its own copy.
            QThread::msleep(2000);
            double sum = 0;
            for (double p : points)
                sum += p;
            finished->store(true);
            return sum;
        },
        &result);
    delete probe;

    QVERIFY(!outcome.ok);
    QVERIFY(outcome.message.isEmpty());
    QCOMPARE(result, -1.0);
    // Returned before the task ended.
    QVERIFY(!finished->load());
    QTRY_VERIFY_WITH_TIMEOUT(finished->load(), 10000);
    QCOMPARE(result, -1.0);
}

void TestBusyRunner::failuresBecomeMessages_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("delay");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("dialog");
    QTest::newRow("out of memory, quick")
        << 0 << 10 << QStringLiteral("The computer ran out of memory for this operation.") << false;
    QTest::newRow("out of memory, slow")
        << 0 << 400 << QStringLiteral("The computer ran out of memory for this operation.") << true;
    QTest::newRow("standard exception")
        << 1 << 0 << QStringLiteral("Polygon 12 is self-intersecting") << false;
    QTest::newRow("anything else") << 2 << 0 << QStringLiteral("The operation failed.") << false;
}

void TestBusyRunner::failuresBecomeMessages()
{
    QFETCH(int, kind);
    QFETCH(int, delay);
    QFETCH(QString, message);
    QFETCH(bool, dialog);
    DialogCounter dialogs;
    QString result = QStringLiteral("untouched");
    const BusyOutcome outcome = runBusy(
        nullptr, QStringLiteral("Uniting"),
        [kind, delay](const std::atomic<bool> &) -> QString {
            QThread::msleep(delay);
            if (kind == 0)
                throw std::bad_alloc();
            if (kind == 1)
                throw std::runtime_error("Polygon 12 is self-intersecting");
            throw 42;
        },
        &result);
    QVERIFY(!outcome.ok);
    QCOMPARE(outcome.message, message);
    QCOMPARE(result, QStringLiteral("untouched"));
    QCOMPARE(dialogs.shown > 0, dialog);
}

void TestBusyRunner::endedLoopReportsCancellation()
{
    // The application quits while the task runs: every event loop ends, and
    // the runner must not take a value the task may still be writing. Stays
    // the last test: once the application quits no event loop runs again.
    const auto finished = std::make_shared<std::atomic<bool>>(false);
    const auto sleptInFull = std::make_shared<std::atomic<bool>>(false);
    QTimer *probe = startProbe(this, [] {
        if (visibleBusyDialog())
            QCoreApplication::exit(0);
    });
    int result = -1;
    const BusyOutcome outcome = runBusy(
        nullptr, QStringLiteral("Working hard"),
        [finished, sleptInFull](const std::atomic<bool> &cancel) {
            const bool full = sleepUnlessCancelled(cancel, 5000);
            sleptInFull->store(full);
            finished->store(true);
            return full ? 1 : 2;
        },
        &result);
    delete probe;
    QVERIFY(!outcome.ok);
    QVERIFY(outcome.message.isEmpty());
    QCOMPARE(result, -1);
    // The flag was set for the task, so it stops early: told by the task
    // itself, not by how long a busy machine took.
    QTRY_VERIFY_WITH_TIMEOUT(finished->load(), 30000);
    QVERIFY(!sleptInFull->load());
}

INKVANE_TEST_MAIN(TestBusyRunner)
#include "tst_busyrunner.moc"
