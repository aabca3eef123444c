#pragma once

#include "io/BoundedPicture.h"
#include "io/PictureDecoder.h"
#include "io/PictureReaderProtocol.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <deque>
#include <vector>

#include "platform/LimitedProcess.h"

// The program's side of the picture reader, the process that decodes every
// picture from outside: a crash or a blow-up there costs that picture alone.
// One object serves a batch (an import, a document's pictures, a camera's
// frames) with one running reader, started when first needed and started
// again after it was stopped. A reader that ends its batch well is kept
// ready for the next batch, of any thread, so that a batch seldom waits for
// a reader to start. Every call blocks; any thread may make and use one.
//
// No picture travels inside a message: bytes the program holds go to the
// reader in a sealed memory file, a file named by path is opened here and
// handed over by descriptor with its name (and so are the files an SVG
// page links), and the pixels come back in a memory file made here for
// them, at the most the picture may take and never to grow, which the
// reader fills and seals: the reader makes no memory of its own that its
// limit does not see.
class PictureReader
{
public:
    using Source = PictureDecoder::Source;

    enum class Status {
        Done,
        NotStarted, // the reader program could not be started, or ended before it was ready
        Stopped,    // it crashed, passed a limit or ran out of time
        Cancelled,  // the batch was cancelled, or the program quits: the reader was stopped
        Failed,     // the picture could not be handed over: the system refused memory or a descriptor
    };

    struct Opened
    {
        Status status = Status::Stopped;
        PictureDecoder::Header header;
        // NotStarted: "Inkvane's picture reader could not be started (%1).";
        // Failed: the system's reason.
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

    // The batch's cancel flag: once raised, the reader working for this
    // batch is stopped (as the time limit stops it) and every call answers
    // Cancelled until it is lowered. Null: none.
    void setCancel(const std::atomic<bool> *cancel) { m_cancel = cancel; }
    bool isCancelled() const;

    // What the source's reader tells before decoding.
    Opened open(const Source &source);
    // Decodes the picture last opened; at `scaledSize` when that is valid.
    Picture read(const QSize &scaledSize = QSize());
    // The format Qt's readers find in the source's content alone (its name
    // plays no part), as header.format; empty when none reads it. Nothing
    // is decoded.
    Opened formatByContent(const Source &source);

    // The wait for one answer, for tests that must not wait a minute.
    void setTimeLimit(int milliseconds) { m_timeLimitMs = milliseconds; }

    // The picture as BoundedPicture::read decodes it, within the document
    // bound or `room`; a reader that stopped costs the picture: told too
    // large where its size was told, unreadable where not.
    // `format`, when given, gets the name of the reader that read it.
    // `scaledWithin`, when valid, decodes a picture larger than it at the
    // largest size that fits in it, its sides in proportion (a preview).
    BoundedPicture readBounded(const Source &source, qint64 room = -1, QByteArray *format = nullptr,
                               const QSize &scaledWithin = QSize());

    // Starts a reader in the background to be ready for the first batch,
    // when none is ready yet; the program does so as it starts.
    static void prepare();
    // As the program quits: every reader's wait ends at once, its reader
    // stopped, its picture cancelled, and none is started any more.
    static void quit();

    // A reader kept for the calling thread, for roads that decode a
    // picture here and there within one larger read (a document's items).
    // It ends with its thread (the main thread's with the application);
    // each call starts a batch, in which a reader that could not be started
    // is tried again.
    static PictureReader &forThisThread();

    // The reader program, beside the running executable.
    static QString programPath();
    // "Inkvane's picture reader could not be started (%1)."
    static QString notStartedText(const QString &reason);

private:
    enum class Exchanged {
        Answered,
        NotReady,    // the reader ended before it was ready: never started
        Unanswered,  // it ended, ready, before a byte of the answer
        OutOfTurn,   // it had said something unasked: it is stopped, not asked
        Stopped,     // it ended mid-answer, broke the protocol or ran out of time
        Cancelled,
        Failed,      // this process could not send what the request needs
    };

    // `warm`: the reader was running already, not started for this call.
    bool ensureStarted(bool *warm);
    Exchanged exchange(const QByteArray &request, std::vector<Platform::UniqueDescriptor> descriptors,
                       PictureReaderProtocol::Message *answer);
    // Opens or asks the format: the request for a source, its reader
    // started or started again where the one that waited has gone.
    Opened askAbout(const Source &source, bool formatOnly);
    void stop();

    QString m_program;
    int m_timeLimitMs = timeLimitMs;
    const std::atomic<bool> *m_cancel = nullptr;
    Platform::LimitedChild m_child;
    // Whether the running reader has said it is ready.
    bool m_ready = false;
    QByteArray m_pending;
    std::deque<Platform::UniqueDescriptor> m_pendingDescriptors;
    QString m_startFailure;
    // The reader could not be started for this batch: it is not tried again
    // for each of the batch's pictures.
    bool m_notStarted = false;
    PictureDecoder::Header m_opened;
};
