#include "app/MessageBoxes.h"

namespace {

MessageBoxes::Responder &responder()
{
    static MessageBoxes::Responder installed;
    return installed;
}

QMessageBox::StandardButton askWith(QMessageBox::Icon icon, QWidget *parent, const QString &title,
                                    const QString &text, QMessageBox::StandardButtons buttons,
                                    QMessageBox::StandardButton defaultButton)
{
    MessageBoxes::Request request;
    request.icon = icon;
    request.parent = parent;
    request.title = title;
    request.text = text;
    request.buttons = buttons;
    request.defaultButton = defaultButton;
    return MessageBoxes::ask(request);
}

} // namespace

void MessageBoxes::setResponder(Responder answer)
{
    responder() = std::move(answer);
}

QMessageBox::StandardButton MessageBoxes::ask(const Request &request)
{
    if (responder())
        return responder()(request);
    QMessageBox box(request.icon, request.title, request.text, request.buttons, request.parent);
    box.setDefaultButton(request.defaultButton);
    box.setInformativeText(request.informativeText);
    box.setDetailedText(request.detailedText);
    const int answer = box.exec();
    // A box closed by its title bar answers with its escape button.
    return box.clickedButton() ? box.standardButton(box.clickedButton())
                               : QMessageBox::StandardButton(answer);
}

QMessageBox::StandardButton MessageBoxes::information(QWidget *parent, const QString &title,
                                                      const QString &text,
                                                      QMessageBox::StandardButtons buttons,
                                                      QMessageBox::StandardButton defaultButton)
{
    return askWith(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton MessageBoxes::warning(QWidget *parent, const QString &title,
                                                  const QString &text,
                                                  QMessageBox::StandardButtons buttons,
                                                  QMessageBox::StandardButton defaultButton)
{
    return askWith(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton MessageBoxes::critical(QWidget *parent, const QString &title,
                                                   const QString &text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    return askWith(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton MessageBoxes::question(QWidget *parent, const QString &title,
                                                   const QString &text,
                                                   QMessageBox::StandardButtons buttons,
                                                   QMessageBox::StandardButton defaultButton)
{
    return askWith(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}
