#pragma once

#include <QByteArray>

// The kernel's diagnostic printers write to the process's standard output
// (not the message log) so their tables can be piped and diffed.
void writeDiagnosticOutput(const QByteArray &text);

// printf-style formatting into a byte array, for the printers' fixed layouts.
QByteArray formatDiagnostic(const char *format, ...) __attribute__((format(printf, 1, 2)));
