// A job text replayed the way the preview window replays it, Simulate or
// the job preview, in a process of its own: the replay test reads how much
// memory the run took at its peak, which only a process of its own can tell.
//
//   inkvane_replay_child simulate|preview legacy|final <job text file> [<settings block file>]
//
// The machine is the default one, or the one whose limits a firmware
// settings block holds, read the way the program reads it from a machine.
// Prints "total <s> passes <n> samples <n> peak <KiB>", then one line
// "note <text>" for each of the replay's notes, and exits 0, or 2 for a
// wrong command line, an unreadable job or settings block.

#include "firmware/FirmwareJob.h"
#include "firmware/FirmwareReplay.h"
#include "firmware/PreviewReplay.h"
#include "firmware/ReplayResult.h"
#include "machine/AdvanceConfigProperties.h"
#include "machine/FirmwareSettingsBlock.h"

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
    if (arguments.size() != 4 && arguments.size() != 5)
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

    FirmwareReplay::Machine machine;
    if (arguments.size() == 5) {
        QFile settings(arguments.at(4));
        if (!settings.open(QIODevice::ReadOnly))
            return 2;
        const QByteArray block = settings.readAll();
        if (block.size() < FirmwareSettingsBlock::size)
            return 2;
        const AdvanceConfigProperties config = AdvanceConfigProperties::fromFirmwareBlock(block);
        machine = FirmwareReplay::Machine(FirmwareReplay::MachineLimits(config));
    }
    double total = 0.0;
    int passes = 0;
    int samples = 0;
    QStringList notes;
    if (simulate) {
        const FirmwareReplay::Result result = FirmwareReplay::replay(job, machine, firmware, nullptr, 2000000, true, false);
        total = result.totalTime;
        passes = result.passes.size();
        samples = result.samples.size();
        notes = result.notes;
    } else {
        const FirmwareReplay::PreviewResult result =
            FirmwareReplay::previewReplay(job, QList<int>(), machine, firmware, nullptr, true);
        total = result.totalTime;
        passes = result.passes.size();
        notes = result.replayNotes;
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("total %.3f passes %d samples %d peak %ld\n", total, passes, samples, long(usage.ru_maxrss));
    for (const QString &note : qAsConst(notes))
        std::printf("note %s\n", note.toUtf8().constData());
    return 0;
}
