#include "platform/ConfinedProcess.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

ConfinedProcess::ConfinedProcess(QObject *parent)
    : QProcess(parent)
{
}

void ConfinedProcess::setAddressSpaceLimit(qint64 bytes)
{
    m_addressSpaceLimit = std::max<qint64>(0, bytes);
}

void ConfinedProcess::setProcessorTimeLimit(int seconds)
{
    m_processorSeconds = std::max(0, seconds);
}

void ConfinedProcess::setupChildProcess()
{
    // Between fork and exec: only calls that are safe there.
    if (m_addressSpaceLimit > 0) {
        const rlimit limit{rlim_t(m_addressSpaceLimit), rlim_t(m_addressSpaceLimit)};
        setrlimit(RLIMIT_AS, &limit);
    }
    if (m_processorSeconds > 0) {
        // The soft limit sends SIGXCPU, the hard one a second later SIGKILL,
        // should the child catch the first.
        const rlimit limit{rlim_t(m_processorSeconds), rlim_t(m_processorSeconds) + 1};
        setrlimit(RLIMIT_CPU, &limit);
    }
}

namespace Platform {

namespace {

struct MappedRange
{
    void *address;
    size_t length;
};

void unmapRange(void *info)
{
    auto *range = static_cast<MappedRange *>(info);
    munmap(range->address, range->length);
    delete range;
}

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

SharedMapping::~SharedMapping()
{
    release();
}

SharedMapping::SharedMapping(SharedMapping &&other) noexcept
    : m_data(other.m_data)
    , m_size(other.m_size)
    , m_descriptor(other.m_descriptor)
{
    other.m_data = nullptr;
    other.m_size = 0;
    other.m_descriptor = -1;
}

SharedMapping &SharedMapping::operator=(SharedMapping &&other) noexcept
{
    if (this != &other) {
        release();
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_descriptor, other.m_descriptor);
    }
    return *this;
}

void SharedMapping::release()
{
    if (m_data)
        munmap(m_data, size_t(m_size));
    m_data = nullptr;
    m_size = 0;
    closeDescriptor();
}

void SharedMapping::closeDescriptor()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
}

SharedMapping SharedMapping::create(qint64 bytes)
{
    SharedMapping result;
    if (bytes <= 0 || quint64(bytes) > quint64(std::numeric_limits<off_t>::max()))
        return result;
    const int descriptor = memfd_create("inkvane-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (descriptor < 0)
        return result;
    if (ftruncate(descriptor, off_t(bytes)) != 0) {
        ::close(descriptor);
        return result;
    }
    void *data = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (data == MAP_FAILED) {
        ::close(descriptor);
        return result;
    }
    result.m_data = static_cast<uchar *>(data);
    result.m_size = bytes;
    result.m_descriptor = descriptor;
    return result;
}

bool SharedMapping::seal()
{
    if (m_descriptor < 0)
        return false;
    if (m_data)
        munmap(m_data, size_t(m_size));
    m_data = nullptr;
    // A write seal needs every writable shared mapping gone: the one above.
    return fcntl(m_descriptor, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

SharedMapping SharedMapping::openOf(qint64 pid, int descriptor, qint64 bytes, QString *error)
{
    SharedMapping result;
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return SharedMapping();
    };
    if (pid <= 0 || descriptor < 0 || bytes <= 0)
        return fail(QStringLiteral("no shared memory was named"));
    const QByteArray path = "/proc/" + QByteArray::number(pid) + "/fd/" + QByteArray::number(descriptor);
    const int own = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (own < 0)
        return fail(systemError("the shared memory could not be opened"));
    const int seals = fcntl(own, F_GET_SEALS);
    constexpr int needed = F_SEAL_SHRINK | F_SEAL_WRITE;
    struct stat status
    {
    };
    if (seals < 0 || (seals & needed) != needed || fstat(own, &status) != 0 || qint64(status.st_size) < bytes) {
        ::close(own);
        return fail(QStringLiteral("the shared memory is not sealed or too short"));
    }
    // Private: the pixels this process changes become its own pages, and a
    // write seal forbids a shared writable mapping anyway.
    void *data = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE, own, 0);
    ::close(own);
    if (data == MAP_FAILED)
        return fail(systemError("the shared memory could not be mapped"));
    result.m_data = static_cast<uchar *>(data);
    result.m_size = bytes;
    return result;
}

QImage SharedMapping::intoImage(int width, int height, int bytesPerLine, QImage::Format format)
{
    if (!m_data || width <= 0 || height <= 0 || bytesPerLine <= 0 || format <= QImage::Format_Invalid
        || format >= QImage::NImageFormats)
        return QImage();
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    if (depth <= 0 || qint64(width) * depth > qint64(bytesPerLine) * 8
        || qint64(bytesPerLine) * height > m_size)
        return QImage();
    auto *range = new MappedRange{m_data, size_t(m_size)};
    QImage image(m_data, width, height, bytesPerLine, format, unmapRange, range);
    if (image.isNull()) {
        delete range;
        return QImage();
    }
    m_data = nullptr;
    m_size = 0;
    return image;
}

} // namespace Platform
