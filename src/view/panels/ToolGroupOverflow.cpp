/*
 * Decides which groups of a tool bar fit and moves the others into a popup panel. The flags from
 * plan go to place, which sorts the group widgets between the bar's layout and the one returned by
 * makePanel. Both layouts must already belong to a widget, as place compares parents to see which
 * groups have to move.
 */
#include "view/panels/ToolGroupOverflow.h"

#include <QBoxLayout>
#include <QString>
#include <QWidget>

namespace ToolGroupOverflow {

Plan plan(const QVector<int> &groupWidths, int barWidth, int reservedWidth,
          int overflowButtonWidth, int spacing)
{
    Plan result;
    int total = reservedWidth;
    for (int width : groupWidths)
        total += width + spacing;
    result.needed = barWidth < total;
    int available = barWidth - reservedWidth;
    if (result.needed)
        available -= overflowButtonWidth + spacing;

    int used = 0;
    result.overflowed.reserve(groupWidths.size());
    for (int width : groupWidths) {
        // With widths 100, 200 and 50, a bar of 300, 20 reserved, a button of 30 and spacing 10,
        // the total of 400 is too wide and 240 remain. The first group takes 110, the second would
        // reach 320 and leaves, and the third ends at 170 and stays.
        const int need = used + width + spacing;
        const bool out = need > available;
        result.overflowed.append(out);
        if (!out)
            used = need;
    }
    return result;
}

void place(const QList<QWidget *> &groups, const QVector<bool> &overflowed, QBoxLayout *barLayout,
           QBoxLayout *panelLayout, Qt::Alignment alignment)
{
    QList<QWidget *> staying;
    for (int i = 0; i < groups.size(); ++i) {
        QWidget *group = groups.at(i);
        // A group without an entry in the plan stays in the bar.
        const bool out = overflowed.value(i, false);
        QBoxLayout *target = out ? panelLayout : barLayout;
        if (group->parentWidget() != target->parentWidget()) {
            barLayout->removeWidget(group);
            panelLayout->removeWidget(group);
            if (out)
                panelLayout->addWidget(group);
            else
                barLayout->insertWidget(0, group, 0, alignment);
        }
        group->show();
        if (!out)
            staying.append(group);
    }
    // Groups coming back were inserted at the front, which reverses them, so every staying group
    // is set again at its own position.
    for (int i = 0; i < staying.size(); ++i) {
        barLayout->removeWidget(staying.at(i));
        barLayout->insertWidget(i, staying.at(i), 0, alignment);
    }
}

QHBoxLayout *makePanel(QWidget *bar, const QString &objectName)
{
    // Popups have no frame on any desktop; saying so keeps it exact everywhere.
    auto *panel = new QWidget(bar, Qt::Popup | Qt::FramelessWindowHint);
    panel->setObjectName(objectName);
    panel->setAttribute(Qt::WA_StyledBackground, true);
    auto *layout = new QHBoxLayout(panel);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    panel->hide();
    return layout;
}

int hintWidth(const QWidget *widget)
{
    return widget->sizeHint()
        .expandedTo(widget->minimumSize())
        .boundedTo(widget->maximumSize())
        .width();
}

void togglePanel(QWidget *panel, QWidget *button)
{
    if (panel->isVisible()) {
        panel->hide();
        return;
    }
    // The size is set first because the position below is worked out from the panel's width.
    panel->resize(panel->sizeHint());
    panel->move(button->mapToGlobal(QPoint(button->width() - panel->width(), button->height() + 4)));
    panel->show();
}

} // namespace ToolGroupOverflow
