/*
 * Checks the buttons of real message boxes while they are open. A data row becomes a request
 * through requestOfRow; faultsOfShownBox arms a timer with whenShown, opens the box, and has
 * buttonFaults measure it from inside the box's event loop before closing it. The timer must be
 * armed before the box opens, because the opening call does not return until the box is closed.
 * Faults are gathered as text, so one failing row reports them all together.
 */
#pragma once

// Acting on real boxes shown through the message-box seam, and what must
// hold for every button of a themed box: no icon, and the text whole in the
// themed font, regular and bold (a button turns bold as the default one, and
// any button becomes the default once it has the focus).

#include "app/MessageBoxes.h"

#include <QApplication>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace MessageBoxTest {

// Belongs in a test's data function. The column names and types must match the QFETCH lines in
// verifyRow.
inline void addRows()
{
    QTest::addColumn<int>("standardButtons");
    QTest::addColumn<QStringList>("namedButtons");
    QTest::addColumn<QString>("detailedText");

    // Kept as an int because the column holds ints; requestOfRow turns it back into button flags.
    const int allStandard = QMessageBox::Ok | QMessageBox::Save | QMessageBox::SaveAll | QMessageBox::Open
        | QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No | QMessageBox::NoToAll
        | QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore | QMessageBox::Close
        | QMessageBox::Cancel | QMessageBox::Discard | QMessageBox::Help | QMessageBox::Apply
        | QMessageBox::Reset | QMessageBox::RestoreDefaults;
    const QString details = QStringLiteral("drawing.dxf: No drawable entities were found in this DXF.");
    const QStringList named{QStringLiteral("Delete Layer"), QStringLiteral("Cancel")};
    const QStringList longNamed{QStringLiteral("Replace Every Existing File"), QStringLiteral("Keep Both")};

    QTest::newRow("OK") << int(QMessageBox::Ok) << QStringList() << QString();
    QTest::newRow("OK, details") << int(QMessageBox::Ok) << QStringList() << details;
    // Even a request that names no button has to end up showing one, since buttonFaults reports a
    // box without any.
    QTest::newRow("no buttons, details") << int(QMessageBox::NoButton) << QStringList() << details;
    QTest::newRow("Save, Discard, Cancel")
        << int(QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel) << QStringList() << QString();
    QTest::newRow("Yes, No, details") << int(QMessageBox::Yes | QMessageBox::No) << QStringList() << details;
    QTest::newRow("every standard button") << allStandard << QStringList() << QString();
    QTest::newRow("every standard button, details") << allStandard << QStringList() << details;
    QTest::newRow("named") << int(QMessageBox::NoButton) << named << QString();
    QTest::newRow("named, details") << int(QMessageBox::NoButton) << named << details;
    QTest::newRow("long named, Cancel, details") << int(QMessageBox::Cancel) << longNamed << details;
}

inline MessageBoxes::Request requestOfRow(int standardButtons, const QStringList &namedButtons,
                                          const QString &detailedText)
{
    MessageBoxes::Request request;
    request.icon = QMessageBox::Warning;
    request.title = QStringLiteral("Import");
    request.text = QStringLiteral("0 of 1 file(s) imported.");
    request.informativeText = QStringLiteral("drawing.dxf: No drawable entities were found in this DXF.");
    request.buttons = QMessageBox::StandardButtons(standardButtons);
    // The list is still empty when the first entry is built, so the first button gets the accept
    // role and the later ones the reject role: Delete Layer accepts and Cancel rejects.
    for (const QString &text : namedButtons)
        request.namedButtons.append({text, request.namedButtons.isEmpty() ? QMessageBox::AcceptRole
                                                                          : QMessageBox::RejectRole,
                                     QString(), QString()});
    request.detailedText = detailedText;
    return request;
}

// The texts a button shows in its life: the details button's label turns.
inline QStringList textsOf(const QPushButton *button)
{
    // Looked up in QMessageBox's own translation context, so the comparison also holds when the
    // box shows translated labels. Both labels are returned whichever is showing, as the button
    // must have room for either.
    const QString show = QMessageBox::tr("Show Details...");
    const QString hide = QMessageBox::tr("Hide Details...");
    if (button->text() == show || button->text() == hide)
        return {show, hide};
    return {button->text()};
}

// The text area inside the border and padding, for a button of that size.
inline QRect contentsRect(const QPushButton *button, const QSize &size, const QString &text)
{
    QStyleOptionButton option;
    option.initFrom(button);
    // Replaces the rectangle taken from the button, so a size the button does not have at the
    // moment can be measured without resizing it.
    option.rect = QRect(QPoint(), size);
    option.text = text;
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    // A style may lay out default and auto-default buttons with other margins, so the option has
    // to carry the button's real state.
    if (button->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    if (button->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    return button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
}

// What is wrong with the buttons of a shown box, one line per fault.
inline QStringList buttonFaults(QMessageBox *box)
{
    QStringList faults;
    const QList<QPushButton *> buttons = box->findChildren<QPushButton *>();
    int shown = 0;
    for (QPushButton *button : buttons) {
        // Asks about visibility relative to the box, so buttons hidden within it are left out of
        // both the checks and the count.
        if (!button->isVisibleTo(box))
            continue;
        ++shown;
        const QString name = QStringLiteral("\"%1\"").arg(button->text());
        if (button->text().isEmpty())
            faults << QStringLiteral("a button without text");
        if (!button->icon().isNull())
            faults << name + QStringLiteral(" carries an icon");
        const QFont font = button->font();
        if (font.family() != QLatin1String("Inter") || font.pixelSize() != 13)
            faults << name + QStringLiteral(" is set in %1 %2 px").arg(font.family()).arg(font.pixelSize());
        QFont bold = font;
        bold.setBold(true);
        for (const QString &text : textsOf(button)) {
            for (const QFont &face : {font, bold}) {
                // Each label is measured in both weights and against both sizes, four comparisons
                // a label. A text of 120 px in a contents area of 118 px is a fault; equal widths
                // pass.
                const int advance = QFontMetrics(face).horizontalAdvance(text);
                // The size a layout asks for, and the size the box gave it.
                const struct { const char *what; QSize size; } sizes[] = {
                    {"size hint", button->sizeHint().expandedTo(button->minimumSize())},
                    {"size", button->size()}};
                for (const auto &size : sizes) {
                    const QRect contents = contentsRect(button, size.size, text);
                    if (advance > contents.width())
                        faults << QStringLiteral("\"%1\"%2 needs %3 px, the %4 %5 x %6 leaves %7 px")
                                      .arg(text, face.bold() ? QStringLiteral(" in bold") : QString())
                                      .arg(advance)
                                      .arg(QLatin1String(size.what))
                                      .arg(size.size.width())
                                      .arg(size.size.height())
                                      .arg(contents.width());
                }
            }
        }
    }
    // Without this a box with no visible button would skip the loop's checks and pass with an
    // empty list.
    if (shown == 0)
        faults << QStringLiteral("no button shown");
    return faults;
}

// Acts on the real box once its event loop runs.
inline void whenShown(std::function<void(QMessageBox *)> act)
{
    // The timer polls every 10 ms until a visible message box is the active modal widget; other
    // modal widgets are ignored and the wait goes on.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped before acting, so that an event loop run inside the action cannot start it a
        // second time. Deletion is deferred because the timer is still emitting the signal that
        // led here.
        timer->stop();
        timer->deleteLater();
        act(box);
    });
    timer->start();
}

// Shows the box through the seam and returns the faults of its buttons.
inline QStringList faultsOfShownBox(const MessageBoxes::Request &request)
{
    QStringList faults;
    bool checked = false;
    // Capturing the locals by reference relies on the box being open while this runs, with this
    // function still waiting in the choose call below.
    whenShown([&](QMessageBox *box) {
        faults = buttonFaults(box);
        checked = true;
        // Closes the box, which lets the waiting call return; the result code is not used.
        box->done(0);
    });
    MessageBoxes::choose(request);
    // An empty fault list alone could also mean that the check did not run, so that case is
    // reported as a fault of its own.
    if (!checked)
        faults << QStringLiteral("the box was never shown");
    return faults;
}

// The body of a data-driven test over addRows().
inline void verifyRow()
{
    QFETCH(int, standardButtons);
    QFETCH(QStringList, namedButtons);
    QFETCH(QString, detailedText);
    // The faults are collected before the check so that the failure message can list them one to a
    // line.
    const QStringList faults = faultsOfShownBox(requestOfRow(standardButtons, namedButtons, detailedText));
    QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
}

} // namespace MessageBoxTest
