// Any bytes as a DXF drawing, through the whole reader: parsing, block
// expansion, the geometry bound, the join and the scaling to millimetres.
#include "FuzzApplication.h"

#include "io/readers/HV_DXF_Reader.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureFuzzApplication();
    HV_DXF_Reader reader(QStringLiteral("fuzz"));
    reader.readData(QByteArray(reinterpret_cast<const char *>(data), int(size)));
    reader.finishImport();
    (void)reader.boundingRect();
    return 0;
}
