/*
 * Serves the IField interface for 2^130 - 5 by handing raw word arrays to Poly1305Field, which
 * does the arithmetic. Added here are the widening for Reduce, a modular left shift and two random
 * generators, which fill more than 130 bits and then pass through cutAndReduce. The object keeps
 * no state, so calls may come in any order.
 */
#include "symmetric/poly1305_fpfield.h"

#include "common/status.h"
#include "common/wipe.h"
#include "rng/crt_rand.h"
#include "rng/irng.h"
#include "symmetric/poly1305_field.h"

#include <cstring>

using F = Poly1305Field;
// Arrays are passed on without conversion, so both sides must agree on the word count, and wide in
// Reduce must hold the interface's double width.
static_assert(CPoly1305PrimeField::Num::kWords == F::Words && CPoly1305PrimeField::Num::kDoubleWords <= F::DoubleWords);

namespace {

// Cuts a value of up to six words to 130 bits and brings it below p.
void cutAndReduce(uint32_t* x)
{
    // Keeps bits 128 and 129. The value is then below 2^130, and AddWord with 0 maps p to p + 4
    // onto 0 to 4.
    x[4] &= 3;
    x[5] = 0;
    F::AddWord(x, 0, x);
}

} // namespace

const uint32_t* CPoly1305PrimeField::GetModulus() const { return F::GetModulus(); }

void CPoly1305PrimeField::Reduce(const uint32_t* x, uint32_t* out) const
{
    // The fold reads a double width of its own; the words above ours are zero.
    uint32_t wide[F::DoubleWords] = {};
    std::memcpy(wide, x, Num::kDoubleWords * sizeof(uint32_t));
    F::Reduce(wide, out);
    secureWipe(wide, sizeof(wide));
}

void CPoly1305PrimeField::MulWord(const uint32_t* a, uint32_t w, uint32_t* out) const { F::MulWord(a, w, out); }
void CPoly1305PrimeField::Mul(const uint32_t* a, const uint32_t* b, uint32_t* out) const { F::Mul(a, b, out); }
void CPoly1305PrimeField::Sqr(const uint32_t* a, uint32_t* out) const { F::Sqr(a, out); }
void CPoly1305PrimeField::ShiftLeft1(const uint32_t* a, uint32_t* out) const { F::ShiftLeft1(a, out); }

void CPoly1305PrimeField::ShiftLeft(const uint32_t* a, uint32_t k, uint32_t* out) const
{
    const uint32_t two[F::Words] = {2, 0, 0, 0, 0, 0};
    uint32_t t[F::Words];
    // 2^k is taken modulo p, so k may exceed the width: for k = 130, t is 5 and a = 1 gives 5.
    F::PowWord(two, k, t);
    F::Mul(a, t, out);
}

void CPoly1305PrimeField::ShiftRight1(const uint32_t* a, uint32_t* out) const { F::ShiftRight1(a, out); }
void CPoly1305PrimeField::ShiftRight(const uint32_t* a, uint32_t k, uint32_t* out) const { F::ShiftRight(a, k, out); }
void CPoly1305PrimeField::AddWord(const uint32_t* a, uint32_t w, uint32_t* out) const { F::AddWord(a, w, out); }
void CPoly1305PrimeField::Add(const uint32_t* a, const uint32_t* b, uint32_t* out) const { F::Add(a, b, out); }
void CPoly1305PrimeField::SubWord(const uint32_t* a, uint32_t w, uint32_t* out) const { F::SubWord(a, w, out); }
void CPoly1305PrimeField::Sub(const uint32_t* a, const uint32_t* b, uint32_t* out) const { F::Sub(a, b, out); }
void CPoly1305PrimeField::Inverse(const uint32_t* a, uint32_t* out) const { F::Inverse(a, out); }
bool CPoly1305PrimeField::Sqrt(const uint32_t* a, uint32_t* out) const { return F::Sqrt(a, out); }

void CPoly1305PrimeField::RandomWeak(uint32_t* out) const
{
    for (unsigned i = 0; i < F::Words; ++i) {
        const uint32_t hi = crtRand();
        const uint32_t lo = crtRand();
        // The pair drawn for the sixth word is dropped, so one element uses twelve crtRand calls.
        out[i] = i < 5 ? (hi << 16) | lo : 0;
    }
    cutAndReduce(out);
}

int CPoly1305PrimeField::Random(IRNG* rng, uint32_t* out) const
{
    // The bytes are ORed in below, so out must start at zero; a failed call also leaves it zero.
    std::memset(out, 0, F::Words * sizeof(uint32_t));
    if (rng == nullptr)
        return SC_BAD_SEQUENCE;
    // 17 bytes are 136 bits, the fewest whole bytes that cover 130.
    uint8_t bytes[17];
    const int rc = rng->Generate(bytes, sizeof(bytes));
    if (rc != SC_OK) {
        secureWipe(bytes, sizeof(bytes));
        // Negative codes pass unchanged; another code that is not SC_OK becomes SC_REJECTED.
        return rc < 0 ? rc : SC_REJECTED;
    }
    for (unsigned i = 0; i < sizeof(bytes); ++i)
        out[i / 4] |= uint32_t(bytes[i]) << (8 * (i % 4));
    secureWipe(bytes, sizeof(bytes));
    cutAndReduce(out);
    return SC_OK;
}

void CPoly1305PrimeField::Neg(const uint32_t* a, uint32_t* out) const { F::Neg(a, out); }
void CPoly1305PrimeField::PowWord(const uint32_t* a, uint32_t e, uint32_t* out) const { F::PowWord(a, e, out); }
// e is read as a plain integer of up to 192 bits, not reduced modulo p.
void CPoly1305PrimeField::Pow(const uint32_t* a, const Num* e, uint32_t* out) const { F::Pow(a, e->words, out); }
int32_t CPoly1305PrimeField::LegendreSymbol(const uint32_t* a) const { return F::LegendreSymbol(a); }

std::unique_ptr<IField<130>> createPoly1305Field()
{
    return std::unique_ptr<IField<130>>(new CPoly1305PrimeField());
}
