/*
 * Copies the block to and from a QByteArray: a 100-byte payload overwrites the first 100 bytes,
 * and the last 16 keep their zero initialisation.
 */
#include "machine/FirmwareSettingsBlock.h"

#include <QByteArray>

#include <algorithm>
#include <cstring>

QByteArray FirmwareSettingsBlock::toByteArray() const
{
    return QByteArray(reinterpret_cast<const char *>(bytes.data()), size);
}

FirmwareSettingsBlock FirmwareSettingsBlock::fromPayload(const QByteArray &payload)
{
    FirmwareSettingsBlock block;
    const int count = std::min(size, int(payload.size()));
    if (count > 0)
        std::memcpy(block.bytes.data(), payload.constData(), size_t(count));
    return block;
}
