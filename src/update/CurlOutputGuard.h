#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class QProcess;

// Stops a curl process whose output file grows past a limit. curl refuses
// with "--max-filesize" only a length the server announces; a body sent
// without one is stopped here, by the size of what arrived. Lives as a child
// of the process it guards.
class CurlOutputGuard : public QObject
{
    Q_OBJECT

public:
    CurlOutputGuard(QProcess *curl, const QString &outputPath, qint64 limit);

    // The output ran past the limit: the process was killed for it, or it
    // ended between two looks with more than the limit written.
    bool exceeded() const;

private:
    void check();

    QProcess *m_curl;
    QString m_outputPath;
    qint64 m_limit;
    QTimer m_timer;
    bool m_tripped = false;
};
