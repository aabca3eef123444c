#pragma once

#include <QList>
#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// The one road by which the program asks the user through a message box.
// Normally a real modal box is shown; a test installs a responder that
// answers every request at once, so no test ever blocks on a dialog.
//
// A box runs an event loop until it is answered, and the program goes on
// meanwhile: threads end, the machine link answers or drops, documents
// close or stop being current. A flow that asks takes what it needs into
// values it owns before asking, guards every object it still uses after
// the answer (QPointer), and checks again what may have changed before it
// acts. The same holds for every other nested loop: dialogs run by exec(),
// the busy runner's wait and progress that processes events.
class MessageBoxes
{
public:
    // A button with its own text, shown after the standard buttons.
    struct Button {
        QString text;
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
        QString styleSheet;
        QString objectName;
    };

    struct Request {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget *parent = nullptr;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QString informativeText;
        QString styleSheet; // the box's own sheet, set before the buttons' sheets
        QList<Button> namedButtons;
        // Indexes into namedButtons; a named default or escape button takes
        // the place of the standard one.
        int defaultNamedButton = -1;
        int escapeNamedButton = -1;
        QMessageBox::StandardButton escapeButton = QMessageBox::NoButton;
        QString detailedText;
        QString objectName;
        // Runs on the real box once its buttons exist, just before it is
        // shown: for layouts the fields above cannot express.
        std::function<void(QMessageBox *)> arrange;
    };

    // The button that closed the box: a standard button, or the index of a
    // named button (with NoButton as the standard one).
    struct Answer {
        Answer(QMessageBox::StandardButton standard = QMessageBox::NoButton) : button(standard) {}
        static Answer named(int index)
        {
            Answer answer;
            answer.namedButton = index;
            return answer;
        }

        QMessageBox::StandardButton button = QMessageBox::NoButton;
        int namedButton = -1;
    };
    using Responder = std::function<Answer(const Request &)>;

    // A one-line text asked for in a box with OK and Cancel.
    struct TextRequest {
        QWidget *parent = nullptr;
        QString title;
        QString label;
        QString text; // filled in when the box opens
    };
    struct TextAnswer {
        bool accepted = false;
        QString text;
    };
    using TextResponder = std::function<TextAnswer(const TextRequest &)>;
    // Replaces the real text box by the responder; an empty one restores it.
    static void setTextResponder(TextResponder responder);
    static TextAnswer getText(const TextRequest &request);

    // Replaces the real boxes by the responder; an empty one restores them.
    static void setResponder(Responder responder);

    static Answer choose(const Request &request);
    // Opens a window-modal box over its parent without waiting for it; the
    // box deletes itself when it closes. For notices: it takes the icon,
    // texts, standard buttons and object name only. Returns the box, or null
    // when a responder answered the request instead.
    static QMessageBox *open(const Request &request);
    static QMessageBox::StandardButton ask(const Request &request);

    static QMessageBox::StandardButton information(
        QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton warning(
        QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton critical(
        QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    static QMessageBox::StandardButton question(
        QWidget *parent, const QString &title, const QString &text,
        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
};
