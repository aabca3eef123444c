#pragma once

#include <QByteArray>

class QIODevice;

// What a picture file's structure tells without decoding it: its headers and
// markers are walked, its pixels never touched. For the words the raster
// road gives when a reader cannot read a picture, or reads only part of it.
namespace PictureStructure {

// A TGA's kind, from the image type in its 18-byte header.
enum class TgaKind {
    None,                     // the bytes begin with no TGA header
    TrueColour,               // uncompressed true colour, the kind the image reader reads
    CompressedOrColourMapped, // run-length compressed (any colours) or colour-mapped
    Grey,                     // uncompressed grey
};

// The kind the header at the front of the bytes names. TGA has no magic
// number: the header's fields must all hold values the format allows.
TgaKind tgaKind(const QByteArray &firstBytes);

// True when the bytes end with the footer of the format's second version,
// which the image reader needs to read a TGA at all.
bool endsWithTgaFooter(const QByteArray &lastBytes);
constexpr int tgaFooterBytes = 26;

// True when the JPEG read from the device's start ends before its
// end-of-image marker, its image data begun: decoders fill the rows it
// lacks with grey. False for a whole JPEG, and for bytes that are no JPEG
// or end before their image data, which decoders refuse outright.
bool jpegEndsEarly(QIODevice &device);

} // namespace PictureStructure
