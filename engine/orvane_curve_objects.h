#pragma once
// Library objects made once per curve and shared. Building a curve's parameter set costs far
// more than the operation it serves, and its fixed-base comb table (where one is asked for)
// more still; a key's own object is therefore a clone of its curve's prototype, with which it
// shares the parameter set and table, read-only. A prototype holds no key. It is made on the
// first use of its curve, by one thread while others wait, and kept for the process; one
// whose making failed is tried again on the next use.
#include "engine/orvane_libobj.h"

#include "common/status.h"

#include <atomic>
#include <cstddef>
#include <mutex>

namespace orvane {

template <class T, size_t Rows>
class CurvePrototypes {
public:
    CurvePrototypes() = default;
    CurvePrototypes(const CurvePrototypes&) = delete;
    CurvePrototypes& operator=(const CurvePrototypes&) = delete;
    ~CurvePrototypes()
    {
        for (auto& p : m_proto)
            if (T* o = p.exchange(nullptr))
                o->Release();
    }

    // A new keyless object of the row's curve, or null with *rc set. `make(int* rc)` builds
    // the prototype (null with *rc set on failure).
    template <class Make>
    LibPtr<T> clone(size_t row, Make&& make, int* rc)
    {
        *rc = SC_OK;
        if (row >= Rows) {
            *rc = SC_UNSUPPORTED;
            return nullptr;
        }
        T* proto = m_proto[row].load(std::memory_order_acquire);
        if (proto == nullptr) {
            std::lock_guard<std::mutex> hold(m_lock);
            proto = m_proto[row].load(std::memory_order_relaxed);
            if (proto == nullptr) {
                proto = make(rc);
                if (proto == nullptr) {
                    if (*rc == SC_OK)
                        *rc = SC_ALLOC_FAILED;
                    return nullptr;
                }
                m_proto[row].store(proto, std::memory_order_release);
            }
        }
        T* copy = nullptr;
        *rc = proto->Clone(&copy);
        LibPtr<T> out(copy);
        if (*rc == SC_OK && !out)
            *rc = SC_ALLOC_FAILED;
        if (*rc != SC_OK)
            out.reset();
        return out;
    }

private:
    std::mutex m_lock;
    std::atomic<T*> m_proto[Rows] {};
};

} // namespace orvane
