/*
 * Tests a text item that holds its text in an inner editor and, when it is not being edited, is
 * measured by the outline of its glyphs. Size and format changes go to the editor's live document,
 * where small caps are imitated by capitals of a smaller pixel size. storageHtml turns that
 * imitation back into plain small caps, and setStorageHtml rebuilds it and settles which size
 * counts when the HTML and the stored number disagree. The editing tests follow a session from
 * beginEditing or a double click to its end. Items that need events or selection live in a
 * QGraphicsScene, which owns them; the others stand alone.
 */
#include "common/TestMain.h"

#include "document/HV_QGraphicsTextItem.h"
#include "document/HV_TextItem.h"

#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QKeyEvent>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTemporaryDir>
#include <QTextDocument>

#include <limits>

namespace {

// The two properties that the small-caps imitation changes on a character.
struct CharLook
{
    int pixelSize;
    QFont::Capitalization caps;
};

// Reads the look of the character at position, which must exist. QTextCursor::charFormat describes
// the character before the cursor, so the cursor ends one place after the one asked for.
CharLook lookAt(QTextDocument *doc, int position)
{
    QTextCursor cursor(doc);
    cursor.setPosition(position);
    cursor.setPosition(position + 1, QTextCursor::KeepAnchor);
    const QTextCharFormat f = cursor.charFormat();
    // intProperty gives 0 where no pixel size is set, so a character sized in any other way fails
    // the comparisons.
    return {f.intProperty(QTextFormat::FontPixelSize), f.fontCapitalization()};
}

// The merged format holds a single property, so sizes and other settings remain. With no editing
// session open it applies to the whole text.
void makeSmallCaps(HV_TextItem &item)
{
    QTextCharFormat f;
    f.setFontCapitalization(QFont::SmallCaps);
    item.mergeCharFormat(f);
}

} // namespace

class TestTextItem : public QObject
{
    Q_OBJECT

private slots:
    void construction();
    void fontSizeRounding_data();
    void fontSizeRounding();
    void storedSizesPastAPixelSizeAreHeld();
    void smallCapsSizes_data();
    void smallCapsSizes();
    void smallCapsEmulation();
    void storageRoundTrip();
    void storedTextKeepsItsSizes_data();
    void storedTextKeepsItsSizes();
    void otherCapitalisationClearsMarker();
    void textWidth();
    void endEditingResult_data();
    void endEditingResult();
    void doubleClickStartsEditing();
    void escapeEndsEditingOnce();
    void deselectEndsEditingSilently();
    void formatWhileEditingWithoutSelection();
    void outlineGeometry();
    void decorationsAndScripts();
    void appearanceColour();
    void sizeReachesAnEmptyFirstLine();
    void picturesTheHtmlNamesAreNotRead_data();
    void picturesTheHtmlNamesAreNotRead();
};

void TestTextItem::construction()
{
    HV_TextItem item(QPointF(3, 4));
    QCOMPARE(item.pos(), QPointF(3, 4));
    QCOMPARE(item.fontSize(), 10.0);
    // The size in use is a whole number of pixels, kept beside the exact size that fontSize
    // returns.
    QCOMPARE(item.font().pixelSize(), 10);
    QVERIFY(!item.isEditing());
    QVERIFY(item.flags() & QGraphicsItem::ItemIsSelectable);
    // Selection belongs to the outer item; a selectable editor could be selected separately from
    // the text it belongs to.
    QVERIFY(!(item.editor()->flags() & QGraphicsItem::ItemIsSelectable));
    QCOMPARE(item.editor()->defaultTextColor(), QColor(215, 75, 65));
    // An empty text still has an area to click.
    QVERIFY(item.glyphOutlinePath().isEmpty());
    QVERIFY(item.boundingRect().width() > 0);
    // Without glyphs the bounds fall back to the text area, the same rectangle that is used during
    // editing.
    QCOMPARE(item.boundingRect(), item.textBoundingRect());
}

void TestTextItem::fontSizeRounding_data()
{
    QTest::addColumn<double>("size");
    QTest::addColumn<int>("pixels");
    QTest::newRow("10.4") << 10.4 << 10;
    // Halves round up: 10.5 gives 11 pixels, while 10.4 gives 10.
    QTest::newRow("10.5") << 10.5 << 11;
    QTest::newRow("1.4") << 1.4 << 1;
    // Plain rounding would give 0, which Qt does not accept as a pixel size, so the smallest
    // result is 1.
    QTest::newRow("0.2") << 0.2 << 1;
}

// Sizes a damaged document may store, past the largest pixel size that
// Qt's rich text reads back.
void TestTextItem::storedSizesPastAPixelSizeAreHeld()
{
    // This is 2 to the power of 24, less 1.
    const int largest = 16777215;
    QCOMPARE(HV_TextItem::fullPixelSizeFor(4e9), largest);
    QCOMPARE(HV_TextItem::fullPixelSizeFor(5.8e250), largest);
    // Converting a double that is out of range to int is undefined in C++, so the limit has to be
    // applied before the conversion.
    QCOMPARE(HV_TextItem::fullPixelSizeFor(std::numeric_limits<double>::infinity()), largest);
    // Comparisons with NaN are false, so it can slip past an ordinary range check; it must end as
    // the smallest size.
    QCOMPARE(HV_TextItem::fullPixelSizeFor(std::numeric_limits<double>::quiet_NaN()), 1);
    // Just under the limit ordinary rounding still applies: 16777214.4 becomes 16777214.
    QCOMPARE(HV_TextItem::fullPixelSizeFor(16777214.4), largest - 1);
}

void TestTextItem::fontSizeRounding()
{
    QFETCH(double, size);
    QFETCH(int, pixels);
    HV_TextItem item{QPointF()};
    // The text is set first, so the new size has characters to reach; lookAt then checks the
    // document itself and not just the item's font.
    item.setHtml(QStringLiteral("Hi"));
    item.setFontSize(size);
    QCOMPARE(item.font().pixelSize(), pixels);
    QCOMPARE(lookAt(item.document(), 0).pixelSize, pixels);
    // Zero and negative sizes are ignored. What remains is the exact size, such as 10.4, and not
    // the rounded pixels.
    item.setFontSize(0);
    item.setFontSize(-4);
    QCOMPARE(item.fontSize(), size);
}

void TestTextItem::smallCapsSizes_data()
{
    QTest::addColumn<int>("full");
    QTest::addColumn<int>("small");
    // The small size is 0.7 of the full one, rounded to the nearest pixel: 12 gives 8.4 and so 8.
    QTest::newRow("10") << 10 << 7;
    QTest::newRow("12") << 12 << 8;
    QTest::newRow("3") << 3 << 2;
    QTest::newRow("2") << 2 << 1;
    // 0.7 rounds to 1, so even the smallest text keeps a valid size.
    QTest::newRow("1") << 1 << 1;
    // A size a damaged document stores.
    QTest::newRow("402653184") << 402653184 << 281857229;
    // Seven times this value does not fit an int, so the calculation needs a wider type.
    // 2147483647 * 0.7 is 1503238552.9, which rounds to the number here.
    QTest::newRow("largest") << std::numeric_limits<int>::max() << 1503238553;
}

void TestTextItem::smallCapsSizes()
{
    QFETCH(int, full);
    QFETCH(int, small);
    QCOMPARE(HV_TextItem::smallCapsPixelSizeFor(full), small);
}

void TestTextItem::smallCapsEmulation()
{
    HV_TextItem item{QPointF()};
    // One capital, one digit and two lower-case letters: the imitation must alter just the letters
    // at positions 1 and 3.
    item.setHtml(QStringLiteral("Ab1c"));
    makeSmallCaps(item);
    QTextDocument *doc = item.document();
    const CharLook a = lookAt(doc, 0), b = lookAt(doc, 1), one = lookAt(doc, 2), c = lookAt(doc, 3);
    QCOMPARE(a.pixelSize, 10);
    QCOMPARE(b.pixelSize, 7);
    QCOMPARE(one.pixelSize, 10);
    QCOMPARE(c.pixelSize, 7);
    // Lower-case letters become capitals at 7 of 10 pixels; the capital and the digit keep both
    // their size and their case setting.
    QCOMPARE(b.caps, QFont::AllUppercase);
    QCOMPARE(c.caps, QFont::AllUppercase);
    QCOMPARE(a.caps, QFont::MixedCase);
    QCOMPARE(one.caps, QFont::MixedCase);
    // Callers are told small caps, although no character of the document carries that setting: the
    // imitation stays inside the item.
    QCOMPARE(item.currentCharFormat().fontCapitalization(), QFont::SmallCaps);
    // A new size keeps the emulation in step.
    item.setFontSize(20);
    // 20 * 0.7 = 14.
    QCOMPARE(lookAt(doc, 1).pixelSize, 14);
    QCOMPARE(lookAt(doc, 0).pixelSize, 20);
}

void TestTextItem::storageRoundTrip()
{
    HV_TextItem item{QPointF()};
    item.setHtml(QStringLiteral("Ab1c"));
    makeSmallCaps(item);
    const QString html = item.storageHtml();
    // The stored form names small caps at the full 10 pixels. If the 7-pixel capitals were written
    // out, a reader could not tell them from real capitals at a small size, and the original lower
    // case would be lost to the format.
    QVERIFY2(html.contains(QStringLiteral("small-caps")), qPrintable(html));
    QVERIFY(!html.contains(QStringLiteral("uppercase")));
    QVERIFY(html.contains(QStringLiteral("font-size:10px")));
    QVERIFY(!html.contains(QStringLiteral("font-size:7px")));
    // Storing does not touch the live document.
    QCOMPARE(lookAt(item.document(), 1).pixelSize, 7);

    HV_TextItem copy{QPointF()};
    // Loading through setHtml must build the imitation again, so all four characters look as they
    // did in the first item.
    copy.setHtml(html);
    for (int i = 0; i < 4; ++i) {
        const CharLook original = lookAt(item.document(), i);
        const CharLook restored = lookAt(copy.document(), i);
        QCOMPARE(restored.pixelSize, original.pixelSize);
        QCOMPARE(restored.caps, original.caps);
    }
    QCOMPARE(copy.toPlainText(), QStringLiteral("Ab1c"));
}

void TestTextItem::storedTextKeepsItsSizes_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<double>("storedSize");
    QTest::addColumn<double>("fontSize");
    QTest::addColumn<QVector<int>>("pixelSizes");

    // A span with its size in pixels; the rows fill in the text.
    const QString px20 = QStringLiteral("<span style=\" font-size:20px;\">%1</span>");
    // All the characters carry 20 in the HTML, so the stored 10 loses and the item reports 20.
    QTest::newRow("the HTML's size over the stored one") << px20.arg(QStringLiteral("Ab")) << 10.0 << 20.0
                                                         << QVector<int>{20, 20};
    // Nothing in the HTML sets a size, so the stored number supplies it for both characters.
    QTest::newRow("no size in the HTML: the stored one") << QStringLiteral("<p>Ab</p>") << 12.0 << 12.0
                                                         << QVector<int>{12, 12};
    // A character that shows the stored size keeps it the text's, whatever
    // its first character shows: small caps and the size box follow it.
    QTest::newRow("only unsized fragments take the stored size")
        << px20.arg(QStringLiteral("A")) + QStringLiteral("b") << 12.0 << 12.0 << QVector<int>{20, 12};
    QTest::newRow("several sizes, one of them the stored one")
        << px20.arg(QStringLiteral("A")) + QStringLiteral("<span style=\" font-size:8px;\">b</span>") << 8.0
        << 8.0 << QVector<int>{20, 8};
    // None shows it: the first character's size counts.
    QTest::newRow("several sizes, none the stored one")
        << px20.arg(QStringLiteral("A")) + QStringLiteral("<span style=\" font-size:8px;\">b</span>") << 12.0
        << 20.0 << QVector<int>{20, 8};
    // The HTML holds 10 whole pixels, and the stored 10.4 rounds to the same, so the more exact
    // number is kept. Taking the HTML's 10 would lose the fraction on each save and load.
    QTest::newRow("a stored size that rounds to the HTML's stays")
        << QStringLiteral("<span style=\" font-size:10px;\">Ab</span>") << 10.4 << 10.4 << QVector<int>{10, 10};
    // A stored size of 0 means that none is known; the item then keeps its default of 10.
    QTest::newRow("no stored size") << QStringLiteral("<p>Ab</p>") << 0.0 << 10.0 << QVector<int>{10, 10};
    const QString emptyParagraph = QStringLiteral("<p style=\"-qt-paragraph-type:empty;\"><br /></p>");
    // The size has to come from the first real character, not from the unsized empty paragraph
    // ahead of it.
    QTest::newRow("first paragraph empty")
        << emptyParagraph + QStringLiteral("<p>%1</p>").arg(px20.arg(QStringLiteral("Ab"))) << 10.0 << 20.0
        << QVector<int>{20, 20};
    // There are no characters to consult, so the stored size stands.
    QTest::newRow("empty text") << QString() << 14.0 << 14.0 << QVector<int>{};
    // Stored small caps are read at the text's own size, not the stored one.
    QTest::newRow("small caps") << QStringLiteral("<span style=\" font-size:20px; font-variant:small-caps;\">Ab</span>")
                                << 10.0 << 20.0 << QVector<int>{20, 14};
}

void TestTextItem::storedTextKeepsItsSizes()
{
    QFETCH(QString, html);
    QFETCH(double, storedSize);
    QFETCH(double, fontSize);
    QFETCH(QVector<int>, pixelSizes);

    HV_TextItem item{QPointF()};
    item.setStorageHtml(html, storedSize);
    QCOMPARE(item.fontSize(), fontSize);
    // Whichever size won, the item's font and its rounded full size must agree.
    QCOMPARE(item.font().pixelSize(), item.fullPixelSize());
    QVector<int> shown;
    // A paragraph break takes one place both in the plain text and in the document, so one index
    // serves for both. The break itself is skipped because the rows list visible characters.
    for (int i = 0; i < item.toPlainText().size(); ++i) {
        if (item.toPlainText().at(i) != QLatin1Char('\n'))
            shown.append(lookAt(item.document(), i).pixelSize);
    }
    QCOMPARE(shown, pixelSizes);
}

void TestTextItem::otherCapitalisationClearsMarker()
{
    HV_TextItem item{QPointF()};
    item.setHtml(QStringLiteral("Ab1c"));
    makeSmallCaps(item);
    QTextCharFormat upper;
    upper.setFontCapitalization(QFont::AllUppercase);
    // Imitated small capitals are stored as upper case too, so asking for real upper case must
    // also undo the reduced size and the memory of small caps.
    item.mergeCharFormat(upper);
    for (int i = 0; i < 4; ++i) {
        // The letters at 1 and 3 come back from 7 to 10 pixels; if they stayed small, they would
        // still look like small caps.
        QCOMPARE(lookAt(item.document(), i).pixelSize, 10);
        QCOMPARE(lookAt(item.document(), i).caps, QFont::AllUppercase);
    }
    QCOMPARE(item.currentCharFormat().fontCapitalization(), QFont::AllUppercase);
    // A leftover mark would show up here and turn the text back into small caps when it is loaded.
    QVERIFY(!item.storageHtml().contains(QStringLiteral("small-caps")));
}

void TestTextItem::textWidth()
{
    // 123.456 goes to 123.46 and then one hundredth further, to 123.47; 10.0 needs no rounding and
    // becomes 10.01. The margin keeps the width above the ideal one, so rounding cannot push the
    // last word onto a new line.
    QCOMPARE(HV_TextItem::textWidthForIdealWidth(123.456), 123.47);
    QCOMPARE(HV_TextItem::textWidthForIdealWidth(10.0), 10.01);
    HV_TextItem item{QPointF()};
    item.setHtml(QStringLiteral("Some words"));
    const double width = item.editor()->textWidth();
    QVERIFY(width > 0);
    // The editor is set to the rounded-up ideal width and does not wrap.
    QCOMPARE(item.document()->lineCount(), 1);
    // The width in use is a whole number of hundredths; the tolerance covers a decimal fraction
    // that binary cannot hold exactly.
    QVERIFY(std::abs(width * 100 - std::round(width * 100)) < 1e-6);
}

// endEditing tells whether the text holds anything but white space, so a caller can tell a blank
// text from a real one.
void TestTextItem::endEditingResult_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("result");
    QTest::newRow("three spaces") << QStringLiteral("   ") << false;
    QTest::newRow("space letter space") << QStringLiteral(" a ") << true;
    QTest::newRow("empty") << QString() << false;
}

void TestTextItem::endEditingResult()
{
    QFETCH(QString, text);
    QFETCH(bool, result);
    HV_TextItem item{QPointF()};
    item.document()->setPlainText(text);
    // With no mouse event to place the cursor, it goes to the end of the text. The item is in no
    // scene here, and a session must open and close all the same.
    item.beginEditing(nullptr);
    QVERIFY(item.isEditing());
    // The item and its editor each know of the session, and the two must change together at both
    // ends.
    QVERIFY(item.editor()->editSessionOpen);
    QCOMPARE(item.textCursor().position(), text.size());
    QCOMPARE(item.endEditing(), result);
    QVERIFY(!item.isEditing());
    QVERIFY(!item.editor()->editSessionOpen);
}

void TestTextItem::doubleClickStartsEditing()
{
    QGraphicsScene scene;
    auto *item = new HV_TextItem(QPointF(10, 10));
    scene.addItem(item);
    // A named family keeps the layout, and with it the word under the pointer, from depending on
    // the default font.
    item->setFontFamily(QStringLiteral("DejaVu Sans"));
    item->setHtml(QStringLiteral("alpha beta"));
    const QRectF bounds = item->mapRectToScene(item->boundingRect());
    QGraphicsSceneMouseEvent click(QEvent::GraphicsSceneMouseDoubleClick);
    click.setButton(Qt::LeftButton);
    click.setButtons(Qt::LeftButton);
    // Two units inside the left edge at half the height lies on the first word, well away from the
    // second.
    click.setScenePos(QPointF(bounds.left() + 2, bounds.center().y()));
    // Events start out accepted, so it is cleared here to make the later check depend on the
    // item's own handling.
    click.setAccepted(false);
    scene.sendEvent(item, &click);
    QVERIFY(click.isAccepted());
    QVERIFY(item->isEditing());
    // The word under the pointer is selected.
    QCOMPARE(item->textCursor().selectedText(), QStringLiteral("alpha"));
    QVERIFY(item->endEditing());
    // Ending the session also drops the word selection that the double click made.
    QVERIFY(!item->textCursor().hasSelection());
}

void TestTextItem::escapeEndsEditingOnce()
{
    QGraphicsScene scene;
    auto *item = new HV_TextItem(QPointF());
    scene.addItem(item);
    item->setHtml(QStringLiteral("Text"));
    QSignalSpy finished(item, &HV_TextItem::editingFinished);
    item->beginEditing(nullptr);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    escape.setAccepted(false);
    // The key goes to the editor, but it is the outer item that ends the session and sends the
    // signal.
    scene.sendEvent(item->editor(), &escape);
    QVERIFY(escape.isAccepted());
    QVERIFY(!item->isEditing());
    QCOMPARE(finished.count(), 1);
    // A second, deferred signal would arrive while these events run; the count must still be 1.
    QCoreApplication::processEvents();
    QCOMPARE(finished.count(), 1);
    // Escape closes the session and keeps the text.
    QCOMPARE(item->toPlainText(), QStringLiteral("Text"));
}

void TestTextItem::deselectEndsEditingSilently()
{
    QGraphicsScene scene;
    auto *item = new HV_TextItem(QPointF());
    scene.addItem(item);
    item->setHtml(QStringLiteral("Text"));
    // Qt ignores setSelected when the state is already the same, so the item must be selected
    // first for the later deselection to have any effect.
    item->setSelected(true);
    QSignalSpy finished(item, &HV_TextItem::editingFinished);
    item->beginEditing(nullptr);
    item->setSelected(false);
    QVERIFY(!item->isEditing());
    // Unlike Escape, losing the selection ends the session without editingFinished.
    QCOMPARE(finished.count(), 0);
}

void TestTextItem::formatWhileEditingWithoutSelection()
{
    HV_TextItem item{QPointF()};
    item.setHtml(QStringLiteral("Bold me"));
    item.beginEditing(nullptr);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    // The cursor sits at the end with nothing selected. In a plain QTextCursor a merge would then
    // affect just what is typed next; the item applies it to the whole text.
    item.mergeCharFormat(bold);
    QCOMPARE(item.font().weight(), int(QFont::Bold));
    QTextCursor cursor(item.document());
    // Position 1 reports the first character and position 7 the last, since "Bold me" has seven.
    cursor.setPosition(1);
    QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
    cursor.setPosition(7);
    QCOMPARE(cursor.charFormat().fontWeight(), int(QFont::Bold));
    item.endEditing();
}

void TestTextItem::outlineGeometry()
{
    HV_TextItem item{QPointF()};
    item.setFontFamily(QStringLiteral("DejaVu Sans"));
    item.setHtml(QStringLiteral("Hello"));
    item.setFontSize(10);
    const QPainterPath outline = item.glyphOutlinePath();
    QVERIFY(!outline.isEmpty());
    // With the winding rule, outlines that overlap stay filled; the odd-even rule would cut holes
    // where they cross.
    QCOMPARE(outline.fillRule(), Qt::WindingFill);
    const QRectF bounds = outline.boundingRect();
    // Cap height of a 10 px face is about 7 px; "Hello" is about 3 em wide.
    QVERIFY2(bounds.height() > 5 && bounds.height() < 10, qPrintable(QString::number(bounds.height())));
    // The ranges are wide on purpose, since exact glyph sizes vary a little with the font engine.
    QVERIFY2(bounds.width() > 20 && bounds.width() < 35, qPrintable(QString::number(bounds.width())));
    QCOMPARE(item.boundingRect(), bounds);
    // While editing the item is the editor's area.
    item.beginEditing(nullptr);
    QCOMPARE(item.boundingRect(), item.textBoundingRect());
    item.endEditing();
    // The session must leave no trace: the bounds return to the same outline rectangle.
    QCOMPARE(item.boundingRect(), bounds);
}

void TestTextItem::decorationsAndScripts()
{
    HV_TextItem plain{QPointF()};
    plain.setFontFamily(QStringLiteral("DejaVu Sans"));
    // None of these letters reaches below the baseline by much, so a lower bottom edge must come
    // from the underline.
    plain.setHtml(QStringLiteral("ace"));
    const QRectF plainBounds = plain.glyphOutlinePath().boundingRect();

    HV_TextItem underlined{QPointF()};
    underlined.setFontFamily(QStringLiteral("DejaVu Sans"));
    underlined.setHtml(QStringLiteral("ace"));
    QTextCharFormat u;
    u.setFontUnderline(true);
    underlined.mergeCharFormat(u);
    const QRectF underBounds = underlined.glyphOutlinePath().boundingRect();
    // The underline lies under the glyphs and spans them.
    QVERIFY2(underBounds.bottom() > plainBounds.bottom() + 0.3,
             qPrintable(QStringLiteral("%1 %2").arg(underBounds.bottom()).arg(plainBounds.bottom())));
    // The underline spans the text's advance and the glyph bounds the visible ink, so a difference
    // of up to one unit is allowed.
    QVERIFY(underBounds.width() >= plainBounds.width() - 1.0);

    HV_TextItem raised{QPointF()};
    raised.setFontFamily(QStringLiteral("DejaVu Sans"));
    raised.setHtml(QStringLiteral("ace"));
    // The two items differ in the vertical alignment alone, so the distance between their outlines
    // comes from the shift.
    QTextCharFormat sup;
    sup.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    raised.mergeCharFormat(sup);
    QTextCharFormat sub;
    sub.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    HV_TextItem lowered{QPointF()};
    lowered.setFontFamily(QStringLiteral("DejaVu Sans"));
    lowered.setHtml(QStringLiteral("ace"));
    lowered.mergeCharFormat(sub);
    const QRectF up = raised.glyphOutlinePath().boundingRect();
    const QRectF down = lowered.glyphOutlinePath().boundingRect();
    // Superscript moves up by half the line height, subscript down by a sixth:
    // the two differ by two thirds of (ascent + descent), about 7.8 px here.
    const double shift = down.bottom() - up.bottom();
    // Scene y grows downwards, so a positive value means that the subscript lies below the
    // superscript.
    QVERIFY2(shift > 5 && shift < 11, qPrintable(QString::number(shift)));
}

void TestTextItem::appearanceColour()
{
    HV_TextItem item{QPointF()};
    item.applyAppearance(QColor(Qt::green), 2);
    QCOMPARE(item.editor()->defaultTextColor(), QColor(Qt::green));
    // An invalid colour brings back the default one that a new item has; it must not leave the
    // green from the call before.
    item.applyAppearance(QColor(), 2);
    QCOMPARE(item.editor()->defaultTextColor(), QColor(215, 75, 65));
}

// A size given to the whole text reaches every line, an empty first line
// too, whose format a selection of the text does not cover.
void TestTextItem::sizeReachesAnEmptyFirstLine()
{
    HV_TextItem item{QPointF()};
    // Four blocks: an empty one, "Big", another empty one and "End". The empty ones carry a size
    // of 30 in their own format, which sets the height of a line without characters.
    item.setStorageHtml(QStringLiteral("<p style=\"-qt-paragraph-type:empty; font-size:30px;\"><br /></p><p>Big</p>"
                                       "<p style=\"-qt-paragraph-type:empty; font-size:30px;\"><br /></p><p>End</p>"),
                        20);
    QTextBlock first = item.document()->begin();
    QCOMPARE(first.charFormat().font().pixelSize(), 30);
    // first is read again after this call, so the test relies on the change altering formats in
    // place and not rebuilding the document's blocks.
    item.setFontSize(12);
    for (QTextBlock block = first; block.isValid(); block = block.next())
        QCOMPARE(block.charFormat().font().pixelSize(), 12);
    // The block after the empty first one holds "Big", so its characters are checked as well as
    // the block formats.
    QCOMPARE(lookAt(item.document(), first.next().position()).pixelSize, 12);
}

void TestTextItem::picturesTheHtmlNamesAreNotRead_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("size");
    QTest::addColumn<QSizeF>("laidOut");
    QTest::newRow("a file") << QStringLiteral("%1") << QString() << QSizeF(0, 0);
    QTest::newRow("a file URL") << QStringLiteral("file://%1") << QString() << QSizeF(0, 0);
    QTest::newRow("a data URL") << QStringLiteral("data:image/png;base64,%2") << QString() << QSizeF(0, 0);
    // The size the HTML gives holds the place, drawn empty.
    QTest::newRow("a file of a given size") << QStringLiteral("%1") << QStringLiteral(" width=\"50\" height=\"40\"")
                                            << QSizeF(50, 40);
}

// Text HTML from a document or the clipboard may name a picture: the text
// lays out without reading it from the disk or decoding it (it shows no
// pictures), so a text never reads a file it names.
void TestTextItem::picturesTheHtmlNamesAreNotRead()
{
    QFETCH(QString, source);
    QFETCH(QString, size);
    QFETCH(QSizeF, laidOut);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A real picture, much larger than two letters at 10 pixels, so reading it would change the
    // layout beyond doubt.
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::red);
    const QString file = dir.filePath(QStringLiteral("picture.png"));
    QVERIFY(picture.save(file));
    QFile bytes(file);
    QVERIFY(bytes.open(QIODevice::ReadOnly));
    const QString name = source.arg(file, QString::fromLatin1(bytes.readAll().toBase64()));

    HV_TextItem plain{QPointF()};
    // The same letters without a picture give the measure to compare with.
    plain.setStorageHtml(QStringLiteral("AB"), 10);
    HV_TextItem named{QPointF()};
    // Both places are filled by one arg call, so a percent sign inside the name is not taken for
    // another placeholder.
    named.setStorageHtml(QStringLiteral("A<img src=\"%1\"%2>B").arg(name, size), 10);
    // The picture takes one character of its own between A and B, so the text has three.
    QCOMPARE(named.toPlainText().size(), 3);
    const QSizeF without = plain.document()->size();
    const QSizeF with = named.document()->size();
    // With no size given the picture takes no room, and the document must measure exactly as the
    // two letters alone.
    if (laidOut.isEmpty()) {
        QCOMPARE(with, without);
    } else {
        // On the line, far short of the picture's 300 x 200.
        QVERIFY2(with.height() >= laidOut.height() && with.height() <= laidOut.height() + without.height(),
                 qPrintable(QString::number(with.height())));
        // The width lies between the 50 reserved and 50 plus the width of the letters alone. The
        // height is held in the same way, between 40 and 40 plus one line.
        QVERIFY2(with.width() >= laidOut.width() && with.width() <= laidOut.width() + without.width(),
                 qPrintable(QString::number(with.width())));
    }
    // Its outline is its letters'.
    QCOMPARE(named.glyphOutlinePath().boundingRect().height(), plain.glyphOutlinePath().boundingRect().height());
}

INKVANE_TEST_MAIN(TestTextItem)
#include "tst_textitem.moc"
