#pragma once

#include "help/Notification.h"

#include <QList>
#include <QObject>

#include <functional>

// The application's one in-memory list of notices, newest first and at most
// 200 long. Plain notices stay until they drop off the end or the list is
// cleared; keyed notices stand for a lasting condition and are replaced or
// withdrawn by their key. A plain post equal to the newest entry within two
// seconds only refreshes that entry's time, so a repeated event does not
// pile up. GUI thread only.
class NotificationCenter : public QObject
{
    Q_OBJECT

public:
    static constexpr int capacity = 200;
    using Clock = std::function<QDateTime()>;

    explicit NotificationCenter(QObject *parent = nullptr);

    void post(int severity, const QString &title, const QString &text, const QString &details = QString());
    void postKeyed(const QString &key, int severity, const QString &title, const QString &text,
                   const QString &actionId = QString(), const QString &actionLabel = QString());
    void removeKeyed(const QString &key);
    bool hasKey(const QString &key) const;
    void markAllRead();
    void clearAll();
    // Unread entries of severity above Success.
    int unreadWarningCount() const;
    const QList<Notification> &notifications() const { return m_entries; }

    static QString severityName(int severity);

    // Tests put the centre on a clock of their own; an empty one restores
    // the local time.
    void setClock(const Clock &clock);

signals:
    void posted(const Notification &notice);
    // The panel's rows emit this on the centre's behalf.
    void actionRequested(const QString &actionId);
    void changed();

private:
    QDateTime now() const;
    void insertFront(const Notification &notice);

    QList<Notification> m_entries;
    Clock m_clock;
};
