/*
 * Packs payloads into frames and unpacks them again, and reads string lists found in a payload. A
 * frame starts with four bytes of big-endian length and one byte of descriptor count. takeMessage
 * consumes the caller's byte buffer and descriptor queue from the front in step, so both must keep
 * arrival order between calls.
 */
#include "platform/MessageFrames.h"

#include <QIODevice>
#include <QtEndian>

namespace Platform::MessageFrames {

namespace {

constexpr int headerBytes = 5;

} // namespace

QByteArray framed(const QByteArray &payload, int descriptorCount)
{
    QByteArray message(headerBytes, '\0');
    qToBigEndian<quint32>(quint32(payload.size()), reinterpret_cast<uchar *>(message.data()));
    // The count has one byte: 255 is the highest that survives, and 256 would be sent as 0.
    message[4] = char(quint8(descriptorCount));
    return message + payload;
}

bool takeMessage(QByteArray &buffer, std::deque<UniqueDescriptor> &descriptors, Message *message, bool *broken)
{
    *broken = false;
    if (buffer.size() < headerBytes)
        return false;
    const quint32 length = qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(buffer.constData()));
    const int count = quint8(buffer.at(4));
    if (length > mostMessageBytes || count > DescriptorSocket::mostDescriptors) {
        *broken = true;
        return false;
    }
    // The header is known to be there, so the difference is not negative. With length 10 and 12
    // bytes buffered, 7 are payload and the message waits, with buffer and queue untouched.
    if (quint32(buffer.size() - headerBytes) < length)
        return false;
    // A message's descriptors come with its first bytes: by its end they
    // are all here, or they were never sent.
    if (int(descriptors.size()) < count) {
        *broken = true;
        return false;
    }
    message->payload = buffer.mid(headerBytes, int(length));
    buffer.remove(0, int(length) + headerBytes);
    message->descriptors.clear();
    for (int i = 0; i < count; ++i) {
        message->descriptors.push_back(std::move(descriptors.front()));
        descriptors.pop_front();
    }
    return true;
}

void readStrings(QDataStream &stream, QStringList *strings)
{
    strings->clear();
    quint32 count = 0;
    stream >> count;
    // Each text takes at least its own length's four bytes.
    const qint64 left = stream.device() ? stream.device()->bytesAvailable() : 0;
    // With 400 bytes left, a count of 101 is refused, since 400 / 4 allows 100.
    if (stream.status() != QDataStream::Ok || qint64(count) > left / 4) {
        stream.setStatus(QDataStream::ReadCorruptData);
        return;
    }
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        QString text;
        stream >> text;
        strings->append(text);
    }
}

} // namespace Platform::MessageFrames
