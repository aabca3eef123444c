// Any bytes as an archive from outside: the bounded ZIP reader's directory,
// its records' extents and every entry read through, and the release
// unpacker's judgement of the same archive against a file list it holds.
#include "FuzzApplication.h"

#include "io/ZipArchive.h"
#include "update/DashboardRelease.h"
#include "update/ReleaseUnpacker.h"

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

namespace {

// Takes whatever an entry inflates to and keeps none of it.
class DiscardingSink : public QIODevice
{
public:
    DiscardingSink() { open(QIODevice::WriteOnly); }
    qint64 taken = 0;

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *, qint64 length) override
    {
        taken += length;
        return length;
    }
};

ReleaseUnpacker::FileList fuzzedFileList(const QByteArray &json)
{
    ReleaseUnpacker::FileList list;
    list.readable = bundleFileSizes(json, &list.sizes);
    return list;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureFuzzApplication();
    static QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("input.zip"));
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char *>(data), qint64(size));
    }

    ZipArchive zip;
    if (zip.open(path) == ZipArchive::Status::Ok) {
        for (int index = 0; index < zip.entries().size(); ++index) {
            const ZipArchive::Entry &entry = zip.entries().at(index);
            (void)entry.name();
            (void)entry.isFolder();
            (void)entry.isSymLink();
            if (zip.check(index) != ZipArchive::EntryStatus::Ok)
                continue;
            DiscardingSink sink;
            if (zip.read(index, &sink) == ZipArchive::EntryStatus::Ok && sink.taken != entry.uncompressedSize)
                __builtin_trap(); // an entry read whole is exactly what it claims
        }
    }

    ReleaseUnpacker unpacker(QStringLiteral("bundle.json"), fuzzedFileList);
    if (unpacker.open(path).ok()) {
        (void)unpacker.unpackedBytes();
        (void)unpacker.check();
    }
    return 0;
}
