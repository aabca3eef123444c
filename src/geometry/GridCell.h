#pragma once

#include <QtGlobal>

// A cell of an integer grid, as the endpoint and node lookups key their
// hashes by. Qt 5 hashes a QPair of integers by shifting one half and
// combining it with the other, so cells of a regular drawing crowd into a
// few buckets; this key mixes both coordinates into every bit.
struct GridCell
{
    qint64 x = 0;
    qint64 y = 0;
};

inline bool operator==(const GridCell &a, const GridCell &b)
{
    return a.x == b.x && a.y == b.y;
}

// The 64-bit finaliser of MurmurHash3: every input bit reaches every output bit.
inline quint64 mixBits(quint64 h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ull;
    h ^= h >> 33;
    return h;
}

inline quint64 gridCellHash(const GridCell &cell)
{
    return mixBits(quint64(cell.x) * 0x9E3779B97F4A7C15ull ^ quint64(cell.y));
}

inline uint qHash(const GridCell &cell, uint seed = 0)
{
    const quint64 h = gridCellHash(cell);
    return uint(h ^ (h >> 32)) ^ seed;
}
