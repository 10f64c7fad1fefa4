#include "LargeBuffers.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Not in every libc's headers yet; the kernel has had it since Linux 5.14
// and refuses it harmlessly (EINVAL) before.
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;
#endif

constexpr std::size_t kLarge = std::size_t(1) << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t(1) << 21;

// Gives the advice for the whole units that lie within [begin, end).
void Advise(std::uintptr_t begin, std::uintptr_t end, std::uintptr_t unit, int advice)
{
    begin = (begin + unit - 1) & ~(unit - 1);
    end &= ~(unit - 1);
    // Advice only: memory that cannot be had so is had page by page.
    if (end > begin)
        (void)madvise(reinterpret_cast<void*>(begin), end - begin, advice);
}

} // namespace

std::string ZeroedString(std::size_t size)
{
    std::string text;
    if (size >= kLarge) {
        text.reserve(size);
        const auto begin = reinterpret_cast<std::uintptr_t>(text.data());
        const std::uintptr_t end = begin + text.capacity();
        Advise(begin, end, kHugePage, MADV_HUGEPAGE);
        Advise(begin, end, std::uintptr_t(sysconf(_SC_PAGESIZE)), MADV_POPULATE_WRITE);
    }
    text.resize(size);
    return text;
}
