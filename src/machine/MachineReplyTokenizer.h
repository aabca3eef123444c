#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One whole reply of the machine's firmware.
struct MachineReplyToken
{
    enum Kind {
        Ack = 0,           // "A"
        Paused = 1,        // "P"
        Restarted = 2,     // "Q"
        LimitFault = 3,    // "f"
        Unfinished = 4,    // "U"
        Pattern = 5,       // progress, head position, start of last job, state flags
        SettingsBlock = 6, // "m" and the block's bytes
        TextLine = 7,      // any other line, without its line feed
    };

    int kind = TextLine;
    QString text;     // the reply's bytes as Latin-1, cut before a NUL byte; "m" for a block
    QByteArray bytes; // a settings block's bytes, empty otherwise
};

// Splits the bytes received from the firmware into replies. Bytes come in
// chunks of any size: an incomplete reply is kept until more bytes come,
// replies may follow one another with nothing between them, and bytes that
// fit no reply are skipped one at a time. Runs in time linear in the bytes
// fed, whatever they hold.
class MachineReplyTokenizer
{
public:
    void feed(const QByteArray &chunk);
    // The replies completed so far, oldest first; the list is emptied.
    QList<MachineReplyToken> takeTokens();

    // A settings block ("m" and 116 bytes) may come next. Without this, "m"
    // begins a text line. The wait ends with the block, with reset or
    // flushStale, and with the next acknowledgement: the firmware sends the
    // block before the "A" of the "V" that asked for it, so bytes after that
    // "A" are never a block.
    void expectSettingsBlock() { m_expectPayload = true; }
    bool expectingPayload() const { return m_expectPayload; }

    // Gives up leftovers one byte at a time, each time reading the rest
    // again, so that a complete reply behind a broken one is still found.
    void flushStale();
    void reset();
    bool hasLeftovers() const { return m_pos < m_buffer.size(); }

    static constexpr int payloadSize = 116;

private:
    void extract();
    // The step for the byte at the read position; false to wait for more.
    bool step();
    bool patternStep(int length, bool (*accepts)(int index, char c));
    bool positionStep();
    bool textLineStep();
    void emitToken(int kind, int length);
    void drop(int count) { m_pos += count; }
    int remaining() const { return m_buffer.size() - m_pos; }
    // Index of the first byte c at or after the read position, -1 if none;
    // each byte of the buffer is searched at most once per character.
    int findFrom(char c, int *cache, int *searchedTo) const;

    QByteArray m_buffer;
    int m_pos = 0; // bytes before it are consumed
    QList<MachineReplyToken> m_tokens;
    bool m_expectPayload = false;
    mutable int m_lineFeedAt = -1;
    mutable int m_lineFeedSearchedTo = 0;
    mutable int m_letterEAt = -1;
    mutable int m_letterESearchedTo = 0;
};
