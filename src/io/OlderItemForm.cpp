/*
 * Reads and writes item records in which each item carries its own settings and scene transform. A
 * read takes the header first, under one assumed revision, then a body chosen by type id, and only
 * then applies the header to the new item. A group's body calls back into the same reader for its
 * members. Writing follows the same order, with four empty lists where the reader skips them. A
 * failure at any depth is passed up to the caller as null or false, and a failed read deletes the
 * items it had built.
 */
#include "io/OlderItemForm.h"

#include "document/DocumentPicture.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_TextItem.h"
#include "engrave/ImageEngraveSettings.h"
#include "io/DocumentFormat.h"
#include "io/ItemRecords.h"
#include "io/DocumentBytes.h"
#include "io/PendingPictures.h"
#include "io/RecordStreams.h"

#include <QDataStream>

using namespace DocumentFormat;

namespace {

// From this revision on the outline settings hold a minimum power; for older records the maximum
// is used for both.
constexpr int revisionWithMinPower = 104;
// From this revision on an extra 32-bit value follows the infill settings. Under a wrong guess
// these four bytes shift everything behind them.
constexpr int revisionWithAirAssist = 108;

// QDataStream keeps its first error until it is reset, so one check after a chain of reads covers
// the whole chain.
bool readingOk(const QDataStream &stream)
{
    return stream.status() == QDataStream::Ok;
}

// Held apart from the item because the header comes first in the stream, while the item is made
// only by the body's reader.
struct OlderHeader
{
    QString sourceName;
    QTransform transform;
    qint8 renderFlags = 2;
    PlotProperties properties;
    bool visible = true;
    bool selectable = true;
};

// Revision 96 takes neither optional field, 104 only minPower, 108 both.
bool readOlderSettings(QDataStream &stream, int revision, PlotProperties &properties)
{
    InfillSettings &in = properties.infill;
    stream >> in.engraveSpeed >> in.infillTravelSpeed >> in.infillPower >> in.infillFrequency >> in.dotTime
        >> in.scanlinesPerInch >> in.endToEnd >> in.drawPattern >> in.reverseOffset >> in.bandSelection;
    if (revision >= revisionWithAirAssist) {
        qint32 ignored = 0;
        stream >> ignored;
    }
    // Air assist was never kept in this form's settings.
    in.airAssist = 2;

    OutlineSettings &out = properties.outline;
    stream >> out.cutSpeed >> out.outlineTravelSpeed >> out.maxPower;
    if (revision >= revisionWithMinPower)
        stream >> out.minPower;
    else
        out.minPower = out.maxPower;
    stream >> out.outlineFrequency >> out.passes >> out.zStepPerPass;
    return readingOk(stream);
}

// skipRawData takes an int, so a long run goes in steps of at most 2^30 bytes: 2.5 GiB takes two
// full steps and a half one.
bool skipBytes(QDataStream &stream, qint64 count)
{
    while (count > 0) {
        const int step = int(qMin<qint64>(count, 1 << 30));
        if (stream.skipRawData(step) != step)
            return false;
        count -= step;
    }
    return true;
}

// The four lists of the older form carry nothing this program uses; their
// counts are checked against the bytes left, so that a wrong revision guess
// never allocates or loops for long.
bool skipOlderLists(QDataStream &stream)
{
    // Least bytes per entry: an empty string is just its 4-byte length, while the second and
    // fourth list have fixed entries of 8 and 16 bytes.
    const int minBytes[4] = {4, 8, 4, 16};
    for (int list = 0; list < 4; ++list) {
        qint32 count = 0;
        stream >> count;
        // Seen as unsigned, a negative count becomes huge and fails here: -1 stands for 4294967295
        // entries, at 4 bytes each some 17 GB.
        if (!readingOk(stream) || qint64(quint32(count)) * minBytes[list] > bytesLeft(stream))
            return false;
        // Strings vary in length and have to be read one by one; the fixed-size lists are skipped
        // in one go.
        if (list == 0 || list == 2) {
            for (qint32 i = 0; i < count; ++i) {
                QString ignored;
                stream >> ignored;
                if (!readingOk(stream))
                    return false;
            }
        } else if (!skipBytes(stream, qint64(count) * minBytes[list])) {
            return false;
        }
    }
    return readingOk(stream);
}

// Must read in the order writeOlder writes, so that on success the stream stands at the first byte
// of the body.
bool readOlderHeader(QDataStream &stream, int revision, OlderHeader &header)
{
    // Starting from the defaults gives a defined value to any setting the record does not hold.
    header.properties = *defaultPlotProperties;
    stream >> header.sourceName >> header.transform >> header.renderFlags >> header.properties.name;
    if (!readingOk(stream) || !readOlderSettings(stream, revision, header.properties))
        return false;
    stream >> header.visible >> header.selectable;
    return readingOk(stream) && skipOlderLists(stream);
}

QGraphicsItem *readOlder(QDataStream &stream, int typeId, int revision, int enclosingGroups, QSize *tooLarge,
                         PendingPictures *pending);

// The body is two pictures, the initial one and then the current one. Without `pending` both are
// read before the item is made, so a refused picture leaves nothing to delete.
QGraphicsItem *readOlderImage(QDataStream &stream, const OlderHeader &header, QSize *tooLarge,
                              PendingPictures *pending)
{
    if (pending) {
        auto *image = new HV_ImageItem;
        if (!pending->pass(stream, image, false, tooLarge)) {
            delete image;
            return nullptr;
        }
        image->sourceName = header.sourceName;
        return image;
    }
    QImage original;
    QImage current;
    if (!readBoundedImage(stream, original, tooLarge) || !readBoundedImage(stream, current, tooLarge))
        return nullptr;
    auto *image = new HV_ImageItem;
    image->initialImage = original;
    image->sourceName = header.sourceName;
    // The record holds no engrave settings, so they are derived from the current picture.
    image->engraveSettings = defaultEngraveSettings(current, QString());
    image->setImage(current);
    return image;
}

// Any drawn shape comes back as a pen stroke with a finished path, since the record keeps neither
// its kind nor its parameters. The two bytes after the path are read only to reach the next
// record.
QGraphicsItem *readOlderDrawing(QDataStream &stream)
{
    QPainterPath path;
    if (!readBoundedPath(stream, path))
        return nullptr;
    qint8 ignored1 = 0;
    qint8 ignored2 = 0;
    stream >> ignored1 >> ignored2;
    if (!readingOk(stream))
        return nullptr;
    auto *drawing = new HV_DrawingItem(HV_DrawingItem::Pen, QPointF(0, 0));
    drawing->setFreehandPath(path);
    return drawing;
}

QGraphicsItem *readOlderText(QDataStream &stream)
{
    QString html;
    stream >> html;
    if (!readingOk(stream))
        return nullptr;
    auto *text = new HV_TextItem(QPointF(0, 0));
    // The form keeps no size of its own: the HTML's sizes are the text's.
    text->setStorageHtml(html, HV_TextItem::defaultFontSize);
    return text;
}

// `enclosingGroups` counts the groups around this one: it is 0 for the outermost group, which has
// depth 1 and passes 1 on to its members.
QGraphicsItem *readOlderGroup(QDataStream &stream, int revision, int enclosingGroups, QSize *tooLarge,
                              PendingPictures *pending)
{
    qint32 count = 0;
    stream >> count;
    // Checked before anything is allocated: the count against a fixed limit and, at the smallest
    // size of a record, against the bytes left.
    if (!readingOk(stream) || quint32(count) > maxOlderGroupMembers
        || qint64(quint32(count)) * minItemRecordBytes > bytesLeft(stream) || enclosingGroups + 1 > maxGroupDepth)
        return nullptr;
    auto *group = new HV_GroupItem;
    for (qint32 i = 0; i < count; ++i) {
        qint32 memberType = 0;
        stream >> memberType;
        QGraphicsItem *member =
            readingOk(stream) ? readOlder(stream, memberType, revision, enclosingGroups + 1, tooLarge, pending)
                              : nullptr;
        // Deleting the group also deletes the members already parented to it.
        if (!member) {
            delete group;
            return nullptr;
        }
        // Overrides the flags that the member's own header has just set, so that it cannot be
        // selected or dragged apart from its group.
        member->setFlag(QGraphicsItem::ItemIsSelectable, false);
        member->setFlag(QGraphicsItem::ItemIsMovable, false);
        member->setParentItem(group);
    }
    return group;
}

// A group's member can have an unknown type, which is refused only after its header was read. On
// null the stream may stand anywhere inside the record.
QGraphicsItem *readOlder(QDataStream &stream, int typeId, int revision, int enclosingGroups, QSize *tooLarge,
                         PendingPictures *pending)
{
    OlderHeader header;
    if (!readOlderHeader(stream, revision, header))
        return nullptr;

    QGraphicsItem *item = nullptr;
    switch (typeId) {
    case imageType:
        item = readOlderImage(stream, header, tooLarge, pending);
        break;
    case drawingType:
        item = readOlderDrawing(stream);
        break;
    case textType:
        item = readOlderText(stream);
        break;
    case groupType:
        item = readOlderGroup(stream, revision, enclosingGroups, tooLarge, pending);
        break;
    default:
        break;
    }
    if (!item)
        return nullptr;

    // Members carry their scene placement; their group stays at the identity.
    if (typeId != groupType)
        item->setTransform(header.transform);
    item->setVisible(header.visible);
    item->setFlag(QGraphicsItem::ItemIsSelectable, header.selectable);
    item->setFlag(QGraphicsItem::ItemIsMovable, header.selectable);

    HV_PlotObject *object = plotObjectOf(item);
    object->setPlotProperties(header.properties);
    object->renderFlags = quint8(header.renderFlags);
    // The form has no separate hidden and locked states. They follow from the two stored flags: an
    // item stored as not selectable comes back locked.
    object->hiddenIndividually = !header.visible;
    object->lockedIndividually = !header.selectable;
    object->paletteIndex = -1;
    // Comes last because it needs both geometry and transform in place. It can also catch a wrong
    // revision whose shifted bytes were read without a stream error.
    if (!storedItemSound(item)) {
        delete item;
        return nullptr;
    }
    return item;
}

bool isOlderKind(int type)
{
    return type == imageType || type == drawingType || type == textType || type == groupType;
}

// One unstorable descendant, an empty group included, makes the whole item unstorable. Only kinds
// and nesting are judged here; settings and picture sizes are left to writeOlder.
bool storable(const QGraphicsItem *item, int enclosingGroups)
{
    if (!item)
        return false;
    const int type = item->type();
    if (type == imageType || type == drawingType || type == textType)
        return true;
    if (type != groupType || enclosingGroups + 1 > maxGroupDepth)
        return false;
    const QList<QGraphicsItem *> members = item->childItems();
    if (members.isEmpty())
        return false;
    for (const QGraphicsItem *member : members) {
        if (!storable(member, enclosingGroups + 1))
            return false;
    }
    return true;
}

// A group's member can fail after the group's header and count are already written, so on false
// the stream may hold part of a record, which the caller has to discard.
bool writeOlder(QDataStream &stream, const QGraphicsItem *item, int enclosingGroups, DocumentBytes *bytes)
{
    const HV_PlotObject *object = plotObjectOf(item);
    if (!object || !object->plotProperties() || !isOlderKind(item->type()))
        return false;
    const int type = item->type();
    if (type == groupType && enclosingGroups + 1 > maxGroupDepth)
        return false;
    // Entries are read back by the same bounded picture reads as documents.
    if (type == imageType && !DocumentPicture::fits(*static_cast<const HV_ImageItem *>(item)))
        return false;

    const PlotProperties *properties = object->plotProperties();
    const QString sourceName = type == imageType ? static_cast<const HV_ImageItem *>(item)->sourceName : QString();
    // The scene transform already includes those of the parents, which is why the reader can leave
    // a group at the identity. The four zeros are the list counts that skipOlderLists expects.
    stream << qint32(type) << sourceName << item->sceneTransform() << qint8(object->renderFlags)
           << properties->name << properties->infill << properties->outline << item->isVisible()
           << bool(item->flags() & QGraphicsItem::ItemIsSelectable) << qint32(0) << qint32(0) << qint32(0)
           << qint32(0);

    switch (type) {
    case imageType: {
        const auto *image = static_cast<const HV_ImageItem *>(item);
        writeRecordPicture(stream, image->initialImage, bytes);
        writeRecordPicture(stream, image->currentImage(), bytes);
        break;
    }
    case drawingType:
        // The two zero bytes fill the place of the values that readOlderDrawing drops.
        stream << static_cast<const HV_DrawingItem *>(item)->path() << qint8(0) << qint8(0);
        break;
    case textType:
        stream << static_cast<const HV_TextItem *>(item)->storageHtml();
        break;
    case groupType: {
        const QList<QGraphicsItem *> members = item->childItems();
        stream << qint32(members.size());
        for (const QGraphicsItem *member : members) {
            if (!writeOlder(stream, member, enclosingGroups + 1, bytes))
                return false;
        }
        break;
    }
    default:
        return false;
    }
    return readingOk(stream);
}

} // namespace

// Another type is refused before any byte of the record is read.
QGraphicsItem *readOlderItem(QDataStream &stream, int typeId, int revision, QSize *tooLargePicture,
                             PendingPictures *pending)
{
    if (!isOlderKind(typeId))
        return nullptr;
    return readOlder(stream, typeId, revision, 0, tooLargePicture, pending);
}

bool writeOlderItem(QDataStream &stream, const QGraphicsItem *item, DocumentBytes *bytes)
{
    return item && writeOlder(stream, item, 0, bytes);
}

bool isOlderFormStorable(const QGraphicsItem *item)
{
    return storable(item, 0);
}

// Revision 96 is tried last in each case. A zero after the magic rules out 108, any other value
// puts it first.
QList<int> olderRevisionOrder(bool hasMagic, qint16 valueAfterMagic)
{
    if (!hasMagic)
        return {104, 108, 96};
    if (valueAfterMagic != 0)
        return {108, 104, 96};
    return {104, 96};
}
