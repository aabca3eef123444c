#pragma once

#include <QToolButton>

class NotificationCenter;
class NotificationPanel;

// The top bar's bell with a red count of unread warnings and worse; a click
// marks every notice read and opens the panel under it.
class NotificationBell : public QToolButton
{
    Q_OBJECT

public:
    NotificationBell(NotificationCenter *centre, QWidget *parent = nullptr);

    // Empty without unread warnings, "1".."9", then "9+".
    QString badgeText() const;
    NotificationPanel *panel() const { return m_panel; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void openPanel();

    NotificationCenter *m_centre;
    NotificationPanel *m_panel;
};
