#pragma once

#include "machine/panels/PopupSurface.h"

class NotificationCenter;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// The pop-up list of the centre's notices that the bell opens: a header
// with the count, "Copy all" and "Clear all", then one row per notice,
// newest first, or an empty state. A notice's button hides the panel and
// then asks the centre to emit its action.
class NotificationPanel : public PopupSurface
{
    Q_OBJECT

public:
    NotificationPanel(NotificationCenter *centre, QWidget *parent = nullptr);

    // Rebuilds, then shows at the anchor.
    void popupAt(const QPoint &anchor);
    // Every notice's copy text, newest first, one empty line between them.
    QString copyAllText() const;

public slots:
    void rebuild();

private:
    QWidget *makeRow(int index);

    NotificationCenter *m_centre;
    QLabel *m_countLabel = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QWidget *m_emptyState = nullptr;
};
