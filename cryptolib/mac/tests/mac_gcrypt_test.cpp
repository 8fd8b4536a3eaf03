// The GOST keyed digests beside libgcrypt: the GOST 28147-89 MAC (imitovstavka) and HMAC over
// GOST R 34.11-94, both with the GOST R 34.11-94 test S-box (libgcrypt's OID 1.2.643.2.2.30.0).
#include "mac_test_util.h"

#include <gcrypt.h>

using namespace mactest;

namespace {

Bytes gcryptMac(int algo, const char* sbox, const Bytes& key, const Bytes& msg)
{
    static const bool ready = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)ready;
    gcry_mac_hd_t h;
    EXPECT_EQ(gcry_mac_open(&h, algo, 0, nullptr), 0u);
    if (sbox) {
        EXPECT_EQ(gcry_mac_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(sbox), 0), 0u);
    }
    EXPECT_EQ(gcry_mac_setkey(h, key.data(), key.size()), 0u);
    EXPECT_EQ(gcry_mac_write(h, msg.data(), msg.size()), 0u);
    Bytes out(64);
    size_t len = out.size();
    EXPECT_EQ(gcry_mac_read(h, out.data(), &len), 0u);
    gcry_mac_close(h);
    out.resize(len);
    return out;
}

} // namespace

TEST(MacGcrypt, GostMacAndHmacAgree)
{
    const auto gost = testvec::load("gost.txt");
    const Param sbox { 0, testvec::byId(gost, "gost28147-sbox-test-34311").bytes("sbox") };
    std::mt19937 rng(2814789);
    // libgcrypt adds a block for one-block messages; longer ones are the plain chained MAC, of
    // which it gives 8 bytes (N1 first).
    for (size_t len : { 9, 16, 21, 64, 100, 1000 }) {
        const Bytes key = randomBytes(rng, 32), msg = randomBytes(rng, len);
        EXPECT_EQ(testvec::toHex(macOf(makeAlgId(ALGCAT_MAC, ALGMODE_MAC_CBC, 0, ALG_GOST28147), key, msg, nullptr, { sbox }, 5)),
            testvec::toHex(prefix(gcryptMac(GCRY_MAC_GOST28147_IMIT, "1.2.643.2.2.30.0", key, msg), 4)))
            << len;
    }
    for (size_t keyLen : { 8, 32, 33, 100 })
        for (size_t len : { 0, 31, 32, 33, 200 }) {
            const Bytes key = randomBytes(rng, keyLen), msg = randomBytes(rng, len);
            EXPECT_EQ(testvec::toHex(macOf(makeAlgId(ALGCAT_MAC, ALGMODE_HMAC, 0, ALG_GOST34311), key, msg, nullptr, { sbox }, 7)),
                testvec::toHex(gcryptMac(GCRY_MAC_HMAC_GOSTR3411_94, nullptr, key, msg)))
                << keyLen << "/" << len;
        }
}
