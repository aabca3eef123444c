#pragma once

#include <QDateTime>
#include <QMetaType>
#include <QString>

// One notice of the notification centre: a plain value, copied freely.
struct Notification
{
    enum Severity { Info = 0, Success = 1, Warning = 2, Problem = 3, Important = 4 };

    QDateTime time;
    int severity = Info;
    QString title;
    QString text;
    QString details; // technical detail, shown only in copied text
    bool unread = true;
    QString key;     // identity of a standing notice; empty for plain ones
    QString actionId;
    QString actionLabel; // no button when empty
};

// The plain-text form of one notice: "[time] severity - title", the text,
// and a "Details:" line when there are details.
QString notificationCopyText(const Notification &notice);

Q_DECLARE_METATYPE(Notification)
