// A release archive unpacked the way the program unpacks it, in a process of
// its own: the tests read how much memory and time the unpacking took, which
// only a process of its own can tell.
//
//   inkvane_archive_child stage <zip> <program folder> <updates folder> <version>
//   inkvane_archive_child dashboard <zip> <version>
//
// Prints "result ok" or "result refused", "message <text>", "growth <KiB>"
// (peak resident size past the size just before the call), "cpu <ms>" (the
// call's processor time) and, for a bundle, "store <folder>"; exits 0, or 2
// for a wrong command line.

#include "update/DashboardUpdateController.h"
#include "update/UpdateStaging.h"

#include <QApplication>
#include <QFile>
#include <QStandardPaths>

#include <cstdio>
#include <memory>

#include <sys/resource.h>
#include <unistd.h>

namespace {

qint64 residentKib()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

qint64 cpuMs(const rusage &usage)
{
    return qint64(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000
           + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000;
}

} // namespace

int main(int argc, char **argv)
{
    QStandardPaths::setTestModeEnabled(true);
    QApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const bool stage = arguments.value(1) == QLatin1String("stage") && arguments.size() == 6;
    const bool dashboard = arguments.value(1) == QLatin1String("dashboard") && arguments.size() == 4;
    if (!stage && !dashboard)
        return 2;

    std::unique_ptr<DashboardUpdateController> controller;
    UpdateStaging::Request request;
    if (dashboard) {
        controller = std::make_unique<DashboardUpdateController>(nullptr);
    } else {
        request.zipPath = arguments.at(2);
        request.installDir = arguments.at(3);
        request.updatesDir = arguments.at(4);
        request.version = arguments.at(5);
        request.fromVersion = QStringLiteral("6.0.0");
        request.pid = QCoreApplication::applicationPid();
    }

    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const qint64 startKib = residentKib();
    bool ok = false;
    QString message;
    if (dashboard) {
        ok = controller->unpackRelease(arguments.at(2), arguments.at(3), &message);
    } else {
        const UpdateStaging::Result result = UpdateStaging::prepare(request);
        ok = result.ok;
        message = result.error;
    }
    rusage after{};
    getrusage(RUSAGE_SELF, &after);

    std::printf("result %s\n", ok ? "ok" : "refused");
    std::printf("message %s\n", message.toUtf8().constData());
    std::printf("growth %lld\n", static_cast<long long>(after.ru_maxrss - startKib));
    std::printf("cpu %lld\n", static_cast<long long>(cpuMs(after) - cpuMs(before)));
    if (dashboard)
        std::printf("store %s\n", controller->releaseStoreFolder().toUtf8().constData());
    return 0;
}
