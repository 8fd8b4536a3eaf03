#pragma once
// What every library object shares: aligned allocation, release through the interface,
// the identifier it was made with, and the state word of streaming objects.
#include "common/algid.h"
#include "common/memaligner.h"
#include "common/status.h"

#include <cstdint>
#include <new>
#include <utility>

// Base of every library interface.
class ILibObject {
public:
    virtual int Release() = 0;
    virtual AlgId GetAlgId() const = 0;

protected:
    virtual ~ILibObject() = default;
};

// State word bits of hash, MAC and cipher objects.
enum : uint32_t {
    OBJ_STATE_STARTED = 0x80000000u, // set by Init
    OBJ_STATE_READY = 0x40000000u,   // ready for data (keyless objects from creation, keyed ones after SetKey)
};

// Implements Release and GetAlgId for a concrete class over interface Iface.
template <class Iface>
class TLibObject : public Iface, public TMemAligner16 {
public:
    using TMemAligner16::operator new;
    using TMemAligner16::operator delete;

    explicit TLibObject(AlgId id, uint32_t state = 0) : m_algId(id), m_state(state) {}
    int Release() override
    {
        delete this;
        return SC_OK;
    }
    AlgId GetAlgId() const override { return m_algId; }

protected:
    bool isStarted() const { return (m_state & OBJ_STATE_STARTED) != 0; }
    bool isReady() const { return (m_state & OBJ_STATE_READY) != 0; }
    void setState(uint32_t bits) { m_state |= bits; }
    void clearState(uint32_t bits) { m_state &= ~bits; }

    AlgId m_algId;
    uint32_t m_state;
};

// Factory prologue shared by every create* function: null out -> -14, foreign category -> -1
// with *out untouched, otherwise *out = null and SC_OK. `alt` is a second accepted category
// (0x0C for the cipher and MAC factories), 0 for none.
template <class Iface>
inline int factoryPrologue(AlgId id, Iface** out, uint8_t category, uint8_t alt = 0)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    const uint8_t cat = algCategory(id);
    if (cat != category && (alt == 0 || cat != alt))
        return SC_NOT_PROVIDED;
    *out = nullptr;
    return SC_OK;
}

// Builds T in aligned storage and hands it out through the interface pointer.
template <class T, class Iface, class... Args>
inline int makeLibObject(Iface** out, Args&&... args)
{
    T* obj = new T(std::forward<Args>(args)...); // TMemAligner: null on failure, no throw
    if (obj == nullptr)
        return SC_ALLOC_FAILED;
    *out = obj;
    return SC_OK;
}

// Arithmetic mode of public-key objects.
using ParallelType = uint32_t;
enum : ParallelType {
    PARALLEL_THREAD_1x = 0,
    PARALLEL_THREAD_1x_ALT = 1,
    PARALLEL_THREAD_2x = 2,
    PARALLEL_THREAD_Mx = 3,
    PARALLEL_THREAD_Mx_ALT = 4,
    PARALLEL_THREAD_MAX = 4,
};
