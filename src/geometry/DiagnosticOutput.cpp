/*
 * Formats printf-style text by measuring it first and then writing it, and sends bytes to standard
 * output with an immediate flush.
 */
#include "geometry/DiagnosticOutput.h"

#include <cstdarg>
#include <cstdio>

void writeDiagnosticOutput(const QByteArray &text)
{
    std::fwrite(text.constData(), 1, size_t(text.size()), stdout);
    std::fflush(stdout);
}

QByteArray formatDiagnostic(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    // vsnprintf uses up the list it reads, so measuring takes a copy and writing the original.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    QByteArray result;
    if (length > 0) {
        result.resize(length);
        // The extra byte is the terminator, for which QByteArray keeps room beyond its size.
        std::vsnprintf(result.data(), size_t(length) + 1, format, args);
    }
    va_end(args);
    return result;
}
