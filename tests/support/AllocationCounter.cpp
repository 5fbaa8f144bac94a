#include "tests/support/AllocationCounter.h"

#include <cstdlib>
#include <new>

// The replacements pair malloc with free by design; GCC cannot see that they replace the
// library's operators and warns about the pairing where it inlines them.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// With the GNU C library and no sanitizer (which brings its own allocator), the malloc family
// is counted too: code that takes memory with malloc rather than new (the framework does, for
// long MIDI messages) is seen as well. The counting versions hand on to the library's own entry
// points; free stays the library's, as the memory is the library's.
#if defined(__GLIBC__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
#define MORVIN_COUNTS_MALLOC 1
extern "C"
{
    void* __libc_malloc (std::size_t size);
    void* __libc_calloc (std::size_t count, std::size_t size);
    void* __libc_realloc (void* p, std::size_t size);
    void* __libc_memalign (std::size_t alignment, std::size_t size);
}
#else
#define MORVIN_COUNTS_MALLOC 0
#endif

namespace
{
    thread_local bool armed = false;
    thread_local std::size_t count = 0;

    void countOne() noexcept
    {
        if (armed)
            ++count;
    }

    void* rawAllocate (std::size_t size) noexcept
    {
#if MORVIN_COUNTS_MALLOC
        return __libc_malloc (size);
#else
        return std::malloc (size);
#endif
    }

    void* rawAllocateAligned (std::size_t alignment, std::size_t size) noexcept
    {
#if MORVIN_COUNTS_MALLOC
        return __libc_memalign (alignment, size);
#else
        return std::aligned_alloc (alignment, size);
#endif
    }

    void* allocate (std::size_t size)
    {
        countOne();

        if (auto* p = rawAllocate (size == 0 ? 1 : size))
            return p;

        throw std::bad_alloc();
    }

    void* allocateAligned (std::size_t size, std::align_val_t alignment)
    {
        countOne();

        const auto a = static_cast<std::size_t> (alignment);
        const auto rounded = (size + a - 1) / a * a;

        if (auto* p = rawAllocateAligned (a, rounded == 0 ? a : rounded))
            return p;

        throw std::bad_alloc();
    }
}

#if MORVIN_COUNTS_MALLOC
extern "C"
{
    void* malloc (std::size_t size)
    {
        countOne();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        countOne();
        return __libc_calloc (n, size);
    }

    void* realloc (void* p, std::size_t size)
    {
        countOne();
        return __libc_realloc (p, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        countOne();
        return __libc_memalign (alignment, size);
    }
}
#endif

namespace morvin::test
{
    ScopedAllocationCounter::ScopedAllocationCounter() : start (count) { armed = true; }
    ScopedAllocationCounter::~ScopedAllocationCounter() { armed = false; }
    std::size_t ScopedAllocationCounter::allocations() const noexcept { return count - start; }
    std::size_t totalAllocations() noexcept { return count; }
}

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
