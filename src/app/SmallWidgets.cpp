/*
 * Builds small widgets, places windows on a screen, sets and steps combo boxes and shortens text,
 * keeping no state between calls. The centring functions differ in how they choose the screen and
 * all end in centerOnScreen(); fitOnCursorScreen() sizes the window first, by the same arithmetic
 * the show filter uses. Both combo setters run through showComboText(), which shares its number
 * matching with comboStepIndex().
 */
#include "app/SmallWidgets.h"

#include "app/ScreenFitFilter.h"

#include <QComboBox>
#include <QCursor>
#include <QFontMetrics>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QSignalBlocker>
#include <QWidget>
#include <QWindow>

#include <algorithm>

QWidget *makeToolSeparator(QWidget *parent, int height)
{
    auto *separator = new QWidget(parent);
    separator->setObjectName(QStringLiteral("toolSeparator"));
    separator->setAttribute(Qt::WA_StyledBackground);
    separator->setFixedSize(1, height);
    separator->setStyleSheet(
        QStringLiteral("QWidget#toolSeparator{background:%1;border:0px;}").arg(QStringLiteral("#E4E7EC")));
    return separator;
}

void centerOnScreen(QWidget *widget, QScreen *screen)
{
    if (!widget || !screen)
        return;
    const QRect area = screen->availableGeometry();
    const QRect frame = widget->frameGeometry();
    // Last pixel inside the area, as QRect counts it: an area 1920 wide from 0 ends at 1919, so a
    // frame 400 wide lands at 959 - 200 = 759.
    const int right = area.left() + area.width() - 1;
    const int bottom = area.top() + area.height() - 1;
    widget->move((area.left() + right) / 2 - frame.width() / 2,
                 (area.top() + bottom) / 2 - frame.height() / 2);
}

namespace {

QScreen *cursorScreen()
{
    // The cursor can lie in a gap between screens, where screenAt() finds none.
    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    return screen ? screen : QGuiApplication::primaryScreen();
}

} // namespace

void centerOnCursorScreen(QWidget *widget)
{
    if (!widget)
        return;
    centerOnScreen(widget, cursorScreen());
}

void fitOnCursorScreen(QWidget *window)
{
    QScreen *screen = cursorScreen();
    if (!window || !screen)
        return;
    // What the layout asks for counts before any show has applied it.
    const QSize minimum = window->minimumSize().expandedTo(window->minimumSizeHint());
    const ScreenFitFilter::Fit fit =
        ScreenFitFilter::fitInto(screen->availableGeometry(), window->pos(), window->size(), minimum);
    // The fit's own position is ignored, since the window is centred below in either case. When
    // the area is too small to fit into, the size stays and only the centring happens.
    if (fit.applies) {
        // An explicit minimum takes the place of the layout's, which would otherwise stop the
        // window from shrinking to the screen.
        if (fit.minimumSize != minimum)
            window->setMinimumSize(fit.minimumSize);
        window->resize(fit.size);
    }
    centerOnScreen(window, screen);
}

void keepInsideOwnerWindow(QWidget *dialog)
{
    if (!dialog || !dialog->isVisible() || !dialog->parentWidget())
        return;
    const QWidget *owner = dialog->parentWidget()->window();
    QRect room = owner->frameGeometry();
    // Only the part of the owner that is on its screen counts as room; an owner wholly outside the
    // available area keeps its full frame as room.
    if (const QWindow *handle = owner->windowHandle(); handle && handle->screen()) {
        const QRect onScreen = room & handle->screen()->availableGeometry();
        if (!onScreen.isEmpty())
            room = onScreen;
    }
    const QRect frame = dialog->frameGeometry();
    QPoint to = frame.topLeft();
    // Right and bottom edges first, then left and top win.
    if (frame.right() > room.right())
        to.rx() -= frame.right() - room.right();
    if (frame.bottom() > room.bottom())
        to.ry() -= frame.bottom() - room.bottom();
    // A dialog larger than the room therefore overhangs at the right and bottom, and its title bar
    // stays reachable. With room from 0 to 799, a frame 900 wide at 50 is first moved to -100,
    // then back to 0.
    to.rx() = std::max(to.x(), room.left());
    to.ry() = std::max(to.y(), room.top());
    if (to != frame.topLeft())
        dialog->move(to);
}

void centerOnScreenOf(QWidget *widget, QWidget *reference)
{
    if (!widget || !reference)
        return;
    // The screen of the reference's window comes first; a window not yet created has no handle, so
    // the cursor's screen and then the primary one stand in.
    QScreen *screen = nullptr;
    if (QWindow *window = reference->window()->windowHandle())
        screen = window->screen();
    if (!screen)
        screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    centerOnScreen(widget, screen);
}

void addDropShadow(QWidget *widget, int blurRadius, const QColor &colour, const QPoint &offset)
{
    if (!widget)
        return;
    auto *shadow = new QGraphicsDropShadowEffect(widget);
    shadow->setBlurRadius(blurRadius);
    shadow->setColor(colour);
    shadow->setOffset(offset);
    // The widget takes ownership of the effect and deletes one set earlier, as it can hold only
    // one.
    widget->setGraphicsEffect(shadow);
}

QLabel *fixedWidthLabel(const QString &text, int width, QWidget *parent, Qt::Alignment alignment)
{
    auto *label = new QLabel(text, parent);
    label->setFixedWidth(width);
    label->setAlignment(alignment);
    return label;
}

QLabel *pixmapLabel(const QString &path, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const QPixmap picture(path);
    // A picture that cannot be loaded leaves the label empty; the caller still gets a label.
    if (!picture.isNull())
        label->setPixmap(picture);
    return label;
}

namespace {

// Finds the first item with the same numeric value, so "0.50" matches an item "0.5". The values
// must be equal as doubles, with no tolerance; returns -1 for text that is no number.
int sameNumberItem(const QComboBox *combo, const QString &text)
{
    bool isNumber = false;
    const double value = text.toDouble(&isNumber);
    if (!isNumber)
        return -1;
    for (int i = 0; i < combo->count(); ++i) {
        bool itemIsNumber = false;
        const double item = combo->itemText(i).toDouble(&itemIsNumber);
        if (itemIsNumber && item == value)
            return i;
    }
    return -1;
}

void showComboText(QComboBox *combo, const QString &text, bool sameNumber)
{
    if (!combo)
        return;
    // Without a line edit only a listed text can be shown; one that matches no item leaves the
    // selection as it is.
    if (!combo->isEditable()) {
        combo->setCurrentText(text);
        return;
    }
    int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 && sameNumber)
        index = sameNumberItem(combo, text);
    if (index != combo->currentIndex()) {
        // Moving the index rewrites the line edit (to the item's text, or to
        // nothing for -1); listeners must not see that passing text.
        const QString shown = combo->currentText();
        // The old text is put back while signals are still blocked, so the final setEditText()
        // below is the one change listeners see. The index change itself is silent too:
        // currentIndexChanged is not sent for it.
        const QSignalBlocker quietCombo(combo);
        const QSignalBlocker quietEdit(combo->lineEdit());
        combo->setCurrentIndex(index);
        combo->setEditText(shown);
    }
    combo->setEditText(text);
}

} // namespace

void setComboText(QComboBox *combo, const QString &text)
{
    showComboText(combo, text, false);
}

void setComboNumberText(QComboBox *combo, const QString &text)
{
    showComboText(combo, text, true);
}

// Gives the index one step up or down the list from the text shown, or -1 when there is none. Text
// that is not an item but is a number steps to its neighbour: with items 1, 2, 5 and "3" shown,
// the step towards the end gives index 2 and the other gives index 1.
int comboStepIndex(const QComboBox *combo, bool towardsEnd)
{
    if (!combo || combo->count() == 0)
        return -1;
    const int count = combo->count();
    const QString text = combo->currentText().trimmed();
    int shown = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (shown < 0)
        shown = sameNumberItem(combo, text);
    if (shown >= 0) {
        const int next = shown + (towardsEnd ? 1 : -1);
        // No wrap-around at either end.
        return next >= 0 && next < count ? next : -1;
    }
    bool isNumber = false;
    const double value = text.toDouble(&isNumber);
    if (!isNumber)
        return -1;

    // The list's own order, from its first and last numbers.
    bool haveFirst = false;
    double first = 0.0;
    double last = 0.0;
    for (int i = 0; i < count; ++i) {
        bool itemIsNumber = false;
        const double item = combo->itemText(i).toDouble(&itemIsNumber);
        if (!itemIsNumber)
            continue;
        if (!haveFirst)
            first = item;
        haveFirst = true;
        last = item;
    }
    // A list with fewer than two different numbers counts as rising.
    const bool falling = haveFirst && last < first;
    // The number's place: before the first item that lies past it.
    int place = count;
    for (int i = 0; i < count; ++i) {
        bool itemIsNumber = false;
        const double item = combo->itemText(i).toDouble(&itemIsNumber);
        // In a falling list 10, 5, 1 the number 7 stops at the 5, so place is 1 and the steps lead
        // to 5 or back to 10. A number past every item keeps place at count, which leaves no step
        // towards the end.
        if (itemIsNumber && (falling ? item < value : item > value)) {
            place = i;
            break;
        }
    }
    const int target = towardsEnd ? place : place - 1;
    return target >= 0 && target < count ? target : -1;
}

QString elidedAtWord(const QString &text, const QFontMetrics &metrics, int width)
{
    // Line breaks and runs of blanks become single spaces, so each space below is a word boundary.
    const QString line = text.simplified();
    if (metrics.horizontalAdvance(line) <= width)
        return line;
    const QString ellipsis(QChar(0x2026));
    const int room = width - metrics.horizontalAdvance(ellipsis);
    int cut = -1;
    // Tries each space as the cut and keeps the last one whose text still leaves room for the
    // ellipsis. In "Move the axes slowly" the spaces are at 4, 8 and 13; if 8 characters fit and
    // 13 do not, the result is "Move the…".
    for (int i = line.indexOf(QLatin1Char(' ')); i > 0; i = line.indexOf(QLatin1Char(' '), i + 1)) {
        if (metrics.horizontalAdvance(line.left(i)) > room)
            break;
        cut = i;
    }
    // Not even the first word fits with the ellipsis, or there is no space at all, so the cut
    // falls inside a word.
    if (cut < 0)
        return metrics.elidedText(line, Qt::ElideRight, width);
    QString head = line.left(cut);
    // "controls, the" reads as cut; "controls…" does not.
    while (!head.isEmpty() && QStringLiteral(",;:-").contains(head.back()))
        head.chop(1);
    return head + ellipsis;
}
