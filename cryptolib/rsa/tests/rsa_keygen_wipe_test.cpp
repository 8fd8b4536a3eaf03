// Key generation leaves neither prime in freed memory: every block freed while a key is
// generated and released is copied aside by this program's allocator, and the copies are
// searched for p and q afterwards (the rings, reducers and candidates of the Miller-Rabin
// tests included).
#include "rsa/rsa_params.h"
#include "rsa/tests/rsa_test_util.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>

namespace {

struct FreedLog {
    std::atomic<bool> on {false};
    std::atomic<bool> overflow {false};
    uint8_t* bytes = nullptr;
    size_t capacity = 0;
    std::atomic<size_t> used {0};
};
FreedLog g_log;

void record(void* p)
{
    if (p == nullptr || !g_log.on.load())
        return;
    const size_t n = malloc_usable_size(p);
    const size_t at = g_log.used.fetch_add(n);
    if (at + n > g_log.capacity) {
        g_log.overflow = true;
        return;
    }
    std::memcpy(g_log.bytes + at, p, n);
}

} // namespace

void* operator new(size_t n)
{
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return std::malloc(n == 0 ? 1 : n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return std::malloc(n == 0 ? 1 : n); }
void operator delete(void* p) noexcept
{
    record(p);
    std::free(p);
}
// The library's objects are allocated aligned (TMemAligner): those forms too.
namespace {
void* allocateAligned(size_t n, std::align_val_t a)
{
    const size_t align = size_t(a);
    return std::aligned_alloc(align, (n + align - 1) / align * align + (n == 0 ? align : 0));
}
} // namespace
void* operator new(size_t n, std::align_val_t a)
{
    if (void* p = allocateAligned(n, a))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned(n, a); }
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAligned(n, a); }
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { operator delete(p); }
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }

using namespace rsatest;

TEST(KeygenWipe, NeitherPrimeInFreedMemory)
{
    constexpr unsigned kBits = 1024, L = kBits / 8;
    g_log.capacity = size_t(256) << 20;
    g_log.bytes = static_cast<uint8_t*>(std::malloc(g_log.capacity));
    ASSERT_NE(g_log.bytes, nullptr);
    OpenSSLRng rng;
    for (int run = 0; run < 12; ++run) {
        g_log.used = 0;
        g_log.on = true;
        PrivPtr key = makeKey(&rng, kBits);
        ASSERT_EQ(key->Generate(), SC_OK);
        g_log.on = false;
        const size_t generated = g_log.used.load();
        EXPECT_GT(generated, 0u) << "the rings of the prime tests pass through the allocator";
        // The full format holds n, e, d, then p, q, dP, dQ, qInv, L bytes each.
        const Bytes saved = saveKey(key.get(), RSA_KEY_FMT_FULL);
        ASSERT_GE(saved.size(), 4 + 7 * size_t(L));
        g_log.used = generated;
        g_log.on = true;
        key.reset();
        g_log.on = false;
        ASSERT_FALSE(g_log.overflow.load());
        const size_t used = g_log.used.load();
        for (int prime = 0; prime < 2; ++prime) {
            const uint8_t* v = saved.data() + 2 * L + 4 + size_t(prime) * L;
            // Three windows of 16 bytes from the low, middle and top of the 64-byte prime.
            for (size_t off : {size_t(0), size_t(24), size_t(48)})
                EXPECT_EQ(memmem(g_log.bytes, used, v + off, 16), nullptr)
                    << (prime == 0 ? "p" : "q") << " bytes " << off << ".. in freed memory, run " << run;
        }
    }
    std::free(g_log.bytes);
}
