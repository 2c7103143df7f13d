#pragma once
// Memory for large buffers that are filled once and then read (the lines of a batch, index
// builds): every page of fresh memory costs a page fault when it is first touched, in which
// the kernel clears it. Blocks of a megabyte and more are therefore asked for in whole huge
// pages (2 MB), which the kernel may hand out one fault at a time instead of 512.
#include <cstddef>
#include <cstdlib>
#include <new>
#include <sys/mman.h>

namespace rt {

inline constexpr std::size_t kHugePage = std::size_t(2) << 20;

// At least `bytes` of memory (released with std::free); blocks of 1 MB and more are rounded
// up to whole huge pages. Throws std::bad_alloc.
inline void *allocateLarge(std::size_t bytes) {
    void *p;
    if (bytes >= kHugePage / 2) {
        const std::size_t size = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        p = std::aligned_alloc(kHugePage, size);
        if (p)
            ::madvise(p, size, MADV_HUGEPAGE); // a hint: without it the pages come one by one
    } else {
        p = std::malloc(bytes ? bytes : 1);
    }
    if (!p)
        throw std::bad_alloc();
    return p;
}

// The allocator of standard containers that grow large.
template <class T> struct LargeAllocator {
    using value_type = T;
    LargeAllocator() = default;
    template <class U> LargeAllocator(const LargeAllocator<U> &) {}
    T *allocate(std::size_t n) { return static_cast<T *>(allocateLarge(n * sizeof(T))); }
    void deallocate(T *p, std::size_t) { std::free(p); }
    template <class U> bool operator==(const LargeAllocator<U> &) const { return true; }
};

} // namespace rt
