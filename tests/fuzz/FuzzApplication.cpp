#include "FuzzApplication.h"

#include "io/PictureReader.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>

void ensureFuzzApplication()
{
    static QTemporaryDir *home = nullptr;
    static QApplication *app = nullptr;
    if (app)
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    home = new QTemporaryDir;
    qputenv("HOME", home->path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home->path() + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (home->path() + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (home->path() + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("ProgramData", (home->path() + QStringLiteral("/programdata")).toLocal8Bit());
    QStandardPaths::setTestModeEnabled(true);
    static int argc = 1;
    static char name[] = "inkvane_fuzz";
    static char *argv[] = {name, nullptr};
    app = new QApplication(argc, argv);
    requireWorkingPictureReader();
}

void requireWorkingPictureReader()
{
    // A reader that cannot start refuses every picture, and a target that
    // reads pictures would then try nothing but its refusal: say so and stop
    // rather than report hours of runs that never decoded a picture.
    QImage probe(4, 3, QImage::Format_RGB32);
    probe.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    probe.save(&buffer, "PNG");
    PictureReader reader;
    PictureReader::Source source;
    source.bytes = png;
    source.format = "png";
    const BoundedPicture decoded = reader.readBounded(source);
    if (decoded.image.size() != probe.size()) {
        std::fprintf(stderr, "The picture reader (%s) does not decode here: %s\n", qPrintable(PictureReader::programPath()),
                     qPrintable(decoded.errorString));
        std::abort();
    }
}
