// GOST 28147-89 and GOST 34.311-95 rows of the aims table (see aims.h): ours beside each
// portable peer built in, one row per peer, named BM_Aim_<operation>/<peer>: UAPKI (the
// portable national implementation; only with ORVANE_UAPKI_DIR), libgcrypt, nettle and
// Crypto++. Ours runs with the GOST R 34.11-94 test S-box, the one the peers use, so outputs
// are compared byte for byte before timing. Aim: 1.2 times each peer's speed.
//   build/bench/orvane_bench --benchmark_filter=BM_Aim_Gost
#include "common/algid.h"
#include "hash/ihash.h"
#include "symmetric/symcipher_factory.h"

#include "aims.h"
#include "uapki_peer.h"

#include <benchmark/benchmark.h>
#include <openssl/rand.h>
#ifdef ORVANE_HAVE_GCRYPT
#include <gcrypt.h>
#endif
#ifdef ORVANE_HAVE_NETTLE
#include <nettle/gosthash94.h>
#endif
#ifdef ORVANE_HAVE_CRYPTOPP
#include <crypto++/gost.h>
#include <crypto++/modes.h>
#endif

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using aims::Pair;
using Bytes = std::vector<uint8_t>;

constexpr size_t kBulk = 1 << 20;
constexpr double kAim = 1.2;

enum class GostPeer { Uapki, Gcrypt, Nettle, Cryptopp };

const char* tagOf(GostPeer p)
{
    switch (p) {
    case GostPeer::Uapki: return "uapki";
    case GostPeer::Gcrypt: return "libgcrypt";
    case GostPeer::Nettle: return "nettle";
    case GostPeer::Cryptopp: return "cryptopp";
    }
    return "";
}

const char* nameOf(GostPeer p)
{
    switch (p) {
    case GostPeer::Uapki: return "UAPKI";
    case GostPeer::Gcrypt: return "libgcrypt";
    case GostPeer::Nettle: return "nettle";
    case GostPeer::Cryptopp: return "Crypto++";
    }
    return "";
}

// id-GostR3411-94-TestParamSet (RFC 4357), format 0: row K1 first, one entry per byte (UAPKI's
// form of an S-box too).
Bytes testSBox()
{
    static const char hex[] = "040A09020D08000E060B010C070F05030E0B040C060D0F0A02030801000705090508010D0A0304020E0F0C"
                              "070600090B070D0A010008090F0E04060C0B020503060C0701050F0D08040A090E00030B02040B0A0007"
                              "02010D03060805090C0F0E0D0B0401030F0509000A0E070608020C010F0D0005070A040902030E060B08"
                              "0C";
    Bytes s(128);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = uint8_t(std::stoi(std::string(hex + 2 * i, 2), nullptr, 16));
    return s;
}
[[maybe_unused]] constexpr const char* kTestSBoxOid = "1.2.643.2.2.30.0";

Bytes randomBytes(size_t n)
{
    Bytes b(n);
    RAND_bytes(b.data(), int(n));
    return b;
}

// A peer's side of a row: its run, or the reason it cannot be timed.
struct PeerSide {
    std::function<void()> run;
    std::string error;
    std::string note; // added to the label
};

void report(benchmark::State& state, const std::string& row, GostPeer peer, const std::function<void()>& ours,
            const PeerSide& side, int rounds, int batch)
{
    aims::run(state, row, aims::Peer::Other, aims::Sense::SpeedX, kAim, [&](Pair& p, std::string& err) {
        if (!side.error.empty() || !side.run) {
            err = side.error.empty() ? "no peer" : side.error;
            return false;
        }
        p = aims::interleave(ours, side.run, rounds, batch);
        return true;
    }, std::string("vs ") + nameOf(peer) + side.note);
}

#ifdef ORVANE_HAVE_GCRYPT
bool gcryptReady()
{
    static const bool ok = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    return ok;
}

gcry_cipher_hd_t gcryptGost(int mode, const Bytes& key)
{
    gcryptReady();
    gcry_cipher_hd_t h = nullptr;
    if (gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, mode, 0) != 0)
        return nullptr;
    gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(kTestSBoxOid), 0);
    gcry_cipher_setkey(h, key.data(), key.size());
    return h;
}

struct GcryptCipher {
    gcry_cipher_hd_t h = nullptr;
    ~GcryptCipher() { gcry_cipher_close(h); }
};
#endif

ISymCipher* ourCipher(AlgId id, const Bytes& key)
{
    ISymCipher* c = nullptr;
    if (createSymCipherCtx(id, nullptr, &c) != 0)
        return nullptr;
    const Bytes sbox = testSBox();
    c->SetParam(0, sbox.data(), uint32_t(sbox.size()), 0);
    c->SetKey(key.data(), 256, true);
    return c;
}

// GOST 28147-89 over 1 MiB: argument 0 ECB, 1 the gamma (counter) mode. UAPKI has the gamma
// itself (its CTR mode) and is keyed with its IV per message, as ours takes its IV; libgcrypt
// and Crypto++ have no gamma mode, so their generic CTR (one block encryption and a counter
// step per 8 bytes, as the gamma) is the timed peer there, and our gamma is checked against one
// composed from libgcrypt's ECB with the same S-box.
void BM_Aim_Gost28147(benchmark::State& state, GostPeer peer)
{
    const bool gamma = state.range(0) == 1;
    const Bytes key = randomBytes(32), in = randomBytes(kBulk), iv = randomBytes(8);
    Bytes ours(kBulk), theirs(kBulk);
    ISymCipher* c = ourCipher(gamma ? ALGID_GOST28147_CTR : ALGID_GOST28147_ECB, key);
    auto runOurs = [&] {
        if (gamma) {
            c->SetIV(iv.data(), 8);
            uint32_t len = 0;
            c->ProcessFinal(ours.data(), &len, in.data(), uint32_t(kBulk), 8, 0);
        } else {
            c->ProcessBlocks(ours.data(), in.data(), uint32_t(kBulk / 8));
        }
    };
    runOurs();
    PeerSide side;
#ifdef ORVANE_HAVE_UAPKI
    Gost28147Ctx* u = nullptr;
    uapki::Bytes uKey(key), uIv(iv), uIn(in), uOut;
    if (peer == GostPeer::Uapki) {
        const uapki::Bytes sbox(testSBox());
        u = uapki::ready() ? gost28147_alloc_user_sbox(sbox.get()) : nullptr;
        if (u != nullptr && !gamma)
            gost28147_init_ecb(u, uKey.get());
        side.run = [&] {
            if (gamma)
                gost28147_init_ctr(u, uKey.get(), uIv.get());
            gost28147_encrypt(u, uIn.get(), uOut.out());
        };
        if (u == nullptr)
            side.error = "no UAPKI context";
        else if (side.run(), uOut.vec() != ours)
            side.error = "outputs differ from UAPKI";
    }
#endif
#ifdef ORVANE_HAVE_GCRYPT
    GcryptCipher g, gEcb;
    if (peer == GostPeer::Gcrypt) {
        g.h = gcryptGost(gamma ? GCRY_CIPHER_MODE_CTR : GCRY_CIPHER_MODE_ECB, key);
        gEcb.h = gcryptGost(GCRY_CIPHER_MODE_ECB, key);
        if (gamma) {
            // (N3, N4) = E(S); block i is E(N3 + i*C2 mod 2^32, N4 + i*C1 mod 2^32-1).
            Bytes e(8), counters(kBulk), ks(kBulk);
            gcry_cipher_encrypt(gEcb.h, e.data(), 8, iv.data(), 8);
            uint32_t n3, n4;
            std::memcpy(&n3, e.data(), 4);
            std::memcpy(&n4, e.data() + 4, 4);
            for (size_t i = 0; i < kBulk; i += 8) {
                n3 += 0x01010101;
                const uint64_t s = uint64_t(n4) + 0x01010104;
                n4 = uint32_t(s) + uint32_t(s >> 32);
                std::memcpy(counters.data() + i, &n3, 4);
                std::memcpy(counters.data() + i + 4, &n4, 4);
            }
            gcry_cipher_encrypt(gEcb.h, ks.data(), kBulk, counters.data(), kBulk);
            for (size_t i = 0; i < kBulk; ++i)
                theirs[i] = uint8_t(in[i] ^ ks[i]);
            side.note = ", generic CTR";
        } else {
            gcry_cipher_encrypt(g.h, theirs.data(), kBulk, in.data(), kBulk);
        }
        if (theirs != ours)
            side.error = "outputs differ from libgcrypt";
        side.run = [&] {
            if (gamma)
                gcry_cipher_setctr(g.h, iv.data(), 8);
            gcry_cipher_encrypt(g.h, theirs.data(), kBulk, in.data(), kBulk);
        };
    }
#endif
#ifdef ORVANE_HAVE_CRYPTOPP
    // Crypto++'s GOST has its S-box built in: the GOST R 34.11-94 test set, as ours here.
    CryptoPP::ECB_Mode<CryptoPP::GOST>::Encryption cppEcb(key.data(), key.size());
    CryptoPP::CTR_Mode<CryptoPP::GOST>::Encryption cppCtr(key.data(), key.size(), iv.data());
    if (peer == GostPeer::Cryptopp) {
        if (gamma) {
            side.note = ", generic CTR";
        } else {
            cppEcb.ProcessData(theirs.data(), in.data(), kBulk);
            if (theirs != ours)
                side.error = "outputs differ from Crypto++";
        }
        side.run = [&] {
            if (gamma) {
                cppCtr.Resynchronize(iv.data(), 8);
                cppCtr.ProcessData(theirs.data(), in.data(), kBulk);
            } else {
                cppEcb.ProcessData(theirs.data(), in.data(), kBulk);
            }
        };
    }
#endif
    report(state, std::string("BM_Aim_Gost28147/") + tagOf(peer) + "/" + std::to_string(state.range(0)), peer, runOurs,
           side, 21, 3);
#ifdef ORVANE_HAVE_UAPKI
    gost28147_free(u);
#endif
    c->Release();
}

IHash* ourHash()
{
    IHash* h = nullptr;
    if (createHashCtx(ALGID_GOST34311, &h) != 0)
        return nullptr;
    const Bytes sbox = testSBox();
    h->SetParam(0, sbox.data(), uint32_t(sbox.size()), 0);
    return h;
}

// GOST 34.311-95 over 1 MiB (starting value zero) beside the peers' GOST R 34.11-94, the same
// algorithm with, here, the same S-box: one whole message per call on a kept context.
void BM_Aim_Gost34311Hash(benchmark::State& state, GostPeer peer)
{
    const Bytes msg = randomBytes(kBulk);
    Bytes ours(32), theirs(32);
    IHash* h = ourHash();
    auto runOurs = [&] {
        h->Init(nullptr, 0);
        h->Update(msg.data(), msg.size());
        h->Final();
        h->GetDigest(ours.data(), 32);
    };
    runOurs();
    PeerSide side;
    const auto check = [&](const Bytes& got) {
        if (got != ours)
            side.error = std::string("outputs differ from ") + nameOf(peer);
    };
#ifdef ORVANE_HAVE_UAPKI
    Gost34311Ctx* u = nullptr;
    uapki::Bytes uMsg(msg), uOut;
    if (peer == GostPeer::Uapki) {
        const uapki::Bytes sbox(testSBox()), sync(Bytes(32, 0));
        u = uapki::ready() ? gost34311_alloc_user_sbox(sbox.get(), sync.get()) : nullptr;
        side.run = [&] {
            gost34311_update(u, uMsg.get());
            gost34311_final(u, uOut.out());
        };
        if (u == nullptr)
            side.error = "no UAPKI context";
        else
            side.run(), check(uOut.vec());
    }
#endif
#ifdef ORVANE_HAVE_GCRYPT
    if (peer == GostPeer::Gcrypt) {
        gcryptReady();
        side.run = [&] { gcry_md_hash_buffer(GCRY_MD_GOSTR3411_94, theirs.data(), msg.data(), msg.size()); };
        side.run();
        check(theirs);
    }
#endif
#ifdef ORVANE_HAVE_NETTLE
    gosthash94_ctx ctx;
    if (peer == GostPeer::Nettle) {
        side.run = [&] {
            gosthash94_init(&ctx);
            gosthash94_update(&ctx, msg.size(), msg.data());
            gosthash94_digest(&ctx, 32, theirs.data());
        };
        side.run();
        check(theirs);
    }
#endif
    report(state, std::string("BM_Aim_Gost34311Hash/") + tagOf(peer), peer, runOurs, side, 21, 3);
#ifdef ORVANE_HAVE_UAPKI
    gost34311_free(u);
#endif
    h->Release();
}

// HMAC over GOST 34.311-95, one 64-byte message under a key set once, beside the peer's HMAC
// over GOST R 34.11-94 returned to the keyed state per message (gcry_mac_reset; UAPKI's
// hmac_reset, which hashes the key block again, as its HMAC keeps no keyed state).
void BM_Aim_Gost34311Hmac(benchmark::State& state, GostPeer peer)
{
    const Bytes key = randomBytes(32), msg = randomBytes(64);
    Bytes ours(32), theirs(32);
    IKeyedDigest* m = nullptr;
    createKeyedDigestCtx(makeAlgId(ALGCAT_MAC, ALGMODE_HMAC, 0, ALG_GOST34311), &m);
    const Bytes sbox = testSBox();
    m->SetParam(0, sbox.data(), uint32_t(sbox.size()), 0);
    m->SetKey(key.data(), 256);
    auto runOurs = [&] {
        m->Init(nullptr, 0);
        m->Update(msg.data(), msg.size());
        m->Final();
        m->GetDigest(ours.data(), 32);
    };
    runOurs();
    PeerSide side;
#ifdef ORVANE_HAVE_UAPKI
    HmacCtx* u = nullptr;
    uapki::Bytes uMsg(msg), uOut;
    if (peer == GostPeer::Uapki) {
        // The table of GOST 34.311-95 (UAPKI's S-box 11) is this S-box; UAPKI's HMAC with an
        // S-box given as bytes cannot be made (it asks its hash for a starting value it does
        // not pass), so the row names it by number.
        const uapki::Bytes uKey(key);
        u = uapki::ready() ? hmac_alloc_gost34311_with_sbox_id(GOST28147_SBOX_ID_11) : nullptr;
        // hmac_init leaves the context keyed; each message then ends with hmac_reset, which
        // keys it again for the next.
        side.run = [&] {
            hmac_update(u, uMsg.get());
            hmac_final(u, uOut.out());
            hmac_reset(u);
        };
        if (u == nullptr || hmac_init(u, uKey.get()) != RET_OK)
            side.error = "no UAPKI context";
        else if (side.run(), uOut.vec() != ours)
            side.error = "outputs differ from UAPKI";
    }
#endif
#ifdef ORVANE_HAVE_GCRYPT
    gcry_mac_hd_t g = nullptr;
    if (peer == GostPeer::Gcrypt) {
        gcryptReady();
        gcry_mac_open(&g, GCRY_MAC_HMAC_GOSTR3411_94, 0, nullptr);
        gcry_mac_setkey(g, key.data(), key.size());
        side.run = [&] {
            gcry_mac_reset(g);
            gcry_mac_write(g, msg.data(), msg.size());
            size_t len = 32;
            gcry_mac_read(g, theirs.data(), &len);
        };
        side.run();
        if (theirs != ours)
            side.error = "outputs differ from libgcrypt";
    }
#endif
    report(state, std::string("BM_Aim_Gost34311Hmac/") + tagOf(peer), peer, runOurs, side, 21, 2000);
#ifdef ORVANE_HAVE_UAPKI
    hmac_free(u);
#endif
#ifdef ORVANE_HAVE_GCRYPT
    gcry_mac_close(g);
#endif
    m->Release();
}

} // namespace

// Argument of the cipher rows: 0 ECB, 1 gamma (CTR).
#ifdef ORVANE_HAVE_UAPKI
AIM_ROW_PEER(BM_Aim_Gost28147, uapki, GostPeer::Uapki)->DenseRange(0, 1);
AIM_ROW_PEER(BM_Aim_Gost34311Hash, uapki, GostPeer::Uapki);
AIM_ROW_PEER(BM_Aim_Gost34311Hmac, uapki, GostPeer::Uapki);
#endif
#ifdef ORVANE_HAVE_GCRYPT
AIM_ROW_PEER(BM_Aim_Gost28147, libgcrypt, GostPeer::Gcrypt)->DenseRange(0, 1);
AIM_ROW_PEER(BM_Aim_Gost34311Hash, libgcrypt, GostPeer::Gcrypt);
AIM_ROW_PEER(BM_Aim_Gost34311Hmac, libgcrypt, GostPeer::Gcrypt);
#endif
#ifdef ORVANE_HAVE_NETTLE
AIM_ROW_PEER(BM_Aim_Gost34311Hash, nettle, GostPeer::Nettle);
#endif
#ifdef ORVANE_HAVE_CRYPTOPP
AIM_ROW_PEER(BM_Aim_Gost28147, cryptopp, GostPeer::Cryptopp)->DenseRange(0, 1);
#endif
