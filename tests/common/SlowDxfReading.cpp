#include "common/SlowDxfReading.h"

#include <QCoreApplication>
#include <QString>
#include <QThread>
#include <QtGlobal>

#include <atomic>
#include <cstdio>

namespace {

std::atomic<bool> readingUnderWay{false};
QtMessageHandler earlierHandler = nullptr;

void watchReading(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.startsWith(QLatin1String("SPLINE of degree")))
        readingUnderWay = true;
    // Only the test's own thread hands a message on to the test log. The
    // reader's thread may still be warning while the program ends, and the
    // test's thread closes the log meanwhile: a message from elsewhere is
    // written here, never into a log that may be gone.
    const QCoreApplication *application = QCoreApplication::instance();
    if (earlierHandler && application && QThread::currentThread() == application->thread()) {
        earlierHandler(type, context, text);
        return;
    }
    const QByteArray line = (qFormatLogMessage(type, context, text) + QLatin1Char('\n')).toLocal8Bit();
    std::fputs(line.constData(), stderr);
}

} // namespace

QByteArray slowJoinDrawing()
{
    QByteArray bytes = "0\nSECTION\n2\nHEADER\n9\n$INSUNITS\n70\n8\n0\nENDSEC\n0\nSECTION\n2\nENTITIES\n"
                       "0\nSPLINE\n8\n0\n70\n8\n71\n40\n72\n2\n73\n1\n40\n0\n40\n1\n10\n0\n20\n0\n30\n0\n";
    for (int i = 0; i < 2400; ++i)
        bytes += "0\nCIRCLE\n8\n0\n10\n" + QByteArray::number(i * 0.5) + "\n20\n0\n40\n1.9e11\n";
    return bytes + "0\nENDSEC\n0\nEOF\n";
}

ReadingWatch::ReadingWatch()
{
    readingUnderWay = false;
    earlierHandler = qInstallMessageHandler(watchReading);
}

ReadingWatch::~ReadingWatch()
{
    // Put back what came before unless the test library has already put
    // back its own predecessor as it closed its log.
    const QtMessageHandler current = qInstallMessageHandler(earlierHandler);
    if (current != watchReading)
        qInstallMessageHandler(current);
}

bool ReadingWatch::underWay()
{
    return readingUnderWay;
}
