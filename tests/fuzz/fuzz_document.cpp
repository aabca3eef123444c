// Any bytes as a document, opened the way File > Open reads one. A document
// that opens is saved, and what was saved opens again and saves to the very
// same bytes: whatever the reader takes, the writer keeps.
#include "FuzzApplication.h"

#include "document/HV_QGraphicsScene.h"
#include "io/FileController.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

bool writeBytes(const QString &path, const char *data, qint64 size)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data, size) == size;
}

QByteArray readBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

[[noreturn]] void finding(const char *what, const QString &error)
{
    std::fprintf(stderr, "fuzz_document: %s: %s\n", what, qPrintable(error));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureFuzzApplication();
    static QTemporaryDir *folder = new QTemporaryDir;
    const QString input = folder->filePath(QStringLiteral("input.ivd"));
    const QString first = folder->filePath(QStringLiteral("first.ivd"));
    const QString second = folder->filePath(QStringLiteral("second.ivd"));
    if (!writeBytes(input, reinterpret_cast<const char *>(data), qint64(size)))
        return 0;

    HV_QGraphicsScene scene;
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());
    QString error;
    if (!controller.readDocument(input, &error))
        return 0;
    QFile::remove(first);
    if (!controller.writeDocument(first, &error)) {
        // An empty drawing is not written over an existing file; there is none.
        finding("a document that opened could not be saved", error);
    }

    HV_QGraphicsScene again;
    FileController reader(nullptr, nullptr);
    reader.setCurrentDocument(&again, QString());
    if (!reader.readDocument(first, &error))
        finding("a saved document did not open again", error);
    QFile::remove(second);
    if (!reader.writeDocument(second, &error))
        finding("a saved document, opened again, could not be saved", error);
    if (readBytes(first) != readBytes(second))
        finding("a saved document opened again saves otherwise", QString());
    return 0;
}
