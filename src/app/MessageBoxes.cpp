#include "app/MessageBoxes.h"

#include "app/DialogTheme.h"

#include <QEvent>
#include <QIcon>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// The texts a button shows while the box is open: the details button turns
// from one label to the other.
QStringList messageBoxButtonTexts(const QPushButton *button)
{
    const QString show = QMessageBox::tr("Show Details...");
    const QString hide = QMessageBox::tr("Hide Details...");
    if (button->text() == show || button->text() == hide)
        return {show, hide};
    return {button->text()};
}

// Keeps the buttons of a box wide enough for their texts. The style sheet
// sets a button's minimum width again whenever it polishes the button anew,
// as it does when the box moves its details button into place on showing.
class MessageBoxButtonFitter : public QObject
{
public:
    using QObject::QObject;

    void watch(QPushButton *button)
    {
        button->installEventFilter(this);
        fit(button);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::StyleChange) {
            if (auto *button = qobject_cast<QPushButton *>(watched))
                fit(button);
        }
        return false;
    }

private:
    static void fit(QPushButton *button)
    {
        DialogTheme::fitButtonToTexts(button, messageBoxButtonTexts(button));
    }
};

// A box's texts quote file errors, the machine, the controller and the
// servers; QMessageBox reads them as markup when they look like it, and its
// informative label follows links. Every text of the program's boxes is
// plain, the informative one as well, which has no setter of its own.
void setPlainTexts(QMessageBox *box, const QString &informativeText)
{
    box->setTextFormat(Qt::PlainText);
    if (informativeText.isEmpty())
        return;
    box->setInformativeText(informativeText);
    if (auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        label->setTextFormat(Qt::PlainText);
        label->setOpenExternalLinks(false);
    }
}

MessageBoxes::Responder &responder()
{
    static MessageBoxes::Responder installed;
    return installed;
}

MessageBoxes::TextResponder &textResponder()
{
    static MessageBoxes::TextResponder installed;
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

void MessageBoxes::setTextResponder(TextResponder answer)
{
    textResponder() = std::move(answer);
}

MessageBoxes::TextAnswer MessageBoxes::getText(const TextRequest &request)
{
    if (textResponder())
        return textResponder()(request);
    TextAnswer answer;
    answer.text = QInputDialog::getText(request.parent, request.title, request.label, QLineEdit::Normal,
                                        request.text, &answer.accepted);
    return answer;
}

MessageBoxes::Answer MessageBoxes::choose(const Request &request)
{
    if (responder())
        return responder()(request);
    QMessageBox box(request.icon, request.title, request.text, request.buttons, request.parent);
    setPlainTexts(&box, request.informativeText);
    if (!request.styleSheet.isEmpty())
        box.setStyleSheet(request.styleSheet);
    QList<QPushButton *> named;
    for (const Button &button : request.namedButtons) {
        QPushButton *added = box.addButton(button.text, button.role);
        if (!button.styleSheet.isEmpty())
            added->setStyleSheet(button.styleSheet);
        if (!button.objectName.isEmpty())
            added->setObjectName(button.objectName);
        named.append(added);
    }
    const auto namedAt = [&named](int index) {
        return index >= 0 && index < named.size() ? named.at(index) : nullptr;
    };
    if (QPushButton *button = namedAt(request.defaultNamedButton))
        box.setDefaultButton(button);
    else
        box.setDefaultButton(request.defaultButton);
    if (QPushButton *button = namedAt(request.escapeNamedButton))
        box.setEscapeButton(button);
    else if (request.escapeButton != QMessageBox::NoButton)
        box.setEscapeButton(request.escapeButton);
    // The OK button a box without buttons would add on showing is added now,
    // so that it is treated like every other. Asked before the details, whose
    // button counts as one of the box's buttons but is no answer.
    if (box.buttons().isEmpty())
        box.addButton(QMessageBox::Ok);
    if (!request.detailedText.isEmpty())
        box.setDetailedText(request.detailedText);
    if (!request.objectName.isEmpty())
        box.setObjectName(request.objectName);
    // Some platform styles give standard buttons icons of their own; a
    // themed box looks the same everywhere.
    for (QAbstractButton *button : box.buttons())
        button->setIcon(QIcon());
    if (request.arrange)
        request.arrange(&box);
    // Polished first, so that the widths measure the themed font and padding.
    box.ensurePolished();
    auto *fitter = new MessageBoxButtonFitter(&box);
    for (QAbstractButton *button : box.buttons()) {
        if (auto *push = qobject_cast<QPushButton *>(button))
            fitter->watch(push);
    }
    const int answer = box.exec();
    // A box closed by its title bar answers with its escape button.
    QAbstractButton *clicked = box.clickedButton();
    if (const int index = named.indexOf(qobject_cast<QPushButton *>(clicked)); clicked && index >= 0)
        return Answer::named(index);
    return clicked ? box.standardButton(clicked) : QMessageBox::StandardButton(answer);
}

QMessageBox *MessageBoxes::open(const Request &request)
{
    if (responder()) {
        responder()(request);
        return nullptr;
    }
    auto *box = new QMessageBox(request.icon, request.title, request.text, request.buttons, request.parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    setPlainTexts(box, request.informativeText);
    if (!request.styleSheet.isEmpty())
        box->setStyleSheet(request.styleSheet);
    if (box->buttons().isEmpty())
        box->addButton(QMessageBox::Ok);
    if (!request.objectName.isEmpty())
        box->setObjectName(request.objectName);
    for (QAbstractButton *button : box->buttons())
        button->setIcon(QIcon());
    box->ensurePolished();
    auto *fitter = new MessageBoxButtonFitter(box);
    for (QAbstractButton *button : box->buttons()) {
        if (auto *push = qobject_cast<QPushButton *>(button))
            fitter->watch(push);
    }
    box->open();
    return box;
}

QMessageBox::StandardButton MessageBoxes::ask(const Request &request)
{
    return choose(request).button;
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
