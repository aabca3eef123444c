#pragma once

#include "platform/DescriptorSocket.h"

#include <QString>

#include <memory>

// The program's side of the picture reader's servers: one server a reader
// program (the real one, or a test's stand-in), started once and watched by
// one thread that lives until the quit, started again where it ends. For
// each source the program asks its server for a child of its own, and talks
// to that child alone; the server ends a child the program gives up, and
// tells how each ended. What a child or a server writes to its standard
// error passes through the program within a bound. Any thread may ask.
class PictureReaderServers
{
public:
    struct Server;

    // One child serving one source; it ends (through its server) with the
    // last hold on it.
    class Child
    {
    public:
        Child() = default;
        ~Child();
        Child(Child &&other) noexcept;
        Child &operator=(Child &&other) noexcept;
        Child(const Child &) = delete;
        Child &operator=(const Child &) = delete;

        bool isValid() const { return m_server != nullptr; }
        // As this process numbers it, once it has said a word (its server
        // may number it otherwise); before, as its server numbers it.
        qint64 processId() const;
        Platform::DescriptorSocket &socket() { return m_socket; }
        // False once its server told its end, or itself ended.
        bool isRunning() const;
        // How it ended ("exit status 2", "signal 9 (Killed)"), waiting up to
        // `timeoutMs` for its server's word; empty while it runs on.
        QString endOf(int timeoutMs) const;
        // Whether its server has ended (and it with it).
        bool serverGone() const;
        // Whether its memory limit ended it, waiting as endOf does.
        bool endedAtMemoryLimit(int timeoutMs) const;
        // Ended now, through its server (a child taken over may have turned
        // its own time limit off), and let go.
        void end();

    private:
        friend class PictureReaderServers;
        friend struct Server;
        // Its wait status once its server told it; -1 while it runs. A
        // child its server refused to start: 0, and why in `refused`.
        int endStatus(int timeoutMs, QString *refused) const;

        std::shared_ptr<Server> m_server;
        quint32 m_request = 0;
        Platform::DescriptorSocket m_socket;
    };

    using Stop = Platform::DescriptorSocket::Stop;

    // A fresh child of `program`'s server for one source, the server started
    // first where none runs (within `timeoutMs`, or until `stop`). Invalid,
    // with why in `failure`, when no server or child could be had;
    // `notStarted` set where the server itself could not be started.
    static Child serve(const QString &program, int timeoutMs, const Stop &stop, QString *failure,
                       bool *notStarted);
    // `program`'s server started now, ahead of the first source.
    static void prepare(const QString &program);
    // Every server and child ended, and none started any more.
    static void quit();
    // The process of `program`'s server; 0 while none runs.
    static qint64 serverProcessId(const QString &program);

    // The most of a child's or a server's standard error that reaches the
    // program's; the rest is dropped.
    static constexpr int mostErrorBytes = 64 * 1024;
};
