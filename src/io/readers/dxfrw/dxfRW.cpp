/*
 * Runs one import: the file's bytes are turned into group text, and dxflib parses that text while
 * the adapter passes records on. The stream info found in the first step sets up the codec, so it
 * must be complete before the adapter copies that codec.
 */
#include "io/readers/dxfrw/dxfRW.h"

#include "io/readers/dxfrw/DRW_Interface.h"
#include "io/readers/dxfrw/DxfGroupStream.h"
#include "io/readers/dxfrw/DxfLibAdapter.h"
#include "io/readers/dxfrw/DxfTextCodec.h"

#include <dxflib/dl_dxf.h>

#include <QFile>

#include <algorithm>
#include <exception>
#include <istream>
#include <streambuf>

namespace {

// Hands the parser its text a slice at a time and ends it early once the
// import is cancelled. The whole text stays behind the read position, so
// that stepping back works as it does on a string stream.
class CancellableText : public std::streambuf
{
public:
    CancellableText(const QByteArray &text, const std::atomic<bool> *cancel)
        : m_text(text)
        , m_cancel(cancel)
    {
        char *begin = const_cast<char *>(m_text.constData());
        setg(begin, begin, begin);
    }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        // The get area grows from the start of the text, so its length is the amount released so
        // far. A text of 100000 bytes comes as 65536, then 34464, then the end. The cancel flag is
        // read once a slice, so a slice already released may still be parsed.
        const qint64 read = egptr() - eback();
        if (read >= m_text.size() || (m_cancel && m_cancel->load()))
            return traits_type::eof();
        const qint64 slice = std::min<qint64>(sliceBytes, m_text.size() - read);
        setg(eback(), egptr(), egptr() + slice);
        return traits_type::to_int_type(*gptr());
    }

private:
    static constexpr qint64 sliceBytes = 65536;
    const QByteArray m_text;
    const std::atomic<bool> *m_cancel;
};

} // namespace

dxfRW::dxfRW(const QString &fileName)
    : fileName(fileName)
{
}

bool dxfRW::read(DRW_Interface *interface, bool applyExtrusion)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return false;
    }
    return readData(file.readAll(), interface, applyExtrusion);
}

bool dxfRW::readData(const QByteArray &bytes, DRW_Interface *interface, bool applyExtrusion)
{
    error.clear();
    if (!interface)
        return false;
    DxfStreamInfo info;
    CancellableText text(dxfGroupsForParsing(bytes, &info), cancel);
    std::istream stream(&text);

    DxfTextCodec codec(fallbackCodec);
    codec.setVersion(info.acadVersion);
    codec.setCodePage(info.codePage);

    DxfLibAdapter adapter(interface, applyExtrusion, codec);
    bool parsed = false;
    try {
        DL_Dxf dxf;
        parsed = dxf.in(stream, &adapter);
        // Inside the try block, so when the parser throws, a pending entity is not delivered.
        adapter.finishReading();
    } catch (const std::exception &e) {
        error = QStringLiteral("the DXF parser stopped: %1").arg(QString::fromLocal8Bit(e.what()));
        parsed = false;
    }
    // A parser exception keeps its own message; truncation is reported only when no error is set.
    // Cancelling sets neither, since the parser just meets the end of its text.
    if (info.truncated && error.isEmpty())
        error = info.error;
    return parsed && !info.truncated;
}
