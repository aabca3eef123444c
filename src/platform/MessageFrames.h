#pragma once

#include "platform/DescriptorSocket.h"
#include "platform/UniqueDescriptor.h"

#include <QByteArray>
#include <QDataStream>
#include <QStringList>

#include <deque>
#include <vector>

// Messages over a DescriptorSocket between the program and a process that
// serves it (the picture reader, the converter host): a 32-bit length, the
// number of descriptors that travel with the message, and its payload.
namespace Platform::MessageFrames {

// One whole message off the wire and the descriptors that came with it.
struct Message
{
    QByteArray payload;
    std::vector<UniqueDescriptor> descriptors;
};

// Longest message either side takes: what a message describes travels
// beside it (in memory files, as descriptors), never in it.
constexpr quint32 mostMessageBytes = 16u << 20;

// The payload framed, with the count of descriptors sent beside it.
QByteArray framed(const QByteArray &payload, int descriptorCount = 0);

// Takes one whole message off the front of `buffer` into `message`, with as
// many of `descriptors` as it says came with it. False while none is whole;
// `broken` set when the length is past the most, or the message counts more
// descriptors than came.
bool takeMessage(QByteArray &buffer, std::deque<UniqueDescriptor> &descriptors, Message *message, bool *broken);

// A list of texts as QDataStream writes one, read without trusting its
// count: a count past what the bytes left could hold sets the stream's
// status to ReadCorruptData (QDataStream's own would first reserve room
// for all of them).
void readStrings(QDataStream &stream, QStringList *strings);

} // namespace Platform::MessageFrames
