/*
 * Decodes DXF strings in two steps: bytes become a QString through UTF-8 or a QTextCodec, then the
 * "\U+XXXX" escapes in it are replaced. The version setter decides on UTF-8 and the code page
 * setter picks the codec. They change separate state, so either may run first, but both must
 * precede toUtf8 to affect its result.
 */
#include "io/readers/dxfrw/DxfTextCodec.h"

#include <QRegularExpression>
#include <QString>
#include <QTextCodec>

namespace {

QByteArray qtCodecName(const QByteArray &dxfCodePage)
{
    // Trimmed and upper-cased, " ansi_1251 " and "ANSI_1251" both yield "windows-1251". An unknown
    // page gives an empty name, which chooseCodec answers with the fallback.
    const QByteArray page = dxfCodePage.trimmed().toUpper();
    if (page.startsWith("ANSI_")) {
        const QByteArray number = page.mid(5);
        if (number == "874")
            return "TIS-620";
        if (number == "932")
            return "Shift-JIS";
        if (number == "936")
            return "GBK";
        if (number == "949")
            return "cp949";
        if (number == "950")
            return "Big5";
        if (number == "1361")
            return "cp949";
        return "windows-" + number;
    }
    if (page.startsWith("DOS"))
        return "IBM " + page.mid(3);
    if (page.startsWith("ISO8859-"))
        return "ISO-8859-" + page.mid(8);
    if (page == "UTF8" || page == "UTF-8")
        return "UTF-8";
    if (page == "BIG5")
        return "Big5";
    if (page == "GB2312")
        return "GB2312";
    return QByteArray();
}

// Release 2007 (AC1021) and later store UTF-8.
bool isUtf8Release(const QByteArray &acadVersion)
{
    const QByteArray v = acadVersion.trimmed().toUpper();
    if (!v.startsWith("AC"))
        return false;
    bool ok = false;
    // "AC1018" gives 1018 and so false, "AC1021" gives true; a tail that is no integer, as in
    // "AC2.10", counts as an older release.
    const int number = v.mid(2).toInt(&ok);
    return ok && number >= 1021;
}

QString decodeUnicodeEscapes(QString text)
{
    if (!text.contains(QLatin1String("\\U+"), Qt::CaseInsensitive))
        return text;
    static const QRegularExpression escape(QStringLiteral("\\\\[Uu]\\+([0-9A-Fa-f]{4})"));
    QString out;
    int last = 0;
    auto it = escape.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.midRef(last, m.capturedStart() - last);
        // Each escape gives one UTF-16 unit: "\U+00B0" becomes the degree sign, and two adjoining
        // escapes holding a surrogate pair form one character.
        out += QChar(char16_t(m.captured(1).toUShort(nullptr, 16)));
        last = m.capturedEnd();
    }
    out += text.midRef(last);
    return out;
}

} // namespace

DxfTextCodec::DxfTextCodec(const QByteArray &fallbackCodecName)
{
    if (!fallbackCodecName.isEmpty())
        fallback = QTextCodec::codecForName(fallbackCodecName);
    if (!fallback)
        fallback = QTextCodec::codecForName("windows-1252");
    chooseCodec();
}

void DxfTextCodec::setVersion(const QByteArray &acadVersion)
{
    utf8 = isUtf8Release(acadVersion);
}

void DxfTextCodec::setCodePage(const QByteArray &page)
{
    codePage = page;
    chooseCodec();
}

void DxfTextCodec::chooseCodec()
{
    // Cleared first, or a page that Qt can't resolve would keep the previous page's codec.
    codec = nullptr;
    const QByteArray name = qtCodecName(codePage);
    if (!name.isEmpty())
        codec = QTextCodec::codecForName(name);
    if (!codec)
        codec = fallback;
}

std::string DxfTextCodec::toUtf8(const std::string &raw) const
{
    bool plainAscii = true;
    for (const char c : raw) {
        if (quint8(c) >= 0x80) {
            plainAscii = false;
            break;
        }
    }
    if (plainAscii && raw.find("\\U+") == std::string::npos && raw.find("\\u+") == std::string::npos)
        return raw;
    const QByteArray bytes = QByteArray::fromStdString(raw);
    QString text;
    if (plainAscii)
        text = QString::fromLatin1(bytes);
    else if (utf8 || !codec)
        text = QString::fromUtf8(bytes);
    else
        text = codec->toUnicode(bytes);
    // Escapes come after the bytes: in Shift-JIS, GBK or Big5 the second byte of a character can
    // equal a backslash, which a byte-wise search could take for the start of an escape.
    return decodeUnicodeEscapes(text).toStdString();
}
