#include "app/WaitGate.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include <algorithm>

namespace {

bool isUserInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Shortcut:
    case QEvent::ShortcutOverride:
    case QEvent::ContextMenu:
    // Text composed by an input method arrives as one commit, not as
    // key presses.
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::Gesture:
    case QEvent::GestureOverride:
    case QEvent::NativeGesture:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    default:
        return false;
    }
}

// The main window's Quit command: what the Quit shortcut triggers.
QAction *quitAction()
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (qobject_cast<QMainWindow *>(window)) {
            if (auto *action = window->findChild<QAction *>(QStringLiteral("exitAction")))
                return action;
        }
    }
    return nullptr;
}

bool isQuitKey(const QKeyEvent *key, const QAction *quit)
{
    if (!quit)
        return false;
    const QKeySequence pressed(int(key->modifiers()) | key->key());
    const QList<QKeySequence> shortcuts = quit->shortcuts();
    return std::any_of(shortcuts.cbegin(), shortcuts.cend(), [&pressed](const QKeySequence &shortcut) {
        return !shortcut.isEmpty() && pressed.matches(shortcut) == QKeySequence::ExactMatch;
    });
}

// One filter of the application's events for every gate that stands.
class Gatekeeper : public QObject
{
public:
    struct Gate
    {
        int id;
        QPointer<QWidget> held; // null with `all`: every window
        bool all;
        QPointer<QWidget> dialog;
    };

    static Gatekeeper *instance;

    explicit Gatekeeper(QWidget *modal) : m_modalBefore(modal) { qApp->installEventFilter(this); }

    int add(QWidget *held, QWidget *dialog)
    {
        m_gates.append({++m_lastId, held, held == nullptr, dialog});
        return m_lastId;
    }
    // Whether no gate is left.
    bool remove(int id)
    {
        m_gates.erase(std::remove_if(m_gates.begin(), m_gates.end(), [id](const Gate &gate) { return gate.id == id; }),
                      m_gates.end());
        return m_gates.isEmpty();
    }

    bool eventFilter(QObject *receiver, QEvent *event) override
    {
        if (!isUserInput(event->type()))
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            if (isQuitKey(static_cast<QKeyEvent *>(event), quitAction()))
                return false;
            // Taken as a key press, which a held window then drops: no
            // other shortcut runs while the wait holds its window.
            event->accept();
        }
        if (event->type() == QEvent::Shortcut) {
            // The Quit command's own shortcut goes through as everywhere; a
            // command of a window the wait holds does not.
            if (auto *action = qobject_cast<QAction *>(receiver)) {
                if (action == quitAction())
                    return false;
                const QList<QWidget *> widgets = action->associatedWidgets();
                return widgets.isEmpty() || std::any_of(widgets.cbegin(), widgets.cend(), [this](const QWidget *widget) {
                           return isHeld(widget->window());
                       });
            }
        }
        if (event->type() == QEvent::KeyPress && isQuitKey(static_cast<QKeyEvent *>(event), quitAction())) {
            // Pressed in a window where the Quit shortcut does not reach (the
            // wait's dialog, a question): the main window hears it all the same.
            if (QAction *quit = quitAction())
                QMetaObject::invokeMethod(quit, &QAction::trigger, Qt::QueuedConnection);
            return true;
        }
        auto *widget = qobject_cast<QWidget *>(receiver);
        if (!widget)
            return event->type() == QEvent::Shortcut;
        return isHeld(widget->window());
    }

private:
    bool isHeld(const QWidget *window) const
    {
        // A question asked during the wait takes its answer.
        if (window->isModal() && window != m_modalBefore)
            return false;
        bool held = false;
        for (const Gate &gate : m_gates) {
            if (gate.dialog && gate.dialog == window)
                return false;
            held = held || gate.all || (gate.held && gate.held == window);
        }
        return held;
    }

    QVector<Gate> m_gates;
    int m_lastId = 0;
    // A modal window open as the first gate came: the wait holds it too.
    QPointer<QWidget> m_modalBefore;
};

Gatekeeper *Gatekeeper::instance = nullptr;

} // namespace

WaitGate::WaitGate(QWidget *held, QWidget *dialog)
{
    if (!Gatekeeper::instance)
        Gatekeeper::instance = new Gatekeeper(QApplication::activeModalWidget());
    m_id = Gatekeeper::instance->add(held ? held->window() : nullptr, dialog);
}

WaitGate::~WaitGate()
{
    if (Gatekeeper::instance && Gatekeeper::instance->remove(m_id)) {
        delete Gatekeeper::instance;
        Gatekeeper::instance = nullptr;
    }
}
