/*
 * Keeps elliptic-curve domain parameters that a caller supplies one value at a time and hands them
 * back in one uniform byte order. A setter call picks the field by its type number, turns the
 * input into a little-endian byte string or a 32-bit word, and stores it; the getters write the
 * same fields out through shared helpers. The generator has its own pair of helpers, since it
 * carries a layout and a prefix besides its coordinates. The family chosen at creation decides how
 * a is kept, so it has to be right before a is set. Objects come from the factory at the end and
 * are destroyed through Release.
 */
#include "ec/params/commonparams.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Stores `len` bytes, reversed when `reverse` (big-endian input). False when memory runs out.
bool storeBytes(std::vector<uint8_t>& dst, const uint8_t* data, uint32_t len, bool reverse)
{
    try {
        // The copy is built and reversed aside, then swapped in, so a failed allocation leaves dst
        // with its former value.
        std::vector<uint8_t> v(data, data + len);
        if (reverse)
            std::reverse(v.begin(), v.end());
        dst.swap(v);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// A 32-bit value from at most 4 little-endian bytes.
int readWord(const uint8_t* data, uint32_t len, uint32_t& out)
{
    // The caller's format plays no part here: words are read as little-endian even when the
    // numbers around them are given big-endian. Fewer than 4 bytes leave the high bits zero, so 34
    // 12 gives 0x1234.
    if (len > 4)
        return SC_BAD_LENGTH;
    uint32_t v = 0;
    for (uint32_t i = 0; i < len; ++i)
        v |= uint32_t(data[i]) << (8 * i);
    out = v;
    return SC_OK;
}

// Writes v as 4 little-endian bytes; 0x01020304 becomes 04 03 02 01. The format argument of the
// getters is not passed in, so it keeps the caller's value for 32-bit parameters.
int writeWord(uint32_t v, uint8_t* out, uint32_t* len)
{
    // The capacity is saved before *len is overwritten with the needed length, which a caller with
    // a short buffer gets back together with SC_BAD_LENGTH.
    const uint32_t cap = *len;
    *len = 4;
    if (cap < 4)
        return SC_BAD_LENGTH;
    for (unsigned i = 0; i < 4; ++i)
        out[i] = uint8_t(v >> (8 * i));
    return SC_OK;
}

// Writes a stored number as it is held and reports the little-endian format, whatever order it was
// given in. A value that was never set succeeds with *len = 0.
int writeBytes(const std::vector<uint8_t>& v, uint8_t* out, uint32_t* len, uint32_t* format)
{
    const uint32_t cap = *len;
    *len = uint32_t(v.size());
    if (cap < v.size())
        return SC_BAD_LENGTH;
    // An empty vector may return a null data(), which memcpy must not be given even for zero
    // bytes.
    if (!v.empty())
        std::memcpy(out, v.data(), v.size());
    *format = EC_CP_FMT_GF_LE;
    return SC_OK;
}

// The generator in one of the fourteen formats; nothing changes on failure.
int setGenerator(TCommonGenerator& g, const uint8_t* data, uint32_t len, uint32_t format)
{
    if (format > EC_CP_FMT_ECP_ANY_LE)
        return SC_BAD_FORMAT;
    // Formats 7 to 13 mirror 0 to 6, so subtracting 7 leaves one switch for both byte orders: 10
    // becomes 3, compressed, with le set.
    const bool le = format >= EC_CP_FMT_ECP_XY_LE;
    uint32_t f = le ? format - EC_CP_FMT_ECP_XY_LE : format;
    // The first byte settles the layout: 2 or 3 is a compressed point, 4 an uncompressed one,
    // anything else bare X || Y. Reading data[0] relies on the callers having refused len 0.
    if (f == EC_CP_FMT_ECP_ANY)
        f = (data[0] == 2 || data[0] == 3) ? EC_CP_FMT_ECP_COMPRESSED
            : data[0] == 4                 ? EC_CP_FMT_ECP_UNCOMPRESSED
                                           : EC_CP_FMT_ECP_XY;
    const bool rev = !le;
    // All changes go to a copy. Y may fail to allocate after X has been stored, and g must not end
    // up with the X of one point and the Y of another.
    TCommonGenerator n = g;
    bool ok = true;
    switch (f) {
    case EC_CP_FMT_ECP_XY: {
        // Each coordinate is reversed by itself. Reversing the whole string would also swap X and
        // Y.
        const uint32_t h = len / 2;
        ok = storeBytes(n.x, data, h, rev) && storeBytes(n.y, data + h, h, rev);
        n.layout = le ? EC_CP_FMT_ECP_XY_LE : EC_CP_FMT_ECP_XY;
        break;
    }
    case EC_CP_FMT_ECP_UNCOMPRESSED: {
        const uint32_t k = (len - 1) / 2;
        // The prefix is stored, but the layout becomes plain X || Y, so a later read returns the
        // two coordinates without it.
        n.prefix = data[0];
        ok = storeBytes(n.x, data + 1, k, rev) && storeBytes(n.y, data + 1 + k, k, rev);
        n.layout = le ? EC_CP_FMT_ECP_XY_LE : EC_CP_FMT_ECP_XY;
        break;
    }
    case EC_CP_FMT_ECP_X:
        ok = storeBytes(n.x, data, len, rev);
        // A Y left from an earlier generator does not belong to this X, so it is dropped.
        n.y.clear();
        n.layout = le ? EC_CP_FMT_ECP_X_LE : EC_CP_FMT_ECP_X;
        break;
    case EC_CP_FMT_ECP_COMPRESSED:
        n.prefix = data[0];
        ok = storeBytes(n.x, data + 1, len - 1, rev);
        n.y.clear();
        n.layout = le ? EC_CP_FMT_ECP_COMPRESSED_LE : EC_CP_FMT_ECP_COMPRESSED;
        break;
    case EC_CP_FMT_ECP_COORD_X:
        // Y is left alone here, as X is in the next case, so a point can be given in two calls, in
        // either order. Until the second call the absent coordinate reads as zeros.
        ok = storeBytes(n.x, data, len, rev);
        n.layout = le ? EC_CP_FMT_ECP_XY_LE : EC_CP_FMT_ECP_XY;
        break;
    default: // EC_CP_FMT_ECP_COORD_Y
        ok = storeBytes(n.y, data, len, rev);
        n.layout = le ? EC_CP_FMT_ECP_XY_LE : EC_CP_FMT_ECP_XY;
        break;
    }
    if (!ok)
        return SC_ALLOC_FAILED;
    g = std::move(n);
    return SC_OK;
}

// x || y (each padded at its high end to the longer one), x alone, or prefix || x.
int getGenerator(const TCommonGenerator& g, uint8_t* out, uint32_t* len, uint32_t* format)
{
    const uint32_t cap = *len;
    switch (g.layout) {
    case EC_CP_FMT_ECP_XY:
    case EC_CP_FMT_ECP_XY_LE: {
        // Both halves get the longer length so that a reader can split the output in the middle.
        // With 2 bytes of X and 3 of Y, c is 3, the output has 6 bytes and Y starts at offset 3;
        // the cleared byte after X is its high-order zero.
        const uint32_t c = uint32_t(std::max(g.x.size(), g.y.size()));
        *len = 2 * c;
        if (cap < 2 * c)
            return SC_BAD_LENGTH;
        std::memset(out, 0, 2 * c);
        if (!g.x.empty())
            std::memcpy(out, g.x.data(), g.x.size());
        if (!g.y.empty())
            std::memcpy(out + c, g.y.data(), g.y.size());
        *format = EC_CP_FMT_ECP_XY_LE;
        return SC_OK;
    }
    case EC_CP_FMT_ECP_X:
    case EC_CP_FMT_ECP_X_LE:
        *len = uint32_t(g.x.size());
        if (cap < g.x.size())
            return SC_BAD_LENGTH;
        if (!g.x.empty())
            std::memcpy(out, g.x.data(), g.x.size());
        *format = EC_CP_FMT_ECP_X_LE;
        return SC_OK;
    case EC_CP_FMT_ECP_COMPRESSED:
    case EC_CP_FMT_ECP_COMPRESSED_LE:
        *len = uint32_t(g.x.size()) + 1;
        if (cap < g.x.size() + 1)
            return SC_BAD_LENGTH;
        out[0] = uint8_t(g.prefix);
        if (!g.x.empty())
            std::memcpy(out + 1, g.x.data(), g.x.size());
        *format = EC_CP_FMT_ECP_COMPRESSED_LE;
        return SC_OK;
    // Reached while the layout is still kGeneratorUnset; *len and *format stay as the caller
    // passed them.
    default:
        return SC_BAD_FORMAT;
    }
}

} // namespace

// ---------------------------------------------------------------- CECCommonSystemParams

// a as a small integer for every family whose curves take one, as bytes for the random
// Brainpool curves (38 and its alias 26). Families that got no a at all would silently
// build the curve with a = 0.
bool CECCommonSystemParams::aIsSmall() const
{
    switch (m_family) {
    case ALGFAM_DSTU4145:
    case ALGFAM_FIPS_BINARY:
    case ALGFAM_FIPS_PRIME:
    case ALGFAM_BRAINPOOL_T1:
    case ALGFAM_DSTU4145_GENERIC:
    case ALGFAM_FIPS_BINARY_GENERIC:
    case ALGFAM_FIPS_PRIME_BARRETT:
    case ALGFAM_BRAINPOOL_T1_CP:
        return true;
    default:
        return false;
    }
}

bool CECCommonSystemParams::aIsBytes() const
{
    return m_family == ALGFAM_BRAINPOOL_R1 || m_family == ALGFAM_BRAINPOOL_R1_CP;
}

// The small a of a full-length one: a itself below 2^31, or -(p - a) when p - a is at most
// 2^31 (a = p - 3 is -3). Any other value is no small a: SC_OUT_OF_RANGE.
int CECCommonSystemParams::smallA(int32_t& a) const
{
    // No full-length a is held, so the caller's value, preset from m_aSmall, stands.
    if (m_aFull.empty())
        return SC_OK;
    // Reads a little-endian number into 64 bits and tells whether it is at most limit, the limit
    // included. Bytes from index 8 up must be zero, so padding does not matter but a truly larger
    // number is refused.
    const auto valueBelow = [](const std::vector<uint8_t>& v, uint64_t limit, uint64_t& out) {
        for (size_t i = 8; i < v.size(); ++i)
            if (v[i] != 0)
                return false;
        out = 0;
        for (size_t i = std::min<size_t>(v.size(), 8); i-- > 0;)
            out = (out << 8) | v[i];
        return out <= limit;
    };
    uint64_t small = 0;
    if (valueBelow(m_aFull, 0x7FFFFFFFu, small)) {
        a = int32_t(small);
        return SC_OK;
    }
    // d = p - a, little-endian over the longer of the two.
    const size_t n = std::max(m_module.size(), m_aFull.size());
    std::vector<uint8_t> d(n);
    int borrow = 0;
    for (size_t i = 0; i < n; ++i) {
        const int pi = i < m_module.size() ? m_module[i] : 0;
        const int ai = i < m_aFull.size() ? m_aFull[i] : 0;
        // Schoolbook subtraction, one byte at a time. For pi = 0x01, ai = 0xFE and no borrow, v is
        // -253, the borrow becomes 1 and d[i] is 3.
        int v = pi - ai - borrow;
        borrow = v < 0 ? 1 : 0;
        d[i] = uint8_t(v + 256 * borrow);
    }
    // A borrow left at the end means a is above p, which includes a module not yet set. A
    // difference of zero means a equals p, which is not a reduced value.
    if (borrow != 0 || !valueBelow(d, 0x80000000u, small) || small == 0)
        return SC_OUT_OF_RANGE;
    // Negated in 64 bits because small may be 2^31, which int32_t cannot hold as a positive
    // number, while -2^31 fits.
    a = int32_t(-int64_t(small));
    return SC_OK;
}

// Builds the field polynomial from the exponents as a bit string and replaces m_module with it.
// With M, L, J, K = 163, 7, 6, 3 it has 21 bytes: byte 20 is 0x08 for x^163 and byte 0 is 0xC9 for
// x^7 + x^6 + x^3 + 1.
void CECCommonSystemParams::rebuildModule()
{
    // The size is the caller's and unchecked: no polynomial of an absurd degree is built.
    constexpr uint32_t kMaxDegree = 1u << 16;
    // J = K = 0 passes and describes a trinomial. While the exponents are incomplete or out of
    // order, the module keeps its former value.
    if (!(m_M > m_L && m_L > m_J && m_J >= m_K) || m_M > kMaxDegree)
        return;
    std::vector<uint8_t> f;
    try {
        f.assign(m_M / 8 + 1, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    // Zero exponents are skipped as unused; the constant term is set separately below.
    for (uint32_t e : {m_M, m_L, m_J, m_K})
        if (e != 0)
            f[e / 8] |= uint8_t(1u << (e % 8));
    f[0] |= 1;
    m_module.swap(f);
}

int CECCommonSystemParams::SetSpecParam(uint32_t type, const uint8_t* data, uint32_t len, uint32_t format)
{
    if (type > EC_CP_SPEC_PARAM_FAMILY)
        return SC_BAD_PARAM_TYPE;
    if (data == nullptr || len == 0)
        return SC_BAD_PARAM_LENGTH;
    uint32_t w = 0;
    switch (type) {
    case EC_CP_SPEC_PARAM_BASE_MODULE:
        // Module and order are taken as big-endian for every format but EC_CP_FMT_GF_LE, whereas a
        // and b are reversed only for EC_CP_FMT_GF_IRR. The two tests differ for formats above 1.
        return storeBytes(m_module, data, len, format != EC_CP_FMT_GF_LE) ? SC_OK : SC_ALLOC_FAILED;
    case EC_CP_SPEC_PARAM_GROUP_ORDER:
        return storeBytes(m_n, data, len, format != EC_CP_FMT_GF_LE) ? SC_OK : SC_ALLOC_FAILED;
    case EC_CP_SPEC_PARAM_GROUP_GENERATOR:
        return setGenerator(m_G, data, len, format);
    case EC_CP_SPEC_PARAM_COFACTOR:
        if (int st = readWord(data, len, w); st != SC_OK)
            return st;
        m_cofactor = w;
        return SC_OK;
    case EC_CP_SPEC_PARAM_CURVE_PARAM_A:
        if (aIsSmall()) {
            // A described curve may give a as a field element of full length (p - 3 for
            // the P-curves): kept as the number, it is read against p when asked for.
            if (len > 4)
                return storeBytes(m_aFull, data, len, format == EC_CP_FMT_GF_IRR) ? SC_OK : SC_ALLOC_FAILED;
            if (int st = readWord(data, len, w); st != SC_OK)
                return st;
            // Four bytes are taken as a signed number, so FD FF FF FF is -3. Shorter input is not
            // sign-extended: a single FD is 253.
            m_aSmall = int32_t(w);
            // A full-length a set earlier would otherwise override this one in smallA.
            m_aFull.clear();
            return SC_OK;
        }
        if (aIsBytes())
            return storeBytes(m_aBytes, data, len, format == EC_CP_FMT_GF_IRR) ? SC_OK : SC_ALLOC_FAILED;
        return SC_OK;
    case EC_CP_SPEC_PARAM_CURVE_PARAM_B:
        return storeBytes(m_b, data, len, format == EC_CP_FMT_GF_IRR) ? SC_OK : SC_ALLOC_FAILED;
    case EC_CP_SPEC_PARAM_RAW_DATA:
        if (!storeBytes(m_raw, data, len, false))
            return SC_ALLOC_FAILED;
        // For raw data the format is an opaque tag, kept so that the getter can compare it; the
        // bytes are never reversed.
        m_rawTag = format;
        return SC_OK;
    case EC_CP_SPEC_PARAM_FAMILY:
        if (int st = readWord(data, len, w); st != SC_OK)
            return st;
        // Does not convert an a already stored. Each kind of a has its own field, so after a
        // change between the small and the byte families the getter looks in the other one.
        m_family = w;
        return SC_OK;
    default: { // exponents M, L, J, K
        if (int st = readWord(data, len, w); st != SC_OK)
            return st;
        bool inOrder = false;
        switch (type) {
        case EC_CP_SPEC_PARAM_BASE_MODULE_M:
            m_M = w;
            // The constructor already sets m_M to the size, so this call may be left out; it can
            // only confirm the degree.
            inOrder = m_M == uint32_t(m_bits);
            break;
        case EC_CP_SPEC_PARAM_BASE_MODULE_L:
            m_L = w;
            inOrder = m_L < m_M;
            break;
        case EC_CP_SPEC_PARAM_BASE_MODULE_J:
            m_J = w;
            // Each exponent is compared with the next higher one, so they must arrive as L, J, K.
            // J given first meets L = 0 and is refused.
            inOrder = m_J < m_L;
            break;
        default:
            m_K = w;
            inOrder = m_K <= m_J;
            break;
        }
        if (!inOrder)
            return SC_BAD_PARAM_LENGTH;
        // Runs after each accepted exponent: L alone gives a trinomial, and J and K then extend
        // it. It also replaces a module given directly as bytes.
        rebuildModule();
        return SC_OK;
    }
    }
}

int CECCommonSystemParams::GetSpecParam(uint32_t type, uint8_t* out, uint32_t* len, uint32_t* format) const
{
    if (type > EC_CP_SPEC_PARAM_FAMILY)
        return SC_BAD_PARAM_TYPE;
    if (len == nullptr || format == nullptr)
        return SC_NULL_ARG;
    // A length query therefore needs a real buffer and a capacity of at least 1; a too short one
    // then yields the needed length.
    if (out == nullptr || *len == 0)
        return SC_BAD_PARAM_LENGTH;
    switch (type) {
    case EC_CP_SPEC_PARAM_BASE_MODULE: return writeBytes(m_module, out, len, format);
    case EC_CP_SPEC_PARAM_GROUP_ORDER: return writeBytes(m_n, out, len, format);
    case EC_CP_SPEC_PARAM_GROUP_GENERATOR: return getGenerator(m_G, out, len, format);
    case EC_CP_SPEC_PARAM_COFACTOR: return writeWord(m_cofactor, out, len);
    case EC_CP_SPEC_PARAM_CURVE_PARAM_A:
        if (aIsSmall()) {
            int32_t a = m_aSmall;
            // The conversion happens on reading, so a and p may be set in either order, and an a
            // that does not fit is reported here and not by the setter.
            if (int st = smallA(a); st != SC_OK)
                return st;
            return writeWord(uint32_t(a), out, len);
        }
        if (aIsBytes())
            return writeBytes(m_aBytes, out, len, format);
        return SC_OK;
    case EC_CP_SPEC_PARAM_CURVE_PARAM_B: return writeBytes(m_b, out, len, format);
    case EC_CP_SPEC_PARAM_RAW_DATA: {
        const uint32_t cap = *len;
        if (cap < m_raw.size()) {
            *len = uint32_t(m_raw.size());
            return SC_BAD_LENGTH;
        }
        // Here *format is an input: it must equal the tag given with the data. The capacity is
        // tested first, so a short buffer reports the length even under a wrong tag.
        if (m_rawTag != *format)
            return SC_BAD_ENCODING;
        *len = uint32_t(m_raw.size());
        if (!m_raw.empty())
            std::memcpy(out, m_raw.data(), m_raw.size());
        return SC_OK;
    }
    case EC_CP_SPEC_PARAM_BASE_MODULE_M: return writeWord(m_M, out, len);
    case EC_CP_SPEC_PARAM_BASE_MODULE_L: return writeWord(m_L, out, len);
    case EC_CP_SPEC_PARAM_BASE_MODULE_J: return writeWord(m_J, out, len);
    case EC_CP_SPEC_PARAM_BASE_MODULE_K: return writeWord(m_K, out, len);
    default: return writeWord(m_family, out, len);
    }
}

int CECCommonSystemParams::Release()
{
    // The destructor is not public, so this is how a holder of the interface ends the object; the
    // pointer is dangling afterwards.
    delete this;
    return SC_OK;
}

// ---------------------------------------------------------------- CKCCommonSystemParams

int CKCCommonSystemParams::SetSpecParam(uint32_t type, const uint8_t* data, uint32_t len, uint32_t format)
{
    // Koblitz objects take types 0 to 4 only; b, raw data, exponents and family as separate types
    // are refused.
    if (type > EC_CP_SPEC_PARAM_CURVE_PARAM_A)
        return SC_BAD_PARAM_TYPE;
    if (data == nullptr || len == 0)
        return SC_BAD_PARAM_LENGTH;
    uint32_t w = 0;
    switch (type) {
    case EC_CP_SPEC_PARAM_BASE_MODULE:
        return storeBytes(m_p, data, len, format != EC_CP_FMT_GF_LE) ? SC_OK : SC_ALLOC_FAILED;
    case EC_CP_SPEC_PARAM_GROUP_ORDER:
        return storeBytes(m_n, data, len, format != EC_CP_FMT_GF_LE) ? SC_OK : SC_ALLOC_FAILED;
    case EC_CP_SPEC_PARAM_GROUP_GENERATOR: return setGenerator(m_G, data, len, format);
    case EC_CP_SPEC_PARAM_COFACTOR:
        if (int st = readWord(data, len, w); st != SC_OK)
            return st;
        m_cofactor = w;
        return SC_OK;
    default:
        if (int st = readWord(data, len, w); st != SC_OK)
            return st;
        // Type 4, named for a, carries the curve's b here, as a signed 32-bit number.
        m_b = int32_t(w);
        return SC_OK;
    }
}

int CKCCommonSystemParams::GetSpecParam(uint32_t type, uint8_t* out, uint32_t* len, uint32_t* format) const
{
    if (type > EC_CP_SPEC_PARAM_CURVE_PARAM_A)
        return SC_BAD_PARAM_TYPE;
    if (len == nullptr || format == nullptr)
        return SC_NULL_ARG;
    if (out == nullptr || *len == 0)
        return SC_BAD_PARAM_LENGTH;
    switch (type) {
    case EC_CP_SPEC_PARAM_BASE_MODULE: return writeBytes(m_p, out, len, format);
    case EC_CP_SPEC_PARAM_GROUP_ORDER: return writeBytes(m_n, out, len, format);
    case EC_CP_SPEC_PARAM_GROUP_GENERATOR: return getGenerator(m_G, out, len, format);
    case EC_CP_SPEC_PARAM_COFACTOR: return writeWord(m_cofactor, out, len);
    default: return writeWord(uint32_t(m_b), out, len);
    }
}

int CKCCommonSystemParams::Release()
{
    delete this;
    return SC_OK;
}

// ---------------------------------------------------------------- factory

int createCommonSystemParams(AlgId id, int32_t bits, ICommonSystemParams** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    // Number 0x20 implies its family; the other accepted numbers carry it in the identifier.
    const uint8_t alg = algNumber(id);
    uint32_t family = 0;
    if (alg == 0x20)
        family = ALGFAM_DSTU4145;
    else if (alg == 0x21 || alg == 0x22 || (alg >= 0x40 && alg <= 0x48))
        family = algMode(id);
    else
        return SC_UNSUPPORTED;
    // The family is handed to the first class because it governs how a is stored; the Koblitz
    // class has no a and needs only the size. The caller owns the result and ends it with Release.
    // On a refusal *out stays null.
    switch (family) {
    case ALGFAM_DSTU4145:
    case ALGFAM_FIPS_BINARY:
    case ALGFAM_FIPS_PRIME:
    case ALGFAM_BRAINPOOL_T1:
    case ALGFAM_DSTU4145_GENERIC:
    case ALGFAM_FIPS_BINARY_GENERIC:
    case ALGFAM_FIPS_PRIME_BARRETT:
    case ALGFAM_BRAINPOOL_R1_CP:
    case ALGFAM_BRAINPOOL_T1_CP:
    case ALGFAM_BRAINPOOL_R1:
        *out = new CECCommonSystemParams(bits, family);
        break;
    case ALGFAM_SEC2_KOBLITZ:
    case ALGFAM_SEC2_KOBLITZ_CP:
        *out = new CKCCommonSystemParams(bits);
        break;
    default:
        return SC_ALLOC_FAILED;
    }
    return *out != nullptr ? SC_OK : SC_ALLOC_FAILED;
}
