#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QImageReader;

// A picture from outside, decoded only within the bound a document holds its
// pictures to: what it will take decoded is found before a byte of it is
// decoded, and a picture past the bound, or one whose size nothing tells
// first, is not decoded at all.
struct BoundedPicture
{
    // NoReader: the picture reader could not be started (errorString says so).
    // Cancelled: the batch was cancelled while the picture was read.
    enum Outcome { Read, TooLarge, SizeUnknown, Unreadable, NoReader, Cancelled };

    Outcome outcome = Unreadable;
    QImage image;        // Read: the picture
    QSize size;          // TooLarge: the size that was refused; Read: the picture's whole
                         // size (more than the image's where that was decoded scaled)
    QString errorString; // Unreadable: the reader's own words; NoReader: why
    // Read: the picture's data ends before its last row, and the decoder
    // filled the rest with grey.
    bool endsEarly = false;

    // Decodes the reader's next picture when it keeps to the bound, or to
    // `room` when less is left of it (pictures already held beside it). A
    // picture that decodes larger than it was told is dropped once decoded.
    static BoundedPicture read(QImageReader &reader, qint64 room = -1);

    // For TooLarge and SizeUnknown: the refusal in the words of the file
    // whose name is given; for NoReader the reader's failure; empty for the
    // other outcomes.
    QString refusalText(const QString &fileName) const;
    // "%1 holds a picture whose size cannot be told before it is read, so it
    // was not opened. Save the picture as PNG or JPEG first."
    static QString sizeUnknownText(const QString &fileName);
    // The reader's words for a picture it cannot decode: "Unable to read
    // image data".
    static QString unreadableText();
};
