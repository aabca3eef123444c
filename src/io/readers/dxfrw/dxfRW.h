#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

class DRW_Interface;

// Reads one DXF file (ASCII or binary) and delivers its contents to a
// DRW_Interface. dxflib does the parsing.
class dxfRW
{
public:
    explicit dxfRW(const QString &fileName);

    // The codec for 8-bit text when the file names no code page we know.
    void setFallbackCodec(const QByteArray &codecName) { fallbackCodec = codecName; }
    // Once the flag is raised the parser meets the end of its input: what
    // was delivered stays, nothing more comes.
    void setCancelFlag(const std::atomic<bool> *flag) { cancel = flag; }

    // Delivers header, tables, blocks and entities in file order. With
    // applyExtrusion, arcs, circles, ellipses, traces, solids and LWPOLYLINE
    // vertices arrive in world coordinates. False when the file could not
    // be read or broke off; whatever came before the fault was delivered.
    bool read(DRW_Interface *interface, bool applyExtrusion);
    // The same for bytes already in memory.
    bool readData(const QByteArray &bytes, DRW_Interface *interface, bool applyExtrusion);

    QString errorString() const { return error; }

private:
    QString fileName;
    QByteArray fallbackCodec;
    const std::atomic<bool> *cancel = nullptr;
    QString error;
};
