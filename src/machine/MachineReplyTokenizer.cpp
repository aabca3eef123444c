/*
 * Cuts the firmware's byte stream into reply tokens. feed appends a chunk and extract repeats
 * step, which chooses by the byte at m_pos what kind of reply to try; that attempt emits a token,
 * gives up one byte, or asks to wait for more. Consumed bytes stay in the buffer until extract has
 * finished stepping, so m_pos and the search caches index the same buffer and have to be shifted
 * together.
 */
#include "machine/MachineReplyTokenizer.h"

namespace {

bool isReplyStatusLetter(char c)
{
    return c == 'A' || c == 'P' || c == 'Q' || c == 'U' || c == 'f';
}

int statusKind(char c)
{
    switch (c) {
    case 'A':
        return MachineReplyToken::Ack;
    case 'P':
        return MachineReplyToken::Paused;
    case 'Q':
        return MachineReplyToken::Restarted;
    case 'U':
        return MachineReplyToken::Unfinished;
    default:
        return MachineReplyToken::LimitFault;
    }
}

bool isReplyAsciiLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool isReplyDigit(char c)
{
    return c >= '0' && c <= '9';
}

// What \s matches in the reply patterns: ASCII white space only.
bool isReplySpace(char c)
{
    // The range from tab to carriage return is 0x09 to 0x0D, which takes in line feed, vertical
    // tab and form feed.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// "^p\d{3}e"
bool acceptsProgress(int index, char c)
{
    return index == 0 ? c == 'p' : index == 4 ? c == 'e' : isReplyDigit(c);
}

// "^b[01]a[01]e[01]z[01]e"
bool acceptsStateFlags(int index, char c)
{
    static const char letters[] = "baez";
    if (index % 2 == 1)
        return c == '0' || c == '1';
    // Even indices 0, 2, 4 and 6 pick "b", "a", "e" and "z" from the array; index 8 would land on
    // its terminating NUL, so the closing "e" is tested apart.
    return index == 8 ? c == 'e' : c == letters[index / 2];
}

// Whether the bytes, which end at their first "e", are a whole head position
// "^[Xx]\s*-?\d+(?:\.\d+)?\s*[Yy]\s*-?\d+(?:\.\d+)?\s*e$". The pattern is
// deterministic, so reading stops at the first byte that cannot continue it.
bool isPositionReply(const char *bytes, int length)
{
    int i = 0;
    auto spaces = [&] {
        while (i < length && isReplySpace(bytes[i]))
            ++i;
    };
    auto number = [&] {
        if (i < length && bytes[i] == '-')
            ++i;
        const int start = i;
        while (i < length && isReplyDigit(bytes[i]))
            ++i;
        if (i == start)
            return false;
        if (i < length && bytes[i] == '.') {
            // A point needs at least one digit behind it: "12.5" passes and "12." fails.
            const int fraction = ++i;
            while (i < length && isReplyDigit(bytes[i]))
                ++i;
            if (i == fraction)
                return false;
        }
        return true;
    };
    if (length < 1 || (bytes[0] != 'X' && bytes[0] != 'x'))
        return false;
    ++i;
    spaces();
    if (!number())
        return false;
    spaces();
    if (i >= length || (bytes[i] != 'Y' && bytes[i] != 'y'))
        return false;
    ++i;
    spaces();
    if (!number())
        return false;
    spaces();
    return i == length - 1 && bytes[i] == 'e';
}

// While no "e" has come: bytes that may still grow into a head position.
bool mayBecomePosition(const char *bytes, int length)
{
    for (int i = 0; i < length; ++i) {
        const char c = bytes[i];
        if (!isReplyDigit(c) && c != ' ' && c != '.' && c != '-' && c != 'X' && c != 'Y' && c != 'x' && c != 'y')
            return false;
    }
    return true;
}

} // namespace

void MachineReplyTokenizer::feed(const QByteArray &chunk)
{
    m_buffer.append(chunk);
    extract();
}

QList<MachineReplyToken> MachineReplyTokenizer::takeTokens()
{
    QList<MachineReplyToken> tokens;
    tokens.swap(m_tokens);
    return tokens;
}

void MachineReplyTokenizer::flushStale()
{
    // Giving up the first byte breaks the wait that held the buffer. The block flag is cleared so
    // that an "m" further on cannot wait for a block again. At least one byte goes each round, so
    // the loop ends.
    while (hasLeftovers()) {
        drop(1);
        m_expectPayload = false;
        extract();
    }
}

void MachineReplyTokenizer::reset()
{
    m_buffer.clear();
    m_pos = 0;
    m_tokens.clear();
    m_expectPayload = false;
    // The caches are indices into the buffer just cleared; left as they were, they would point
    // into the next bytes fed.
    m_lineFeedAt = -1;
    m_lineFeedSearchedTo = 0;
    m_letterEAt = -1;
    m_letterESearchedTo = 0;
}

void MachineReplyTokenizer::extract()
{
    while (hasLeftovers() && step()) {
    }
    if (m_pos == 0)
        return;
    m_buffer.remove(0, m_pos);
    // With m_pos at 10, a cached index of 14 becomes 4, while 7 lies among the removed bytes and
    // becomes -1.
    auto shift = [this](int &index) { index = index >= m_pos ? index - m_pos : -1; };
    shift(m_lineFeedAt);
    shift(m_letterEAt);
    m_lineFeedSearchedTo = qMax(0, m_lineFeedSearchedTo - m_pos);
    m_letterESearchedTo = qMax(0, m_letterESearchedTo - m_pos);
    m_pos = 0;
}

bool MachineReplyTokenizer::step()
{
    const char c = m_buffer.at(m_pos);
    const auto u = uchar(c);
    if (c == '\n' || c == '\r') {
        drop(1);
        return true;
    }
    if (u >= 0x41 && u <= 0x66) {
        // A status letter followed by a letter that begins no reply is the start of a word: "Al"
        // is read as text, "AP" as two replies. A status letter that is the last byte in hand is
        // emitted at once, without waiting.
        if (isReplyStatusLetter(c) && remaining() >= 2) {
            const char next = m_buffer.at(m_pos + 1);
            const bool beginsReply = QByteArrayLiteral("APQfUpXxb").contains(next) || (m_expectPayload && next == 'm');
            if (isReplyAsciiLetter(next) && !beginsReply)
                return textLineStep();
        }
        if (isReplyStatusLetter(c)) {
            if (c == 'A')
                m_expectPayload = false; // the block comes before this "A", never after it
            emitToken(statusKind(c), 1);
            return true;
        }
        switch (c) {
        case 'X':
            return positionStep();
        case 'b':
            return patternStep(9, acceptsStateFlags);
        default:
            return textLineStep();
        }
    }
    if (c == 'p')
        return patternStep(5, acceptsProgress);
    if (c == 'x')
        return positionStep();
    if (c == 'm') {
        if (!m_expectPayload)
            return textLineStep();
        // A block is taken by length alone, 117 bytes with its "m", so nothing inside it is read
        // as a reply or a line end.
        if (remaining() < payloadSize + 1)
            return false;
        MachineReplyToken token;
        token.kind = MachineReplyToken::SettingsBlock;
        token.text = QStringLiteral("m");
        token.bytes = m_buffer.mid(m_pos + 1, payloadSize);
        m_tokens.append(token);
        drop(payloadSize + 1);
        m_expectPayload = false;
        return true;
    }
    if (u >= 0x20 && u <= 0x7E)
        return textLineStep();
    drop(1);
    return true;
}

bool MachineReplyTokenizer::patternStep(int length, bool (*accepts)(int, char))
{
    // Bytes are checked as far as they have come, so a mismatch shows before the full length is
    // there: "p12x" gives up its "p" at index 3, and the rest is read again from "1".
    const int available = qMin(remaining(), length);
    for (int i = 0; i < available; ++i) {
        if (!accepts(i, m_buffer.at(m_pos + i))) {
            drop(1);
            return true;
        }
    }
    if (available < length)
        return false; // a beginning of the reply: wait for the rest
    emitToken(MachineReplyToken::Pattern, length);
    return true;
}

bool MachineReplyTokenizer::positionStep()
{
    const int e = findFrom('e', &m_letterEAt, &m_letterESearchedTo);
    const char *bytes = m_buffer.constData() + m_pos;
    if (e < 0) {
        // Without an "e", up to 39 bytes made of position characters are kept waiting; a longer
        // run or a foreign byte costs the first byte.
        if (remaining() > 39 || !mayBecomePosition(bytes, remaining())) {
            drop(1);
            return true;
        }
        return false;
    }
    const int length = e - m_pos + 1;
    if (isPositionReply(bytes, length))
        emitToken(MachineReplyToken::Pattern, length);
    else
        drop(1);
    return true;
}

bool MachineReplyTokenizer::textLineStep()
{
    const int lineFeed = findFrom('\n', &m_lineFeedAt, &m_lineFeedSearchedTo);
    if (lineFeed >= 0) {
        // The token ends before the line feed, so a carriage return in front of it stays in the
        // text.
        emitToken(MachineReplyToken::TextLine, lineFeed - m_pos);
        drop(1); // the line feed
        return true;
    }
    // Past 127 bytes without a line feed the start is given up, which bounds what an endless line
    // can hold back.
    if (remaining() > 127) {
        drop(1);
        return true;
    }
    return false;
}

void MachineReplyTokenizer::emitToken(int kind, int length)
{
    MachineReplyToken token;
    token.kind = kind;
    const char *bytes = m_buffer.constData() + m_pos;
    // A NUL shortens the text only; the full length is still consumed below.
    const int text = int(qstrnlen(bytes, uint(length)));
    token.text = QString::fromLatin1(bytes, text);
    m_tokens.append(token);
    drop(length);
}

int MachineReplyTokenizer::findFrom(char c, int *cache, int *searchedTo) const
{
    // A hit at or after the read position is still the nearest one. Once it is consumed, the
    // search resumes behind it instead of starting over.
    if (*cache >= m_pos)
        return *cache;
    const int from = qMax(m_pos, *searchedTo);
    const int found = m_buffer.indexOf(c, from);
    *cache = found;
    *searchedTo = found >= 0 ? found + 1 : m_buffer.size();
    return found;
}
