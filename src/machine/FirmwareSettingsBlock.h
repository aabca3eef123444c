#pragma once

#include <array>

class QByteArray;

// The firmware's settings as the fixed 116-byte little-endian block it sends
// in its "m" reply and takes after "W". Converted from and to the record by
// AdvanceConfigProperties; this type only carries the bytes.
struct FirmwareSettingsBlock
{
    static constexpr int size = 116;

    std::array<unsigned char, size> bytes{};

    // Exactly the 116 bytes.
    QByteArray toByteArray() const;
    // The first 116 bytes of a received payload; anything beyond is ignored,
    // and bytes missing from a short payload read as 0.
    static FirmwareSettingsBlock fromPayload(const QByteArray &payload);

    friend bool operator==(const FirmwareSettingsBlock &a, const FirmwareSettingsBlock &b)
    {
        return a.bytes == b.bytes;
    }
    friend bool operator!=(const FirmwareSettingsBlock &a, const FirmwareSettingsBlock &b) { return !(a == b); }
};
