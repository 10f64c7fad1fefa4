// Large buffers: the memory is had differently from a size on, the result
// must not differ.

#include "LargeBuffers.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TEST(ZeroedStringTest, HoldsExactlyTheSizeInZeroBytesOnBothSidesOfLarge)
{
    for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(4095), (std::size_t(1) << 20) - 1,
                                   std::size_t(1) << 20, (std::size_t(2) << 20) + 4097, std::size_t(3516777)}) {
        std::string text = ZeroedString(size);
        ASSERT_EQ(text.size(), size);
        EXPECT_TRUE(std::all_of(text.begin(), text.end(), [](char c) { return c == '\0'; })) << size;
        // The memory is the string's own: written through, read back.
        std::fill(text.begin(), text.end(), 'x');
        EXPECT_EQ(std::count(text.begin(), text.end(), 'x'), std::ptrdiff_t(size)) << size;
    }
}

} // namespace
