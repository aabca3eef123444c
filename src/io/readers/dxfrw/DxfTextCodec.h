#pragma once

#include <QByteArray>

#include <string>

class QTextCodec;

// Turns the 8-bit text of a DXF file into UTF-8: files of release 2007 and
// later are UTF-8 already, older ones use the code page named by
// "$DWGCODEPAGE", and the fallback codec when that names none we know.
// "\U+XXXX" escapes become the characters they stand for.
class DxfTextCodec
{
public:
    explicit DxfTextCodec(const QByteArray &fallbackCodecName = QByteArray());

    void setVersion(const QByteArray &acadVersion);
    void setCodePage(const QByteArray &codePage);

    std::string toUtf8(const std::string &raw) const;

private:
    void chooseCodec();

    QTextCodec *fallback = nullptr;
    QTextCodec *codec = nullptr;
    QByteArray codePage;
    bool utf8 = false;
};
