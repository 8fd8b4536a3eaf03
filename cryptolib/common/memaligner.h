#pragma once
// Base of every library object: class-level allocation at an aligned boundary.
// Allocation failure yields null (the factories turn it into SC_ALLOC_FAILED); it never throws.
#include <cstddef>
#include <new>

template <std::size_t Align>
class TMemAligner {
public:
    static void* operator new(std::size_t size) noexcept
    {
        return ::operator new(size, std::align_val_t(Align), std::nothrow);
    }
    static void* operator new[](std::size_t size) noexcept
    {
        return ::operator new[](size, std::align_val_t(Align), std::nothrow);
    }
    static void operator delete(void* p) noexcept { ::operator delete(p, std::align_val_t(Align)); }
    static void operator delete[](void* p) noexcept { ::operator delete[](p, std::align_val_t(Align)); }
    // Placement forms stay usable for embedded storage.
    static void* operator new(std::size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}
};

using TMemAligner16 = TMemAligner<16>;
