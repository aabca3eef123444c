// A job text replayed the way the preview window replays it, Simulate or
// the job preview, in a process of its own: the replay test reads how much
// memory the run took at its peak, which only a process of its own can tell.
//
//   inkvane_replay_child simulate|preview legacy|final <job text file>
//
// Prints "total <s> passes <n> samples <n> peak <KiB>" and exits 0, or 2 for
// a wrong command line or an unreadable job.

#include "firmware/FirmwareJob.h"
#include "firmware/FirmwareReplay.h"
#include "firmware/PreviewReplay.h"
#include "firmware/ReplayResult.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>

#include <sys/resource.h>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() != 4)
        return 2;
    const bool simulate = arguments.at(1) == QLatin1String("simulate");
    const FirmwareReplay::Firmware firmware =
        arguments.at(2) == QLatin1String("final") ? FirmwareReplay::FinalFirmware : FirmwareReplay::LegacyFirmware;
    QFile file(arguments.at(3));
    if (!file.open(QIODevice::ReadOnly))
        return 2;
    // Whole: cut data holds zero bytes, where Qt's QByteArray overload stops.
    const QByteArray text = file.readAll();
    const FirmwareJob::Job job = FirmwareJob::parse(QString::fromLatin1(text.constData(), text.size()));
    if (!job.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(job.error));
        return 2;
    }
    // Batches form only on a pool of several threads, whatever this machine has.
    QThreadPool::globalInstance()->setMaxThreadCount(std::max(4, QThreadPool::globalInstance()->maxThreadCount()));

    const FirmwareReplay::Machine machine;
    double total = 0.0;
    int passes = 0;
    int samples = 0;
    if (simulate) {
        const FirmwareReplay::Result result = FirmwareReplay::replay(job, machine, firmware, nullptr, 2000000, true, false);
        total = result.totalTime;
        passes = result.passes.size();
        samples = result.samples.size();
    } else {
        const FirmwareReplay::PreviewResult result =
            FirmwareReplay::previewReplay(job, QList<int>(), machine, firmware, nullptr, true);
        total = result.totalTime;
        passes = result.passes.size();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("total %.3f passes %d samples %d peak %ld\n", total, passes, samples, long(usage.ru_maxrss));
    return 0;
}
