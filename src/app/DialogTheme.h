#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class QApplication;
class QDialogButtonBox;
class QDoubleSpinBox;
class QPushButton;
class QWidget;

// One flat, light look for every dialog, message box, menu, combo-box list,
// tooltip and scroll bar: white surfaces, 13 px Inter, a blue accent and
// rounded corners. Message boxes, input dialogs and progress dialogs take it
// by themselves once it is installed; other dialogs call
// applyDialogStyleSheet.
namespace DialogTheme {

// The standard dialog sheet. Each call redraws the check and arrow images
// it names into the cache folder "dialogTheme".
QString dialogStyleSheet();
void applyDialogStyleSheet(QWidget *widget);
QString menuStyleSheet();
QString scrollBarStyleSheet();

// Puts the push buttons into a segmented control; the caller keeps them
// exclusive. The track must live under a widget that carries the dialog
// sheet.
QWidget *styleSegmentedButtons(const QList<QPushButton *> &buttons, QWidget *parent);

// A dialog button without mnemonic and with a check (accent, default
// button) or cross glyph.
void styleDialogButton(QPushButton *button, bool accent);
void styleButtonBox(QDialogButtonBox *box);

// Widens a polished push button so that each of the texts fits inside its
// border and padding, in its font and in bold (the sheet sets the default
// button in bold, and any button turns default with the focus). The sheet's
// min-width otherwise stands in for the button's size hint in a layout, and
// a box laid out at its minimum clips longer texts.
void fitButtonToTexts(QPushButton *button, const QStringList &texts);

// Widens a double spin box so that its text field holds the widest value of
// its range whole, prefix and suffix included, inside the sheet's padding
// and beside its step buttons; a box already wide enough keeps its width.
// Call it once the range, decimals and affixes are set.
void fitSpinBoxToRange(QDoubleSpinBox *box);

// The start-up installers, called in this order.
void installStandardDialogTheme(QApplication *app);
void installScrollBarTheme(QApplication *app);
void installRoundedPopups(QApplication *app);

// The rules that themed message boxes, input and progress dialogs carry.
QString scopedStandardDialogRules();

} // namespace DialogTheme
