#pragma once
// RSA (integer-factorisation) system parameters: modulus size, parallel type and the
// default public exponent, fixed when a key's factory runs and shared by every key
// object made from them, their public keys and copies.
#include "common/object.h"

#include <cstdint>
#include <atomic>

// The RSA modulus sizes.
#define RSA_MODULUS_SIZES(X) X(512) X(1024) X(1536) X(2048) X(3072) X(4096) X(7168) X(7680) X(8192) X(15360) X(16384)

// Private-key block formats: (n, d) halves, or n, e32, d, p, q, dP, dQ, qInv.
enum : uint32_t { RSA_KEY_FMT_ND = 0, RSA_KEY_FMT_FULL = 1 };

constexpr uint32_t RSA_DEFAULT_EXPONENT = 3;

// The first supported size not below `bits`, or 0 above 16384.
constexpr uint32_t roundIFModulusBits(uint32_t bits)
{
    constexpr uint32_t sizes[] = {512, 1024, 1536, 2048, 3072, 4096, 7168, 7680, 8192, 15360, 16384};
    for (uint32_t s : sizes)
        if (bits <= s)
            return s;
    return 0;
}

template <unsigned N>
class IIFSystemParams {
public:
    virtual ~IIFSystemParams() = default;
    virtual int GetModulusBits() const = 0;
    virtual ParallelType GetParallelType() const = 0;
    virtual uint32_t GetOption() const = 0;

    // Shared ownership with an atomic use count; the last Drop destroys the object.
    void Hold() const { m_uses.fetch_add(1, std::memory_order_relaxed); }
    void Drop() const
    {
        if (m_uses.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    uint32_t UseCount() const { return m_uses.load(std::memory_order_acquire); }

protected:
    IIFSystemParams() = default;

private:
    mutable std::atomic<uint32_t> m_uses {1};
};

// Switches nested OpenMP regions on for the parallel types 1 to 4 (their key generation
// opens the kernels' regions inside two-section regions).
void enableNestedParallelism();

template <unsigned N>
class TIFSystemParams final : public IIFSystemParams<N>, public TMemAligner16 {
public:
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;

    TIFSystemParams(ParallelType parallelType, uint32_t option)
        : m_modulusBits(int32_t(N)), m_parallelType(parallelType), m_option(option)
    {
        if (parallelType - 1u <= 3u)
            enableNestedParallelism();
    }
    int GetModulusBits() const override { return m_modulusBits; }
    ParallelType GetParallelType() const override { return m_parallelType; }
    uint32_t GetOption() const override { return m_option; }

private:
    int32_t m_modulusBits;
    ParallelType m_parallelType;
    uint32_t m_option;
};

// One use of shared system parameters.
template <unsigned N>
class IFParamsPtr {
public:
    IFParamsPtr() = default;
    // Adopts the creation use of a new object.
    static IFParamsPtr Adopt(const IIFSystemParams<N>* p)
    {
        IFParamsPtr r;
        r.m_p = p;
        return r;
    }
    IFParamsPtr(const IFParamsPtr& o) : m_p(o.m_p)
    {
        if (m_p != nullptr)
            m_p->Hold();
    }
    IFParamsPtr(IFParamsPtr&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    IFParamsPtr& operator=(IFParamsPtr o) noexcept
    {
        const IIFSystemParams<N>* t = m_p;
        m_p = o.m_p;
        o.m_p = t;
        return *this;
    }
    ~IFParamsPtr() { reset(); }
    void reset()
    {
        if (m_p != nullptr)
            m_p->Drop();
        m_p = nullptr;
    }
    const IIFSystemParams<N>* get() const { return m_p; }
    const IIFSystemParams<N>* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    const IIFSystemParams<N>* m_p = nullptr;
};

// Empty when no storage is available.
template <unsigned N>
IFParamsPtr<N> makeIFSystemParams(ParallelType parallelType, uint32_t option)
{
    return IFParamsPtr<N>::Adopt(new TIFSystemParams<N>(parallelType, option)); // aligned, null on failure
}
