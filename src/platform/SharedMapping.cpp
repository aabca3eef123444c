/*
 * Shares memory between processes as sealed memory files, in one of two sequences. Either the
 * filler calls create, writes and calls seal, and the receiver calls mapSealed; or the receiver
 * calls reserve, the filler mapToFill and sealFilled, and the receiver ends with takeFilled or
 * empty. Mapping and descriptor are owned separately: intoImage gives the mapping to a picture
 * while the descriptor stays, and closing the descriptor leaves the mapping. What mapSealed maps
 * is counted in two process-wide atomics, and whoever unmaps it takes the bytes off again.
 */
#include "platform/SharedMapping.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

std::atomic<qint64> handedBytes{0};
std::atomic<qint64> handedHighWater{0};

// Takes negative bytes for an unmapping. After +100, +50 and -100 the current count is 50 and the
// high water stays 150.
void countHanded(qint64 bytes)
{
    const qint64 now = handedBytes.fetch_add(bytes) + bytes;
    qint64 highest = handedHighWater.load();
    // A failed exchange reloads `highest`, so the loop ends once this thread's value is stored or
    // another thread has stored one at least as high.
    while (now > highest && !handedHighWater.compare_exchange_weak(highest, now)) {
    }
}

// What a picture's cleanup needs once the SharedMapping has let go of the memory; allocated by
// intoImage and deleted by unmapRange.
struct MappedRange
{
    void *address;
    size_t length;
    bool handed;
};

void unmapRange(void *info)
{
    auto *range = static_cast<MappedRange *>(info);
    munmap(range->address, range->length);
    if (range->handed)
        countHanded(-qint64(range->length));
    delete range;
}

// Reads errno, so it must be called before another call can change it.
QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QString::fromLatin1(what), QString::fromLocal8Bit(std::strerror(errno)));
}

// A new memory file of `bytes`, open to sealing; invalid when the memory
// cannot be had.
UniqueDescriptor newMemoryFile(qint64 bytes)
{
    if (bytes <= 0 || quint64(bytes) > quint64(std::numeric_limits<off_t>::max()))
        return UniqueDescriptor();
    UniqueDescriptor descriptor(memfd_create("inkvane-picture", MFD_CLOEXEC | MFD_ALLOW_SEALING));
    if (!descriptor.isValid() || ftruncate(descriptor.get(), off_t(bytes)) != 0)
        return UniqueDescriptor();
    return descriptor;
}

} // namespace

SharedMapping::~SharedMapping()
{
    release();
}

// The source must lose its pointer and its handed mark, or its destructor would unmap the same
// range and subtract its bytes a second time.
SharedMapping::SharedMapping(SharedMapping &&other) noexcept
    : m_data(other.m_data)
    , m_size(other.m_size)
    , m_descriptor(std::move(other.m_descriptor))
    , m_handed(other.m_handed)
{
    other.m_data = nullptr;
    other.m_size = 0;
    other.m_handed = false;
}

SharedMapping &SharedMapping::operator=(SharedMapping &&other) noexcept
{
    if (this != &other) {
        // Once released, this object holds null, 0 and false, so the swaps leave `other` empty.
        release();
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_handed, other.m_handed);
        m_descriptor = std::move(other.m_descriptor);
    }
    return *this;
}

void SharedMapping::release()
{
    if (m_data) {
        munmap(m_data, size_t(m_size));
        if (m_handed)
            countHanded(-m_size);
    }
    m_data = nullptr;
    m_size = 0;
    m_handed = false;
    closeDescriptor();
}

qint64 SharedMapping::mappedHandedBytes()
{
    return handedBytes.load();
}

qint64 SharedMapping::mappedHandedHighWater()
{
    return handedHighWater.load();
}

void SharedMapping::resetMappedHandedHighWater()
{
    // Starts again from what is still mapped, not from zero, so the high water is not below the
    // current count.
    handedHighWater.store(handedBytes.load());
}

SharedMapping SharedMapping::create(qint64 bytes)
{
    return mapToFill(newMemoryFile(bytes));
}

bool SharedMapping::seal()
{
    if (!m_descriptor.isValid())
        return false;
    if (m_data)
        munmap(m_data, size_t(m_size));
    // m_size is kept, so size() still tells the length after the mapping is gone; release looks at
    // m_data alone before it unmaps.
    m_data = nullptr;
    // A write seal needs every writable shared mapping gone: the one above.
    return fcntl(m_descriptor.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) == 0;
}

SharedMapping SharedMapping::mapSealed(UniqueDescriptor descriptor, qint64 bytes, QString *error)
{
    SharedMapping result;
    const auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return SharedMapping();
    };
    if (!descriptor.isValid() || bytes <= 0 || quint64(bytes) > quint64(std::numeric_limits<size_t>::max()))
        return fail(QStringLiteral("no shared memory was handed over"));
    // Only a memory file has seals to tell: a socket, a pipe or a plain
    // file handed over instead is refused here.
    const int seals = fcntl(descriptor.get(), F_GET_SEALS);
    // Growth need not be sealed: a longer file does no harm to a mapping of its first `bytes`.
    constexpr int needed = F_SEAL_SHRINK | F_SEAL_WRITE;
    struct stat status
    {
    };
    if (seals < 0 || (seals & needed) != needed || fstat(descriptor.get(), &status) != 0
        || qint64(status.st_size) < bytes)
        return fail(QStringLiteral("the shared memory is not sealed or too short"));
    // Private: the pixels this process changes become its own pages, and a
    // write seal forbids a shared writable mapping anyway.
    void *data = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE, descriptor.get(), 0);
    if (data == MAP_FAILED)
        return fail(systemError("the shared memory could not be mapped"));
    // The descriptor closes when this returns; the mapping itself keeps the file's memory alive.
    result.m_data = static_cast<uchar *>(data);
    result.m_size = bytes;
    result.m_handed = true;
    countHanded(bytes);
    return result;
}

SharedMapping SharedMapping::reserve(qint64 bytes)
{
    SharedMapping result;
    UniqueDescriptor descriptor = newMemoryFile(bytes);
    // Only growth is sealed here. takeFilled must still be able to shrink the file, and both sides
    // still have seals to add, so F_SEAL_SEAL has to wait.
    if (!descriptor.isValid() || fcntl(descriptor.get(), F_ADD_SEALS, F_SEAL_GROW) != 0)
        return result;
    result.m_descriptor = std::move(descriptor);
    return result;
}

SharedMapping SharedMapping::mapToFill(UniqueDescriptor descriptor)
{
    SharedMapping result;
    result.m_descriptor = std::move(descriptor);
    if (!result.mapForWriting())
        return SharedMapping();
    return result;
}

bool SharedMapping::mapForWriting()
{
    if (m_data)
        return true;
    struct stat status
    {
    };
    if (!m_descriptor.isValid() || fstat(m_descriptor.get(), &status) != 0 || status.st_size <= 0
        || quint64(status.st_size) > quint64(std::numeric_limits<size_t>::max()))
        return false;
    // Shared, so that what is written here lands in the file and the other process finds it there.
    void *data = mmap(nullptr, size_t(status.st_size), PROT_READ | PROT_WRITE, MAP_SHARED, m_descriptor.get(), 0);
    if (data == MAP_FAILED)
        return false;
    m_data = static_cast<uchar *>(data);
    m_size = status.st_size;
    return true;
}

bool SharedMapping::sealFilled()
{
    if (!m_descriptor.isValid())
        return false;
    if (m_data)
        munmap(m_data, size_t(m_size));
    m_data = nullptr;
    m_size = 0;
    // A write seal needs every writable shared mapping gone: a picture over
    // this file still held makes it fail.
    return fcntl(m_descriptor.get(), F_ADD_SEALS, F_SEAL_WRITE) == 0;
}

SharedMapping SharedMapping::takeFilled(qint64 bytes, QString *error)
{
    // The reason is built by the caller before this runs, so a system error's text is taken before
    // empty() can change errno. Emptying comes before closing because it needs the descriptor.
    const auto fail = [this, error](const QString &reason) {
        empty();
        closeDescriptor();
        if (error)
            *error = reason;
        return SharedMapping();
    };
    if (!m_descriptor.isValid() || bytes <= 0 || quint64(bytes) > quint64(std::numeric_limits<off_t>::max()))
        return fail(QStringLiteral("no shared memory was filled"));
    // Asked before it is sealed against shrinking here, so that a file the
    // filler may write on still is emptied.
    const int seals = fcntl(m_descriptor.get(), F_GET_SEALS);
    if (seals < 0 || !(seals & F_SEAL_WRITE))
        return fail(QStringLiteral("the shared memory is not sealed"));
    // Past its size it cannot grow: more bytes than it holds are refused here.
    if (ftruncate(m_descriptor.get(), off_t(bytes)) != 0
        || fcntl(m_descriptor.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL) != 0)
        return fail(systemError("the shared memory could not be cut to what was filled"));
    // The write seal does not prevent the cut above. For a file reserved at 64 MiB with 3 MiB
    // filled, the cut leaves 3 MiB, and that is all that gets mapped.
    return mapSealed(std::move(m_descriptor), bytes, error);
}

bool SharedMapping::empty()
{
    return m_descriptor.isValid() && ftruncate(m_descriptor.get(), 0) == 0;
}

QImage SharedMapping::intoImage(int width, int height, int bytesPerLine, QImage::Format format)
{
    if (!m_data || width <= 0 || height <= 0 || bytesPerLine <= 0 || format <= QImage::Format_Invalid
        || format >= QImage::NImageFormats)
        return QImage();
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    // Computed in 64 bits, as the int products could overflow. At 32 bits a pixel, 100 pixels need
    // 3200 bits, so bytesPerLine must be at least 400; 50 such lines then need 20000 bytes of
    // mapping.
    if (depth <= 0 || qint64(width) * depth > qint64(bytesPerLine) * 8 || qint64(bytesPerLine) * height > m_size)
        return QImage();
    // Records the whole mapping, not just the part the picture covers, since all of it has to be
    // unmapped.
    auto *range = new MappedRange{m_data, size_t(m_size), m_handed};
    QImage image(m_data, width, height, bytesPerLine, format, unmapRange, range);
    if (image.isNull()) {
        // Without a picture the mapping stays with this object, so only the record is deleted.
        delete range;
        return QImage();
    }
    // From here the picture's cleanup unmaps and uncounts the range; keeping the pointer would
    // unmap it twice.
    m_data = nullptr;
    m_size = 0;
    m_handed = false;
    return image;
}

} // namespace Platform
