/*
 * Keeps the notices in one list, newest at index 0, and tells listeners when it changes. Plain and
 * keyed posts both end in insertFront, which enforces the length limit, and then emit posted
 * before changed. The list is updated before either signal, so a slot that reads it back sees the
 * new state. Calls that alter nothing, such as clearing an empty list, stay silent.
 */
#include "help/NotificationCenter.h"

#include <QCoreApplication>

QString notificationCopyText(const Notification &notice)
{
    // One arg call fills all four markers in a single pass, so a "%1" inside a title or text is
    // copied literally.
    QString text = QStringLiteral("[%1] %2 - %3\n%4")
                       .arg(notice.time.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                            NotificationCenter::severityName(notice.severity), notice.title, notice.text);
    if (!notice.details.isEmpty())
        text += QStringLiteral("\nDetails: ") + notice.details;
    return text;
}

NotificationCenter::NotificationCenter(QObject *parent)
    : QObject(parent)
{
    // Registering the type lets a queued connection carry the notice that posted passes.
    qRegisterMetaType<Notification>();
}

void NotificationCenter::setClock(const Clock &clock)
{
    m_clock = clock;
}

QDateTime NotificationCenter::now() const
{
    return m_clock ? m_clock() : QDateTime::currentDateTime();
}

QString NotificationCenter::severityName(int severity)
{
    switch (severity) {
    case Notification::Success:
        return tr("Success");
    case Notification::Warning:
        return tr("Warning");
    case Notification::Problem:
        return tr("Problem");
    case Notification::Important:
        return tr("Important");
    default:
        return tr("Info");
    }
}

void NotificationCenter::insertFront(const Notification &notice)
{
    m_entries.prepend(notice);
    // The oldest entry goes first, keyed or not, so hasKey can turn false without a removeKeyed
    // call.
    while (m_entries.size() > capacity)
        m_entries.removeLast();
}

void NotificationCenter::post(int severity, const QString &title, const QString &text, const QString &details)
{
    const QDateTime at = now();
    if (!m_entries.isEmpty()) {
        Notification &newest = m_entries.first();
        // A clock that went back still counts as a repeat.
        if (newest.severity == severity && newest.title == title && newest.text == text
            && newest.time.msecsTo(at) <= 1999) {
            newest.time = at;
            emit changed();
            return;
        }
    }
    Notification notice;
    notice.time = at;
    notice.severity = severity;
    notice.title = title;
    notice.text = text;
    notice.details = details;
    insertFront(notice);
    emit posted(notice);
    emit changed();
}

void NotificationCenter::postKeyed(const QString &key, int severity, const QString &title, const QString &text,
                                   const QString &actionId, const QString &actionLabel)
{
    // The key must not be empty: plain notices carry an empty key, so the search would match one
    // of them.
    for (int i = 0; i < m_entries.size(); ++i) {
        const Notification &entry = m_entries.at(i);
        if (entry.key != key)
            continue;
        if (entry.severity == severity && entry.title == title && entry.text == text)
            return;
        // The reference entry is invalid after this removal, hence the immediate break. The
        // replacement goes to the front as unread, and the one changed signal below covers both
        // steps.
        m_entries.removeAt(i);
        break;
    }
    Notification notice;
    notice.time = now();
    notice.severity = severity;
    notice.title = title;
    notice.text = text;
    notice.key = key;
    notice.actionId = actionId;
    notice.actionLabel = actionLabel;
    insertFront(notice);
    emit posted(notice);
    emit changed();
}

void NotificationCenter::removeKeyed(const QString &key)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).key == key) {
            m_entries.removeAt(i);
            emit changed();
            return;
        }
    }
}

bool NotificationCenter::hasKey(const QString &key) const
{
    for (const Notification &entry : m_entries) {
        if (entry.key == key)
            return true;
    }
    return false;
}

void NotificationCenter::markAllRead()
{
    bool any = false;
    for (Notification &entry : m_entries) {
        // The flag has to be sampled before the next statement clears it.
        any = any || entry.unread;
        entry.unread = false;
    }
    if (any)
        emit changed();
}

void NotificationCenter::clearAll()
{
    if (m_entries.isEmpty())
        return;
    m_entries.clear();
    emit changed();
}

int NotificationCenter::unreadWarningCount() const
{
    int count = 0;
    for (const Notification &entry : m_entries) {
        if (entry.unread && entry.severity > Notification::Success)
            ++count;
    }
    return count;
}
