/*
 * Wraps Qt's event delivery in a try block so that an exception from a handler ends that one
 * operation and not the program. notify notes which menu action is about to run, delivers the
 * event and, on a throw, passes a text to report. There operationName names the command by walking
 * up from the receiver, the failure is logged, and a zero timer shows the box later; a pending
 * flag keeps it to one box at a time.
 */
#include "app/GuardedApplication.h"

#include "app/MessageBoxes.h"

#include <QAbstractButton>
#include <QAction>
#include <QDebug>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <exception>
#include <new>

namespace {

QString translated(const char *text)
{
    return QCoreApplication::translate("QObject", text);
}

QString withoutAmpersands(QString text)
{
    return text.remove(QLatin1Char('&'));
}

} // namespace

GuardedApplication::GuardedApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool GuardedApplication::notify(QObject *receiver, QEvent *event)
{
    // The action a key press or click in a menu is about to trigger.
    QPointer<QAction> chosen;
    if (event && (event->type() == QEvent::KeyPress || event->type() == QEvent::MouseButtonRelease)) {
        // Read before delivery, while the menu still has an active action. The QPointer turns null
        // if handling the event deletes that action, so the catch blocks do not hold a dangling
        // pointer to it.
        if (const auto *menu = qobject_cast<const QMenu *>(receiver))
            chosen = menu->activeAction();
    }
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::bad_alloc &) {
        report(translated("The computer ran out of memory for the last operation, so it was "
                                 "stopped. Your document is still open - save it, then close other "
                                 "programs or work on a smaller part of the drawing."),
               receiver, event, chosen);
    } catch (const std::exception &failure) {
        report(translated("The last operation failed and was stopped: %1")
                   .arg(QString::fromLocal8Bit(failure.what())),
               receiver, event, chosen);
    } catch (...) {
        report(translated("The last operation failed and was stopped."), receiver, event, chosen);
    }
    return false;
}

QString GuardedApplication::operationName(const QObject *receiver, const QAction *chosen)
{
    for (const QObject *object = receiver; object; object = object->parent()) {
        if (const auto *button = qobject_cast<const QAbstractButton *>(object)) {
            const QString name = button->toolTip().isEmpty() ? button->text() : button->toolTip();
            // A button with neither tooltip nor text does not end the search; the walk goes on to
            // its parents.
            if (!name.isEmpty())
                return withoutAmpersands(name);
        } else if (const auto *menu = qobject_cast<const QMenu *>(object)) {
            const QAction *action = menu->activeAction();
            // The remembered action counts only for a menu that holds it, so a menu further up the
            // parent chain is not credited with another menu's command.
            if (!action && chosen && chosen->associatedWidgets().contains(const_cast<QMenu *>(menu)))
                action = chosen;
            if (action) {
                const QString name = withoutAmpersands(action->text());
                if (!name.isEmpty())
                    return name;
            }
        }
    }
    return QString();
}

void GuardedApplication::reportFailure(QString text, QObject *receiver, QEvent *event)
{
    report(std::move(text), receiver, event, nullptr);
}

void GuardedApplication::report(QString text, QObject *receiver, QEvent *event,
                                const QAction *chosen)
{
    const QString operation = operationName(receiver, chosen);

    // After the text a line may read: | receiver QPushButton saveButton | event 3 | operation
    // Save. Event 3 is a mouse release, and -1 stands for no event.
    QStringList line{QStringLiteral("Caught in the event loop:"), text,
                     QStringLiteral("| receiver")};
    line << (receiver ? QString::fromLatin1(receiver->metaObject()->className())
                      : QStringLiteral("none"));
    if (receiver && !receiver->objectName().isEmpty())
        line << receiver->objectName();
    line << QStringLiteral("| event") << QString::number(event ? int(event->type()) : -1)
         << QStringLiteral("| operation");
    if (!operation.isEmpty())
        line << operation;
    qCritical().noquote() << line.join(QLatin1Char(' '));

    if (!operation.isEmpty())
        text += translated("\n\nOperation: %1").arg(operation);

    // Tested after the logging, so a failure that arrives while a box is pending still reaches the
    // log.
    if (m_reportPending)
        return;
    // Set before the timer starts and cleared once the box call returns, so a failure raised while
    // the box is up opens no second one.
    m_reportPending = true;
    // Shown from the event loop, once the failed handler has fully unwound.
    QTimer::singleShot(0, this, [this, text] {
        MessageBoxes::warning(QApplication::activeWindow(), translated("Inkvane"), text);
        m_reportPending = false;
    });
}
