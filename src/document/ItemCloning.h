#pragma once

class QGraphicsItem;

// A deep, independent copy of a document item: drawings, texts, paths (with
// their vector network while it is in force), pictures, groups with their
// members, and plain path and pixmap items, each with its position,
// transform, pen and brush where it has them, and its layer and settings
// record. The clone has no parent, is in no scene and belongs to the caller.
// Z value, visibility, selection and the hidden-individually flag are not
// copied. Null for a null item or one of another type; with skipInvisible,
// also for an invisible item and for a group left without members.
QGraphicsItem *deepCopyItem(const QGraphicsItem *item, bool skipInvisible);
