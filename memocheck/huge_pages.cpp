// memocheck's large blocks of memory (the pointers, the block map, the shift
// model's tables, a long report) in transparent huge pages where the kernel
// has them: a check of a million records touches tens of megabytes that no
// one has touched before, and a fault per 4 KiB page of them costs more
// than a tenth of the check. Only the memocheck program links this file; a
// sanitizer's runtime keeps its own allocation functions.
#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MEMOCHECK_OWN_ALLOCATION 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define MEMOCHECK_OWN_ALLOCATION 0
#endif
#endif
#ifndef MEMOCHECK_OWN_ALLOCATION
#define MEMOCHECK_OWN_ALLOCATION 1
#endif

#if MEMOCHECK_OWN_ALLOCATION

namespace {

constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
// Blocks this large come from mmap (malloc's threshold lies far below):
// pages of their own, never touched, that the hint can still shape.
constexpr std::size_t LARGE = HUGE_PAGE;

void* allocate(std::size_t size) {
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    if (size >= LARGE) {
        // The whole huge pages inside the block. The advice is a hint: where
        // the kernel has no huge pages (or refuses), the pages stay small.
        const auto from = (reinterpret_cast<std::uintptr_t>(block) + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
        const auto to = (reinterpret_cast<std::uintptr_t>(block) + size) & ~(HUGE_PAGE - 1);
        if (to > from) {
            const int advised = ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
            static_cast<void>(advised);
        }
    }
    return block;
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

#endif
