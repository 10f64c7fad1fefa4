#pragma once
// Finding every place of one byte in a long text, many bytes at a time: a
// list of 100,000 short strings is split at a fraction of the cost of a test
// per byte, or of a library search per string.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace bytesearch {

// Calls found(offset) for every byte of text equal to c, in order; eight
// bytes a round, on any processor.
template <typename Found> void ForEachByteByWords(std::string_view text, char c, Found found)
{
    // A zero byte of word ^ pattern is a match; its high bit is found
    // exactly, with no borrow from one byte into the next.
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t pattern = 0x0101010101010101ull * static_cast<unsigned char>(c);
    const char* data = text.data();
    const std::size_t size = text.size();
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, data + i, 8);
        const std::uint64_t x = word ^ pattern;
        std::uint64_t zeros = ~(((x & kLow7) + kLow7) | x | kLow7);
        while (zeros != 0) {
            if constexpr (std::endian::native == std::endian::little) {
                found(i + static_cast<std::size_t>(std::countr_zero(zeros)) / 8);
                zeros &= zeros - 1;
            } else {
                const int bit = 63 - std::countl_zero(zeros);
                found(i + static_cast<std::size_t>(7 - bit / 8));
                zeros &= ~(std::uint64_t(1) << bit);
            }
        }
    }
    for (; i < size; ++i)
        if (data[i] == c)
            found(i);
}

#if defined(__SSE2__)
// The same, 64 bytes a round with the SSE2 every x86-64 processor has.
template <typename Found> void ForEachByteByVectors(std::string_view text, char c, Found found)
{
    const char* data = text.data();
    const std::size_t size = text.size();
    const __m128i needle = _mm_set1_epi8(c);
    const auto bits = [&](std::size_t at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, needle))));
    };
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        std::uint64_t mask = bits(i) | bits(i + 16) << 16 | bits(i + 32) << 32 | bits(i + 48) << 48;
        while (mask != 0) {
            found(i + static_cast<std::size_t>(std::countr_zero(mask)));
            mask &= mask - 1;
        }
    }
    ForEachByteByWords(text.substr(i), c, [&](std::size_t at) { found(i + at); });
}
#endif

template <typename Found> void ForEachByte(std::string_view text, char c, Found found)
{
#if defined(__SSE2__)
    ForEachByteByVectors(text, c, found);
#else
    ForEachByteByWords(text, c, found);
#endif
}

// Appends offset + add for every byte of text equal to c, in order, to
// places; text is shorter than 4 GiB. Where the processor has AVX2, BMI1 and
// POPCNT, 64 bytes a round with no branch per match: a list's separators
// come about once a round, and a branch that cannot be foreseen costs more
// than the search. Elsewhere, ForEachByte.
void AppendPlaces(std::string_view text, char c, std::uint32_t add, std::vector<std::uint32_t>& places);

// The two ways AppendPlaces chooses from, for tests. The first may be called
// only where WideAppendPlacesRuns().
void AppendPlacesWide(std::string_view text, char c, std::uint32_t add, std::vector<std::uint32_t>& places);
void AppendPlacesByBytes(std::string_view text, char c, std::uint32_t add, std::vector<std::uint32_t>& places);
bool WideAppendPlacesRuns();

} // namespace bytesearch
