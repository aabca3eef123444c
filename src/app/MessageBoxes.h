#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

// The one road by which the program asks the user through a message box.
// Normally a real modal box is shown; a test installs a responder that
// answers every request at once, so no test ever blocks on a dialog.
class MessageBoxes
{
public:
    struct Request {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QWidget *parent = nullptr;
        QString title;
        QString text;
        QMessageBox::StandardButtons buttons = QMessageBox::Ok;
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
        QString informativeText;
        QString detailedText;
    };
    using Responder = std::function<QMessageBox::StandardButton(const Request &)>;

    // Replaces the real boxes by the responder; an empty one restores them.
    static void setResponder(Responder responder);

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
