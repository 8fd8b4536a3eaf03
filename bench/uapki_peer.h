#pragma once
// UAPKI's C library (uapkic), the portable implementation of the national algorithms, as the
// peer of the national aims rows. It has no Debian package: the rows are built only when CMake
// is given a built copy (ORVANE_UAPKI_DIR, see the README), which defines ORVANE_HAVE_UAPKI.
// Its calls take and return ByteArray objects (numbers little-endian, output allocated per
// call); a row times them as a caller of UAPKI runs them.
#ifdef ORVANE_HAVE_UAPKI

#include "common/status.h"
#include "tests/support/fake_rng.h"

#include <uapkic.h>

#include <cstring>
#include <vector>

namespace uapki {

// The library's generator seeded once; false if it cannot be.
inline bool ready()
{
    static const bool ok = uapkic_init(nullptr, nullptr) == RET_OK;
    return ok;
}

// One ByteArray, freed with its holder.
class Bytes {
public:
    Bytes() = default;
    explicit Bytes(ByteArray* p) : m_p(p) {}
    Bytes(const uint8_t* data, size_t len) : m_p(ba_alloc_from_uint8(data, len)) {}
    explicit Bytes(const std::vector<uint8_t>& v) : Bytes(v.data(), v.size()) {}
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    ~Bytes() { ba_free(m_p); }
    ByteArray* get() const { return m_p; }
    // For calls that hand out a new array; the one held before is freed.
    ByteArray** out()
    {
        ba_free(m_p);
        m_p = nullptr;
        return &m_p;
    }
    std::vector<uint8_t> vec() const
    {
        if (m_p == nullptr)
            return {};
        const uint8_t* b = ba_get_buf_const(m_p);
        return std::vector<uint8_t>(b, b + ba_get_len(m_p));
    }

private:
    ByteArray* m_p = nullptr;
};

// UAPKI's own generator (drbg_random) behind the library's generator interface, so that a row
// gives both sides the same generator.
class Drbg final : public testrng::FakeRngBase {
public:
    int Generate(uint8_t* out, uint32_t len) override
    {
        if (!ready())
            return SC_BAD_SEQUENCE;
        Bytes b(ba_alloc_by_len(len));
        if (b.get() == nullptr || drbg_random(b.get()) != RET_OK)
            return SC_BAD_SEQUENCE;
        std::memcpy(out, ba_get_buf_const(b.get()), len);
        return SC_OK;
    }
};

} // namespace uapki

#endif
