#include "base/LargeBuffer.h"

#include <new>
#include <sys/mman.h>
#include <utility>

namespace morvelin {

namespace {

constexpr std::size_t LargePage = std::size_t{2} << 20;

// A mapping of whole large pages starting on a large page's boundary: more is mapped than
// asked for, and what lies outside the aligned pages is given back at once.
std::uint8_t* mapLargePages(std::size_t length) {
    void* start = mmap(nullptr, length + LargePage, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        throw std::bad_alloc();
    }
    auto* raw = static_cast<std::uint8_t*>(start);
    const auto address = reinterpret_cast<std::uintptr_t>(raw);
    auto* aligned = reinterpret_cast<std::uint8_t*>((address + LargePage - 1) & ~(LargePage - 1));
    const std::size_t before = static_cast<std::size_t>(aligned - raw);
    if (before > 0) {
        munmap(raw, before);
    }
    const std::size_t after = LargePage - before;
    if (after > 0) {
        munmap(aligned + length, after);
    }
    // Only advice: without large pages (a kernel that has them off) the mapping works as any.
    madvise(aligned, length, MADV_HUGEPAGE);
    return aligned;
}

} // namespace

LargeBuffer::LargeBuffer(std::size_t bytes) : size_(bytes) {
    // Below half a large page, the small pages cost little and the heap has them to reuse;
    // from there up, clearing a large page costs less than the faults of the small ones.
    if (bytes < LargePage / 2) {
        data_ = new std::uint8_t[bytes > 0 ? bytes : 1];
        return;
    }
    mapped_ = (bytes + LargePage - 1) & ~(LargePage - 1);
    data_ = mapLargePages(mapped_);
}

LargeBuffer::~LargeBuffer() {
    release();
}

LargeBuffer::LargeBuffer(LargeBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

LargeBuffer& LargeBuffer::operator=(LargeBuffer&& other) noexcept {
    if (this != &other) {
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        mapped_ = std::exchange(other.mapped_, 0);
    }
    return *this;
}

void LargeBuffer::release() noexcept {
    if (data_ == nullptr) {
        return;
    }
    if (mapped_ > 0) {
        munmap(data_, mapped_);
    } else {
        delete[] data_;
    }
    data_ = nullptr;
    size_ = 0;
    mapped_ = 0;
}

} // namespace morvelin
