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

#include "io/PictureReaderServers.h"

// The program's side of the picture reader, the process that decodes every
// picture from outside: a crash or a blow-up there costs that picture alone.
// One object serves one source (a document opened, one file of an import,
// one file-window selection, one library card, a camera's session) with one
// running reader, started when first needed and started again after it was
// stopped. A reader that decoded or answered for one source never serves
// another: a decoder taken over by a crafted picture would see and alter
// every picture after it. The reader kept ready is one started ahead that
// has done nothing yet, so that a source seldom waits for a reader to
// start. Every call blocks; any thread may make and use one.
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
        Stopped,    // it crashed, broke the protocol or ran out of time
        PastLimit,  // its memory limit refused what decoding the picture needed
        Cancelled,  // the source's work was cancelled, or the program quits: the reader was stopped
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

    // The source's cancel flag: once raised, the reader working for this
    // source is stopped (as the time limit stops it) and every call answers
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
    // The same for every reader made from now on (the roads make their
    // own); timeLimitMs again with 0.
    static void setTimeLimitOfNewReaders(int milliseconds);

    // The picture as BoundedPicture::read decodes it, within the document
    // bound or `room`; a reader that stopped costs the picture: told too
    // large where its memory limit refused it and its size was told,
    // unreadable (in the reader's words where it had any) otherwise.
    // `format`, when given, gets the name of the reader that read it.
    // `scaledWithin`, when valid, decodes a picture larger than it at the
    // largest size that fits in it, its sides in proportion (a preview).
    BoundedPicture readBounded(const Source &source, qint64 room = -1, QByteArray *format = nullptr,
                               const QSize &scaledWithin = QSize());

    // Keeps a reader ready in the background from now on, started ahead of
    // the source that takes it and again behind each that does; the
    // program does so as it starts.
    static void prepare();
    // As the program quits: every reader's wait ends at once, its reader
    // stopped, its picture cancelled, and none is started any more.
    static void quit();

    // The process of the reader that serves this source; 0 while none runs.
    qint64 processId() const;
    // The process of `program`'s server, which forks each source's reader;
    // started where none runs, 0 where none could be.
    static qint64 serverProcessId(const QString &program = programPath());

    // The reader program, beside the running executable.
    static QString programPath();
    // "Inkvane's picture reader could not be started (%1)."
    static QString notStartedText(const QString &reason);

private:
    // One try of readBounded, by the reader this holds or a fresh one.
    BoundedPicture readBoundedOnce(const Source &source, qint64 room, QByteArray *format, const QSize &scaledWithin);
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
    int m_timeLimitMs;
    const std::atomic<bool> *m_cancel = nullptr;
    PictureReaderServers::Child m_child;
    // Whether the running reader has said it is ready.
    bool m_ready = false;
    QByteArray m_pending;
    std::deque<Platform::UniqueDescriptor> m_pendingDescriptors;
    QString m_startFailure;
    // The reader could not be started for this source: it is not tried
    // again for each of the source's pictures.
    bool m_notStarted = false;
    PictureDecoder::Header m_opened;
    // The picture last opened was one of no bytes, answered here.
    bool m_openedNothing = false;
    // The source's reader ran out of time: the source is given up.
    bool m_outOfTime = false;
    // The reader that served the last request ended at its memory limit.
    bool m_endedAtMemoryLimit = false;
    // The fresh reader that ended before it was ready, or before its
    // first answer, went with its server.
    bool m_serverWentUnder = false;
};
