#include "common/SlowDxfReading.h"

#include <QString>
#include <QtGlobal>

#include <atomic>

namespace {

std::atomic<bool> readingUnderWay{false};
QtMessageHandler earlierHandler = nullptr;

void watchReading(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (text.startsWith(QLatin1String("SPLINE of degree")))
        readingUnderWay = true;
    if (earlierHandler)
        earlierHandler(type, context, text);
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
    qInstallMessageHandler(earlierHandler);
}

bool ReadingWatch::underWay()
{
    return readingUnderWay;
}
