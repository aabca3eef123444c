#include "io/readers/dxfrw/dxfRW.h"

#include "io/readers/dxfrw/DRW_Interface.h"
#include "io/readers/dxfrw/DxfGroupStream.h"
#include "io/readers/dxfrw/DxfLibAdapter.h"
#include "io/readers/dxfrw/DxfTextCodec.h"

#include <dxflib/dl_dxf.h>

#include <QFile>

#include <exception>
#include <sstream>

dxfRW::dxfRW(const QString &fileName)
    : fileName(fileName)
{
}

bool dxfRW::read(DRW_Interface *interface, bool applyExtrusion)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    return readData(file.readAll(), interface, applyExtrusion);
}

bool dxfRW::readData(const QByteArray &bytes, DRW_Interface *interface, bool applyExtrusion)
{
    error.clear();
    if (!interface)
        return false;
    DxfStreamInfo info;
    std::istringstream stream(dxfGroupsForParsing(bytes, &info).toStdString());

    DxfTextCodec codec(fallbackCodec);
    codec.setVersion(info.acadVersion);
    codec.setCodePage(info.codePage);

    DxfLibAdapter adapter(interface, applyExtrusion, codec);
    bool parsed = false;
    try {
        DL_Dxf dxf;
        parsed = dxf.in(stream, &adapter);
        adapter.finishReading();
    } catch (const std::exception &e) {
        error = QStringLiteral("the DXF parser stopped: %1").arg(QString::fromLocal8Bit(e.what()));
        parsed = false;
    }
    if (info.truncated && error.isEmpty())
        error = info.error;
    return parsed && !info.truncated;
}
