/*
 * Checks how MessageBoxes turns a Request into a QMessageBox and the user's choice back into an
 * answer, for named and for standard buttons. Tests that wait on a real box register a whenShown
 * callback first, because choose and ask return only once the box is answered. One test sets a
 * responder instead, which answers in place of a box; it is shared state, so cleanup clears it.
 */
#include "common/TestMain.h"

#include "MessageBoxTestSupport.h"
#include "app/MessageBoxes.h"

#include <QLabel>
#include <QPushButton>

namespace {

// A request with named buttons only. Their order matters to the tests: index 0 is Delete Layer and
// index 1 is Cancel, and the answers are compared with these numbers.
MessageBoxes::Request deleteRequest()
{
    MessageBoxes::Request request;
    request.icon = QMessageBox::Warning;
    request.title = QStringLiteral("Delete Layer");
    request.text = QStringLiteral("Delete layer 03 and all artwork on it?");
    request.informativeText = QStringLiteral("You can undo this action.");
    request.buttons = QMessageBox::NoButton;
    request.styleSheet = QStringLiteral("QMessageBox{background:#FFFFFF;}");
    request.namedButtons = {{QStringLiteral("Delete Layer"), QMessageBox::DestructiveRole,
                             QStringLiteral("background:#D93025;color:white;")},
                            {QStringLiteral("Cancel"), QMessageBox::RejectRole, QString()}};
    // Both settings are indexes into namedButtons, so Return and Escape alike lead to Cancel and
    // not to the destructive button.
    request.defaultNamedButton = 1;
    request.escapeNamedButton = 1;
    return request;
}

QPushButton *buttonNamed(QMessageBox *box, const QString &text)
{
    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == text)
            return qobject_cast<QPushButton *>(button);
    }
    return nullptr;
}

} // namespace

class TestMessageBoxes : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();

    void namedButtonsOnRealBox();
    void escapeAnswersWithEscapeButton();
    void standardButtonsStillAnswer();
    void responderAnswersNamedButtons();
    void textsArePlain();
};

// Qt Test runs this after each test function, a failed one included, so a responder that captured
// a test's local variables by reference is not called after they are gone.
void TestMessageBoxes::cleanup()
{
    MessageBoxes::setResponder({});
}

void TestMessageBoxes::namedButtonsOnRealBox()
{
    // The callback copies what it sees into these locals and the checks follow after choose
    // returns: a failing QCOMPARE inside the lambda would leave only the lambda, not the test.
    QString informative;
    QString boxSheet;
    QString deleteSheet;
    bool cancelIsDefault = false;
    bool cancelIsEscape = false;
    QMessageBox::ButtonRole deleteRole = QMessageBox::InvalidRole;
    MessageBoxTest::whenShown([&](QMessageBox *box) {
        informative = box->informativeText();
        boxSheet = box->styleSheet();
        QPushButton *remove = buttonNamed(box, QStringLiteral("Delete Layer"));
        QPushButton *cancel = buttonNamed(box, QStringLiteral("Cancel"));
        // The box has to be closed on this path too, or choose would go on waiting and the test
        // would hang.
        if (!remove || !cancel) {
            box->done(0); // the answer then fails the test below
            return;
        }
        deleteSheet = remove->styleSheet();
        deleteRole = box->buttonRole(remove);
        cancelIsDefault = box->defaultButton() == cancel;
        cancelIsEscape = box->escapeButton() == cancel;
        // Clicked last, since it ends the box; the answer is then index 0, which differs from the
        // default and escape index 1.
        remove->click();
    });
    const MessageBoxes::Answer answer = MessageBoxes::choose(deleteRequest());
    QCOMPARE(answer.namedButton, 0);
    QCOMPARE(answer.button, QMessageBox::NoButton);
    QCOMPARE(informative, QStringLiteral("You can undo this action."));
    QCOMPARE(boxSheet, QStringLiteral("QMessageBox{background:#FFFFFF;}"));
    QCOMPARE(deleteSheet, QStringLiteral("background:#D93025;color:white;"));
    QCOMPARE(deleteRole, QMessageBox::DestructiveRole);
    QVERIFY(cancelIsDefault);
    QVERIFY(cancelIsEscape);
}

void TestMessageBoxes::escapeAnswersWithEscapeButton()
{
    MessageBoxTest::whenShown([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); });
    QCOMPARE(MessageBoxes::choose(deleteRequest()).namedButton, 1);

    // Return presses the default button.
    MessageBoxTest::whenShown([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Return); });
    // Again 1, but reached through defaultNamedButton, where Escape went through
    // escapeNamedButton.
    QCOMPARE(MessageBoxes::choose(deleteRequest()).namedButton, 1);
}

void TestMessageBoxes::standardButtonsStillAnswer()
{
    MessageBoxes::Request request;
    request.text = QStringLiteral("Replace the file?");
    request.buttons = QMessageBox::Yes | QMessageBox::No;
    request.defaultButton = QMessageBox::No;
    request.escapeButton = QMessageBox::No;
    MessageBoxTest::whenShown([](QMessageBox *box) { box->button(QMessageBox::Yes)->click(); });
    const MessageBoxes::Answer answer = MessageBoxes::choose(request);
    QCOMPARE(answer.button, QMessageBox::Yes);
    // With a standard button the index is -1, because 0 would mean the first named button.
    QCOMPARE(answer.namedButton, -1);

    MessageBoxTest::whenShown([](QMessageBox *box) { QTest::keyClick(box, Qt::Key_Escape); });
    // ask gives back the standard button itself, where choose gives the whole Answer.
    QCOMPARE(MessageBoxes::ask(request), QMessageBox::No);
}

void TestMessageBoxes::responderAnswersNamedButtons()
{
    QList<MessageBoxes::Request> asked;
    MessageBoxes::setResponder([&asked](const MessageBoxes::Request &request) {
        asked << request;
        // The delete request has named buttons and gets its default, index 1; the plain warning
        // has none and gets Ok.
        return request.namedButtons.isEmpty() ? MessageBoxes::Answer(QMessageBox::Ok)
                                              : MessageBoxes::Answer::named(request.defaultNamedButton);
    });
    QCOMPARE(MessageBoxes::choose(deleteRequest()).namedButton, 1);
    QCOMPARE(MessageBoxes::warning(nullptr, QStringLiteral("Inkvane"), QStringLiteral("Text.")), QMessageBox::Ok);
    // Both calls went through the responder, and the list keeps their order: the delete request at
    // 0, the warning at 1.
    QCOMPARE(asked.size(), 2);
    QCOMPARE(asked.at(0).namedButtons.at(0).styleSheet, QStringLiteral("background:#D93025;color:white;"));
    QCOMPARE(asked.at(1).icon, QMessageBox::Warning);
    QVERIFY(asked.at(1).namedButtons.isEmpty());
}

// A box quotes the machine, the controller and the servers: markup in its
// texts is shown as it is, never formatted, loaded or followed.
void TestMessageBoxes::textsArePlain()
{
    MessageBoxes::Request request;
    request.text = QStringLiteral("<b>x</b><img src=\"/tmp/p.png\">");
    request.informativeText = QStringLiteral("<a href=\"file:///etc/passwd\">details</a>");
    // Collects the text format of the box and of its two labels, then whether the informative
    // label leaves links unopened. The labels are found by the object names Qt gives them; a
    // missing one yields "none" or "open", so the comparison fails instead of a null pointer being
    // read.
    const auto formats = [](QMessageBox *box) {
        const auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        const auto *main = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        return QStringList{QString::number(box->textFormat()),
                           main ? QString::number(main->textFormat()) : QStringLiteral("none"),
                           informative ? QString::number(informative->textFormat()) : QStringLiteral("none"),
                           informative && !informative->openExternalLinks() ? QStringLiteral("closed")
                                                                            : QStringLiteral("open")};
    };
    const QString plain = QString::number(Qt::PlainText);
    const QStringList expected{plain, plain, plain, QStringLiteral("closed")};

    QStringList shown;
    QString text;
    MessageBoxTest::whenShown([&](QMessageBox *box) {
        shown = formats(box);
        text = box->text();
        // The request sets no buttons, so this relies on the box offering Ok by default.
        box->button(QMessageBox::Ok)->click();
    });
    MessageBoxes::ask(request);
    QCOMPARE(shown, expected);
    // The markup comes back character for character, neither stripped nor escaped.
    QCOMPARE(text, request.text);

    // open hands back the box without waiting for an answer, so it is inspected directly and needs
    // no callback.
    QMessageBox *box = MessageBoxes::open(request);
    QVERIFY(box);
    QCOMPARE(formats(box), expected);
    box->close();
}

INKVANE_TEST_MAIN(TestMessageBoxes)
#include "tst_messageboxes.moc"
