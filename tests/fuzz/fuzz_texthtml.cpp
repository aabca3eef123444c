// Any bytes as the HTML of a text item: read the way a document's text
// record reads it, or pasted into a text of the size the first byte gives.
// The text is then written as a record and read back, and copied as Copy,
// Paste and Duplicate copy it: every character, and every empty line, must
// show at the size it showed, in the same box, and the text read back must
// write the very same record.
#include "FuzzApplication.h"

#include "app/UiFonts.h"
#include "document/HV_QGraphicsScene.h"
#include "document/HV_TextItem.h"
#include "io/DocumentFormat.h"
#include "io/ItemRecords.h"

#include <QAbstractTextDocumentLayout>
#include <QByteArray>
#include <QDataStream>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// What a text shows: each character's size as laid out (pixels, or points
// where a point size is in force), each empty line's, and the box.
struct TextLook
{
    QString plainText;
    QStringList sizes;
    QRectF box;
};

QString sizeOf(const QTextCharFormat &format)
{
    const QFont shown = format.font();
    return shown.pixelSize() > 0 ? QStringLiteral("%1px").arg(shown.pixelSize())
                                 : QStringLiteral("%1pt").arg(shown.pointSizeF(), 0, 'g', 17);
}

TextLook lookOf(const HV_TextItem &text)
{
    TextLook look;
    const QTextDocument *doc = text.document();
    look.plainText = doc->toPlainText();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        if (block.length() == 1)
            look.sizes.append(QStringLiteral("line ") + sizeOf(block.charFormat()));
        for (int i = 0; i < block.length() - 1; ++i) {
            QTextCursor cursor(block);
            cursor.setPosition(block.position() + i);
            cursor.setPosition(block.position() + i + 1, QTextCursor::KeepAnchor);
            look.sizes.append(sizeOf(cursor.charFormat()));
        }
    }
    look.box = text.sceneBoundingRect();
    return look;
}

bool near(double a, double b)
{
    return std::abs(a - b) <= 0.005 * std::max(1.0, std::abs(a));
}

bool sameBox(const QRectF &a, const QRectF &b)
{
    return near(a.left(), b.left()) && near(a.top(), b.top()) && near(a.right(), b.right())
        && near(a.bottom(), b.bottom());
}

[[noreturn]] void finding(const char *road, const char *what, const QString &detail)
{
    std::fprintf(stderr, "fuzz_texthtml: %s: %s: %s\n", road, what, qPrintable(detail));
    std::abort();
}

void compare(const TextLook &got, const TextLook &expected, const char *road)
{
    if (got.plainText != expected.plainText)
        finding(road, "the text changed", got.plainText);
    if (got.sizes != expected.sizes) {
        for (int i = 0; i < std::min(got.sizes.size(), expected.sizes.size()); ++i) {
            if (got.sizes.at(i) != expected.sizes.at(i))
                finding(road, "a size changed",
                        QStringLiteral("at %1: %2, not %3").arg(i).arg(got.sizes.at(i), expected.sizes.at(i)));
        }
        finding(road, "the sizes changed", got.sizes.join(QLatin1Char(' ')));
    }
    if (!sameBox(got.box, expected.box))
        finding(road, "the box changed",
                QStringLiteral("(%1, %2, %3 x %4), not (%5, %6, %7 x %8)")
                    .arg(got.box.x())
                    .arg(got.box.y())
                    .arg(got.box.width())
                    .arg(got.box.height())
                    .arg(expected.box.x())
                    .arg(expected.box.y())
                    .arg(expected.box.width())
                    .arg(expected.box.height()));
}

QByteArray recordOf(const QGraphicsItem *item)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(DocumentFormat::streamVersion);
    out.setByteOrder(QDataStream::BigEndian);
    if (!writeItemRecord(out, item))
        finding("record", "a text could not be written", QString());
    return bytes;
}

std::unique_ptr<QGraphicsItem> readRecord(const QByteArray &bytes)
{
    QDataStream in(bytes);
    in.setVersion(DocumentFormat::streamVersion);
    in.setByteOrder(QDataStream::BigEndian);
    qint32 type = 0;
    in >> type;
    std::unique_ptr<QGraphicsItem> item(readItemRecord(in, type, DocumentFormat::formatVersion));
    if (!item || in.status() != QDataStream::Ok || !in.atEnd())
        finding("record", "a written text did not read back", QString());
    if (item->type() != HV_TextItem::Type)
        finding("record", "a written text read back as something else", QString());
    return item;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureFuzzApplication();
    static const bool fonts = registerUiFonts();
    (void)fonts;
    if (size < 2 || size > 4096)
        return 0;
    const double fontSize = 1 + data[0] % 100 + (data[1] & 0x80 ? 0.4 : 0.0);
    const bool pasted = data[1] & 1;
    const bool rotated = data[1] & 2;
    const QString html = QString::fromUtf8(reinterpret_cast<const char *>(data + 2), int(size - 2));

    HV_QGraphicsScene scene;
    auto *text = new HV_TextItem(QPointF(25, 40));
    if (pasted) {
        // As the editor takes rich text from the clipboard, into a text
        // that the text tool made.
        text->setFontFamily(QStringLiteral("Inter"));
        text->setFontSize(fontSize);
        text->setHtml(QStringLiteral("Tag"));
        QTextCursor cursor(text->document());
        cursor.select(QTextCursor::Document);
        cursor.insertHtml(html);
    } else {
        text->setStorageHtml(html, fontSize);
    }
    if (rotated)
        text->setTransform(QTransform().rotate(30));
    scene.addItem(text);
    const TextLook shown = lookOf(*text);

    const QByteArray record = recordOf(text);
    const std::unique_ptr<QGraphicsItem> read = readRecord(record);
    scene.addItem(read.get());
    compare(lookOf(*static_cast<const HV_TextItem *>(read.get())), shown, "saved and opened");
    const QByteArray again = recordOf(read.get());
    if (again != record)
        finding("saved and opened", "the text writes another record", QString());
    scene.removeItem(read.get());

    const std::unique_ptr<QGraphicsItem> copy(HV_QGraphicsScene::cloneItem(text, false));
    scene.addItem(copy.get());
    compare(lookOf(*static_cast<const HV_TextItem *>(copy.get())), shown, "copied");
    if (recordOf(copy.get()) != record)
        finding("copied", "the copy writes another record", QString());
    scene.removeItem(copy.get());
    return 0;
}
