/*
 * Checks that a text keeps the sizes, look and box it shows through saving and opening, older-form
 * records, library inserts, pasting, duplicating and cloning. A test makes an item from HTML, from
 * hand-written bytes or by a clipboard paste, records what its live document lays out, sends it
 * through those routes and compares the result with the first reading. Two comparisons exist: a
 * full one over characters, alignment, own size and transform, and a narrower one over sizes and
 * box that also handles points. Both report failure without leaving the calling test, so callers
 * check the test's state before going on.
 */
#include "common/TestMain.h"
#include "common/TestSupport.h"

#include "DocumentFileSupport.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_QGraphicsTextItem.h"
#include "document/HV_TextItem.h"
#include "io/FileController.h"
#include "io/ItemRecords.h"
#include "io/OlderItemForm.h"
#include "tools/TextToolBar.h"
#include "tools/TextToolController.h"
#include "tools/TextToolTestSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>
#include <functional>
#include <memory>

using namespace DocumentFormat;

namespace {

// What one character shows, read from the live document.
struct CharLook
{
    // Stays at -1 when the character's font is set in points, as QFont has no pixel size then.
    // Rows that hold point sizes are therefore compared through shownSizes() instead.
    int pixelSize = 0;
    QString family;
    int weight = 0;
    bool italic = false;
    int capitalization = 0;

    bool operator==(const CharLook &o) const
    {
        return pixelSize == o.pixelSize && family == o.family && weight == o.weight && italic == o.italic
            && capitalization == o.capitalization;
    }
};

// A snapshot held by value, so it stays usable after the item and scene it was read from are gone.
// The tests rely on that when they compare it with texts opened later.
struct TextLook
{
    QString plainText;
    QVector<CharLook> chars;
    QVector<int> alignments;
    // The item's own size, kept apart from the sizes its characters show: a text can hold 20 here
    // while some characters show at 8.
    double fontSize = 0.0;
    QRectF sceneBounds;
    QTransform sceneTransform;
};

QString describe(const CharLook &c)
{
    return QStringLiteral("%1px '%2' w%3%4 caps%5")
        .arg(c.pixelSize)
        .arg(c.family)
        .arg(c.weight)
        .arg(c.italic ? QStringLiteral(" italic") : QString())
        .arg(c.capitalization);
}

// Walks the document block by block and character by character, so two texts compare equal even
// when their runs are split differently. An empty paragraph adds an alignment but no character.
TextLook lookOf(const HV_TextItem *item)
{
    TextLook look;
    QTextDocument *doc = item->document();
    look.plainText = doc->toPlainText();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // Qt's HTML reads "right" back as absolute right, which left-to-right text shows alike.
        look.alignments.append(int(block.blockFormat().alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute));
        // A block's length counts its paragraph separator, which is no visible character: "Tag"
        // has length 4 and gives i = 0, 1 and 2.
        for (int i = 0; i < block.length() - 1; ++i) {
            QTextCursor cursor(doc);
            cursor.setPosition(block.position() + i);
            // With a selection made forwards, charFormat() gives the format of the character
            // before the cursor's position. Placing the position at i + 1 therefore reads
            // character i, and also works for the first one in a block.
            cursor.setPosition(block.position() + i + 1, QTextCursor::KeepAnchor);
            const QTextCharFormat f = cursor.charFormat();
            // The size and family the character is laid out in: a size step
            // scales the document's font, and text of no family takes its.
            const QFont shown = f.font();
            look.chars.append({shown.pixelSize(), shown.family(), f.fontWeight(), f.fontItalic(),
                               int(f.fontCapitalization())});
        }
    }
    look.fontSize = item->fontSize();
    look.sceneBounds = item->sceneBoundingRect();
    look.sceneTransform = item->sceneTransform();
    return look;
}

// The bound itself counts as near, and a NaN on either side does not, since comparing with it is
// false.
bool near(double a, double b, double tolerance = 0.01)
{
    return std::abs(a - b) <= tolerance;
}

QString describe(const QRectF &box)
{
    return QStringLiteral("(%1, %2, %3 x %4)").arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
}

// Equal to 0.01 mm.
void compareBoxes(const QRectF &got, const QRectF &expected, const QString &stage)
{
    // Compares the four edges rather than position and size, so small errors cannot add up unseen:
    // a box 0.006 too far right and 0.006 too wide has its right edge off by 0.012 and fails.
    if (!(near(got.left(), expected.left()) && near(got.top(), expected.top())
          && near(got.right(), expected.right()) && near(got.bottom(), expected.bottom())))
        QFAIL(qPrintable(QStringLiteral("%1: bounds %2, not %3").arg(stage, describe(got), describe(expected))));
}

// A failed check returns from this function alone, and the calling test runs on. Callers look at
// QTest::currentTestFailed() before steps that depend on the result.
void compareLooks(const TextLook &got, const TextLook &expected, const QString &stage)
{
    const QByteArray where = stage.toUtf8();
    QVERIFY2(got.plainText == expected.plainText, where.constData());
    // Must come before the loop, which indexes both lists by the length of the first.
    QVERIFY2(got.chars.size() == expected.chars.size(), where.constData());
    for (int i = 0; i < got.chars.size(); ++i) {
        if (!(got.chars[i] == expected.chars[i]))
            QFAIL(qPrintable(QStringLiteral("%1: character %2 shows %3, not %4")
                                 .arg(stage)
                                 .arg(i)
                                 .arg(describe(got.chars[i]), describe(expected.chars[i]))));
    }
    QVERIFY2(got.alignments == expected.alignments, where.constData());
    // Compared exactly, without the tolerance the box gets, so a stored size that drifts by a
    // fraction is caught.
    if (got.fontSize != expected.fontSize)
        QFAIL(qPrintable(
            QStringLiteral("%1: font size %2, not %3").arg(stage).arg(got.fontSize).arg(expected.fontSize)));
    compareBoxes(got.sceneBounds, expected.sceneBounds, stage);
    // Much tighter than the box, as these are matrix entries: the tests turn texts by 10 degrees,
    // where an error in the sine or cosine is multiplied by the distance from the origin.
    const QTransform &t = got.sceneTransform;
    const QTransform &u = expected.sceneTransform;
    QVERIFY2(near(t.m11(), u.m11(), 1e-9) && near(t.m12(), u.m12(), 1e-9) && near(t.m21(), u.m21(), 1e-9)
                 && near(t.m22(), u.m22(), 1e-9) && near(t.dx(), u.dx(), 1e-9) && near(t.dy(), u.dy(), 1e-9),
             where.constData());
}

QList<HV_TextItem *> textsOf(const HV_QGraphicsScene &scene)
{
    QList<HV_TextItem *> texts;
    for (QGraphicsItem *item : documentItems(scene)) {
        // The type test is what makes the static_cast valid, as documentItems() may hand over
        // other kinds of item. The pointers returned still belong to the scene and must not
        // outlive it.
        if (item->type() == HV_TextItem::Type)
            texts.append(static_cast<HV_TextItem *>(item));
    }
    return texts;
}

// Uses a controller of its own, as openScene() does, so nothing a controller remembers can pass
// from saving to opening. What the opened scene holds must have come from the file.
bool saveScene(HV_QGraphicsScene &scene, const QString &file, QString *error)
{
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());
    return controller.writeDocument(file, error);
}

bool openScene(HV_QGraphicsScene &scene, const QString &file, QString *error)
{
    FileController controller(nullptr, nullptr);
    controller.setCurrentDocument(&scene, QString());
    return controller.readDocument(file, error);
}

// Writes one item's record without a document around it, so that two items can be compared byte
// for byte. A failed write gives an empty array; two failures would compare equal, so the caller
// checks first that its reference record is not empty.
QByteArray currentRecordOf(const QGraphicsItem *item)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Version and byte order are set before the first write, since they decide how the values that
    // follow are laid out.
    out.setVersion(streamVersion);
    out.setByteOrder(QDataStream::BigEndian);
    return writeItemRecord(out, item) ? bytes : QByteArray();
}

// Rich text as the older form keeps it: Qt's HTML, the sizes in its spans.
QString olderHtml(const QString &paragraphs)
{
    // The body names 10 px whatever the paragraphs hold, so a text shown at another size has to
    // say so in its spans or paragraphs. Rows use this to set the body's size against the size
    // shown.
    return QStringLiteral("<html><head><meta name=\"qrichtext\" content=\"1\" /></head>"
                          "<body style=\" font-family:'Inter'; font-size:10px; font-weight:400; "
                          "font-style:normal;\">%1</body></html>")
        .arg(paragraphs);
}

// One older-form record of a text, written field by field.
QByteArray olderTextRecord(const QString &html, const QTransform &transform)
{
    // The record ends with the HTML. The current form, as the hand-made documents below write it,
    // has a size after the HTML; here a reader has to find the text's size in the HTML itself.
    return olderStreamBytes([&](QDataStream &out) {
        out.setByteOrder(QDataStream::BigEndian);
        writeOlderHeader(out, 108, textType, customSettings(), transform, 2);
        out << html;
    });
}

// Spells out runs of (size, count) as one size per character: {{20, 3}, {8, 6}} becomes three 20s
// followed by six 8s.
QVector<int> sizes(std::initializer_list<std::pair<int, int>> runs)
{
    QVector<int> all;
    for (const auto &run : runs)
        all += QVector<int>(run.second, run.first);
    return all;
}

// Each character's size as it is laid out, and each empty line's: pixels,
// or points where a point size is in force.
QString shownSize(const QTextCharFormat &format)
{
    // pixelSize() is -1 for a font set in points, so the sign tells which unit is in force. The
    // shortest form keeps the digits that matter: 14 gives "14pt" and 14.1235 gives "14.1235pt".
    const QFont shown = format.font();
    return shown.pixelSize() > 0 ? QStringLiteral("%1px").arg(shown.pixelSize())
                                 : QStringLiteral("%1pt").arg(shown.pointSizeF(), 0, 'g', QLocale::FloatingPointShortest);
}

// Gives at least one entry, even for a text with no characters, because a document has at least
// one block and an empty block adds its own line. Taking the first entry is therefore valid.
QStringList shownSizes(const HV_TextItem *item)
{
    QStringList sizes;
    const QTextDocument *doc = item->document();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // A length of 1 is the separator alone. There is no character to ask, so the size comes
        // from the block's character format, which sets the height of the empty line.
        if (block.length() == 1)
            sizes.append(QStringLiteral("empty line ") + shownSize(block.charFormat()));
        for (int i = 0; i < block.length() - 1; ++i) {
            QTextCursor cursor(block);
            cursor.setPosition(block.position() + i);
            cursor.setPosition(block.position() + i + 1, QTextCursor::KeepAnchor);
            sizes.append(shownSize(cursor.charFormat()));
        }
    }
    return sizes;
}

// Narrower than compareLooks(): family, weight, alignment, transform and the item's own size are
// left out. In exchange it tells points from pixels and covers empty lines, which the full
// comparison reads no size for.
void compareSizesAndBox(const HV_TextItem *got, const HV_TextItem *expected, const QString &stage)
{
    const QStringList a = shownSizes(got);
    const QStringList b = shownSizes(expected);
    // Comparing the lists also compares their lengths, so a lost or added character shows here.
    if (a != b)
        QFAIL(qPrintable(QStringLiteral("%1: sizes %2, not %3").arg(stage, a.join(QLatin1Char(' ')),
                                                                     b.join(QLatin1Char(' ')))));
    compareBoxes(got->sceneBoundingRect(), expected->sceneBoundingRect(), stage);
}

// Rich text pasted into a new text as a user pastes it: from the system
// clipboard, with the program's own paste key, while the text is edited.
HV_TextItem *pastedText(HV_QGraphicsScene &scene, const QString &html, double size)
{
    // The clipboard takes ownership of the data, so it is not deleted here. It carries a plain
    // flavour beside the HTML, as copied rich text does; pasting that one instead would give the
    // word "plain" without the sizes of the HTML.
    auto *mime = new QMimeData;
    mime->setHtml(html);
    mime->setText(QStringLiteral("plain"));
    QGuiApplication::clipboard()->setMimeData(mime);
    HV_TextItem *text = TextToolTest::addText(scene, QString(), QPointF(30, 40), size);
    TextToolTest::activate(scene);
    // The order matters: the text is in the active scene and editing has begun before the key is
    // sent, and editing ends before the text is handed back. Callers thus get the text as it
    // stands after an edit.
    text->beginEditing(nullptr);
    QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    // The event goes straight to the editor item, so no view or window has to deliver it.
    scene.sendEvent(text->editor(), &paste);
    text->endEditing();
    return text;
}

using TextMaker = std::function<HV_TextItem *()>;

// Family and size are set before the HTML, so that runs naming neither take them. The optional
// step runs last, because it merges formats into the characters and paragraphs the HTML has
// brought in. The item is in no scene yet, and the caller becomes its owner.
HV_TextItem *madeHere(const QString &html, double size, const std::function<void(HV_TextItem *)> &format = {})
{
    auto *text = new HV_TextItem(QPointF(30, 40));
    text->setFontFamily(QStringLiteral("Inter"));
    text->setFontSize(size);
    text->setHtml(html);
    if (format)
        format(text);
    return text;
}

} // namespace

// Lets a test data column hold a TextMaker. It specialises a Qt template, so it has to stand
// outside the unnamed namespace and before the first use as a column.
Q_DECLARE_METATYPE(TextMaker)

class TestTextSizeRoundTrip : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // Qt Test pairs a slot with the one of the same name ending in _data, and runs it once per
    // row. Renaming one without the other breaks the pair.
    void textKeepsWhatItShows_data();
    void textKeepsWhatItShows();
    void textMadeHereWritesTheSameRecord_data();
    void textMadeHereWritesTheSameRecord();
    void softHyphenEndingARunTakesNoWidth();
    void textOfOneSizeStepShowsAsRead_data();
    void textOfOneSizeStepShowsAsRead();
    void olderDocumentOpensAtItsSize();
    void documentSavedAfterAnInsertOpensAtTheShownSize();
    void htmlSizesComeBack_data();
    void htmlSizesComeBack();

private:
    // Needs init() to have run, as it points into the directory made there.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    std::unique_ptr<QTemporaryDir> m_dir;
};

// The tests compare boxes and family names, which depend on the font found. A failure here stops
// the test functions from running at all, rather than letting them fail one by one on a substitute
// font.
void TestTextSizeRoundTrip::initTestCase()
{
    QVERIFY2(TextToolTest::registerInter(), "Inter is missing: run scripts/install-deps.sh (fonts-inter)");
}

void TestTextSizeRoundTrip::init()
{
    // Runs before each row too, and replacing the old pointer removes the earlier directory with
    // its files. Rows can therefore share names such as made.ivd without reading what another row
    // wrote.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

// A row holds a function that makes the item, not the item, so the text is built while its own row
// runs and can be handed to that row's scene. Beside it stand the sizes worked out by hand, one
// per character.
void TestTextSizeRoundTrip::textKeepsWhatItShows_data()
{
    QTest::addColumn<TextMaker>("make");
    QTest::addColumn<QVector<int>>("pixelSizes");
    QTest::addColumn<double>("fontSize");

    for (const int size : {6, 10, 20, 36, 200}) {
        // Captures the size by value, since the function is called long after this loop has ended.
        // "Name tag" has 8 characters, hence the count.
        QTest::addRow("%d px", size) << TextMaker([size] { return madeHere(QStringLiteral("Name tag"), size); })
                                     << sizes({{size, 8}}) << double(size);
    }
    QTest::newRow("two sizes, older form") << TextMaker([] {
        const QByteArray record = olderTextRecord(
            olderHtml(QStringLiteral("<p><span style=\" font-size:20px;\">Big</span>"
                                     "<span style=\" font-size:8px;\"> small</span></p>")),
            QTransform::fromTranslate(30, 40));
        // The type is read first, as the record begins with it and readOlderItem() takes it as an
        // argument. The text's own size is expected to be 20, from the first run, and not the
        // body's 10.
        QDataStream in(record);
        in.setVersion(olderStreamVersion);
        qint32 type = 0;
        in >> type;
        return static_cast<HV_TextItem *>(readOlderItem(in, type, 108));
    }) << sizes({{20, 3}, {8, 6}}) << 20.0;
    // <font size="1"> to "7": the document's font at 0.7, 0.8, 1, 1.2, 1.5, 2 and 2.4 times.
    const int stepSizes[] = {14, 16, 20, 24, 30, 40, 48};
    for (int step = 1; step <= 7; ++step) {
        QTest::addRow("size step %d, bold and italic", step) << TextMaker([step] {
            // The leading "Plain " keeps the first run free of a step, so the text's own size
            // stays 20. It has 6 characters and "step bold italic" has 16. A text that starts
            // inside a step is covered by textOfOneSizeStepShowsAsRead().
            return madeHere(QStringLiteral("Plain <font size=\"%1\">step <b>bold</b> <i>italic</i></font>").arg(step),
                            20);
        }) << sizes({{20, 6}, {stepSizes[step - 1], 16}}) << 20.0;
    }
    QTest::newRow("bold and italic") << TextMaker([] {
        return madeHere(QStringLiteral("Plain <b>bold</b> <i>italic</i>"), 20);
    }) << sizes({{20, 17}}) << 20.0;
    // Capitals and digits at the full size, lower case as capitals at 7/10 of it.
    QTest::newRow("small caps") << TextMaker([] {
        // Alternates characters that stay at 20 with ones shown at 14, so a size put on the wrong
        // run moves at least one entry of the expected list.
        return madeHere(QStringLiteral("Ab1c"), 20, [](HV_TextItem *text) {
            QTextCharFormat caps;
            caps.setFontCapitalization(QFont::SmallCaps);
            text->mergeCharFormat(caps);
        });
    }) << sizes({{20, 1}, {14, 1}, {20, 1}, {14, 1}}) << 20.0;
    const QList<QPair<const char *, Qt::Alignment>> alignments = {{"left", Qt::AlignLeft},
                                                                  {"centre", Qt::AlignHCenter},
                                                                  {"right", Qt::AlignRight},
                                                                  {"justified", Qt::AlignJustify}};
    for (const auto &alignment : alignments) {
        // Copied to a local so that the functions made below hold the value itself and not the
        // loop's variable.
        const Qt::Alignment a = alignment.second;
        QTest::addRow("aligned %s", alignment.first) << TextMaker([a] {
            // Two lines of unequal length, so centring or right alignment shifts the shorter one.
            // The alignment has to reach both paragraphs; their 5 and 13 characters make the 18
            // expected.
            return madeHere(QStringLiteral("<p>Short</p><p>A longer line</p>"), 20, [a](HV_TextItem *text) {
                QTextBlockFormat block;
                block.setAlignment(a);
                text->mergeBlockFormat(block);
            });
        }) << sizes({{20, 18}}) << 20.0;
    }
}

// Takes one reading of the original and holds each later copy against it, rather than against the
// copy before, so small changes along the chain cannot hide.
void TestTextSizeRoundTrip::textKeepsWhatItShows()
{
    QFETCH(TextMaker, make);
    QFETCH(QVector<int>, pixelSizes);
    QFETCH(double, fontSize);

    HV_QGraphicsScene source;
    HV_TextItem *original = make();
    QVERIFY(original);
    // The second argument combines the turn with the transform the item already has instead of
    // replacing it. Ten degrees also makes the off-diagonal matrix entries non-zero, so swapping
    // them would be noticed.
    original->setTransform(QTransform().rotate(10), true);
    plotObjectOf(original)->setPlotProperties(customSettings());
    source.addItem(original);
    // Read after the item is turned and in its scene, since the bounds and transform recorded are
    // those in the scene.
    const TextLook expected = lookOf(original);
    QVector<int> shown;
    for (const CharLook &c : expected.chars)
        shown.append(c.pixelSize);
    // Checks the starting point against the hand-worked sizes. Without this a text that was wrong
    // from the beginning would still pass, as the rest compares it with itself.
    QCOMPARE(shown, pixelSizes);
    QCOMPARE(expected.fontSize, fontSize);
    // Guards against an empty box, which would match another empty box without proving anything.
    QVERIFY(expected.sceneBounds.height() > 0);

    QString error;
    // Current form.
    QVERIFY2(saveScene(source, path("made.ivd"), &error), qPrintable(error));
    {
        HV_QGraphicsScene opened;
        QVERIFY2(openScene(opened, path("made.ivd"), &error), qPrintable(error));
        QCOMPARE(textsOf(opened).size(), 1);
        compareLooks(lookOf(textsOf(opened).first()), expected, QStringLiteral("saved and opened"));
        if (QTest::currentTestFailed())
            return;
    }

    // Older form: Add New, then insert into another document.
    FileController sourceFiles(nullptr, nullptr);
    sourceFiles.setCurrentDocument(&source, QString());
    // The library file is written from the selection, so the text has to be selected first.
    source.selectItems({original});
    QVERIFY2(sourceFiles.writeLegacyLibrarySelection(path("entry.ivl"), &error), qPrintable(error));
    HV_QGraphicsScene target;
    FileController targetFiles(nullptr, nullptr);
    targetFiles.setCurrentDocument(&target, QString());
    QList<QGraphicsItem *> entry;
    QVERIFY2(targetFiles.readLibraryFile(path("entry.ivl"), entry, &error), qPrintable(error));
    QCOMPARE(entry.size(), 1);
    QCOMPARE(targetFiles.insertLibraryItems(entry, QStringLiteral("Tag")), 1);
    QCOMPARE(entry.first()->type(), int(HV_TextItem::Type));
    // Inserting puts the very items read into the target, so the list filled by readLibraryFile()
    // still points to the text to check.
    auto *inserted = static_cast<HV_TextItem *>(entry.first());
    compareLooks(lookOf(inserted), expected, QStringLiteral("inserted"));
    if (QTest::currentTestFailed())
        return;

    // Copies of the inserted text: Paste in Place, Duplicate, and the copy
    // that patterns and the picture export make.
    target.selectItems({inserted});
    QCOMPARE(target.copySelection(), 1);
    QCOMPARE(target.pasteFromClipboard(true), 1);
    // Pasting leaves the new item selected, which is how the test finds it. The original insert
    // has to be selected again before Duplicate, or the pasted copy would be duplicated.
    QCOMPARE(target.selectionCache().size(), 1);
    auto *pasted = static_cast<HV_TextItem *>(target.selectionCache().first());
    QVERIFY(pasted != inserted);
    compareLooks(lookOf(pasted), expected, QStringLiteral("pasted"));
    target.selectItems({inserted});
    QCOMPARE(target.duplicateSelection(), 1);
    auto *duplicate = static_cast<HV_TextItem *>(target.selectionCache().first());
    QVERIFY(duplicate != inserted && duplicate != pasted);
    compareLooks(lookOf(duplicate), expected, QStringLiteral("duplicated"));
    // This copy joins no scene, so the unique pointer has to delete it. It is also why the
    // document saved below holds three texts and not four.
    const std::unique_ptr<QGraphicsItem> exportCopy(HV_QGraphicsScene::cloneItem(inserted, true));
    compareLooks(lookOf(static_cast<HV_TextItem *>(exportCopy.get())), expected, QStringLiteral("export copy"));
    if (QTest::currentTestFailed())
        return;

    // The document with all three, saved and opened twice.
    QString file = path("inserted.ivd");
    QVERIFY2(saveScene(target, file, &error), qPrintable(error));
    // Round 1 opens inserted.ivd and writes again1.ivd, which round 2 opens. A change that creeps
    // in with each save would show in the second round.
    for (int round = 1; round <= 2; ++round) {
        HV_QGraphicsScene opened;
        QVERIFY2(openScene(opened, file, &error), qPrintable(error));
        const QList<HV_TextItem *> texts = textsOf(opened);
        QCOMPARE(texts.size(), 3);
        for (const HV_TextItem *text : texts)
            compareLooks(lookOf(text), expected, QStringLiteral("inserted, saved and opened %1 times").arg(round));
        if (QTest::currentTestFailed())
            return;
        file = path(QStringLiteral("again%1.ivd").arg(round));
        QVERIFY2(saveScene(opened, file, &error), qPrintable(error));
    }
}

void TestTextSizeRoundTrip::textMadeHereWritesTheSameRecord_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<double>("fontSize");
    QTest::addColumn<bool>("smallCaps");
    QTest::addColumn<bool>("boldedAndBack");
    QTest::newRow("10") << QStringLiteral("Tag") << 10.0 << false << false;
    QTest::newRow("6") << QStringLiteral("Tag") << 6.0 << false << false;
    // Between whole pixels: the size box keeps what the user typed.
    QTest::newRow("10.4") << QStringLiteral("Tag") << 10.4 << false << false;
    QTest::newRow("200, bold") << QStringLiteral("Big <b>bold</b>") << 200.0 << false << false;
    QTest::newRow("small caps at 12") << QStringLiteral("Ab1c") << 12.0 << true << false;
    QTest::newRow("two paragraphs") << QStringLiteral("<p>One</p><p>Two</p>") << 20.0 << false << false;
    // A word made bold and plain again while editing holds a weight of its
    // own that HTML leaves out, as its neighbours hold none.
    QTest::newRow("a word bolded and back") << QStringLiteral("Name tag here") << 20.0 << false << true;
    // The same from stored HTML: a span that says what the text says anyway.
    QTest::newRow("a span of the text's own weight")
        << QStringLiteral("Name <span style=\" font-weight:400;\">tag</span> here") << 20.0 << false << false;
}

// Asks for more than an equal look: a text made here, the same text opened from a file and a clone
// of it must write identical bytes. Formats that show nothing but alter the record are caught this
// way.
void TestTextSizeRoundTrip::textMadeHereWritesTheSameRecord()
{
    QFETCH(QString, html);
    QFETCH(double, fontSize);
    QFETCH(bool, smallCaps);
    QFETCH(bool, boldedAndBack);

    // A text as the text tool makes one: the size first, then what is typed.
    HV_QGraphicsScene source;
    // The family is left as the item sets it, unlike in madeHere().
    auto *text = new HV_TextItem(QPointF(12, 7));
    text->setFontSize(fontSize);
    text->setHtml(html);
    if (smallCaps) {
        QTextCharFormat caps;
        caps.setFontCapitalization(QFont::SmallCaps);
        text->mergeCharFormat(caps);
    }
    if (boldedAndBack) {
        text->beginEditing(nullptr);
        QTextCursor word(text->document());
        // Positions 5 to 8 of "Name tag here" select "tag". Handing the cursor to the text limits
        // the merges below to that word.
        word.setPosition(5);
        word.setPosition(8, QTextCursor::KeepAnchor);
        text->setTextCursor(word);
        // Bold and then normal leaves the word with an explicit normal weight, which is the state
        // this row needs; leaving out the bold step would not show an edit made and undone.
        for (const int weight : {int(QFont::Bold), int(QFont::Normal)}) {
            QTextCharFormat format;
            format.setFontWeight(weight);
            text->mergeCharFormat(format);
        }
        QVERIFY(text->endEditing());
    }
    text->paletteIndex = 4;
    source.addItem(text);
    // Taken before the first save, so it records the text as made and not as some round trip left
    // it.
    const QByteArray written = currentRecordOf(text);
    QVERIFY(!written.isEmpty());

    QString error;
    QVERIFY2(saveScene(source, path("made.ivd"), &error), qPrintable(error));
    HV_QGraphicsScene opened;
    QVERIFY2(openScene(opened, path("made.ivd"), &error), qPrintable(error));
    QCOMPARE(textsOf(opened).size(), 1);
    const HV_TextItem *read = textsOf(opened).first();
    // QCOMPARE allows a tiny difference between doubles; the byte comparison after it does not.
    QCOMPARE(read->fontSize(), fontSize);
    QCOMPARE(currentRecordOf(read), written);

    const std::unique_ptr<QGraphicsItem> copy(HV_QGraphicsScene::cloneItem(text, false));
    QCOMPARE(static_cast<const HV_TextItem *>(copy.get())->fontSize(), fontSize);
    QCOMPARE(currentRecordOf(copy.get()), written);
}

// A span that sets the size the text has anyway, then a closing tag that
// closes nothing: the soft hyphen ends a run of its own format as read, and
// the runs are one once written and read back. Either way the hyphen is
// not drawn, so it takes no room: right-aligned text stays where it is.
void TestTextSizeRoundTrip::softHyphenEndingARunTakesNoWidth()
{
    const auto rightAligned = [](const QString &html) {
        auto *text = new HV_TextItem(QPointF(30, 40));
        // The size goes in with the HTML here, and the alignment follows, since it is merged into
        // the paragraph the HTML creates.
        text->setStorageHtml(html, 20);
        QTextBlockFormat block;
        block.setAlignment(Qt::AlignRight);
        text->mergeBlockFormat(block);
        return text;
    };
    const QString shy(QChar(0x00ad));
    HV_QGraphicsScene source;
    HV_TextItem *split = rightAligned(QStringLiteral("Cut<span style=\" font-size:20px;\">%1</span></i>-2</i>").arg(shy));
    source.addItem(split);
    const std::unique_ptr<HV_TextItem> whole(rightAligned(QStringLiteral("Cut%1-2").arg(shy)));
    // Both hold the same characters, so a difference in width can come from the division into runs
    // alone.
    QCOMPARE(split->toPlainText(), whole->toPlainText());
    QCOMPARE(split->textBoundingRect().width(), whole->textBoundingRect().width());
    QCOMPARE(split->boundingRect(), whole->boundingRect());

    const TextLook expected = lookOf(split);
    QString error;
    QVERIFY2(saveScene(source, path("hyphen.ivd"), &error), qPrintable(error));
    HV_QGraphicsScene opened;
    QVERIFY2(openScene(opened, path("hyphen.ivd"), &error), qPrintable(error));
    QCOMPARE(textsOf(opened).size(), 1);
    compareLooks(lookOf(textsOf(opened).first()), expected, QStringLiteral("saved and opened"));
    // Compared directly as well, because compareLooks() allows the box a tolerance and looks at it
    // after the transform.
    QCOMPARE(textsOf(opened).first()->textBoundingRect().width(), split->textBoundingRect().width());
}

void TestTextSizeRoundTrip::textOfOneSizeStepShowsAsRead_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("shown");
    const int stepSizes[] = {14, 16, 20, 24, 30, 40, 48};
    for (int step = 1; step <= 7; ++step) {
        QTest::addRow("size %d", step) << QStringLiteral("<font size=\"%1\">Tag <b>bold</b> <i>italic</i></font>").arg(step)
                                       << stepSizes[step - 1];
    }
    // As pasted into the editor: the step and no size of its own.
    QTest::newRow("size 1 pasted") << QString() << 14;
    QTest::newRow("size 7 pasted") << QString() << 48;
}

// A text wholly in one size step shows at the size it was read at in a
// copy and after Save and Open; its own size becomes what its first
// character shows, as for any text whose first fragment has a size of its own.
void TestTextSizeRoundTrip::textOfOneSizeStepShowsAsRead()
{
    QFETCH(QString, html);
    QFETCH(int, shown);

    HV_QGraphicsScene source;
    // Both ways give 15 characters: "Tag bold italic" from the row's HTML, or "Tag" followed by
    // "-bold italic" inserted at the end.
    HV_TextItem *original = madeHere(html.isEmpty() ? QStringLiteral("Tag") : html, 20);
    if (html.isEmpty()) {
        QTextCursor cursor(original->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertHtml(QStringLiteral("<font size=\"%1\">-<b>bold</b> <i>italic</i></font>")
                              .arg(shown == 14 ? 1 : 7));
    }
    source.addItem(original);
    TextLook expected = lookOf(original);
    QCOMPARE(expected.chars.size(), 15);
    // In an inserted row the first three characters are "Tag" at the text's own 20 px, so the
    // check of the step's size starts at index 3.
    for (int i = html.isEmpty() ? 3 : 0; i < expected.chars.size(); ++i)
        QCOMPARE(expected.chars.at(i).pixelSize, shown);
    // A text wholly in step 1 starts with its own size at 20 and shows 14, so copies are expected
    // to have 14. In an inserted row the first character shows 20 and the value stays 20.
    expected.fontSize = expected.chars.first().pixelSize;

    const std::unique_ptr<QGraphicsItem> copy(HV_QGraphicsScene::cloneItem(original, false));
    compareLooks(lookOf(static_cast<HV_TextItem *>(copy.get())), expected, QStringLiteral("copied"));
    if (QTest::currentTestFailed())
        return;
    QString error;
    QString file = path("steps.ivd");
    QVERIFY2(saveScene(source, file, &error), qPrintable(error));
    // The second round shows that the change of the own size happens once: a text that now holds
    // 14 must not be scaled by the step again.
    for (int round = 1; round <= 2; ++round) {
        HV_QGraphicsScene opened;
        QVERIFY2(openScene(opened, file, &error), qPrintable(error));
        QCOMPARE(textsOf(opened).size(), 1);
        compareLooks(lookOf(textsOf(opened).first()), expected,
                     QStringLiteral("saved and opened %1 times").arg(round));
        if (QTest::currentTestFailed())
            return;
        file = path(QStringLiteral("again%1.ivd").arg(round));
        QVERIFY2(saveScene(opened, file, &error), qPrintable(error));
    }
}

void TestTextSizeRoundTrip::olderDocumentOpensAtItsSize()
{
    // An older document: its magic, a 16-bit value, and one text record as
    // the program's older item writer stores a 20 px text.
    QByteArray bytes;
    {
        // Lives on the stack and ends with this block, so the bytes alone go on to the test. Its
        // family and size are set before the HTML, as in madeHere().
        HV_TextItem made(QPointF(15, 25));
        made.setFontFamily(QStringLiteral("Inter"));
        made.setFontSize(20);
        made.setHtml(QStringLiteral("Older"));
        made.setPlotProperties(customSettings());
        bytes = olderStreamBytes([&](QDataStream &out) {
            out.setByteOrder(QDataStream::BigEndian);
            out << olderDocumentMagic << qint16(1);
            // A failed check in here leaves the lambda and not the test, but the test is still
            // marked as failed.
            QVERIFY(writeOlderItem(out, &made));
        });
    }
    QVERIFY(TestSupport::writeFile(path("older.ivd"), bytes));

    HV_QGraphicsScene scene;
    QString error;
    QVERIFY2(openScene(scene, path("older.ivd"), &error), qPrintable(error));
    QCOMPARE(textsOf(scene).size(), 1);
    HV_TextItem *text = textsOf(scene).first();
    const TextLook opened = lookOf(text);
    QCOMPARE(opened.plainText, QStringLiteral("Older"));
    for (const CharLook &c : opened.chars)
        QCOMPARE(c.pixelSize, 20);
    QCOMPARE(opened.fontSize, 20.0);

    TextToolBar bar;
    // Declared after the bar and the scene it is given, so it is destroyed before them. Selecting
    // the text has to bring the size read from the old record into the size box, as "20".
    TextToolController controller(&bar, &scene);
    TextToolTest::select(scene, {text});
    QCOMPARE(bar.fontSizeCombo->currentText(), QStringLiteral("20"));
    TextToolTest::select(scene, {});

    QVERIFY2(saveScene(scene, path("saved.ivd"), &error), qPrintable(error));
    HV_QGraphicsScene again;
    QVERIFY2(openScene(again, path("saved.ivd"), &error), qPrintable(error));
    QCOMPARE(textsOf(again).size(), 1);
    compareLooks(lookOf(textsOf(again).first()), opened, QStringLiteral("saved and opened"));
}

// The size shown has to win over the size stored: the bytes say 10 in the body and again after the
// HTML, while the spans say 20, and the opened text must report 20 as its own size.
void TestTextSizeRoundTrip::documentSavedAfterAnInsertOpensAtTheShownSize()
{
    // What a save wrote after such an insert: the spans at the 20 px shown,
    // the body and the stored size at the default 10.
    const QString html = olderHtml(QStringLiteral("<p><span style=\" font-size:20px;\">Shown at 20</span></p>"));
    HandMadeDocument file;
    file.header(formatVersion, {layerWithIndex(0)}, 0);
    file.out << qint32(textType);
    file.itemHeader(formatVersion, QPointF(5, 5), 0);
    // The size has to be a double and follow the HTML directly, which is the order the current
    // form is read in.
    file.out << html << 10.0;
    QVERIFY(TestSupport::writeFile(path("inserted.ivd"), file.bytes));

    HV_QGraphicsScene scene;
    QString error;
    QVERIFY2(openScene(scene, path("inserted.ivd"), &error), qPrintable(error));
    QCOMPARE(textsOf(scene).size(), 1);
    const TextLook opened = lookOf(textsOf(scene).first());
    QCOMPARE(opened.plainText, QStringLiteral("Shown at 20"));
    for (const CharLook &c : opened.chars)
        QCOMPARE(c.pixelSize, 20);
    QCOMPARE(opened.fontSize, 20.0);
}

void TestTextSizeRoundTrip::htmlSizesComeBack_data()
{
    // The third column chooses the route, a hand-made document or a paste. The last one is the
    // first entry shownSizes() must give, so a row that starts with an empty paragraph expects the
    // "empty line" prefix.
    QTest::addColumn<QString>("html");
    QTest::addColumn<double>("fontSize");
    QTest::addColumn<bool>("fromDocument");
    QTest::addColumn<QString>("firstShown");

    // Pasted from the system clipboard, as rich text from a word processor
    // or a browser comes.
    QTest::newRow("14pt") << QStringLiteral("<span style=\"font-size:14pt\">Fourteen</span> ten") << 10.0 << false
                          << QStringLiteral("14pt");
    // The span is smaller than the text's own 20 px, so taking the first run's size for the whole
    // text would shrink the word after it.
    QTest::newRow("10px") << QStringLiteral("<span style=\"font-size:10px\">ten</span> twenty") << 20.0 << false
                          << QStringLiteral("10px");
    // <font size="1"> to "7": the text's own 20 px at 0.7, 0.8, 1, 1.2, 1.5, 2 and 2.4 times.
    const char *const stepSizes[] = {"14px", "16px", "20px", "24px", "30px", "40px", "48px"};
    for (int step = 1; step <= 7; ++step) {
        QTest::addRow("size step %d", step)
            << QStringLiteral("<font size=\"%1\">step</font> plain").arg(step) << 20.0 << false
            << QString::fromLatin1(stepSizes[step - 1]);
    }
    // Qt's rich text keeps no em or percentage: such text shows at the
    // size around it, and must stay there.
    QTest::newRow("1.5em") << QStringLiteral("<span style=\"font-size:1.5em\">em</span> plain") << 20.0 << false
                           << QStringLiteral("20px");
    QTest::newRow("150%") << QStringLiteral("<span style=\"font-size:150%\">per cent</span> plain") << 20.0 << false
                          << QStringLiteral("20px");
    // Rich text writes six digits of a point size, and a million points in
    // a form it cannot read: such sizes show as they will read back.
    QTest::newRow("a point size of many digits")
        << QStringLiteral("<span style=\"font-size:14.123456789pt\">many</span> ten") << 10.0 << false
        << QStringLiteral("14.1235pt");
    // With six digits 1234567 would be written as 1.23457e+06. The largest whole size that six
    // digits can write plainly is 999999, and the text is expected to show that from the start.
    QTest::newRow("a million points and more")
        << QStringLiteral("<span style=\"font-size:1234567pt\">huge</span> ten") << 10.0 << false
        << QStringLiteral("999999pt");
    QTest::newRow("an empty first line of many digits in points, stored")
        << olderHtml(QStringLiteral("<p style=\"-qt-paragraph-type:empty; font-size:26.123456789pt;\"><br /></p>"
                                    "<p>Big</p>"))
        << 10.0 << true << QStringLiteral("empty line 26.1235pt");
    // Puts points, pixels, a step, a relative size and a named size side by side with no plain
    // text between them, so each run borders on one sized in another way.
    QTest::newRow("mixed spans")
        << QStringLiteral("<span style=\"font-size:14pt\">pt</span><span style=\"font-size:9px\">px</span>"
                          "<font size=\"5\">step</font><span style=\"font-size:1.5em\">em</span>"
                          "<span style=\"font-size:x-large\">large</span><b>bold</b>")
        << 20.0 << false << QStringLiteral("14pt");
    QTest::newRow("a word processor's paragraphs")
        << QStringLiteral("<html><body style=\"font-size:11pt\"><p style=\"margin:0\"><span "
                          "style=\"font-size:16pt\">Title</span></p><p>Body text<br></p></body></html>")
        << 10.0 << false << QStringLiteral("16pt");
    // A second-level heading shows at 1.5 times the text's own size, as step 5 does: 10 gives 15.
    QTest::newRow("a heading") << QStringLiteral("<h2>Heading</h2><p>text</p>") << 10.0 << false
                               << QStringLiteral("15px");
    // Texts as documents written by this program and others hold them.
    QTest::newRow("14pt, stored")
        << olderHtml(QStringLiteral("<p><span style=\" font-size:14pt;\">Fourteen</span> ten</p>")) << 10.0 << true
        << QStringLiteral("14pt");
    QTest::newRow("an empty first line, stored")
        << olderHtml(QStringLiteral("<p style=\"-qt-paragraph-type:empty; font-size:30px;\"><br /></p>"
                                    "<p><span style=\" font-size:20px;\">Big</span></p>"))
        << 20.0 << true << QStringLiteral("empty line 30px");
    QTest::newRow("an empty first line in points, stored")
        << olderHtml(QStringLiteral("<p style=\"-qt-paragraph-type:empty; font-size:26pt;\"><br /></p>"
                                    "<p>Big</p>"))
        << 10.0 << true << QStringLiteral("empty line 26pt");
    // The empty paragraph names no size of its own, so its line has to take the body's 20 and not
    // the 40 of the paragraph after it.
    QTest::newRow("an empty first line of the body's size, stored")
        << QStringLiteral("<html><body style=\" font-size:20px;\"><p style=\"-qt-paragraph-type:empty;\"><br /></p>"
                          "<p><span style=\" font-size:40px;\">Big</span></p></body></html>")
        << 20.0 << true << QStringLiteral("empty line 20px");
    // Emulated small caps show at the text's own size, which a larger first
    // word must not take over.
    QTest::newRow("small caps after a larger first word")
        << QStringLiteral("<span style=\"font-size:26px\">Title</span> "
                          "<span style=\"font-variant:small-caps\">Ab1c</span>")
        << 13.0 << false << QStringLiteral("26px");
    // The break is a character inside the first paragraph, not a paragraph of its own, so it has a
    // size to keep and adds a line to the box.
    QTest::newRow("a line break ending a paragraph, stored")
        << olderHtml(QStringLiteral("<p style=\"font-size:30px;\">Top<br /></p><p>Big</p>")) << 10.0 << true
        << QStringLiteral("30px");
}

// Whatever size a text's HTML gives a character, the text shows it again,
// in the same box, after Save and Open, Copy and Paste and Duplicate; and
// the document opened writes the very bytes it was read from.
void TestTextSizeRoundTrip::htmlSizesComeBack()
{
    QFETCH(QString, html);
    QFETCH(double, fontSize);
    QFETCH(bool, fromDocument);
    QFETCH(QString, firstShown);

    QString error;
    HV_QGraphicsScene source;
    HV_TextItem *original = nullptr;
    // Either route ends with the text in the source scene, so the steps after this are the same
    // for both. The stored route builds a document with one layer and one text, its size after the
    // HTML.
    if (fromDocument) {
        HandMadeDocument file;
        file.header(formatVersion, {layerWithIndex(0)}, 0);
        file.out << qint32(textType);
        file.itemHeader(formatVersion, QPointF(30, 40), 0);
        file.out << html << fontSize;
        QVERIFY(TestSupport::writeFile(path("stored.ivd"), file.bytes));
        QVERIFY2(openScene(source, path("stored.ivd"), &error), qPrintable(error));
        QCOMPARE(textsOf(source).size(), 1);
        original = textsOf(source).first();
    } else {
        original = pastedText(source, html, fontSize);
    }
    original->setTransform(QTransform().rotate(10), true);
    QVERIFY(!original->toPlainText().isEmpty());
    // Fixes the starting size by hand before the round trips, which otherwise compare the text
    // with itself.
    QCOMPARE(shownSizes(original).first(), firstShown);

    QVERIFY2(saveScene(source, path("made.ivd"), &error), qPrintable(error));
    {
        HV_QGraphicsScene opened;
        QVERIFY2(openScene(opened, path("made.ivd"), &error), qPrintable(error));
        QCOMPARE(textsOf(opened).size(), 1);
        // Compares two live items, so the source scene has to stay alive and its text unchanged
        // until the last comparison.
        compareSizesAndBox(textsOf(opened).first(), original, QStringLiteral("saved and opened"));
        if (QTest::currentTestFailed())
            return;
        QVERIFY2(saveScene(opened, path("again.ivd"), &error), qPrintable(error));
        // Compared with the first save and not with stored.ivd: the first save may write hand-made
        // HTML in another form, but from then on opening and saving must change nothing.
        QCOMPARE(TestSupport::readFile(path("again.ivd")), TestSupport::readFile(path("made.ivd")));
    }

    // Copy in one document, Paste in place in another; Duplicate.
    TextToolTest::select(source, {original});
    QCOMPARE(source.copySelection(), 1);
    HV_QGraphicsScene target;
    // Pasted into a second scene, so the text must be rebuilt from what was copied. In place means
    // the same position, which the box comparison depends on.
    QCOMPARE(target.pasteFromClipboard(true), 1);
    QCOMPARE(textsOf(target).size(), 1);
    compareSizesAndBox(textsOf(target).first(), original, QStringLiteral("pasted"));
    if (QTest::currentTestFailed())
        return;
    // Selected again so that Duplicate starts from the original alone, whatever the steps before
    // left selected.
    TextToolTest::select(source, {original});
    QCOMPARE(source.duplicateSelection(), 1);
    QCOMPARE(source.selectionCache().size(), 1);
    auto *duplicate = static_cast<HV_TextItem *>(source.selectionCache().first());
    // Without this a selection still holding the original would pass, as a text matches itself.
    QVERIFY(duplicate != original);
    compareSizesAndBox(duplicate, original, QStringLiteral("duplicated"));
}

// The include after this brings in what moc generates for the class. A Q_OBJECT class declared in
// a .cpp file needs it, and it has to come after the class.
INKVANE_TEST_MAIN(TestTextSizeRoundTrip)
#include "tst_textsizeroundtrip.moc"
