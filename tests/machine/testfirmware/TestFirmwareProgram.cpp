// The machine's firmware as the serial link tests meet it: a program of its
// own that opens a pseudo-terminal pair, answers on the master side the way
// the firmware answers on its USB serial line, and lets the test disturb it.
//
// Standard output, one report a line:
//   port <path>            the slave to open (at start and after "replug")
//   rx <ms> <hex>          bytes read from the line, CLOCK_MONOTONIC in ms
//   tx <ms> <hex>          bytes written to the line
//   done | error <text>    the end of each order
//   unplugged
// Orders on standard input, one a line (the program ends when it closes):
//   silent on|off          answer nothing at all (everything is still read)
//   send <text>            write bytes, even when silent; \n \r \t \\ \xHH are escapes
//   noise <count>          write line noise (NUL and bytes 0x80-0xFF)
//   split on|off           write every reply byte by byte, a little apart
//   rate <baud>            read no faster than the line carries 8N1 (0: at once)
//   drop <kind> [skip]     leave out the acknowledgement of the next <kind>
//   delay <kind> <ms> [skip] send it late; skip passes that many first
//   cut <kind> [skip]      close the line in its place, as a cable pulled out
//                          the moment the command (or chunk) has arrived
//   clear                  forget every drop and delay
//   block <hex>            the settings block held (116 bytes)
//   corrupt <index>        change that byte of the next block written to us
//   vreply block|ack|none  how "V" is answered: "m"+block and "A", "A", nothing
//   job close <ms>         a job ends with a lone "A" that long after its data
//   job progress <ms> <step>  a job reports progress every <ms>, up to 100
//   job none               a job reports nothing
//   position <x> <y>       the head position "@" reports
//   moves on|off           whether a move (or "H") changes that position: off
//                          when the test moves the head itself (on at start)
//   restart                forget any job or block being received, stop the
//                          job, and report "Q"
//   unplug                 close the line, as a cable pulled out
//   replug                 open a new line under a new name
//   sync                   nothing: its "done" comes after the report of
//                          every byte read (and so answered) before it
// Kinds are a command's first character ("*", "@", "X", "W", "V" ...),
// "button" (a state button), "chunk" (a job chunk), "block" (a settings
// block), "close" (a job's closing "A") and "any".

#include <QCoreApplication>
#include <QList>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <string>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr int kChunkSize = 51200;
constexpr int kBlockSize = 116;

double monotonicMs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

void report(const QByteArray &line)
{
    QByteArray out = line + '\n';
    const char *data = out.constData();
    qint64 left = out.size();
    while (left > 0) {
        const ssize_t n = ::write(STDOUT_FILENO, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += n;
        left -= n;
    }
}

void reportBytes(const char *tag, const QByteArray &bytes)
{
    report(QByteArray(tag) + ' ' + QByteArray::number(monotonicMs(), 'f', 3) + ' ' + bytes.toHex());
}

QByteArray unescape(const QByteArray &text)
{
    QByteArray out;
    for (int i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c != '\\' || i + 1 >= text.size()) {
            out.append(c);
            continue;
        }
        const char next = text.at(++i);
        switch (next) {
        case 'n': out.append('\n'); break;
        case 'r': out.append('\r'); break;
        case 't': out.append('\t'); break;
        case '\\': out.append('\\'); break;
        case 'x':
            if (i + 2 < text.size()) {
                out.append(char(text.mid(i + 1, 2).toInt(nullptr, 16)));
                i += 2;
            }
            break;
        default: out.append(next); break;
        }
    }
    return out;
}

struct AckRule
{
    QByteArray kind;
    bool drop = true;
    bool cut = false;
    int delayMs = 0;
    int skip = 0;
};

class FirmwareStandIn : public QObject
{
public:
    FirmwareStandIn()
    {
        m_block.fill('\0', kBlockSize);
        for (int i = 0; i < kBlockSize; ++i)
            m_block[i] = char(i * 7 + 3);
        m_stdin = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(m_stdin, &QSocketNotifier::activated, this, [this] { readOrders(); });
        m_numberTimer.setSingleShot(true);
        connect(&m_numberTimer, &QTimer::timeout, this, [this] {
            if (!m_command.isEmpty())
                finishCommand();
        });
        m_splitTimer.setTimerType(Qt::PreciseTimer);
        connect(&m_splitTimer, &QTimer::timeout, this, [this] { writeSplitByte(); });
        m_rateTimer.setTimerType(Qt::PreciseTimer);
        connect(&m_rateTimer, &QTimer::timeout, this, [this] { readAtRate(); });
        m_jobTimer.setTimerType(Qt::PreciseTimer);
        connect(&m_jobTimer, &QTimer::timeout, this, [this] { jobTick(); });
    }

    bool plugIn()
    {
        const QString previous = m_path;
        // A freed terminal number is handed out again at once; a replugged
        // cable must come back under another name, so hold on to any pair
        // that repeats the old one until a new one is found.
        QList<QPair<int, int>> spare;
        bool ok = false;
        for (int attempt = 0; attempt < 8; ++attempt) {
            int master = -1;
            int slave = -1;
            char name[256] = {};
            if (openpty(&master, &slave, name, nullptr, nullptr) != 0)
                break;
            if (QString::fromLocal8Bit(name) == previous) {
                spare.append({master, slave});
                continue;
            }
            termios raw{};
            tcgetattr(slave, &raw);
            cfmakeraw(&raw);
            tcsetattr(slave, TCSANOW, &raw);
            fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
            m_master = master;
            // Held open by us too, so that the master never reads an error
            // while the program under test has the port closed.
            m_slave = slave;
            m_path = QString::fromLocal8Bit(name);
            ok = true;
            break;
        }
        for (const auto &pair : spare) {
            ::close(pair.second);
            ::close(pair.first);
        }
        if (!ok)
            return false;
        m_read = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
        connect(m_read, &QSocketNotifier::activated, this, [this] { readLine(-1); });
        m_write = new QSocketNotifier(m_master, QSocketNotifier::Write, this);
        m_write->setEnabled(false);
        connect(m_write, &QSocketNotifier::activated, this, [this] { flushOutput(); });
        applyRate();
        m_expect = Expect::Command;
        m_command.clear();
        report("port " + m_path.toLocal8Bit());
        return true;
    }

private:
    enum class Expect { Command, JobData, Block };
    enum class VReply { Block, Ack, None };
    enum class JobMode { Close, Progress, None };

    void unplug()
    {
        delete m_read;
        m_read = nullptr;
        delete m_write;
        m_write = nullptr;
        m_rateTimer.stop();
        m_jobTimer.stop();
        m_splitTimer.stop();
        m_splitQueue.clear();
        m_output.clear();
        if (m_master >= 0)
            ::close(m_master);
        if (m_slave >= 0)
            ::close(m_slave);
        m_master = -1;
        m_slave = -1;
        report("unplugged");
    }

    // ------------------------------------------------------------- orders

    void readOrders()
    {
        char buffer[4096];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && (errno == EINTR || errno == EAGAIN))
                return;
            QCoreApplication::quit();
            return;
        }
        m_orders.append(buffer, int(n));
        int end;
        while ((end = m_orders.indexOf('\n')) >= 0) {
            const QByteArray line = m_orders.left(end);
            m_orders.remove(0, end + 1);
            const QByteArray problem = runOrder(line);
            report(problem.isEmpty() ? QByteArray("done") : "error " + problem);
        }
    }

    QByteArray runOrder(const QByteArray &line)
    {
        const int space = line.indexOf(' ');
        const QByteArray verb = space < 0 ? line : line.left(space);
        const QByteArray rest = space < 0 ? QByteArray() : line.mid(space + 1);
        const QList<QByteArray> args = rest.split(' ');
        auto arg = [&args](int i) { return i < args.size() ? args.at(i) : QByteArray(); };

        if (verb == "silent") {
            m_silent = arg(0) == "on";
        } else if (verb == "send") {
            // Sent as the firmware's own replies are, byte by byte when split.
            const bool silent = m_silent;
            m_silent = false;
            reply(unescape(rest));
            m_silent = silent;
        } else if (verb == "noise") {
            const int count = arg(0).toInt();
            QByteArray noise;
            for (int i = 0; i < count; ++i) {
                const quint32 r = QRandomGenerator::global()->bounded(129u);
                noise.append(r == 128 ? '\0' : char(0x80 + r));
            }
            writeLine(noise);
        } else if (verb == "split") {
            m_split = arg(0) == "on";
        } else if (verb == "rate") {
            m_rate = arg(0).toInt();
            applyRate();
        } else if (verb == "drop" || verb == "delay" || verb == "cut") {
            AckRule rule;
            rule.kind = arg(0);
            rule.drop = verb != "delay";
            rule.cut = verb == "cut";
            int next = 1;
            if (!rule.drop)
                rule.delayMs = arg(next++).toInt();
            rule.skip = arg(next).toInt();
            if (rule.kind.isEmpty())
                return "no kind";
            m_rules.append(rule);
        } else if (verb == "sync") {
        } else if (verb == "clear") {
            m_rules.clear();
        } else if (verb == "block") {
            const QByteArray block = QByteArray::fromHex(rest);
            if (block.size() != kBlockSize)
                return "a block has 116 bytes";
            m_block = block;
        } else if (verb == "corrupt") {
            m_corruptIndex = arg(0).toInt();
        } else if (verb == "vreply") {
            m_vreply = arg(0) == "ack" ? VReply::Ack : arg(0) == "none" ? VReply::None : VReply::Block;
        } else if (verb == "job") {
            if (arg(0) == "close") {
                m_jobMode = JobMode::Close;
                m_jobDelay = arg(1).toInt();
            } else if (arg(0) == "progress") {
                m_jobMode = JobMode::Progress;
                m_jobDelay = qMax(1, arg(1).toInt());
                m_progressStep = qMax(1, arg(2).toInt());
            } else {
                m_jobMode = JobMode::None;
            }
        } else if (verb == "moves") {
            m_movesFollow = arg(0) != "off";
        } else if (verb == "position") {
            m_x = arg(0).toDouble();
            m_y = arg(1).toDouble();
        } else if (verb == "restart") {
            m_expect = Expect::Command;
            m_command.clear();
            m_blockIn.clear();
            m_jobTimer.stop();
            ++m_jobGeneration;
            reply("Q");
        } else if (verb == "unplug") {
            if (m_master < 0)
                return "not plugged in";
            unplug();
        } else if (verb == "replug") {
            if (m_master >= 0)
                unplug();
            if (!plugIn())
                return "no pseudo-terminal";
        } else {
            return "unknown order " + verb;
        }
        return {};
    }

    // ------------------------------------------------------------ reading

    void applyRate()
    {
        if (!m_read)
            return;
        m_read->setEnabled(m_rate <= 0);
        if (m_rate > 0) {
            m_budget = 0;
            m_lastTick = monotonicMs();
            m_rateTimer.start(2);
        } else {
            m_rateTimer.stop();
        }
    }

    void readAtRate()
    {
        const double now = monotonicMs();
        const double perMs = m_rate / 10.0 / 1000.0; // 10 bits a character
        // A line never delivers faster than its rate, however long it idled.
        m_budget = qMin(m_budget + (now - m_lastTick) * perMs, perMs * 10.0);
        m_lastTick = now;
        const int allowed = int(m_budget);
        if (allowed > 0)
            m_budget -= readLine(allowed);
    }

    // Reads at most limit bytes (all there are when negative); returns the count.
    int readLine(int limit)
    {
        int total = 0;
        char buffer[65536];
        while (m_master >= 0 && (limit < 0 || total < limit)) {
            const size_t want = limit < 0 ? sizeof buffer : size_t(qMin<int>(limit - total, sizeof buffer));
            const ssize_t n = ::read(m_master, buffer, want);
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                break;
            }
            total += int(n);
            const QByteArray bytes(buffer, int(n));
            reportBytes("rx", bytes);
            for (char c : bytes)
                take(c);
        }
        return total;
    }

    // ----------------------------------------------------------- protocol

    void take(char c)
    {
        switch (m_expect) {
        case Expect::JobData:
            --m_jobLeft;
            --m_chunkLeft;
            if (m_chunkLeft == 0 || m_jobLeft == 0) {
                m_chunkLeft = kChunkSize;
                acknowledge("chunk");
                if (m_jobLeft == 0) {
                    m_expect = Expect::Command;
                    startJob();
                }
            }
            return;
        case Expect::Block:
            m_blockIn.append(c);
            if (m_blockIn.size() == kBlockSize) {
                m_block = m_blockIn;
                if (m_corruptIndex >= 0 && m_corruptIndex < kBlockSize)
                    m_block[m_corruptIndex] = char(m_block.at(m_corruptIndex) ^ 0x5A);
                m_corruptIndex = -1;
                m_blockIn.clear();
                m_expect = Expect::Command;
                acknowledge("block");
            }
            return;
        case Expect::Command:
            break;
        }

        if (!m_command.isEmpty() && isDigit(m_command.at(0))) {
            if (isDigit(c)) {
                m_command.append(c);
                m_numberTimer.start(30);
                return;
            }
            m_numberTimer.stop();
            finishCommand();
        }
        if (m_command.isEmpty()) {
            if (isDigit(c)) {
                m_command.append(c);
                m_numberTimer.start(30);
                return;
            }
            if (QByteArray("*#@HVWJD").contains(c)) {
                m_command = QByteArray(1, c);
                finishCommand();
                return;
            }
            if (QByteArray("LSRXxZBMN").contains(c))
                m_command = QByteArray(1, c);
            return; // anything else is not a command
        }
        m_command.append(c);
        const bool laser = m_command.at(0) == 'L';
        if ((laser && m_command.size() == 3) || (!laser && c == 'e'))
            finishCommand();
        else if (m_command.size() > 200)
            m_command.clear();
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    void finishCommand()
    {
        const QByteArray command = m_command;
        m_command.clear();
        const char first = command.at(0);
        switch (first) {
        case '@':
            reply("X" + QByteArray::number(m_x, 'f', 2) + "Y" + QByteArray::number(m_y, 'f', 2) + "e");
            acknowledge("@");
            return;
        case 'H':
            if (m_movesFollow)
                m_x = m_y = 0;
            break;
        case 'X':
        case 'x': {
            const int y = command.indexOf(first == 'X' ? 'Y' : 'y');
            const int s = command.indexOf(first == 'X' ? 'S' : 's');
            if (y > 0 && s > y && m_movesFollow) {
                const double dx = command.mid(1, y - 1).toDouble();
                const double dy = command.mid(y + 1, s - y - 1).toDouble();
                m_x = first == 'X' ? m_x + dx : dx;
                m_y = first == 'X' ? m_y + dy : dy;
            }
            break;
        }
        case 'M':
        case 'N': {
            const int end = command.indexOf(first == 'M' ? 'e' : 'x');
            m_jobLeft = command.mid(1, end - 1).toLongLong();
            m_chunkLeft = kChunkSize;
            acknowledge(QByteArray(1, first));
            if (m_jobLeft > 0)
                m_expect = Expect::JobData;
            return;
        }
        case 'V':
            if (m_vreply == VReply::Block)
                reply("m" + m_block);
            if (m_vreply != VReply::None)
                acknowledge("V");
            return;
        case 'W':
            acknowledge("W");
            m_blockIn.clear();
            m_expect = Expect::Block;
            return;
        default:
            break;
        }
        acknowledge(isDigit(first) ? QByteArray("button") : QByteArray(1, first));
    }

    void startJob()
    {
        m_progress = 0;
        switch (m_jobMode) {
        case JobMode::Close:
            QTimer::singleShot(m_jobDelay, this, [this, generation = m_jobGeneration] {
                if (generation == m_jobGeneration)
                    acknowledge("close");
            });
            break;
        case JobMode::Progress:
            m_jobTimer.start(m_jobDelay);
            break;
        case JobMode::None:
            break;
        }
    }

    void jobTick()
    {
        m_progress = qMin(100, m_progress + m_progressStep);
        reply(QByteArray("p") + QByteArray::number(m_progress).rightJustified(3, '0') + "e");
        if (m_progress >= 100)
            m_jobTimer.stop();
    }

    void acknowledge(const QByteArray &kind)
    {
        for (int i = 0; i < m_rules.size(); ++i) {
            AckRule &rule = m_rules[i];
            if (rule.kind != kind && rule.kind != "any")
                continue;
            if (rule.skip > 0) {
                --rule.skip;
                continue;
            }
            const AckRule taken = m_rules.takeAt(i);
            // Not from inside the line's own read notice, which unplugging
            // deletes.
            if (taken.cut)
                QTimer::singleShot(0, this, [this] {
                    if (m_master >= 0)
                        unplug();
                });
            else if (!taken.drop)
                QTimer::singleShot(taken.delayMs, this, [this] { reply("A"); });
            return;
        }
        reply("A");
    }

    // ------------------------------------------------------------ writing

    void reply(const QByteArray &bytes)
    {
        if (m_silent)
            return;
        if (m_split) {
            m_splitQueue.append(bytes);
            if (!m_splitTimer.isActive())
                m_splitTimer.start(3);
            return;
        }
        writeLine(bytes);
    }

    void writeSplitByte()
    {
        if (m_splitQueue.isEmpty()) {
            m_splitTimer.stop();
            return;
        }
        writeLine(m_splitQueue.left(1));
        m_splitQueue.remove(0, 1);
    }

    void writeLine(const QByteArray &bytes)
    {
        if (m_master < 0 || bytes.isEmpty())
            return;
        m_output.append(bytes);
        flushOutput();
    }

    void flushOutput()
    {
        while (!m_output.isEmpty() && m_master >= 0) {
            const std::string pending = m_output.toStdString();
            const ssize_t n = ::write(m_master, pending.data(), pending.size());
            if (n <= 0) {
                if (n < 0 && errno == EINTR)
                    continue;
                break;
            }
            reportBytes("tx", m_output.left(int(n)));
            m_output.remove(0, int(n));
        }
        if (m_write)
            m_write->setEnabled(!m_output.isEmpty());
    }

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QSocketNotifier *m_stdin = nullptr;
    QSocketNotifier *m_read = nullptr;
    QSocketNotifier *m_write = nullptr;
    QByteArray m_orders;
    QByteArray m_output;

    Expect m_expect = Expect::Command;
    QByteArray m_command;
    QTimer m_numberTimer;
    qint64 m_jobLeft = 0;
    int m_chunkLeft = 0;
    QByteArray m_blockIn;
    QByteArray m_block;
    int m_corruptIndex = -1;
    bool m_movesFollow = true;
    double m_x = 0;
    double m_y = 0;

    bool m_silent = false;
    bool m_split = false;
    QByteArray m_splitQueue;
    QTimer m_splitTimer;
    int m_rate = 0;
    double m_budget = 0;
    double m_lastTick = 0;
    QTimer m_rateTimer;
    QList<AckRule> m_rules;
    VReply m_vreply = VReply::Block;
    JobMode m_jobMode = JobMode::Close;
    int m_jobDelay = 50;
    int m_progressStep = 10;
    int m_progress = 0;
    int m_jobGeneration = 0;
    QTimer m_jobTimer;
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    FirmwareStandIn firmware;
    if (!firmware.plugIn()) {
        std::fputs("error no pseudo-terminal\n", stdout);
        return 1;
    }
    return app.exec();
}
