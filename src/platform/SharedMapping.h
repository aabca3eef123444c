#pragma once

#include "platform/UniqueDescriptor.h"

#include <QImage>
#include <QString>

namespace Platform {

// Memory that one process fills and another maps, without a copy between
// them: an anonymous memory file, handed over by its descriptor. The filling
// process seals it once it is full, so that the one mapping it can neither
// see it shrink under its mapping (a fault on every access past the end)
// nor see it change.
//
// Where the filling process is not trusted (a decoder of outside bytes), the
// one that maps it makes the file instead (reserve), at the most it will
// take, sealed so that it can never grow, and hands it over to be filled
// (mapToFill, sealFilled). Pages written into a memory file count in no
// process's mapped memory: made there, the filler's files would bound
// nothing but the system's memory.
class SharedMapping
{
public:
    SharedMapping() = default;
    ~SharedMapping();
    SharedMapping(SharedMapping &&other) noexcept;
    SharedMapping &operator=(SharedMapping &&other) noexcept;
    SharedMapping(const SharedMapping &) = delete;
    SharedMapping &operator=(const SharedMapping &) = delete;

    // A new memory file of `bytes`, mapped for writing; invalid when the
    // memory cannot be had.
    static SharedMapping create(qint64 bytes);
    // The memory file of `descriptor` (from the other process), mapped for
    // this process alone: what it writes stays its own. Invalid, with the
    // reason in `error`, unless the file is sealed against any change and
    // holds at least `bytes`. The descriptor is closed either way.
    static SharedMapping mapSealed(UniqueDescriptor descriptor, qint64 bytes, QString *error = nullptr);

    // A new memory file of `bytes` that can never grow, for another process
    // to fill: not mapped here; invalid when the memory cannot be had. Its
    // pages cost nothing until written.
    static SharedMapping reserve(qint64 bytes);
    // The filling side: the whole of a reserved file handed over, mapped for
    // writing. Invalid when it cannot be mapped; the descriptor is kept.
    static SharedMapping mapToFill(UniqueDescriptor descriptor);
    // The filling side, once full: drops every mapping of it here and seals
    // it against writing. The reserving side cuts it to what was filled.
    bool sealFilled();
    // The reserving side, told that `bytes` were filled: cuts the file to
    // them (whatever was written past them is freed), seals it against
    // shrinking and maps it as mapSealed does. Invalid, with the reason in
    // `error`, when it is not sealed against writing or holds fewer bytes;
    // this holds the file no longer either way.
    SharedMapping takeFilled(qint64 bytes, QString *error = nullptr);
    // The reserving side, told that nothing was filled: cuts the file to
    // nothing, so that its pages are freed even while the other process
    // holds it. False where it cannot be cut (the filler sealed it against
    // shrinking, which it was never to do).
    bool empty();

    bool isValid() const { return m_data != nullptr; }
    uchar *data() const { return m_data; }
    qint64 size() const { return m_size; }
    // The memory file's descriptor while this holds it open, else -1.
    int descriptor() const { return m_descriptor.get(); }

    // Maps the whole file again for writing, where a picture took the last
    // mapping; false when the system refuses.
    bool mapForWriting();

    // Drops this process's mapping and seals the file as it now is; the
    // descriptor stays open to be handed over. False when the system refuses.
    bool seal();
    // Closes the descriptor; a mapping stays.
    void closeDescriptor() { m_descriptor.reset(); }

    // A picture over the mapping, which it takes over: the last copy of the
    // picture unmaps it. Null (and this unchanged) when the layout does not
    // fit in the mapping.
    QImage intoImage(int width, int height, int bytesPerLine, QImage::Format format);

    // What this process maps of memory files another process handed it
    // (mapSealed), now and at most since the last reset: their pages count
    // as resident only once touched, and a picture held untouched is held
    // all the same. The suite's peak measure adds it.
    static qint64 mappedHandedBytes();
    static qint64 mappedHandedHighWater();
    static void resetMappedHandedHighWater();

private:
    void release();

    uchar *m_data = nullptr;
    qint64 m_size = 0;
    UniqueDescriptor m_descriptor;
    bool m_handed = false; // mapped by mapSealed: counted
};

} // namespace Platform
