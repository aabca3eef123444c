#pragma once

#include <QList>
#include <QVector>

class QBoxLayout;
class QHBoxLayout;
class QString;
class QWidget;

// The rule by which a one-row tool bar that is too narrow moves some of its
// groups into a popup panel behind an overflow button, shared by the bars
// above the canvas.
namespace ToolGroupOverflow {

struct Plan
{
    bool needed = false;        // some group leaves the bar
    QVector<bool> overflowed;   // per group, in bar order
};

// Decides from the groups' widths in bar order. Each group takes its width
// plus the spacing; reservedWidth is what the bar keeps for itself beside
// the groups, and the overflow button (with its spacing) is kept free only
// when something has to leave. Groups are placed first come, first served:
// one that does not fit goes to the panel, and a later, narrower one may
// still stay.
Plan plan(const QVector<int> &groupWidths, int barWidth, int reservedWidth,
          int overflowButtonWidth, int spacing);

// Puts each group where the plan wants it: a group that moves into the panel
// is appended after those already there; the groups that stay lead the
// bar's layout in bar order, with the alignment given. Moved groups are shown.
void place(const QList<QWidget *> &groups, const QVector<bool> &overflowed, QBoxLayout *barLayout,
           QBoxLayout *panelLayout, Qt::Alignment alignment);

// The hidden popup panel of the bar, a row with margins and spacing of
// 8 px; returns its layout.
QHBoxLayout *makePanel(QWidget *bar, const QString &objectName);

// The width a layout gives the widget: its size hint within its limits.
int hintWidth(const QWidget *widget);

// Closes the open panel, or opens it sized to its contents with its right
// edge under the button's and 4 px below it.
void togglePanel(QWidget *panel, QWidget *button);

} // namespace ToolGroupOverflow
