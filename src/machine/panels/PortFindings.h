#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

// What a serial-port scan found, as the machine page hands it to its
// connection banner: filled from a scan report by whoever runs the scans.
struct PortFindings
{
    QString title;                              // the summary; empty: nothing to report
    QStringList details;                        // what was found
    QStringList advice;                         // what to try
    QList<QPair<QString, QString>> actions;     // (action id, button label)
    QList<QPair<QString, QString>> moreActions; // (action id, label), shown as links
    bool searching = false;                     // the scan is looking again: a status line only
};
