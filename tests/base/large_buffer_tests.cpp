// Buffers of megabytes in large pages: every byte asked for is there to write and read back,
// whatever the size against the 2 MiB pages, and a buffer moved from is empty.

#include "base/LargeBuffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <utility>

namespace morvelin {
namespace {

constexpr std::size_t MiB = std::size_t{1} << 20;

TEST(LargeBuffer, EveryByteAskedForCanBeWrittenAndReadBack) {
    // From the heap, at the threshold, one large page exactly, past it, and several.
    const std::size_t sizes[] = {0, 1, MiB - 1, MiB, 2 * MiB, 2 * MiB + 1, 5 * MiB + 3};
    for (const std::size_t size : sizes) {
        SCOPED_TRACE(size);
        LargeBuffer buffer(size);
        ASSERT_EQ(buffer.size(), size);
        ASSERT_NE(buffer.data(), nullptr);
        for (std::size_t i = 0; i < size; i += 4093) {
            buffer.data()[i] = static_cast<std::uint8_t>(i);
        }
        if (size > 0) {
            buffer.data()[size - 1] = 0xA5;
        }
        for (std::size_t i = 0; i + 1 < size; i += 4093) {
            ASSERT_EQ(buffer.data()[i], static_cast<std::uint8_t>(i));
        }
        if (size > 0) {
            EXPECT_EQ(buffer.data()[size - 1], 0xA5);
        }
    }
}

TEST(LargeBuffer, AMoveHandsTheBytesOverAndLeavesTheSourceEmpty) {
    LargeBuffer first(3 * MiB);
    first.data()[3 * MiB - 1] = 7;
    LargeBuffer second(std::move(first));
    EXPECT_EQ(first.data(), nullptr);
    EXPECT_EQ(first.size(), 0u);
    EXPECT_EQ(second.data()[3 * MiB - 1], 7);
    LargeBuffer third(10);
    third = std::move(second);
    EXPECT_EQ(second.data(), nullptr);
    EXPECT_EQ(third.size(), 3 * MiB);
    EXPECT_EQ(third.data()[3 * MiB - 1], 7);
}

} // namespace
} // namespace morvelin
