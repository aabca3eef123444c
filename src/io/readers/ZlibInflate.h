#pragma once

#include <QByteArray>

// Expanded data beyond this is refused: a few kilobytes of hostile input
// could otherwise expand into gigabytes.
constexpr qint64 kMaxInflatedBytes = qint64(512) * 1024 * 1024;

// Expands one zlib stream (RFC 1950 header). A damaged or cut-short stream
// yields what was expanded before the fault; empty input or a stream that
// cannot be started yields nothing. Output that would pass maxOutput yields
// an empty result with *tooLarge set (when given).
QByteArray inflateZlibStream(const QByteArray &compressed, qint64 maxOutput = kMaxInflatedBytes,
                             bool *tooLarge = nullptr);

// The same for a gzip file (RFC 1952), as SVGZ files hold: every member of
// it, one after the other, as gzip itself and Qt's SVG reader inflate them.
QByteArray inflateGzipStream(const QByteArray &compressed, qint64 maxOutput = kMaxInflatedBytes,
                             bool *tooLarge = nullptr);
