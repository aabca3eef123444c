#pragma once

namespace Platform {

// One open file descriptor of this process, closed with the last owner.
class UniqueDescriptor
{
public:
    UniqueDescriptor() = default;
    explicit UniqueDescriptor(int descriptor) : m_descriptor(descriptor < 0 ? -1 : descriptor) {}
    ~UniqueDescriptor();
    UniqueDescriptor(UniqueDescriptor &&other) noexcept : m_descriptor(other.release()) {}
    UniqueDescriptor &operator=(UniqueDescriptor &&other) noexcept;
    UniqueDescriptor(const UniqueDescriptor &) = delete;
    UniqueDescriptor &operator=(const UniqueDescriptor &) = delete;

    bool isValid() const { return m_descriptor >= 0; }
    int get() const { return m_descriptor; }
    // Gives the descriptor up to the caller, who closes it.
    int release();
    void reset(int descriptor = -1);

private:
    int m_descriptor = -1;
};

} // namespace Platform
