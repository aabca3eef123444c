/*
 * Tests how reply bytes from the machine are cut into status letters, patterns, text lines and
 * binary settings blocks. A table pairs fixed chunks with the tokens and leftovers they should
 * give, and two cases follow the state in which a block is awaited. The last case feeds random
 * traffic in identical chunks to the tokenizer and to a slow second implementation, then compares
 * tokens, leftovers and the waiting state after each round. Tokens are compared as short strings,
 * so a mismatch is easy to read.
 */
#include "common/TestMain.h"

#include "machine/MachineReplyTokenizer.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace {

QString describe(const MachineReplyToken &token)
{
    static const char *const names[] = {"Ack", "Paused", "Restarted", "LimitFault", "Unfinished", "Pattern", "Block", "Text"};
    // The names are indexed by token kind, so their order has to follow the enum. The bound keeps
    // an unexpected kind inside the array, though it then shows under the first or last name.
    const QString name = QString::fromLatin1(names[qBound(0, token.kind, 7)]);
    switch (token.kind) {
    case MachineReplyToken::Pattern:
    case MachineReplyToken::TextLine:
        return name + QLatin1Char(':') + token.text;
    case MachineReplyToken::SettingsBlock:
        return name + QLatin1Char(':') + QString::fromLatin1(token.bytes.toHex());
    default:
        return name;
    }
}

QStringList describeAll(const QList<MachineReplyToken> &tokens)
{
    QStringList out;
    for (const MachineReplyToken &token : tokens)
        out << describe(token);
    return out;
}

// The reply rules read literally, with the patterns as regular expressions
// over the whole buffer: slow, but written from the rules alone, so that the
// tokenizer's own matching can be checked against it.
class ReferenceTokenizer
{
public:
    void feed(const QByteArray &chunk)
    {
        buffer.append(chunk);
        run();
    }
    // Drops the first byte and tries again until nothing is left, so a reply behind a broken start
    // still comes out: of "p1A" the p and the 1 go, then A becomes an acknowledgement. Dropping a
    // byte also ends the wait for a block. With an empty buffer nothing happens and a pending wait
    // stays in force.
    void flushStale()
    {
        while (!buffer.isEmpty()) {
            buffer.remove(0, 1);
            expectPayload = false;
            run();
        }
    }

    QByteArray buffer;
    QList<MachineReplyToken> tokens;
    // Set by the test when a block is requested; cleared by a complete block, by an
    // acknowledgement, or by a flush that drops bytes.
    bool expectPayload = false;

private:
    // Every byte, NUL bytes too (QString::fromLatin1 of a QByteArray stops
    // at the first NUL).
    static QString wholeText(const QByteArray &bytes) { return QString::fromLatin1(bytes.constData(), bytes.size()); }

    // step() returns true after removing at least one byte and false when it needs more input, so
    // the loop ends.
    void run()
    {
        while (!buffer.isEmpty() && step()) {
        }
    }

    // Takes length bytes off the front as one token. The text stops at the first NUL, but the
    // bytes behind it are removed as well.
    void token(int kind, int length)
    {
        MachineReplyToken t;
        t.kind = kind;
        const QByteArray bytes = buffer.left(length);
        const int nul = bytes.indexOf('\0');
        t.text = QString::fromLatin1(nul < 0 ? bytes : bytes.left(nul));
        tokens.append(t);
        buffer.remove(0, length);
    }

    bool step()
    {
        const char c = buffer.at(0);
        const auto u = uchar(c);
        if (c == '\n' || c == '\r') {
            buffer.remove(0, 1);
            return true;
        }
        const QByteArray status("APQUf");
        if (u >= 0x41 && u <= 0x66) {
            // A status letter followed by a letter that cannot start a reply begins a text line:
            // "AL" is text, while "AX" is an acknowledgement and then a position. If the status
            // letter is the last byte so far, it becomes a token at once, so the result depends on
            // how the traffic was split.
            if (status.contains(c) && buffer.size() >= 2) {
                const char next = buffer.at(1);
                const bool letter = (next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z');
                QByteArray starts("APQfUpXxb");
                if (expectPayload)
                    starts.append('m');
                if (letter && !starts.contains(next))
                    return textLine();
            }
            switch (c) {
            case 'A':
                // This ends the wait, so an m right behind the A begins a text line and not a
                // block.
                expectPayload = false;
                token(MachineReplyToken::Ack, 1);
                return true;
            case 'P': token(MachineReplyToken::Paused, 1); return true;
            case 'Q': token(MachineReplyToken::Restarted, 1); return true;
            case 'U': token(MachineReplyToken::Unfinished, 1); return true;
            case 'f': token(MachineReplyToken::LimitFault, 1); return true;
            case 'X': return position();
            case 'b': return pattern(QStringLiteral("^b[01]a[01]e[01]z[01]e"));
            default: return textLine();
            }
        }
        if (c == 'p')
            return pattern(QStringLiteral("^p\\d{3}e"));
        if (c == 'x')
            return position();
        // While a block is awaited, the 116 bytes after the m are taken unexamined, so a line feed
        // or an A among them is plain data.
        if (c == 'm') {
            if (!expectPayload)
                return textLine();
            // The lengths are written out here, but the tests build blocks from
            // MachineReplyTokenizer::payloadSize, so a change of that constant has to be repeated
            // in this class.
            if (buffer.size() < 117)
                return false;
            MachineReplyToken t;
            t.kind = MachineReplyToken::SettingsBlock;
            t.text = QStringLiteral("m");
            t.bytes = buffer.mid(1, 116);
            tokens.append(t);
            buffer.remove(0, 117);
            expectPayload = false;
            return true;
        }
        if (u >= 0x20 && u <= 0x7E)
            return textLine();
        buffer.remove(0, 1);
        return true;
    }

    // A partial match means the bytes fit so far but have run out, as in "p05", so the buffer
    // waits. Without one the first byte alone is dropped and the rest is judged afresh: "p1A"
    // leaves "1A", which waits as a line.
    bool pattern(const QString &expression)
    {
        const QRegularExpression re(expression);
        const QRegularExpressionMatch match =
            re.match(wholeText(buffer), 0, QRegularExpression::PartialPreferCompleteMatch);
        if (match.hasMatch()) {
            token(MachineReplyToken::Pattern, match.capturedLength(0));
            return true;
        }
        if (match.hasPartialMatch())
            return false;
        buffer.remove(0, 1);
        return true;
    }

    // A position has no fixed length, so its end is the first e. Until that arrives, up to 39
    // bytes may wait, provided they are from the set listed below.
    bool position()
    {
        const int e = buffer.indexOf('e');
        if (e < 0) {
            if (buffer.size() > 39) {
                buffer.remove(0, 1);
                return true;
            }
            // The tab is not in this set, although \s in the expression accepts it. A position
            // with a tab matches when it arrives whole, but loses its X when a chunk ends between
            // the tab and the e.
            for (const char b : qAsConst(buffer)) {
                if (!QByteArray("0123456789 .-XYxy").contains(b)) {
                    buffer.remove(0, 1);
                    return true;
                }
            }
            return false;
        }
        static const QRegularExpression re(
            QStringLiteral("^[Xx]\\s*-?\\d+(?:\\.\\d+)?\\s*[Yy]\\s*-?\\d+(?:\\.\\d+)?\\s*e$"));
        // On failure the X alone goes: "X12,5Y-3e" leaves "12,5Y-3e", which then waits as text.
        if (re.match(wholeText(buffer.left(e + 1))).hasMatch())
            token(MachineReplyToken::Pattern, e + 1);
        else
            buffer.remove(0, 1);
        return true;
    }

    // A line becomes a token when its line feed arrives; a carriage return before it stays in the
    // text. Above 127 bytes without a line feed the first byte goes, and the new first byte is
    // judged from scratch, so it may start a different kind of reply.
    bool textLine()
    {
        const int lineFeed = buffer.indexOf('\n');
        if (lineFeed >= 0) {
            token(MachineReplyToken::TextLine, lineFeed);
            buffer.remove(0, 1);
            return true;
        }
        if (buffer.size() > 127) {
            buffer.remove(0, 1);
            return true;
        }
        return false;
    }
};

// Fills the block with values from 0x80 to 0xFF, such as 0x8D at index 1, then plants bytes that
// mean something outside a block, among them a line feed, a NUL and an A. The fixed indices need a
// payload of at least 92 bytes.
QByteArray settingsBlockWithControlBytes()
{
    QByteArray block;
    for (int i = 0; i < MachineReplyTokenizer::payloadSize; ++i)
        block.append(char(0x80 + (i * 13) % 0x80));
    block[3] = '\n';
    block[40] = '\0';
    block[77] = char(0xFF);
    block[90] = 'A';
    block[91] = 'e';
    return block;
}

} // namespace

class TestMachineReplyTokenizer : public QObject
{
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void settingsBlockOnlyWhenExpected();
    void acknowledgementEndsTheWaitForABlock();
    void matchesTheRulesOnRandomTraffic_data();
    void matchesTheRulesOnRandomTraffic();
};

void TestMachineReplyTokenizer::replies_data()
{
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<bool>("flush");
    QTest::addColumn<QStringList>("tokens");
    // What the leftovers become once a line feed follows them; empty when
    // nothing is left over.
    QTest::addColumn<QString>("rest");

    QTest::newRow("ack then position") << QByteArrayList{"AX12Y3e"} << false << QStringList{"Ack", "Pattern:X12Y3e"}
                                       << QString();
    QTest::newRow("ack and pause") << QByteArrayList{"AP"} << false << QStringList{"Ack", "Paused"} << QString();
    QTest::newRow("two acks, then progress") << QByteArrayList{"AAp100e"} << false
                                             << QStringList{"Ack", "Ack", "Pattern:p100e"} << QString();
    QTest::newRow("A and B wait for the line feed") << QByteArrayList{"AB"} << false << QStringList{} << "AB";
    QTest::newRow("A and B become one line") << QByteArrayList{"AB", "C\n"} << false << QStringList{"Text:ABC"}
                                             << QString();
    QTest::newRow("A and L begin a line") << QByteArrayList{"ALARM on\r\n"} << false << QStringList{"Text:ALARM on\r"}
                                          << QString();
    QTest::newRow("comma in a position") << QByteArrayList{"X12,5Y-3e"} << false << QStringList{} << "12,5Y-3e";
    QTest::newRow("position with spaces") << QByteArrayList{"X 12.5 Y -3 e"} << false
                                          << QStringList{"Pattern:X 12.5 Y -3 e"} << QString();
    QTest::newRow("position split after its Y") << QByteArrayList{"X12.5Y", "-3e"} << false
                                                << QStringList{"Pattern:X12.5Y-3e"} << QString();
    QTest::newRow("start of last job") << QByteArrayList{"x1.5y-2.25e"} << false << QStringList{"Pattern:x1.5y-2.25e"}
                                       << QString();
    QTest::newRow("other letter in a position") << QByteArrayList{"X1Z2e"} << false << QStringList{} << "1Z2e";
    QTest::newRow("state flags") << QByteArrayList{"b1a0e1z0e"} << false << QStringList{"Pattern:b1a0e1z0e"} << QString();
    QTest::newRow("progress byte by byte") << QByteArrayList{"p", "0", "5", "0", "e"} << false
                                           << QStringList{"Pattern:p050e"} << QString();
    // The buffer still holds "p05" here. The line feed sent later breaks the pattern, the p is
    // dropped, and "05" comes out as the line.
    QTest::newRow("short progress waits") << QByteArrayList{"p05"} << false << QStringList{} << "05";
    QTest::newRow("short progress flushed") << QByteArrayList{"p05"} << true << QStringList{} << QString();
    QTest::newRow("p, 1 and A wait as a line") << QByteArrayList{"p1A"} << false << QStringList{} << "1A";
    QTest::newRow("p, 1 and A flushed") << QByteArrayList{"p1A"} << true << QStringList{"Ack"} << QString();
    QTest::newRow("noise around a reply") << QByteArrayList{QByteArray("\x00\x80\xff", 3) + "A" + QByteArray("\x00\xfe", 2)}
                                          << false << QStringList{"Ack"} << QString();
    QTest::newRow("text cut at a NUL") << QByteArrayList{QByteArray("motor\0idle\n", 11)} << false
                                       << QStringList{"Text:motor"} << QString();
    // Of the 200 bytes 127 may wait for a line feed, so the first 73 are lost.
    QTest::newRow("long text without line feed") << QByteArrayList{QByteArray(200, 'a')} << false << QStringList{}
                                                 << QString(127, QLatin1Char('a'));
}

void TestMachineReplyTokenizer::replies()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(bool, flush);
    QFETCH(QStringList, tokens);
    QFETCH(QString, rest);

    MachineReplyTokenizer tokenizer;
    for (const QByteArray &chunk : chunks)
        tokenizer.feed(chunk);
    if (flush)
        tokenizer.flushStale();
    QCOMPARE(describeAll(tokenizer.takeTokens()), tokens);
    QCOMPARE(tokenizer.hasLeftovers(), !rest.isEmpty());
    QVERIFY(tokenizer.takeTokens().isEmpty());
    if (!rest.isEmpty()) {
        tokenizer.feed("\n");
        QCOMPARE(describeAll(tokenizer.takeTokens()), QStringList{QStringLiteral("Text:") + rest});
        QVERIFY(!tokenizer.hasLeftovers());
    }
}

void TestMachineReplyTokenizer::settingsBlockOnlyWhenExpected()
{
    const QByteArray block = settingsBlockWithControlBytes();

    MachineReplyTokenizer expecting;
    expecting.expectSettingsBlock();
    // This part already contains the line feed at index 3 and the NUL at index 40, yet no token
    // may appear before the block is complete.
    expecting.feed("m" + block.left(50));
    QVERIFY(expecting.takeTokens().isEmpty());
    expecting.feed(block.mid(50) + "A");
    const QList<MachineReplyToken> tokens = expecting.takeTokens();
    QCOMPARE(tokens.size(), 2);
    QCOMPARE(tokens.at(0).kind, int(MachineReplyToken::SettingsBlock));
    QCOMPARE(tokens.at(0).bytes, block);
    QCOMPARE(tokens.at(1).kind, int(MachineReplyToken::Ack));
    QVERIFY(!expecting.expectingPayload());
    QVERIFY(!expecting.hasLeftovers());

    // Without a request the m begins a text line, which ends at the line feed planted at index 3.
    // Its text is therefore the m and three block bytes.
    MachineReplyTokenizer notExpecting;
    notExpecting.feed("m" + block);
    const QList<MachineReplyToken> lines = notExpecting.takeTokens();
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.first().kind, int(MachineReplyToken::TextLine));
    QCOMPARE(lines.first().text, QStringLiteral("m") + QString::fromLatin1(block.left(3)));
    for (const MachineReplyToken &token : lines)
        QVERIFY(token.kind != MachineReplyToken::SettingsBlock);
}

void TestMachineReplyTokenizer::acknowledgementEndsTheWaitForABlock()
{
    // A "V" answered by "A" alone: the line after it is a line, and the
    // progress behind it is not swallowed as block bytes.
    MachineReplyTokenizer tokenizer;
    // While a block is awaited, m can start a reply, so the A of "Amotor" stands alone as an
    // acknowledgement and ends the wait. The 61 bytes behind it are fewer than the 117 of a block,
    // so if the wait went on, nothing more would come out.
    tokenizer.expectSettingsBlock();
    QByteArray traffic = "Amotor idle\n";
    for (int percent = 10; percent <= 100; percent += 10)
        traffic += "p" + QByteArray::number(percent).rightJustified(3, '0') + "e";
    tokenizer.feed(traffic);
    QStringList expected{QStringLiteral("Ack"), QStringLiteral("Text:motor idle")};
    for (int percent = 10; percent <= 100; percent += 10)
        expected << QStringLiteral("Pattern:p%1e").arg(percent, 3, 10, QLatin1Char('0'));
    QCOMPARE(describeAll(tokenizer.takeTokens()), expected);
    QVERIFY(!tokenizer.expectingPayload());
}

void TestMachineReplyTokenizer::matchesTheRulesOnRandomTraffic_data()
{
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void TestMachineReplyTokenizer::matchesTheRulesOnRandomTraffic()
{
    QFETCH(quint32, seed);
    QRandomGenerator random(seed);
    // Whole replies are mixed with broken ones such as "X1.Y2e" and with fragments that may join
    // up. 0x85 and 0xA0 are white space in Unicode, but not to \s in QRegularExpression's default
    // mode.
    const QList<QByteArray> pieces{
        "A", "P", "Q", "U", "f", "p050e", "p1", "p100e", "X12.5Y-3e", "X 1 Y\t2 e", "x3y4e", "X1.Y2e", "X-0.5y7e",
        "b1a0e1z0e", "b1a2e", "motor idle\n", "AB\n", "AL", "\r\n", "m", "e", "Y", "12", ".", "-", " ",
        QByteArray("\x00\x85\xa0\xff", 4), QByteArray(130, 'z'), "AX1Y1e", "Amotor\n"};

    // Both objects live through all 400 rounds, so leftovers and a pending wait carry over into
    // the next round.
    MachineReplyTokenizer tokenizer;
    ReferenceTokenizer reference;
    for (int round = 0; round < 400; ++round) {
        QByteArray traffic;
        const int count = 1 + int(random.bounded(12));
        for (int i = 0; i < count; ++i) {
            // Three picks lie beyond the list: the first adds an m with a random block, the other
            // two a single random byte.
            const quint32 pick = random.bounded(quint32(pieces.size() + 3));
            if (pick < quint32(pieces.size())) {
                traffic += pieces.at(int(pick));
            } else if (pick == quint32(pieces.size())) {
                QByteArray block(MachineReplyTokenizer::payloadSize, '\0');
                for (char &b : block)
                    b = char(random.bounded(256));
                traffic += "m" + block;
            } else {
                traffic += char(random.bounded(256));
            }
        }
        if (random.bounded(4) == 0) {
            tokenizer.expectSettingsBlock();
            reference.expectPayload = true;
        }
        // Both sides must get identical chunks, because a status letter at the end of a chunk is
        // emitted without knowing what follows it.
        while (!traffic.isEmpty()) {
            const int cut = 1 + int(random.bounded(quint32(traffic.size())));
            tokenizer.feed(traffic.left(cut));
            reference.feed(traffic.left(cut));
            traffic.remove(0, cut);
        }
        if (random.bounded(5) == 0) {
            tokenizer.flushStale();
            reference.flushStale();
        }
        QCOMPARE(describeAll(tokenizer.takeTokens()), describeAll(reference.tokens));
        reference.tokens.clear();
        // Comparing the state as well as the tokens shows a divergence in the round where it
        // arises, before it reaches later output.
        QCOMPARE(tokenizer.hasLeftovers(), !reference.buffer.isEmpty());
        QCOMPARE(tokenizer.expectingPayload(), reference.expectPayload);
    }
}

INKVANE_TEST_MAIN(TestMachineReplyTokenizer)
#include "tst_machinereplytokenizer.moc"
