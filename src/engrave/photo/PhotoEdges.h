#pragma once

#include <QImage>

#include <vector>

namespace PhotoScreen {
struct Stretch;
}

// The edge enhancement of the photo processing: unsharp masking of every
// pixel against the mean of a k x k window, with the tone table applied on
// the way in. Rows are made from the bottom one up as they are asked for,
// so that the screen, which walks the picture that way, takes each while it
// is still in the cache.
class PhotoEdges
{
public:
    // Tones grey through table into toned (toned shares grey when table is
    // null) and sharpens it into enhanced; k odd, at least 3, and within the
    // picture.
    PhotoEdges(const QImage &grey, const uchar *table, int k, int strength);

    // A picture could not be had.
    bool isNull() const { return m_enhanced.isNull(); }

    // Row y of the enhanced picture; every row is asked for once, from the
    // bottom one up.
    const uchar *row(int y);
    // Where asking for rows top to bottom will read and write first, at most
    // three stretches; returns how many.
    int upcoming(int top, int bottom, PhotoScreen::Stretch *stretches) const;
    // Makes the rows not yet asked for.
    void finish();

    // Complete once every row is made.
    QImage toned() const { return m_toned; }
    QImage enhanced() const { return m_enhanced; }

private:
    uchar *tonedRow(int y) const { return m_tonedBits + qptrdiff(y) * m_tonedStride; }

    QImage m_grey;
    QImage m_toned;
    QImage m_enhanced;
    // Written through these, taken while the pictures were not shared.
    uchar *m_tonedBits = nullptr;
    uchar *m_enhancedBits = nullptr;
    qptrdiff m_tonedStride = 0;
    qptrdiff m_enhancedStride = 0;
    const uchar *m_table = nullptr;
    int m_k = 0;
    double m_gain = 0.0;
    std::vector<int> m_columns;
    std::vector<int> m_totals;
    // The same in 16 bits, where the window is narrow enough.
    bool m_narrow = false;
    std::vector<quint16> m_narrowColumns;
    std::vector<quint16> m_narrowTotals;
    std::vector<uchar> m_unsure;
    std::vector<int> m_exact;
    // The rows summed in m_columns, and the next row to make.
    int m_low = 0;
    int m_high = -1;
    int m_next = -1;
};
