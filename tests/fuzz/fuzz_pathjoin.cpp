// Paths made from any bytes, bounded as every reader bounds them, and
// joined: duplicates, pieces, chains and the joined paths.
#include "FuzzApplication.h"

#include "io/GeometryBound.h"
#include "io/PathSet.h"

#include <QColor>
#include <QPainterPath>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Reads the bytes as a stream of commands: one byte picks move, line,
// cubic, a new path or a colour; coordinates are doubles, so that every
// value a file can hold (huge, tiny, not a number) comes up.
class Reader
{
public:
    Reader(const uint8_t *data, size_t size)
        : m_data(data)
        , m_size(size)
    {
    }
    bool atEnd() const { return m_at >= m_size; }
    uint8_t byte() { return atEnd() ? 0 : m_data[m_at++]; }
    double number()
    {
        double value = 0;
        if (m_at + sizeof(double) <= m_size) {
            std::memcpy(&value, m_data + m_at, sizeof(double));
            m_at += sizeof(double);
        } else {
            m_at = m_size;
        }
        return value;
    }
    QPointF point()
    {
        const double x = number();
        return QPointF(x, number());
    }

private:
    const uint8_t *m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    ensureFuzzApplication();
    Reader in(data, size);
    const double factors[] = {1.0, 25.4, 1000.0, 0.001};
    const double mmPerUnit = factors[in.byte() % 4];
    PathSet set;
    QPainterPath path;
    QColor colour;
    const auto keep = [&]() {
        if (path.elementCount() > 0 && GeometryBound::admitsOwnSize(path, mmPerUnit)) {
            set.paths.append(path);
            set.colours.append(colour);
            set.textFlags.append(false);
        }
        path = QPainterPath();
    };
    while (!in.atEnd() && set.paths.size() < 2000) {
        switch (in.byte() % 6) {
        case 0: path.moveTo(in.point()); break;
        case 1: path.lineTo(in.point()); break;
        case 2: {
            const QPointF c1 = in.point();
            const QPointF c2 = in.point();
            path.cubicTo(c1, c2, in.point());
            break;
        }
        case 3: keep(); break;
        case 4: colour = QColor::fromRgb(in.byte(), in.byte(), in.byte()); break;
        case 5: path.closeSubpath(); break;
        }
    }
    keep();
    const GeometryBound rule(QRectF(GeometryBound::middleOf(set.paths, mmPerUnit), QSizeF(0, 0)), mmPerUnit);
    for (int i = set.paths.size() - 1; i >= 0; --i) {
        if (!rule.admits(set.paths.at(i))) {
            set.paths.removeAt(i);
            set.colours.removeAt(i);
            set.textFlags.removeAt(i);
        }
    }
    set.join(mmPerUnit);
    return 0;
}
