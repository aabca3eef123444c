// A document opened, or a picture imported, the way the program does it, in
// a process of its own: the document tests read how long the reading took
// and how much memory it took at its peak, which only a process of its own
// can tell.
//
//   inkvane_document_child open|import <file>
//
// Prints "ms <elapsed> start <KiB> peak <KiB> items <n>" (the items of the
// document it opened into) and, on a second line, the error text. Exits 0 when the file was read, 1 when it was refused, 2 for a
// wrong command line.

#include "document/HV_PathItem.h"
#include "document/HV_QGraphicsScene.h"
#include "io/ArtworkImport.h"
#include "io/FileController.h"
#include "io/ImportRequest.h"
#include "io/ImportResult.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainterPath>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

namespace {

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return long(usage.ru_maxrss);
}

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 3)
        return 2;
    const QString mode = arguments.at(1);
    const QString path = arguments.at(2);
    if (mode != QLatin1String("open") && mode != QLatin1String("import"))
        return 2;

    // The document open beside it, whose work a refused file must leave be.
    HV_QGraphicsScene scene;
    QPainterPath square;
    square.addRect(0, 0, 10, 10);
    scene.addItem(new HV_PathItem(square));
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());

    const long start = peakKiB();
    QElapsedTimer timer;
    timer.start();
    bool read = false;
    QString error;
    if (mode == QLatin1String("open")) {
        read = controller.readDocument(path, &error);
    } else {
        const ImportResult result = importArtworkFile(path, nullptr, ImportOptions());
        read = !result.hasErrors();
        for (const ImportNote &note : result.notes) {
            if (note.severity == ImportNote::Error)
                error = note.text;
        }
    }
    const qint64 elapsed = timer.elapsed();
    const long peak = peakKiB();
    const QList<QGraphicsItem *> all = scene.plotObjects(Qt::AscendingOrder);
    const int items = int(std::count_if(all.cbegin(), all.cend(), isDocumentItem));
    std::printf("ms %lld start %ld peak %ld items %d\n%s\n", static_cast<long long>(elapsed), start, peak,
                items, error.toUtf8().constData());
    return read ? 0 : 1;
}
