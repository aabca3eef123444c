#pragma once

#include "io/PendingPictures.h"

#include <QList>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

class QIODevice;
class QObject;

// The pictures of a document or library entry shared, counted and decoded
// off the GUI thread, their engraving pictures rendered there too, while
// the calling thread waits in an event loop that paints and moves progress
// but takes no user input. The work owns the file and the pictures: a
// caller that stops waiting (an object it watches destroyed, the program
// quitting) raises the work's cancel flag and leaves both to it, so that
// nothing of the caller is touched once it is gone.
class PictureDecodeRun
{
public:
    enum class Outcome {
        Decoded,   // pictures() holds every picture, for apply()
        TooMany,   // together past DocumentPicture::maxTotalDecodedBytes
        Failed,    // one did not decode: tooLarge() or readerFailure(), else damaged
        Cancelled, // the wait was given up; nothing may be touched
    };

    PictureDecodeRun(std::shared_ptr<QIODevice> file, PendingPictures pictures);
    ~PictureDecodeRun();
    PictureDecodeRun(const PictureDecodeRun &) = delete;
    PictureDecodeRun &operator=(const PictureDecodeRun &) = delete;

    // Runs the work and waits for it. The destruction of any of `watched`
    // ends the wait as Cancelled, and so does an event loop told to exit.
    // `progress` gets the stored picture bytes done so far, on this thread.
    Outcome run(const QList<QObject *> &watched, const std::function<void(qint64)> &progress = {});

    // Set by Failed.
    QSize tooLarge() const;
    QString readerFailure() const;
    // Decoded: the pictures, for apply() on this thread.
    PendingPictures &pictures();

private:
    struct Work;
    std::shared_ptr<Work> m_work;
};
