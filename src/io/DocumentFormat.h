#pragma once

#include <QtGlobal>

// Fixed values of the program's document files: the current form ("IVD6")
// and the older item form that older documents and library entries use.
namespace DocumentFormat {

constexpr qint32 magicOf(char a, char b, char c, char d)
{
    return qint32((quint32(quint8(a)) << 24) | (quint32(quint8(b)) << 16) | (quint32(quint8(c)) << 8)
                  | quint32(quint8(d)));
}

constexpr qint32 documentMagic = magicOf('I', 'V', 'D', '6');
constexpr qint32 olderDocumentMagic = magicOf('I', 'V', 'D', '1');

// The version written; readers take 0 up to it.
constexpr quint16 formatVersion = 5;
// Item records carry the hidden and locked flags from this version on.
constexpr quint16 hiddenLockedVersion = 3;
// Image records carry their engraving settings from this version on.
constexpr quint16 engraveSettingsVersion = 4;
// Path records may carry a vector network from this version on.
constexpr quint16 vectorNetworkVersion = 5;

// QDataStream::Qt_5_13 and QDataStream::Qt_5_6.
constexpr int streamVersion = 19;
constexpr int olderStreamVersion = 17;

constexpr quint32 maxLayerRecords = 32;

// Item type ids: the graphics-item types of the five item classes.
constexpr int imageType = 65541;
constexpr int drawingType = 65542;
constexpr int textType = 65543;
constexpr int groupType = 65544;
constexpr int pathType = 65545;

inline bool isStoredItemType(int type)
{
    return type >= imageType && type <= pathType;
}

// Bounds against hostile files: groups nested deeper than this are refused
// by readers and writers alike, every stored path element takes at least
// this many bytes, and every item record, in either form, at least this
// many (a type id and a header).
constexpr int maxGroupDepth = 1000;
constexpr qint64 minPathElementBytes = 20;
constexpr qint64 minItemRecordBytes = 100;

// Deflate packs at most about 1,032 bytes into one: a PNG whose rows, as
// its header sizes them, are more than this many times the bytes left in
// the file cannot be real. (How large a picture may be decoded is the
// document model's bound, DocumentPicture.)
constexpr quint64 maxPngInflation = 1100;

// Members a group of the older form may claim.
constexpr quint32 maxOlderGroupMembers = 200000;

// Design library entry files, in the older item form: "IVLM", a version and
// an item count, or the earlier "IVLI" with one item. Entries are written
// with at most maxLibraryEntryItems; readers take counts up to
// maxLibraryReadItems.
constexpr qint32 libraryEntryMagic = magicOf('I', 'V', 'L', 'M');
constexpr qint32 libraryItemMagic = magicOf('I', 'V', 'L', 'I');
constexpr qint16 libraryEntryVersion = 1;
constexpr int maxLibraryEntryItems = 1000;
constexpr int maxLibraryReadItems = 100000;

} // namespace DocumentFormat
