/*
 * Wraps an existing field so that a test can see which operations a piece of curve code asks for
 * while the results stay those of the real field. Recorded calls pass through note() first and are
 * then forwarded with the same arguments. Work the wrapped field does inside itself, such as
 * multiplications within an inversion, goes unrecorded because it never comes back through the
 * wrapper.
 */
#pragma once
// A field that forwards to another and records what it is asked: the count of each
// operation (from any thread: the two-thread forms call it from two at once) and a hash of
// their order (meaningful for one thread).
#include "field/ifield.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace ectest {

template <unsigned N>
class CountingField final : public IField<N> {
public:
    explicit CountingField(IField<N>* f) : m_f(f) {}
    // Keyed by method name: Sqr, Sqr, Mul leaves {"Mul": 1, "Sqr": 2}. Read it once the worker
    // threads have finished, since direct access takes no lock.
    std::map<std::string, long> calls;
    uint64_t order = 0;
    mutable std::mutex lock;

    // Takes no lock, so call it only while no other thread is using the field.
    void Reset()
    {
        calls.clear();
        order = 0;
    }

    const uint32_t* GetModulus() const override { return m_f->GetModulus(); }
    int32_t GetBitLength() const override { return m_f->GetBitLength(); }
// sig and args come in their own parentheses, so their commas do not split the macro arguments.
// note() has released the lock before the forwarded call starts, so two threads can still compute
// at the same time.
#define FWD(name, sig, args)                                                                                           \
    void name sig const override                                                                                       \
    {                                                                                                                  \
        note(#name);                                                                                                   \
        m_f->name args;                                                                                                \
    }
    FWD(Reduce, (const uint32_t* x, uint32_t* o), (x, o))
    FWD(MulWord, (const uint32_t* a, uint32_t w, uint32_t* o), (a, w, o))
    FWD(Mul, (const uint32_t* a, const uint32_t* b, uint32_t* o), (a, b, o))
    FWD(Sqr, (const uint32_t* a, uint32_t* o), (a, o))
    FWD(ShiftLeft1, (const uint32_t* a, uint32_t* o), (a, o))
    FWD(ShiftLeft, (const uint32_t* a, uint32_t n, uint32_t* o), (a, n, o))
    FWD(ShiftRight1, (const uint32_t* a, uint32_t* o), (a, o))
    FWD(ShiftRight, (const uint32_t* a, uint32_t n, uint32_t* o), (a, n, o))
    FWD(AddWord, (const uint32_t* a, uint32_t w, uint32_t* o), (a, w, o))
    FWD(Add, (const uint32_t* a, const uint32_t* b, uint32_t* o), (a, b, o))
    FWD(AddWordInPlace, (uint32_t w, uint32_t* x), (w, x))
    FWD(AddInPlace, (const uint32_t* a, uint32_t* x), (a, x))
    FWD(SubWord, (const uint32_t* a, uint32_t w, uint32_t* o), (a, w, o))
    FWD(Sub, (const uint32_t* a, const uint32_t* b, uint32_t* o), (a, b, o))
    FWD(SubWordInPlace, (uint32_t w, uint32_t* x), (w, x))
    FWD(SubInPlace, (const uint32_t* a, uint32_t* x), (a, x))
    FWD(Inverse, (const uint32_t* a, uint32_t* o), (a, o))
    FWD(RandomWeak, (uint32_t * o), (o))
    FWD(Neg, (const uint32_t* a, uint32_t* o), (a, o))
    FWD(NegInPlace, (uint32_t * x), (x))
    FWD(PowWord, (const uint32_t* a, uint32_t e, uint32_t* o), (a, e, o))
    FWD(Pow, (const uint32_t* a, const TBigNum<N>* e, uint32_t* o), (a, e, o))
    FWD(HalfTrace, (const uint32_t* a, uint32_t* o), (a, o))
#undef FWD
    bool Sqrt(const uint32_t* a, uint32_t* o) const override
    {
        // Written out because FWD produces only void methods and this result must reach the
        // caller.
        note("Sqrt");
        return m_f->Sqrt(a, o);
    }
    // Forwarded without a note, so it changes neither calls nor order.
    int Random(IRNG* rng, uint32_t* o) const override { return m_f->Random(rng, o); }
    bool Trace(const uint32_t* a) const override
    {
        note("Trace");
        return m_f->Trace(a);
    }
    int32_t LegendreSymbol(const uint32_t* a) const override { return m_f->LegendreSymbol(a); }

private:
    void note(const char* name) const
    {
        std::lock_guard<std::mutex> g(lock);
        // The interface's methods are const, but calls and order are not mutable; the cast is
        // valid as long as the object itself is not declared const.
        auto* self = const_cast<CountingField*>(this);
        ++self->calls[name];
        // Only names enter the hash, not operands. Each step depends on the previous value, so
        // Add, Mul and Mul, Add normally differ; the product wraps modulo 2^64.
        for (const char* c = name; *c != 0; ++c)
            self->order = (self->order ^ uint8_t(*c)) * 0x100000001B3ull;
    }

    // Borrowed: it is not deleted here and must outlive the wrapper.
    IField<N>* m_f;
};

} // namespace ectest
