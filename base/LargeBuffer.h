#pragma once

// Memory for buffers of megabytes that are written whole soon after they are made: a tile's
// layer, a picture, the rows a PNG compresses. Such a buffer is mapped in the kernel's large
// pages (2 MiB) where the kernel has them to give. Each fresh 4 KiB page costs a fault, which on
// a virtual machine can take longer than writing the page; a 16 MiB picture in small pages spent
// more time in its 4,096 faults than in being drawn.

#include <cstddef>
#include <cstdint>

namespace morvelin {

class LargeBuffer {
public:
    LargeBuffer() = default;
    // `bytes` bytes, not set to anything in particular; throws std::bad_alloc when there is no
    // memory for them.
    explicit LargeBuffer(std::size_t bytes);
    ~LargeBuffer();
    LargeBuffer(LargeBuffer&& other) noexcept;
    LargeBuffer& operator=(LargeBuffer&& other) noexcept;
    LargeBuffer(const LargeBuffer&) = delete;
    LargeBuffer& operator=(const LargeBuffer&) = delete;

    std::uint8_t* data() { return data_; }
    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    void release() noexcept;

    std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0; // 0 when the bytes came from operator new
};

} // namespace morvelin
