#pragma once

#include "io/BoundedPicture.h"
#include "io/PictureDecoder.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include "platform/ConfinedProcess.h"

// The program's side of the picture reader, the process that decodes every
// picture from outside: a crash or a blow-up there costs that picture alone.
// One object serves a batch (an import, a document's pictures, a camera's
// frames) with one running reader, started when first needed and started
// again after it was stopped. A reader that ends its batch well is kept
// ready for the next batch, of any thread, so that a batch seldom waits for
// a reader to start. Every call blocks; any thread may make and use one.
class PictureReader
{
public:
    using Source = PictureDecoder::Source;

    enum class Status {
        Done,
        NotStarted, // the reader program could not be started
        Stopped,    // it crashed, passed a limit or ran out of time
    };

    struct Opened
    {
        Status status = Status::Stopped;
        PictureDecoder::Header header;
        // NotStarted: "Inkvane's picture reader could not be started (%1)."
        QString failure;
    };

    struct Picture
    {
        Status status = Status::Stopped;
        QImage image; // over memory the reader filled: no copy of it here
        // Not decoded: the reader's words, or the sentence of NotStarted.
        QString errorString;
        // Decoded from data that ends before the picture's last row.
        bool endsEarly = false;
    };

    // The reader's address space: the picture at the bound, a second copy
    // of it where decoding ends elsewhere than in the handed-over memory (a
    // turned photo), and what the reader's libraries and a decoder's working
    // memory take beside them. A decoder that needs more than that for a
    // picture within the bound (a progressive JPEG keeps all its
    // coefficients) fails here, not in the program.
    static constexpr qint64 addressSpaceLimit = (qint64(2) << 30) + (qint64(768) << 20);
    // Wall-clock time one request may take; the reader is stopped past it
    // (and stops itself past twice that, should the program be gone).
    static constexpr int timeLimitMs = 60000;

    // `program`: the reader to start; tests name another.
    explicit PictureReader(const QString &program = programPath());
    ~PictureReader();
    PictureReader(const PictureReader &) = delete;
    PictureReader &operator=(const PictureReader &) = delete;

    // What the source's reader tells before decoding.
    Opened open(const Source &source);
    // Decodes the picture last opened; at `scaledSize` when that is valid.
    Picture read(const QSize &scaledSize = QSize());

    // The wait for one answer, for tests that must not wait a minute.
    void setTimeLimit(int milliseconds) { m_timeLimitMs = milliseconds; }

    // The picture as BoundedPicture::read decodes it, within the document
    // bound or `room`; a reader that stopped costs the picture: told too
    // large where its size was told, unreadable where not.
    // `format`, when given, gets the name of the reader that read it.
    BoundedPicture readBounded(const Source &source, qint64 room = -1, QByteArray *format = nullptr);

    // Starts a reader in the background to be ready for the first batch,
    // when none is ready yet; the program does so as it starts.
    static void prepare();

    // A reader kept for the calling thread, for roads that decode a
    // picture here and there within one larger read (a document's items).
    // It ends with its thread (the main thread's with the application).
    static PictureReader &forThisThread();

    // The reader program, beside the running executable.
    static QString programPath();
    // "Inkvane's picture reader could not be started (%1)."
    static QString notStartedText(const QString &reason);

private:
    // `warm`: the reader was running already, not started for this call.
    bool ensureStarted(bool *warm);
    // `ended`: it failed because the reader's end came before any answer.
    bool exchange(const QByteArray &request, QByteArray *answer, bool *ended = nullptr);
    void stop();

    QString m_program;
    int m_timeLimitMs = timeLimitMs;
    Platform::ConfinedChild m_child;
    QByteArray m_pending;
    QString m_startFailure;
    PictureDecoder::Header m_opened;
};
