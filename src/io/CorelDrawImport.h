#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>

struct ImportOptions;
struct ImportResult;

// The first bytes of a CorelDRAW drawing: the file itself for a RIFF
// container, or the start of the drawing entry of a ZIP container (at most
// 64 bytes). Empty when no drawing header is found.
QByteArray corelDrawHeader(const QByteArray &fileStart);

// The version number (900 for version 9, 1700 for X7, ...) in the header;
// 0 when it is not recognised.
int corelDrawVersion(const QByteArray &header);

// "CorelDRAW 9", "CorelDRAW X7", "CorelDRAW 2019", or the not-recognised text.
QString corelDrawVersionText(int version);

// Converts the drawing with libcdr's cdr2xhtml and reads its SVG pages.
void importCorelDraw(const QString &path, const ImportOptions &options, const std::atomic<bool> *cancel,
                     ImportResult &result);
