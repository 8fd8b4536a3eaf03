#pragma once
// Affine and projective points of the short-Weierstrass curves, over GF(p) (Num = TBigNum<N>)
// and over GF(2^N) (Num = TBigPoly<N>).
//
// Points are plain values: coordinates inline, no pointers, no allocation, no destructor.
// They store and move coordinates (as words, bytes and text) and do no field arithmetic;
// what X, Y, Z mean is the curve's affair (Jacobian on GF(p), Lopez-Dahab on GF(2^m)).
//
// Word counts per coordinate: the storage words S are cleared and copied, the value words V
// are tested and compared. TBigNum: S = V = ceil(N/32) + 1. TBigPoly: V = 2*ceil(N/64)
// whole limbs, S = V + 1 (a spare word that is copied but never compared).
//
// Byte form of a coordinate: E = ceil(N/8) bytes, least significant first (the words'
// memory order) -- not the big-endian octet strings of SEC 1. The prefixes 0x02/0x03
// (compressed) and 0x04 (full) stand in front of these little-endian strings.
//
// Infinity: affine X = Y = 0 (whatever the form byte says); projective any Z = 0,
// written (1 : 1 : 0).
//
// Nothing here checks that a coordinate is reduced or that a point is on its curve: that
// is the curve's job (loadPublicPoint in ecpoint_io.h for points from outside).
#include "common/status.h"

#include <cstdint>
#include <cstring>
#include <ostream>

// Hexadecimal text of a byte string: two uppercase digits per byte, taken first to last
// (or last to first when `reversed`); with lineBreaks, '\n' before every byte whose output
// position is a nonzero multiple of 16; a positive separator follows every byte. `out` is
// NUL-terminated. A null out reports the needed capacity (text + 1) in *textLen and returns
// true; a capacity below it returns false and writes nothing.
bool bytesToHexText(const uint8_t* data, uint32_t len, char* out, uint32_t* textLen, bool reversed,
                    bool lineBreaks, char separator);

// The affine point interface: one interface for every size and coordinate type.
class IAECPoint {
public:
    // X = Y = 0 (the point at infinity); the form byte is kept.
    virtual IAECPoint* SetZero() = 0;
    // Wipes X and Y (key-dependent points); the form byte is kept.
    virtual void Clear() = 0;
    virtual bool IsZero() const = 0;
    // X||Y (after 0x04 when withPrefix), 2E or 2E + 1 bytes. A null out or a short *len:
    // SC_BAD_LENGTH with the needed length in *len.
    virtual int Save(uint8_t* out, uint32_t* len, bool withPrefix) const = 0;
    // E bytes each; SC_BAD_LENGTH (both lengths set to E) or SC_NULL_ARG as documented.
    virtual int GetCoordinates(uint8_t* x, uint32_t* xLen, uint8_t* y, uint32_t* yLen) const = 0;
    // Parses an encoded point; see TAffineECPoint::Load.
    virtual int Load(const uint8_t* data, uint32_t len, bool withPrefix) = 0;
    // Sets X and (yLen != 0) Y from little-endian bytes, up to ceil(2N/8) bytes each, unreduced.
    virtual int SetCoordinates(const uint8_t* x, uint32_t xLen, const uint8_t* y, uint32_t yLen) = 0;
    virtual uint8_t GetForm() const = 0;
    virtual IAECPoint* SetUncompressed() = 0;
    virtual std::ostream& Print(std::ostream& os) const = 0;
    // X and Y equal; false for a point of another class (never throws).
    virtual bool IsEqual(const IAECPoint& other) const = 0;

protected:
    ~IAECPoint() = default;
};

class IPECPoint {
public:
    // (1 : 1 : 0).
    virtual IPECPoint* SetZero() = 0;
    // Z = 0.
    virtual bool IsZero() const = 0;

protected:
    ~IPECPoint() = default;
};

// Word counts of a coordinate type (see the header comment).
template <class Num>
struct TECCoordWords {
    static constexpr bool kIsPoly = requires { Num::kLimbs; };
    static constexpr unsigned kStorage = Num::kWords;
    static constexpr unsigned kValue = kIsPoly ? Num::kWords - 1 : Num::kWords;
    static_assert(kStorage <= sizeof(Num::words) / 4);
};

namespace ecpoint_detail {

template <unsigned S>
inline void zeroWords(uint32_t* w)
{
    for (unsigned i = 0; i < S; ++i)
        w[i] = 0;
}
template <unsigned S>
inline void copyWords(uint32_t* d, const uint32_t* s)
{
    for (unsigned i = 0; i < S; ++i)
        d[i] = s[i];
}
template <unsigned V>
inline bool isZeroWords(const uint32_t* w)
{
    for (unsigned i = V; i-- > 0;)
        if (w[i] != 0)
            return false;
    return true;
}
template <unsigned V>
inline bool equalWords(const uint32_t* a, const uint32_t* b)
{
    for (unsigned i = V; i-- > 0;)
        if (a[i] != b[i])
            return false;
    return true;
}
// The low `len` bytes of the coordinate's storage become the bytes given; every higher
// byte of the storage is cleared. len is at most the room of the storage.
template <class Num>
inline void setBytes(Num& c, const uint8_t* bytes, uint32_t len)
{
    uint8_t* p = reinterpret_cast<uint8_t*>(c.words);
    std::memcpy(p, bytes, len);
    std::memset(p + len, 0, sizeof(c.words) - len);
}
// E little-endian bytes of a coordinate. Words are stored little-endian on every target
// this library builds for, so the memory order is the byte order.
template <class Num>
inline void getBytes(const Num& c, uint8_t* out, uint32_t len)
{
    std::memcpy(out, c.words, len);
}

} // namespace ecpoint_detail

template <unsigned N, class Num>
class TAffineECPoint final : public IAECPoint {
public:
    using Coord = Num;
    static constexpr unsigned kBits = N;
    static constexpr unsigned S = TECCoordWords<Num>::kStorage;
    static constexpr unsigned V = TECCoordWords<Num>::kValue;
    // Bytes of one exported coordinate.
    static constexpr uint32_t kCoordBytes = (N + 7) / 8;
    // Longest accepted input per coordinate (room for an unreduced double-width value).
    static constexpr uint32_t kMaxInputBytes = (2 * N + 7) / 8;
    // Unprefixed input from this length on is read as two halves x||y.
    static constexpr uint32_t kSplitBytes = N / 4;
    static_assert(kMaxInputBytes <= sizeof(Num::words));

    uint8_t form = 4;
    Num X;
    Num Y;

    TAffineECPoint() = default;
    TAffineECPoint(const TAffineECPoint& o) : IAECPoint(), form(o.form) { copyFrom(o); }
    TAffineECPoint& operator=(const TAffineECPoint& o)
    {
        if (this != &o) {
            copyFrom(o);
            form = o.form;
        }
        return *this;
    }

    TAffineECPoint* SetZero() override
    {
        ecpoint_detail::zeroWords<S>(X.words);
        ecpoint_detail::zeroWords<S>(Y.words);
        return this;
    }
    void Clear() override
    {
        volatile uint32_t* x = X.words;
        volatile uint32_t* y = Y.words;
        for (unsigned i = 0; i < S; ++i) {
            x[i] = 0;
            y[i] = 0;
        }
    }
    bool IsZero() const override
    {
        return ecpoint_detail::isZeroWords<V>(X.words) && ecpoint_detail::isZeroWords<V>(Y.words);
    }

    int Save(uint8_t* out, uint32_t* len, bool withPrefix) const override
    {
        if (len == nullptr)
            return SC_NULL_ARG;
        const uint32_t need = 2 * kCoordBytes + (withPrefix ? 1 : 0);
        if (out == nullptr || *len < need) {
            *len = need;
            return SC_BAD_LENGTH;
        }
        uint8_t* p = out;
        if (withPrefix)
            *p++ = 0x04;
        ecpoint_detail::getBytes(X, p, kCoordBytes);
        ecpoint_detail::getBytes(Y, p + kCoordBytes, kCoordBytes);
        *len = need;
        return SC_OK;
    }

    int GetCoordinates(uint8_t* x, uint32_t* xLen, uint8_t* y, uint32_t* yLen) const override
    {
        if (xLen == nullptr || yLen == nullptr)
            return SC_NULL_ARG;
        if (*xLen < kCoordBytes || *yLen < kCoordBytes) {
            *xLen = kCoordBytes;
            *yLen = kCoordBytes;
            return SC_BAD_LENGTH;
        }
        *xLen = kCoordBytes;
        if (x == nullptr)
            return SC_NULL_ARG;
        ecpoint_detail::getBytes(X, x, kCoordBytes);
        *yLen = kCoordBytes;
        if (y == nullptr)
            return SC_NULL_ARG;
        ecpoint_detail::getBytes(Y, y, kCoordBytes);
        return SC_OK;
    }

    // With the prefix the first byte selects: 0x02/0x03 compressed x (at most 1 + E bytes,
    // Y = 0, form = the prefix), 0x04 full (at most 1 + 2E bytes, two halves of
    // floor((len-1)/2), an odd last byte ignored); any other first byte is read, with the
    // rest, as unprefixed data. Unprefixed: from N/4 bytes on two halves of floor(len/2)
    // bytes, below that x alone (form 0). Null data (or prefixed empty input): SC_NULL_ARG /
    // SC_BAD_LENGTH with the point unchanged.
    int Load(const uint8_t* data, uint32_t len, bool withPrefix) override
    {
        if (data == nullptr)
            return SC_NULL_ARG;
        if (withPrefix) {
            if (len == 0)
                return SC_BAD_LENGTH;
            const uint8_t p = data[0];
            if (p == 0x02 || p == 0x03) {
                if (len > 1 + kCoordBytes)
                    return SC_BAD_LENGTH;
                form = p;
                ecpoint_detail::setBytes(X, data + 1, len - 1);
                ecpoint_detail::zeroWords<S>(Y.words);
                return SC_OK;
            }
            if (p == 0x04) {
                if (len > 1 + 2 * kCoordBytes)
                    return SC_BAD_LENGTH;
                form = 4;
                const uint32_t h = (len - 1) / 2;
                return SetCoordinates(data + 1, h, data + 1 + h, h);
            }
        }
        if (len >= kSplitBytes) {
            const uint32_t h = len / 2;
            return SetCoordinates(data, h, data + h, h);
        }
        return SetCoordinates(data, len, nullptr, 0);
    }

    int SetCoordinates(const uint8_t* x, uint32_t xLen, const uint8_t* y, uint32_t yLen) override
    {
        if (xLen > kMaxInputBytes || yLen > kMaxInputBytes) {
            form = 4;
            return SC_BAD_LENGTH;
        }
        int status = SC_OK;
        if (x != nullptr)
            ecpoint_detail::setBytes(X, x, xLen);
        else
            status = SC_NULL_ARG;
        if (yLen == 0) {
            ecpoint_detail::zeroWords<S>(Y.words);
            form = 0;
            return status;
        }
        form = 4;
        if (y == nullptr)
            return SC_NULL_ARG;
        ecpoint_detail::setBytes(Y, y, yLen);
        return status;
    }

    uint8_t GetForm() const override { return form; }
    TAffineECPoint* SetUncompressed() override
    {
        form = 4;
        return this;
    }

    std::ostream& Print(std::ostream& os) const override
    {
        char xt[1024];
        char yt[1024];
        uint8_t xb[kCoordBytes];
        uint8_t yb[kCoordBytes];
        ecpoint_detail::getBytes(X, xb, kCoordBytes);
        ecpoint_detail::getBytes(Y, yb, kCoordBytes);
        uint32_t xl = sizeof(xt);
        uint32_t yl = sizeof(yt);
        if (!bytesToHexText(xb, kCoordBytes, xt, &xl, false, false, ','))
            xt[0] = 0;
        if (!bytesToHexText(yb, kCoordBytes, yt, &yl, false, false, ','))
            yt[0] = 0;
        os << std::endl << "{ " << xt << " }, { " << yt << " }," << std::endl;
        return os;
    }

    bool IsEqual(const IAECPoint& other) const override
    {
        const auto* o = dynamic_cast<const TAffineECPoint*>(&other);
        if (o == nullptr)
            return false;
        return ecpoint_detail::equalWords<V>(X.words, o->X.words) &&
               ecpoint_detail::equalWords<V>(Y.words, o->Y.words);
    }

private:
    void copyFrom(const TAffineECPoint& o)
    {
        ecpoint_detail::copyWords<S>(X.words, o.X.words);
        ecpoint_detail::copyWords<S>(Y.words, o.Y.words);
    }
};

template <unsigned N, class Num>
class TPrjECPoint final : public IPECPoint {
public:
    using Coord = Num;
    using Affine = TAffineECPoint<N, Num>;
    static constexpr unsigned kBits = N;
    static constexpr unsigned S = TECCoordWords<Num>::kStorage;
    static constexpr unsigned V = TECCoordWords<Num>::kValue;

    Num X;
    Num Y;
    Num Z;

    TPrjECPoint() = default;
    TPrjECPoint(const TPrjECPoint& o) : IPECPoint() { *this = o; }
    // (x : y : 1); the form byte is not carried, so the affine (0, 0) becomes (0 : 0 : 1).
    explicit TPrjECPoint(const Affine& a) : IPECPoint() { *this = a; }

    TPrjECPoint& operator=(const TPrjECPoint& o)
    {
        ecpoint_detail::copyWords<S>(X.words, o.X.words);
        ecpoint_detail::copyWords<S>(Y.words, o.Y.words);
        ecpoint_detail::copyWords<S>(Z.words, o.Z.words);
        return *this;
    }
    TPrjECPoint& operator=(const Affine& a)
    {
        ecpoint_detail::copyWords<S>(X.words, a.X.words);
        ecpoint_detail::copyWords<S>(Y.words, a.Y.words);
        ecpoint_detail::zeroWords<S>(Z.words);
        Z.words[0] = 1;
        return *this;
    }

    TPrjECPoint* SetZero() override
    {
        ecpoint_detail::zeroWords<S>(X.words);
        ecpoint_detail::zeroWords<S>(Y.words);
        ecpoint_detail::zeroWords<S>(Z.words);
        X.words[0] = 1;
        Y.words[0] = 1;
        return this;
    }
    bool IsZero() const override { return ecpoint_detail::isZeroWords<V>(Z.words); }
};
