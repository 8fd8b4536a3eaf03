// The engine's RSA method: OpenSSL's paddings around the library's raw RSA operations, and
// key generation in the library.
//
// Private operations load the whole key (e, primes and CRT values) when OpenSSL has it, so
// the library blinds the exponentiation, uses the CRT and checks its result; a key without
// CRT values runs the plain exponentiation, blinded and checked when its e is known. Padding failures of private decryption all
// look alike: one status (-1), one OpenSSL error, no log line.
#include "engine/binder.h"
#include "engine/orvane_key_cache.h"
#include "engine/orvane_libobj.h"
#include "engine/orvane_log.h"
#include "engine/orvane_methods.h"
#include "engine/orvane_rsa_key_converter.h"

#include "common/iencryption.h"

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/rsa.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace orvane {

namespace {

#define RSA_FAIL(fn) ::orvane::FailureLogMessage(ORVANE_R_KEY_OPERATION_FAILED, __FILE__, fn, __LINE__)
#define RSA_RAISE(reason, fn) raise_openssl_error(ERR_LIB_RSA, (reason), engineSourceName(__FILE__).c_str(), __LINE__, fn)

// A byte buffer wiped when it goes: blocks and blobs may carry key or message bytes.
class Wiped {
public:
    explicit Wiped(size_t n) : m_v(n, 0) {}
    ~Wiped() { OPENSSL_cleanse(m_v.data(), m_v.size()); }
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    uint8_t* data() { return m_v.data(); }
    size_t size() const { return m_v.size(); }
    std::vector<uint8_t>& vec() { return m_v; }

private:
    std::vector<uint8_t> m_v;
};

LibPtr<IEPrivateKey> makeKeyObject(uint32_t bits, bool precompute, int* rc)
{
    IEPrivateKey* raw = nullptr;
    *rc = createEncryptionCtx(ALGID_RSA_ENCRYPTION, engineRng(), bits, precompute ? 1 : 0, PARALLEL_THREAD_1x, &raw);
    if (*rc == SC_OK && raw == nullptr)
        *rc = SC_ALLOC_FAILED;
    return LibPtr<IEPrivateKey>(*rc == SC_OK ? raw : nullptr);
}

// The public blob (n, e) of `rsa`.
int publicBlob(const RSA* rsa, Wiped*& out)
{
    uint32_t len = 0;
    if (!load_openssl_rsa_public_key(rsa, nullptr, &len) || len == 0)
        return SC_BAD_KEY;
    out = new Wiped(len);
    return load_openssl_rsa_public_key(rsa, out->data(), &len) ? SC_OK : SC_BAD_KEY;
}

// The key's encryptor over (n, e) with its Montgomery constants, built once per key; null
// when the encryptor does not take this key (an e above 32 bits), with the status in *rc.
KeyLease<IEPublicKey> publicObject(const RSA* rsa, Wiped& blob, int* rc)
{
    return leaseKeyObject<IEPublicKey>(
        rsa, KeySlot::RsaPublic, blob.data(), blob.size(),
        [&](int* st) -> IEPublicKey* {
            LibPtr<IEPrivateKey> key = makeKeyObject(8 * uint32_t(blob.size() / 2), true, st);
            IEPublicKey* raw = nullptr;
            if (key)
                *st = key->CreatePublicKey(&raw);
            LibPtr<IEPublicKey> pub(raw);
            if (*st == SC_OK)
                *st = pub->Load(blob.data(), uint32_t(blob.size()), 0, 0);
            return *st == SC_OK ? pub.release() : nullptr;
        },
        rc);
}

// A decryptor holding the private key of `rsa`: the whole key when it fits, else (n, d).
LibPtr<IEPrivateKey> privateKeyObject(const RSA* rsa, int* rc)
{
    uint32_t len = 0;
    if (!load_openssl_rsa_private_key(rsa, nullptr, &len) || len == 0) {
        *rc = SC_BAD_KEY;
        return nullptr;
    }
    LibPtr<IEPrivateKey> key = makeKeyObject(8 * (len / 2), false, rc);
    if (!key)
        return nullptr;
    {
        Wiped full(0);
        if (openssl_rsa_full_key(rsa, key->GetKeyBits() / 8, full.vec()) &&
            key->Load(full.data(), uint32_t(full.size()), 1, 1) == SC_OK)
            return key;
    }
    Wiped blob(len);
    if (!load_openssl_rsa_private_key(rsa, blob.data(), &len)) {
        *rc = SC_BAD_KEY;
        return nullptr;
    }
    *rc = key->Load(blob.data(), len, 0, 0);
    if (*rc != SC_OK)
        return nullptr;
    // With e known the library still blinds the plain exponentiation and checks its result.
    const BIGNUM* e = RSA_get0_e(rsa);
    if (e != nullptr && BN_num_bits(e) <= 32) {
        const BN_ULONG w = BN_get_word(e);
        const uint8_t le[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
        (void)key->SetParam(0, le, 4, 0); // exponents outside the library's list stay unknown
    }
    return key;
}

// The key's decryptor, built once per key and kept while its material (the private blob, the
// full key where OpenSSL has it, e) stays the same.
KeyLease<IEPrivateKey> privateObject(const RSA* rsa, int* rc)
{
    uint32_t len = 0;
    if (!load_openssl_rsa_private_key(rsa, nullptr, &len) || len == 0) {
        *rc = SC_BAD_KEY;
        return {};
    }
    Wiped full(0);
    const bool haveFull = openssl_rsa_full_key(rsa, len / 2, full.vec());
    std::vector<uint8_t> eb;
    if (const BIGNUM* e = RSA_get0_e(rsa); e != nullptr) {
        eb.resize(size_t(BN_num_bytes(e)));
        BN_bn2bin(e, eb.data());
    }
    // Sized once: a buffer that grew would leave its old copy of the key unwiped.
    const size_t fullLen = haveFull ? full.size() : 0;
    Wiped material(len + fullLen + 1 + eb.size());
    if (!load_openssl_rsa_private_key(rsa, material.data(), &len)) {
        *rc = SC_BAD_KEY;
        return {};
    }
    std::copy_n(full.data(), fullLen, material.data() + len);
    material.data()[len + fullLen] = 0xE0;
    std::copy(eb.begin(), eb.end(), material.data() + len + fullLen + 1);
    return leaseKeyObject<IEPrivateKey>(
        rsa, KeySlot::RsaPrivate, material.data(), material.size(),
        [&](int* st) -> IEPrivateKey* { return privateKeyObject(rsa, st).release(); }, rc);
}

// Big-endian k-byte block from the library's little-endian output, whose bytes above k are
// zero for any value below n.
void toBigEndian(const uint8_t* le, uint8_t* be, size_t k)
{
    for (size_t i = 0; i < k; ++i)
        be[i] = le[k - 1 - i];
}

// X9.31 signatures are min(s, n - s); a recovered representative that does not end in the
// nibble 0xC is n minus the padded block. Public values only.
bool x931Complement(const RSA* rsa, uint8_t* block, int k, bool keepSmaller)
{
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* v = BN_bin2bn(block, k, nullptr);
    BIGNUM* w = BN_new();
    bool ok = ctx && v && w && BN_sub(w, RSA_get0_n(rsa), v);
    if (ok) {
        const bool swap = keepSmaller ? BN_cmp(w, v) < 0 : (block[k - 1] & 0x0F) != 0x0C;
        if (swap)
            ok = BN_bn2binpad(w, block, k) == k;
    }
    BN_free(w);
    BN_free(v);
    BN_CTX_free(ctx);
    return ok;
}

// Raw private-key operation of a decryptor on a big-endian block of `inLen` bytes.
int rawPrivate(IEPrivateKey* key, const uint8_t* in, int inLen, uint8_t* outBe, int k)
{
    const uint32_t L = key->GetKeyBits() / 8;
    Wiped x(size_t(std::max<uint32_t>(L, uint32_t(inLen)))), y(L);
    std::reverse_copy(in, in + inLen, x.data());
    uint32_t outLen = L;
    const int rc = key->Decrypt(x.data(), uint32_t(inLen), y.data(), &outLen);
    if (rc == SC_OK)
        toBigEndian(y.data(), outBe, size_t(k));
    return rc;
}

// c^e mod n on a big-endian block. The encryptor raises to a word-sized e in a few
// multiplications; an e it does not take (above 32 bits) goes through the decryptor with e
// in the place of d, whose fixed-length exponentiation suits secrets, not e.
int rawPublic(const RSA* rsa, Wiped& blob, const uint8_t* in, int inLen, uint8_t* outBe, int k)
{
    int rc = SC_OK;
    KeyLease<IEPublicKey> pub = publicObject(rsa, blob, &rc);
    if (!pub) {
        LibPtr<IEPrivateKey> key = makeKeyObject(8 * uint32_t(blob.size() / 2), false, &rc);
        if (key)
            rc = key->Load(blob.data(), uint32_t(blob.size()), 0, 0);
        return rc == SC_OK ? rawPrivate(key.get(), in, inLen, outBe, k) : rc;
    }
    const uint32_t L = pub->GetKeyBits() / 8;
    Wiped x(size_t(std::max<uint32_t>(L, uint32_t(inLen)))), y(L);
    std::reverse_copy(in, in + inLen, x.data());
    uint32_t outLen = L;
    rc = pub->Encrypt(x.data(), uint32_t(inLen), y.data(), &outLen);
    if (rc == SC_OK)
        toBigEndian(y.data(), outBe, size_t(k));
    return rc;
}

} // namespace

int orvane_rsa_pub_enc(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding)
{
    const int k = RSA_size(rsa);
    if (flen < 0 || flen > k) {
        RSA_FAIL(__func__) << "Input too large for RSA key";
        RSA_FAIL(__func__) << "pub_enc finished failure ret-> " << 0;
        return 0;
    }
    Wiped* blobRaw = nullptr;
    int rc = publicBlob(rsa, blobRaw);
    std::unique_ptr<Wiped> blob(blobRaw);
    if (rc != SC_OK) {
        RSA_FAIL(__func__) << "pub_enc finished failure ret-> " << rc;
        return 0;
    }
    Wiped block{size_t(k)};
    int r = 0;
    switch (padding) {
    case RSA_PKCS1_PADDING:
        r = RSA_padding_add_PKCS1_type_2(block.data(), k, from, flen);
        break;
    case RSA_NO_PADDING:
        r = RSA_padding_add_none(block.data(), k, from, flen);
        break;
    case RSA_PKCS1_OAEP_PADDING:
        r = RSA_padding_add_PKCS1_OAEP(block.data(), k, from, flen, nullptr, 0);
        break;
    default:
        RSA_RAISE(RSA_R_UNKNOWN_PADDING_TYPE, __func__);
        RSA_FAIL(__func__) << "pub_enc finished failure ret-> " << 0;
        return 0;
    }
    if (r <= 0) {
        RSA_FAIL(__func__) << "pub_enc finished failure ret-> " << r;
        return 0;
    }
    std::reverse(block.data(), block.data() + k);
    KeyLease<IEPublicKey> pub = publicObject(rsa, *blob, &rc);
    if (pub) {
        const uint32_t L = pub->GetKeyBits() / 8;
        Wiped out(L);
        uint32_t outLen = L;
        rc = pub->Encrypt(block.data(), uint32_t(k), out.data(), &outLen);
        if (rc == SC_OK) {
            toBigEndian(out.data(), to, size_t(k));
            return k;
        }
    }
    RSA_FAIL(__func__) << "pub_enc finished failure ret-> " << rc;
    return 0;
}

int orvane_rsa_pub_dec(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding)
{
    const int k = RSA_size(rsa);
    if (flen < 0 || flen > k) {
        RSA_FAIL(__func__) << "pub_dec failed ret->" << 0;
        return 0;
    }
    Wiped* blobRaw = nullptr;
    int rc = publicBlob(rsa, blobRaw);
    std::unique_ptr<Wiped> blob(blobRaw);
    Wiped block{size_t(k)};
    if (rc == SC_OK)
        rc = rawPublic(rsa, *blob, from, flen, block.data(), k);
    if (rc != SC_OK) {
        RSA_FAIL(__func__) << "pub_dec failed ret->" << rc;
        return 0;
    }
    int r = 0;
    switch (padding) {
    case RSA_PKCS1_PADDING:
        r = RSA_padding_check_PKCS1_type_1(to, k, block.data(), k, k);
        break;
    case RSA_NO_PADDING:
        r = RSA_padding_check_none(to, k, block.data(), k, k);
        break;
    case RSA_X931_PADDING:
        if (!x931Complement(rsa, block.data(), k, false)) {
            RSA_FAIL(__func__) << "pub_dec failed ret->" << 0;
            return 0;
        }
        r = RSA_padding_check_X931(to, k, block.data(), k, k);
        break;
    default:
        RSA_RAISE(RSA_R_UNKNOWN_PADDING_TYPE, __func__);
        RSA_FAIL(__func__) << "pub_dec failed ret->" << 0;
        return 0;
    }
    if (r < 0) {
        RSA_FAIL(__func__) << "Padding check failed";
        RSA_RAISE(RSA_R_PADDING_CHECK_FAILED, __func__);
    }
    return r;
}

int orvane_rsa_priv_enc(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding)
{
    const int k = RSA_size(rsa);
    if (flen < 0 || flen > k) {
        RSA_FAIL(__func__) << "Input too large for RSA key";
        RSA_FAIL(__func__) << "priv_enc failed ret -> " << 0;
        return 0;
    }
    int rc = SC_OK;
    KeyLease<IEPrivateKey> key = privateObject(rsa, &rc);
    if (!key) {
        RSA_FAIL(__func__) << "priv_enc failed ret -> " << rc;
        return 0;
    }
    Wiped block{size_t(k)};
    int r = 0;
    switch (padding) {
    case RSA_PKCS1_PADDING:
        r = RSA_padding_add_PKCS1_type_1(block.data(), k, from, flen);
        break;
    case RSA_NO_PADDING:
        r = RSA_padding_add_none(block.data(), k, from, flen);
        break;
    case RSA_X931_PADDING:
        r = RSA_padding_add_X931(block.data(), k, from, flen);
        break;
    default:
        RSA_RAISE(RSA_R_UNKNOWN_PADDING_TYPE, __func__);
        RSA_FAIL(__func__) << "priv_enc failed ret -> " << 0;
        return 0;
    }
    if (r <= 0) {
        RSA_FAIL(__func__) << "Padding add failed ret -> " << r;
        RSA_FAIL(__func__) << "priv_enc failed ret -> " << r;
        return 0;
    }
    rc = rawPrivate(key.get(), block.data(), k, to, k);
    if (rc == SC_OK && padding == RSA_X931_PADDING && !x931Complement(rsa, to, k, true))
        rc = SC_ALLOC_FAILED;
    if (rc != SC_OK) {
        OPENSSL_cleanse(to, size_t(k));
        RSA_FAIL(__func__) << "priv_enc failed ret -> " << rc;
        return 0;
    }
    return k;
}

int orvane_rsa_priv_dec(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding)
{
    const int k = RSA_size(rsa);
    if (flen < 0 || flen > k) {
        RSA_FAIL(__func__) << "Input too large for RSA key";
        RSA_FAIL(__func__) << "priv_dec failed ret-> " << 0;
        return 0;
    }
    int rc = SC_OK;
    KeyLease<IEPrivateKey> key = privateObject(rsa, &rc);
    Wiped block{size_t(k)};
    if (key)
        rc = rawPrivate(key.get(), from, flen, block.data(), k);
    if (rc != SC_OK) {
        RSA_FAIL(__func__) << "priv_dec failed ret-> " << rc;
        return 0;
    }
    // OpenSSL's checks run in time independent of the block and fail with -1 whatever the
    // cause; nothing here may tell the causes apart either.
    int r = 0;
    switch (padding) {
    case RSA_PKCS1_PADDING:
        r = RSA_padding_check_PKCS1_type_2(to, k, block.data(), k, k);
        break;
    case RSA_NO_PADDING:
        r = RSA_padding_check_none(to, k, block.data(), k, k);
        break;
    case RSA_PKCS1_OAEP_PADDING:
        r = RSA_padding_check_PKCS1_OAEP(to, k, block.data(), k, k, nullptr, 0);
        break;
    default:
        RSA_RAISE(RSA_R_UNKNOWN_PADDING_TYPE, __func__);
        RSA_FAIL(__func__) << "priv_dec failed ret-> " << 0;
        return 0;
    }
    if (r < 0) {
        RSA_RAISE(RSA_R_PADDING_CHECK_FAILED, __func__);
        return -1;
    }
    return r;
}

int orvane_rsa_init(RSA*) { return 1; }
int orvane_rsa_finish(RSA*) { return 1; }

int orvane_rsa_keygen(RSA* rsa, int bits, BIGNUM* e, BN_GENCB*)
{
    int rc = SC_OK;
    LibPtr<IEPrivateKey> key = makeKeyObject(bits < 0 ? UINT32_MAX : uint32_t(bits), false, &rc);
    if (!key) {
        RSA_FAIL(__func__) << "keygen failed ret->" << rc;
        return 0;
    }
    const BN_ULONG w = e != nullptr && BN_num_bits(e) <= 32 ? BN_get_word(e) : 0;
    if (w != 3 && w != 5 && w != 17 && w != 257 && w != 65537) {
        RSA_FAIL(__func__) << "unsupported exponent";
        RSA_FAIL(__func__) << "keygen failed ret->" << SC_BAD_PARAM_LENGTH;
        return 0;
    }
    const uint8_t exponent[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    rc = key->SetParam(0, exponent, 4, 0);
    if (rc == SC_OK)
        rc = key->Generate();
    uint32_t len = 0;
    if (rc == SC_OK) {
        rc = key->Save(nullptr, &len, 1);
        rc = rc == SC_NULL_ARG && len > 0 ? SC_OK : rc;
    }
    if (rc == SC_OK) {
        Wiped blob(len);
        rc = key->Save(blob.data(), &len, 1);
        if (rc == SC_OK && !set_openssl_rsa_from_full_key(rsa, blob.data(), len))
            rc = SC_ALLOC_FAILED;
    }
    if (rc != SC_OK) {
        RSA_FAIL(__func__) << "keygen failed ret->" << rc;
        return 0;
    }
    return 1;
}

namespace {
std::once_flag g_rsaOnce;
RSA_METHOD* g_rsaMethod = nullptr;
} // namespace

const RSA_METHOD* rsaMethod()
{
    std::call_once(g_rsaOnce, [] {
        RSA_METHOD* m = RSA_meth_new("Orvane lib RSA", 0);
        if (m == nullptr)
            return;
        if (RSA_meth_set_pub_enc(m, orvane_rsa_pub_enc) && RSA_meth_set_pub_dec(m, orvane_rsa_pub_dec) &&
            RSA_meth_set_priv_enc(m, orvane_rsa_priv_enc) && RSA_meth_set_priv_dec(m, orvane_rsa_priv_dec) &&
            RSA_meth_set_init(m, orvane_rsa_init) && RSA_meth_set_finish(m, orvane_rsa_finish) &&
            RSA_meth_set_keygen(m, orvane_rsa_keygen))
            g_rsaMethod = m;
        else
            RSA_meth_free(m);
    });
    return g_rsaMethod;
}

} // namespace orvane
