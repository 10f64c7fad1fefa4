/*
 * Appends the offsets of one byte in a text to a list, choosing at run time between an AVX2 loop
 * and ForEachByte. Both give the same places in the same order, and the wide loop leaves its last
 * bytes, fewer than 64, to the plain one.
 */
#include "ByteSearch.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace bytesearch {

void AppendPlacesByBytes(std::string_view text, char c, std::uint32_t add, std::vector<std::uint32_t>& places)
{
    ForEachByte(text, c, [&](std::size_t at) { places.push_back(static_cast<std::uint32_t>(at) + add); });
}

#if defined(__x86_64__)

bool WideAppendPlacesRuns()
{
    static const bool runs
        = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
    return runs;
}

__attribute__((target("avx2,bmi,popcnt"))) void AppendPlacesWide(std::string_view text, char c, std::uint32_t add,
                                                                 std::vector<std::uint32_t>& places)
{
    const char* data = text.data();
    const std::size_t size = text.size();
    const __m256i needle = _mm256_set1_epi8(c);
    std::size_t count = places.size();
    // Every round writes four places whether it found them or not, and up
    // to 64: the vector is sized ahead, and cut to what was found at the end.
    places.resize(count + size / 32 + 64);
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        // The round stores without checking, so 64 free places must exist before it. The vector
        // already has at least 64 elements, so doubling it is enough.
        if (count + 64 > places.size())
            places.resize(places.size() * 2);
        // (A lambda would not get this function's target.)
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
        // Bit k stands for byte i + k. The casts to 32 bits keep a negative movemask result from
        // spreading ones into the other half.
        std::uint64_t mask
            = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, needle)))
              | std::uint64_t(static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, needle)))) << 32;
        const int found = static_cast<int>(_mm_popcnt_u64(mask));
        std::uint32_t* out = places.data() + count;
        const std::uint32_t base = static_cast<std::uint32_t>(i) + add;
        // With i = 64, add = 1 and matches at 5 and 40 of the round, this stores 70, 105, 129,
        // 129: tzcnt of an empty mask is 64. Only two are counted, so the next round overwrites
        // the rest or the last resize cuts them.
        for (int k = 0; k < 4; ++k) {
            out[k] = base + static_cast<std::uint32_t>(_tzcnt_u64(mask));
            mask = _blsr_u64(mask);
        }
        for (int k = 4; k < found; ++k) {
            out[k] = base + static_cast<std::uint32_t>(_tzcnt_u64(mask));
            mask = _blsr_u64(mask);
        }
        count += static_cast<std::size_t>(found);
    }
    places.resize(count);
    // Offsets in the remainder start at 0 again, so i goes into add.
    AppendPlacesByBytes(text.substr(i), c, add + static_cast<std::uint32_t>(i), places);
}

#else

bool WideAppendPlacesRuns() { return false; }

void AppendPlacesWide(std::string_view text, char c, std::uint32_t add, std::vector<std::uint32_t>& places)
{
    AppendPlacesByBytes(text, c, add, places);
}

#endif

void AppendPlaces(std::string_view text, char c, std::uint32_t add, std::vector<std::uint32_t>& places)
{
    if (WideAppendPlacesRuns())
        AppendPlacesWide(text, c, add, places);
    else
        AppendPlacesByBytes(text, c, add, places);
}

} // namespace bytesearch
