#include "io/PictureDecodeRun.h"

#include "io/PictureReader.h"
#include "io/WaitPainting.h"
#include "platform/ThreadStartRoom.h"

#include <QIODevice>
#include <QtConcurrent>

#include <atomic>

struct PictureDecodeRun::Work
{
    std::shared_ptr<QIODevice> file;
    PendingPictures pictures;
    std::atomic<bool> cancel{false};
    std::atomic<qint64> done{0};
    Outcome outcome = Outcome::Failed;
    QSize tooLarge;
    // The work's thread could not be started.
    QString notStarted;
};

PictureDecodeRun::PictureDecodeRun(std::shared_ptr<QIODevice> file, PendingPictures pictures)
    : m_work(std::make_shared<Work>())
{
    m_work->file = std::move(file);
    m_work->pictures = std::move(pictures);
}

PictureDecodeRun::~PictureDecodeRun()
{
    // Work still running when the caller leaves ends at its next step.
    m_work->cancel.store(true);
}

PictureDecodeRun::Outcome PictureDecodeRun::run(const QList<QObject *> &watched,
                                                const std::function<void(qint64)> &progress)
{
    const std::shared_ptr<Work> work = m_work;
    // At the descriptor limit the thread would end the program as it
    // starts: the pictures are refused as their reader would refuse them.
    QString reason;
    if (!Platform::threadStartRoom(&reason)) {
        work->notStarted = PictureReader::notStartedText(reason);
        return Outcome::Failed;
    }
    const QFuture<void> task = QtConcurrent::run([work] {
        // A reader of the batch's own, so that the batch's cancel stops a
        // decode in flight too.
        PictureReader reader;
        reader.setCancel(&work->cancel);
        const auto stopped = [&work] { return work->cancel.load() || work->pictures.cancelled(); };
        if (!work->pictures.share(work->file.get(), &work->cancel)) {
            work->outcome = stopped() ? Outcome::Cancelled : Outcome::Failed;
            return;
        }
        if (!work->pictures.fitTotal()) {
            work->outcome = Outcome::TooMany;
            return;
        }
        const bool decoded = work->pictures.decode(work->file.get(), &work->tooLarge, reader, &work->cancel,
                                                   [&work](qint64 done) { work->done.store(done); });
        work->outcome = decoded ? Outcome::Decoded : stopped() ? Outcome::Cancelled : Outcome::Failed;
    });

    qint64 shown = -1;
    const auto report = [&] {
        const qint64 done = work->done.load();
        if (progress && done != shown) {
            shown = done;
            progress(done);
        }
    };
    if (!waitPainting(task, watched, report)) {
        work->cancel.store(true);
        return Outcome::Cancelled;
    }
    report();
    return work->outcome;
}

QSize PictureDecodeRun::tooLarge() const
{
    return m_work->tooLarge;
}

QString PictureDecodeRun::readerFailure() const
{
    return m_work->notStarted.isEmpty() ? m_work->pictures.readerFailure() : m_work->notStarted;
}

PendingPictures &PictureDecodeRun::pictures()
{
    return m_work->pictures;
}
