#pragma once

#include <QColor>
#include <QPoint>
#include <QString>

class QComboBox;
class QFontMetrics;
class QLabel;
class QScreen;
class QWidget;

// Small widgets and window helpers that panels all over the program share.

// A one-pixel vertical separator of the given height.
QWidget *makeToolSeparator(QWidget *parent, int height);

// Centres the widget's frame on the screen's available area.
void centerOnScreen(QWidget *widget, QScreen *screen);
// ... on the screen under the mouse pointer (else the primary screen).
void centerOnCursorScreen(QWidget *widget);
// ... on the screen of the reference's window (not over the reference).
void centerOnScreenOf(QWidget *widget, QWidget *reference);
// Shrinks a window and its minimum size into the available area of the
// screen under the mouse pointer, keeping the room a frame takes as the
// screen fit of other windows does, and centres it there.
void fitOnCursorScreen(QWidget *window);

// Moves a shown dialog the least distance that puts its frame inside the
// frame of the window it belongs to (its parent's window), as far as that
// lies on the window's screen; a dialog larger than that room keeps its
// top-left corner inside.
void keepInsideOwnerWindow(QWidget *dialog);
void addDropShadow(QWidget *widget, int blurRadius, const QColor &colour, const QPoint &offset);
QLabel *fixedWidthLabel(const QString &text, int width, QWidget *parent,
                        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter);
// A label showing the picture at the path; empty when it cannot be read.
QLabel *pixmapLabel(const QString &path, QWidget *parent);

// Shows the text in an editable combo box and makes the item it shows
// current: the item with exactly that text, else none (-1), the text still
// shown. The box reports the new text as setEditText does; the index follows
// without a signal of its own. A box that is not editable takes the item
// with that text, as setCurrentText gives it.
void setComboText(QComboBox *combo, const QString &text);
// The same for a box of numbers, whose items may be written shorter than the
// text: failing an item with exactly that text, the first item of the same
// number is current ("0.20" shows the item "0.2").
void setComboNumberText(QComboBox *combo, const QString &text);
// The item one wheel notch over the editable box reaches from the value it
// shows, towards the end of its list or towards its start: the neighbour of
// the shown item, or, for a number that is no item, the item next to it on
// that side as if the number stood in its place among the items (in the
// list's own order, rising or falling). -1 when there is none on that side,
// or when the text is neither an item nor a number.
int comboStepIndex(const QComboBox *combo, bool towardsEnd);

// A long message for a line of this width: whole when it fits, else cut
// after the last whole word that fits, with an ellipsis. Never mid-word
// (a single word too long for the line is elided as a word).
QString elidedAtWord(const QString &text, const QFontMetrics &metrics, int width);
