/*
 * Turns drawing items into binary records and back. A record is the type number, for drawn shapes
 * also the kind and start point, then a header shared by all types and a body of its own; a
 * group's body holds its members' records, so both directions recurse. Fields have no names or
 * lengths, so each reader must take them in exactly the order its writer put them. The format
 * version tells the reader which later fields are there. Items that break the geometry bounds are
 * refused after reading.
 */
#include "io/ItemRecords.h"

#include "document/DocumentPicture.h"
#include "document/HV_DrawingItem.h"
#include "document/HV_GroupItem.h"
#include "document/HV_ImageItem.h"
#include "document/HV_PathItem.h"
#include "document/HV_TextItem.h"
#include "document/LayerPalette.h"
#include "engrave/ImageEngraveSettings.h"
#include "geometry/VectorNetwork.h"
#include "io/DocumentBytes.h"
#include "io/DocumentFormat.h"
#include "io/GeometryBound.h"
#include "io/PendingPictures.h"
#include "io/RecordStreams.h"

#include <QDataStream>

#include <cmath>

using namespace DocumentFormat;

namespace {

// A pen stroke keeps only its path, and a rounded rectangle's corners are no
// field of the drawn-shape record: both would come back as something else.
bool drawingNeedsPathRecord(const HV_DrawingItem *drawing)
{
    return drawing->shapeKind() == HV_DrawingItem::Pen
        || (drawing->shapeKind() == HV_DrawingItem::Rectangle && drawing->cornerRadius() > 0.0);
}

// The number that goes into the stream, which is not always the item's own type: pens and rounded
// rectangles are stored as paths and come back as path items.
int recordTypeOf(const QGraphicsItem *item)
{
    if (item->type() == HV_DrawingItem::Type
        && drawingNeedsPathRecord(static_cast<const HV_DrawingItem *>(item)))
        return pathType;
    return item->type();
}

void writeHeader(QDataStream &stream, const QGraphicsItem *item, const HV_PlotObject *object)
{
    // readItemHeader takes these fields in the same order. The casts fix each field's width in the
    // stream, whatever the member's own type is.
    stream << item->pos() << item->transform() << double(item->zValue()) << item->isVisible()
           << bool(item->flags() & QGraphicsItem::ItemIsSelectable) << qint32(object->paletteIndex);
    const PlotProperties *properties = object->plotProperties();
    // The flag tells the reader whether a properties record follows.
    stream << bool(properties);
    if (properties)
        stream << *properties;
    stream << object->hiddenIndividually << object->lockedIndividually;
}

bool writeRecord(QDataStream &stream, const QGraphicsItem *item, int enclosingGroups, DocumentBytes *bytes);

// A picture the reader would refuse is never written: the document would
// not open again.
bool picturesFitDocument(const QGraphicsItem *item)
{
    return item->type() != imageType || DocumentPicture::fits(*static_cast<const HV_ImageItem *>(item));
}

bool writeGroupBody(QDataStream &stream, const QGraphicsItem *group, int enclosingGroups, DocumentBytes *bytes)
{
    // A top-level group has no enclosing groups and counts as depth 1. readRecord applies the same
    // limit, so a group nested too deeply to be read is not written either.
    if (enclosingGroups + 1 > maxGroupDepth)
        return false;
    // The count goes before the members, so they are gathered first; children of types that are
    // not stored are left out and not counted.
    QList<const QGraphicsItem *> members;
    for (const QGraphicsItem *child : group->childItems()) {
        if (isStoredItemType(child->type()))
            members.append(child);
    }
    stream << qint32(members.size());
    for (const QGraphicsItem *member : members) {
        // By now the group's header and perhaps some members are in the stream: after false, what
        // was written is incomplete and must not be kept.
        if (!writeRecord(stream, member, enclosingGroups + 1, bytes))
            return false;
    }
    return true;
}

bool writeRecord(QDataStream &stream, const QGraphicsItem *item, int enclosingGroups, DocumentBytes *bytes)
{
    if (!item || !isStoredItemType(item->type()))
        return false;
    const HV_PlotObject *object = plotObjectOf(item);
    if (!object || !picturesFitDocument(item))
        return false;

    const int type = recordTypeOf(item);
    stream << qint32(type);
    // These go before the header because newItemFor needs them to construct the shape.
    if (type == drawingType) {
        const auto *drawing = static_cast<const HV_DrawingItem *>(item);
        stream << qint32(drawing->shapeKind()) << drawing->startPoint();
    }
    writeHeader(stream, item, object);

    // Switches on the item's real type, not the stored one: a pen stroke still has to be cast as a
    // drawing even though its record is a path's.
    switch (item->type()) {
    case imageType: {
        const auto *image = static_cast<const HV_ImageItem *>(item);
        stream << image->sourceName;
        const QString owner = DocumentPicture::itemName(*image);
        // The original picture goes first, then the current one; readImageBody relies on that
        // order.
        writeRecordPicture(stream, image->initialImage, bytes, owner);
        writeRecordPicture(stream, image->currentImage(), bytes, owner);
        stream << image->engraveSettings;
        return true;
    }
    case drawingType: {
        const auto *drawing = static_cast<const HV_DrawingItem *>(item);
        // The false stands where a path record says whether a vector network follows, so
        // readPathBody can read this body unchanged.
        if (type == pathType)
            stream << drawing->path() << false;
        else
            stream << drawing->endPoint() << qint32(drawing->polygonSides());
        return true;
    }
    case textType: {
        const auto *text = static_cast<const HV_TextItem *>(item);
        stream << text->storageHtml() << double(text->storedFontSize());
        return true;
    }
    case groupType:
        return writeGroupBody(stream, item, enclosingGroups, bytes);
    case pathType: {
        const auto *path = static_cast<const HV_PathItem *>(item);
        stream << path->path();
        const VectorNetwork *network = path->syncedVectorNetwork();
        stream << bool(network);
        if (network)
            stream << *network;
        return true;
    }
    default:
        return false;
    }
}

QGraphicsItem *readRecord(QDataStream &stream, int typeId, quint16 version, int enclosingGroups, QSize *tooLarge,
                          PendingPictures *pending);

// Reads the name, the two pictures and the settings. With `pending`, the pictures are left to it
// and only the settings are read here; otherwise both pictures are read at once, and a failure of
// either refuses the item.
bool readImageBody(QDataStream &stream, HV_ImageItem *image, quint16 version, QSize *tooLarge,
                   PendingPictures *pending)
{
    stream >> image->sourceName;
    if (pending) {
        // The flag says whether engrave settings follow the pictures in this format version.
        if (!pending->pass(stream, image, version >= engraveSettingsVersion, tooLarge))
            return false;
        if (version >= engraveSettingsVersion)
            stream >> image->engraveSettings;
        return true;
    }
    QImage original;
    QImage current;
    if (!readBoundedImage(stream, original, tooLarge) || !readBoundedImage(stream, current, tooLarge))
        return false;
    image->initialImage = original;
    // Older records have no settings, so defaults are worked out from the current picture.
    if (version >= engraveSettingsVersion)
        stream >> image->engraveSettings;
    else
        image->engraveSettings = defaultEngraveSettings(current, QString());
    image->setImage(current);
    return true;
}

bool readDrawingBody(QDataStream &stream, HV_DrawingItem *drawing)
{
    QPointF end;
    qint32 sides = 0;
    stream >> end >> sides;
    // No drawing has more sides: a count beyond is no shape but damage, and
    // would have the path rebuilt with that many corners.
    if (sides > HV_DrawingItem::maxPolygonSides)
        return false;
    drawing->setPolygonSides(sides);
    drawing->setItemEndPoint(end);
    return true;
}

void readTextBody(QDataStream &stream, HV_TextItem *text)
{
    QString html;
    double fontSize = 0.0;
    stream >> html >> fontSize;
    text->setStorageHtml(html, fontSize);
}

bool readPathBody(QDataStream &stream, HV_PathItem *pathItem, quint16 version)
{
    QPainterPath path;
    // The path is read through a bounded reader, and a refusal there ends the item before anything
    // is set on it.
    if (!readBoundedPath(stream, path))
        return false;
    pathItem->setPath(path);
    // Records from before vector networks end with the path. Reading the flag anyway would eat the
    // first byte of the next record.
    if (version < vectorNetworkVersion)
        return true;
    bool hasNetwork = false;
    stream >> hasNetwork;
    if (!hasNetwork)
        return true;
    VectorNetwork network;
    stream >> network;
    // Checked before the network is handed over, so that one cut short by the end of the stream
    // never reaches the item.
    if (stream.status() != QDataStream::Ok)
        return false;
    pathItem->setVectorNetwork(network);
    return true;
}

bool readGroupBody(QDataStream &stream, HV_GroupItem *group, quint16 version, int enclosingGroups, QSize *tooLarge,
                   PendingPictures *pending)
{
    qint32 count = 0;
    stream >> count;
    // Refuses a count that the remaining bytes cannot hold before any member is built. If the
    // least record took 20 bytes, 6 members would need 120 and be refused with 100 left. The
    // product is taken in 64 bits so that a huge count cannot overflow it.
    if (count > 0 && qint64(count) * minItemRecordBytes > bytesLeft(stream))
        return false;
    for (qint32 i = 0; i < count; ++i) {
        qint32 memberType = 0;
        // readRecord expects the type number to have been taken from the stream already.
        stream >> memberType;
        QGraphicsItem *member = readRecord(stream, memberType, version, enclosingGroups + 1, tooLarge, pending);
        if (!member)
            return false;
        // From here the group owns the member. If a later member fails, readRecord deletes the
        // group and Qt deletes its children with it.
        member->setParentItem(group);
        HV_GroupItem::disableMemberInteraction(member);
    }
    if (!group->isVisible()) {
        // Members were stored as not visible because their group was hidden:
        // they are hidden with it and come back with it, but for those the
        // user hid on their own.
        for (QGraphicsItem *member : group->childItems()) {
            // Under a hidden group, setVisible(true) does not show the member yet; it only clears
            // Qt's mark that the member was hidden on its own account.
            const HV_PlotObject *object = plotObjectOf(member);
            if (!object || !object->hiddenIndividually)
                member->setVisible(true);
        }
        // Showing the group brings up the members whose mark was cleared, and hiding it again
        // takes them down as part of the group. Members hidden individually keep their mark and
        // stay hidden when the group is shown later.
        group->setVisible(true);
        group->setVisible(false);
    }
    return true;
}

QGraphicsItem *newItemFor(QDataStream &stream, int typeId)
{
    switch (typeId) {
    case imageType:
        return new HV_ImageItem;
    case drawingType: {
        qint32 kind = 0;
        QPointF start;
        stream >> kind >> start;
        // The unsigned comparison refuses negative kinds as well: -1 becomes 4294967295. It relies
        // on Pen being the highest kind accepted.
        if (quint32(kind) > quint32(HV_DrawingItem::Pen))
            return nullptr;
        return new HV_DrawingItem(kind, start);
    }
    case textType:
        return new HV_TextItem(QPointF(0, 0));
    case groupType:
        return new HV_GroupItem;
    case pathType:
        return new HV_PathItem(QPainterPath());
    default:
        return nullptr;
    }
}

// Builds the item, then fills in header and body in stream order. Returns an item without a
// parent, or null after deleting whatever was built; the stream is then somewhere inside the
// record, so reading cannot go on with the next one.
QGraphicsItem *readRecord(QDataStream &stream, int typeId, quint16 version, int enclosingGroups, QSize *tooLarge,
                          PendingPictures *pending)
{
    // Tested before the group is created, which also bounds the recursion on damaged input.
    if (typeId == groupType && enclosingGroups + 1 > maxGroupDepth)
        return nullptr;
    QGraphicsItem *item = newItemFor(stream, typeId);
    if (!item)
        return nullptr;
    HV_PlotObject *object = plotObjectOf(item);
    readItemHeader(stream, item, object, version);

    bool ok = true;
    switch (typeId) {
    case imageType:
        ok = readImageBody(stream, static_cast<HV_ImageItem *>(item), version, tooLarge, pending);
        break;
    case drawingType:
        ok = readDrawingBody(stream, static_cast<HV_DrawingItem *>(item));
        break;
    case textType:
        readTextBody(stream, static_cast<HV_TextItem *>(item));
        break;
    case groupType:
        ok = readGroupBody(stream, static_cast<HV_GroupItem *>(item), version, enclosingGroups, tooLarge, pending);
        break;
    case pathType:
        ok = readPathBody(stream, static_cast<HV_PathItem *>(item), version);
        break;
    default:
        break;
    }
    // Soundness is judged last because the bounding rectangle depends on the body and, for a
    // group, on its members.
    if (!ok || !storedItemSound(item)) {
        delete item;
        return nullptr;
    }
    return item;
}

} // namespace

// Tests position, transform and extent apart and then together, since values within bounds can
// still combine badly: a rectangle 1000 wide under a scale of 1000 is 1,000,000 wide in its
// parent.
bool storedItemSound(const QGraphicsItem *item)
{
    if (!GeometryBound::admitsPoint(item->pos()) || !GeometryBound::admitsTransform(item->transform()))
        return false;
    if (item->type() == drawingType) {
        const auto *drawing = static_cast<const HV_DrawingItem *>(item);
        if (!GeometryBound::admitsPoint(drawing->startPoint()) || !GeometryBound::admitsPoint(drawing->endPoint()))
            return false;
    }
    const QRectF own = item->boundingRect();
    return GeometryBound::admitsRect(own) && GeometryBound::admitsRect(item->mapRectToParent(own));
}

bool writeItemRecord(QDataStream &stream, const QGraphicsItem *item, DocumentBytes *bytes)
{
    // A top-level item has no enclosing groups. On false the stream may hold part of a record.
    return writeRecord(stream, item, 0, bytes);
}

// The caller reads the type number first and passes it in; the item returned is the caller's to
// own.
QGraphicsItem *readItemRecord(QDataStream &stream, int typeId, quint16 formatVersion, QSize *tooLargePicture,
                              PendingPictures *pending)
{
    return readRecord(stream, typeId, formatVersion, 0, tooLargePicture, pending);
}

// Reads what writeHeader wrote and sets it on the item. The position is relative to the parent, so
// it can be set before a group takes the item in.
void readItemHeader(QDataStream &stream, QGraphicsItem *item, HV_PlotObject *object, quint16 formatVersion)
{
    QPointF pos;
    QTransform transform;
    double z = 0.0;
    bool visible = true;
    bool selectable = true;
    qint32 paletteIndex = -1;
    bool hasProperties = false;
    stream >> pos >> transform >> z >> visible >> selectable >> paletteIndex >> hasProperties;
    if (hasProperties) {
        // New items start with a record of their own; it takes the stored values.
        if (!object->plotProperties())
            object->setPlotProperties(PlotProperties());
        stream >> *object->plotProperties();
    }
    item->setPos(pos);
    item->setTransform(transform);
    // A NaN would break every later sort by z; an index off the palette
    // would leave the item on no layer at all.
    item->setZValue(std::isnan(z) ? 0.0 : z);
    item->setVisible(visible);
    item->setFlag(QGraphicsItem::ItemIsSelectable, selectable);
    // -1 is a legal value and is kept; anything else off the palette becomes layer 0.
    object->paletteIndex = paletteIndex >= -1 && paletteIndex < paletteSize ? paletteIndex : 0;

    // Older records end with the properties, so the two flags keep the values the new item was
    // made with.
    if (formatVersion >= hiddenLockedVersion) {
        stream >> object->hiddenIndividually >> object->lockedIndividually;
        // The individual flags come after the stored visibility and selectability and override
        // them: an item stored as visible but individually hidden ends up hidden.
        if (object->hiddenIndividually)
            item->setVisible(false);
        if (object->lockedIndividually)
            item->setFlag(QGraphicsItem::ItemIsSelectable, false);
    }
}
