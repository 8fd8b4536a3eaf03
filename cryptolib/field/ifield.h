#pragma once
// Finite-field interface shared by the prime fields GF(p) and the binary fields GF(2^m).
//
// Elements are caller-owned word arrays, little-endian 32-bit words (word 0 least
// significant). Every buffer that receives the result of a reducing operation (Reduce,
// MulWord, Mul, Sqr, ShiftLeft, and everything built on them) must be a whole element
// object of kElemWords words: the reducers write past the element's value words.
// Inputs come first, the result last; the in-place forms update their last argument.
// A field object is immutable after construction, so one field serves many threads.
#include "bigint/tbignum.h"

#include <cstdint>

class IRNG;

// Element storage of an N-bit field: room for a double-width value, 16-byte aligned.
constexpr unsigned fieldElemWords(unsigned n) { return 8 * ((n + 127) / 128) + 4; }

template <unsigned N>
class IField {
public:
    static constexpr unsigned kElemWords = fieldElemWords(N);

    virtual ~IField() = default;

    // Modulus words (p, or the field polynomial); owned by the field.
    virtual const uint32_t* GetModulus() const = 0;
    // Bit length of the modulus (GF(2^m): degree of the field polynomial + 1).
    virtual int32_t GetBitLength() const = 0;
    // out = x mod the modulus, x a double-width value (only read; out may be x).
    virtual void Reduce(const uint32_t* x, uint32_t* out) const = 0;
    virtual void MulWord(const uint32_t* a, uint32_t w, uint32_t* out) const = 0;
    virtual void Mul(const uint32_t* a, const uint32_t* b, uint32_t* out) const = 0;
    virtual void Sqr(const uint32_t* a, uint32_t* out) const = 0;
    // out = 2a (GF(2^m): a*x), reduced.
    virtual void ShiftLeft1(const uint32_t* a, uint32_t* out) const = 0;
    // out = a*2^n (GF(2^m): a*x^n), reduced.
    virtual void ShiftLeft(const uint32_t* a, uint32_t n, uint32_t* out) const = 0;
    // Plain right shifts, no modular correction.
    virtual void ShiftRight1(const uint32_t* a, uint32_t* out) const = 0;
    virtual void ShiftRight(const uint32_t* a, uint32_t n, uint32_t* out) const = 0;
    virtual void AddWord(const uint32_t* a, uint32_t w, uint32_t* out) const = 0;
    virtual void Add(const uint32_t* a, const uint32_t* b, uint32_t* out) const = 0;
    virtual void AddWordInPlace(uint32_t w, uint32_t* x) const = 0;
    virtual void AddInPlace(const uint32_t* a, uint32_t* x) const = 0;
    virtual void SubWord(const uint32_t* a, uint32_t w, uint32_t* out) const = 0;
    virtual void Sub(const uint32_t* a, const uint32_t* b, uint32_t* out) const = 0;
    virtual void SubWordInPlace(uint32_t w, uint32_t* x) const = 0;
    virtual void SubInPlace(const uint32_t* a, uint32_t* x) const = 0;
    // out = a^-1; an element without an inverse (0 included) gives 0.
    virtual void Inverse(const uint32_t* a, uint32_t* out) const = 0;
    // A square root of a into out; false when a is not a square.
    virtual bool Sqrt(const uint32_t* a, uint32_t* out) const = 0;
    // Weak element from the per-thread C-runtime style generator (crtRand); never for secrets.
    virtual void RandomWeak(uint32_t* out) const = 0;
    // Random element from the caller's generator. On a generator failure the element is
    // zeroed and the generator's status returned; 0 on success.
    [[nodiscard]] virtual int Random(IRNG* rng, uint32_t* out) const = 0;
    virtual void Neg(const uint32_t* a, uint32_t* out) const = 0;
    virtual void NegInPlace(uint32_t* x) const = 0;
    // a^0 = 1 for every a.
    virtual void PowWord(const uint32_t* a, uint32_t e, uint32_t* out) const = 0;
    // e is read while out is written, so it must not share storage with out.
    virtual void Pow(const uint32_t* a, const TBigNum<N>* e, uint32_t* out) const = 0;
    // GF(2^m): absolute trace of a. GF(p): false.
    virtual bool Trace(const uint32_t* a) const = 0;
    // GF(2^m): half-trace of a. GF(p): does nothing.
    virtual void HalfTrace(const uint32_t* a, uint32_t* out) const = 0;
    // 1, -1 or 0; 2 where the symbol is undefined (every binary field).
    virtual int32_t LegendreSymbol(const uint32_t* a) const = 0;
};
