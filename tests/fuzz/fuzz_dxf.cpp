// Any bytes as a DXF drawing, through the whole reader: parsing, block
// expansion, the geometry bound, the join and the scaling to millimetres.
#include "FuzzApplication.h"

#include "io/readers/HV_DXF_Reader.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace {

// The reader warns about what it finds odd: at thousands of runs a second
// that output would be most of the work.
void quiet(QtMsgType, const QMessageLogContext &, const QString &) {}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureFuzzApplication();
    static const QtMessageHandler installed = qInstallMessageHandler(quiet);
    (void)installed;
    HV_DXF_Reader reader(QStringLiteral("fuzz"));
    reader.readData(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    reader.finishImport();
    (void)reader.boundingRect();
    return 0;
}
