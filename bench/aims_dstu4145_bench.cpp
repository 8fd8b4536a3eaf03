// DSTU 4145 signing and verification beside UAPKI's (the portable national peer; rows built
// only with ORVANE_UAPKI_DIR, see aims.h for how a row is measured), on the polynomial-basis
// curves of 163, 257 and 431 bits, over one key and a 32-byte hash:
// - the same generator: our signer draws its nonces from UAPKI's generator (drbg_random),
//   the one dstu4145_sign draws from;
// - the same form: both keep a precomputed comb table of the base point (ours with
//   precompute on, UAPKI's parameters from its cache at its comb level, OPT_LEVEL_COMB_11_WIN_5),
//   a signature is the nonce and the signature proper (our Prepare and Sign), and the
//   verifying key is loaded once on both sides (UAPKI keeps its window table of the key);
// - each side's signature verifies on the other side before timing.
// Aim: 1.2 times UAPKI's speed.
#include "common/algid.h"
#include "signature/isignature.h"

#include "aims.h"
#include "uapki_peer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

#ifdef ORVANE_HAVE_UAPKI

namespace {

using aims::Pair;
using aims::Rel;
using Bytes = std::vector<uint8_t>;

struct EcFree {
    EcCtx* p = nullptr;
    ~EcFree() { ec_free(p); }
};

EcParamsId curveOf(uint32_t m)
{
    switch (m) {
    case 163: return EC_PARAMS_ID_DSTU4145_M163_PB;
    case 257: return EC_PARAMS_ID_DSTU4145_M257_PB;
    case 431: return EC_PARAMS_ID_DSTU4145_M431_PB;
    default: return EC_PARAMS_ID_UNDEFINED;
    }
}

// UAPKI's parameters for the curve with its comb table of the base point, made once.
EcCtx* uapkiCurve(EcParamsId id)
{
    static bool cached[64] = {};
    if (!cached[id]) {
        ec_cache_add_default(id, OPT_LEVEL_COMB_11_WIN_5);
        cached[id] = true;
    }
    return ec_alloc_default(id);
}

Bytes reversed(Bytes v)
{
    std::reverse(v.begin(), v.end());
    return v;
}

// Arguments: m (163, 257, 431), then 0 signing or 1 verification.
void BM_Aim_Dstu4145(benchmark::State& state, int)
{
    const uint32_t m = uint32_t(state.range(0));
    const bool sign = state.range(1) == 0;
    const std::string row = "BM_Aim_Dstu4145/uapki/" + std::to_string(m) + (sign ? "/0" : "/1");
    uapki::Drbg rng;
    Rel<IDSPrivateKey> signer;
    Rel<IDSPublicKey> verifier;
    Rel<ISignature> ourSig, theirSig;
    EcFree uSign, uVerify;
    Bytes d(72);
    uint32_t dLen = uint32_t(d.size());
    const EcParamsId id = curveOf(m);
    bool made = uapki::ready() && id != EC_PARAMS_ID_UNDEFINED
        && createDigitalSignatureCtx(ALGID_DSTU41452002_UA, &rng, m, 1, 0, &signer.p) == SC_OK
        && signer.p->Generate() == SC_OK && signer.p->Save(d.data(), &dLen, 0) == SC_OK
        && signer.p->GetPublicKey(&verifier.p) == SC_OK && signer.p->CreateSignature(&ourSig.p) == SC_OK
        && signer.p->CreateSignature(&theirSig.p) == SC_OK;
    d.resize(dLen);
    // UAPKI: the same private key (its arrays are little-endian; ec_init_sign and
    // ec_init_verify take big-endian numbers), the public key derived by UAPKI.
    uapki::Bytes dLe(d), qx, qy;
    if (made) {
        uSign.p = uapkiCurve(id);
        uVerify.p = uapkiCurve(id);
        const uapki::Bytes dBe(reversed(d));
        made = uSign.p != nullptr && uVerify.p != nullptr && dstu4145_get_pubkey(uSign.p, dLe.get(), qx.out(), qy.out()) == RET_OK
            && ec_init_sign(uSign.p, dBe.get()) == RET_OK;
        if (made) {
            const uapki::Bytes qxBe(reversed(qx.vec())), qyBe(reversed(qy.vec()));
            made = ec_init_verify(uVerify.p, qxBe.get(), qyBe.get()) == RET_OK;
        }
    }
    Bytes hash(32);
    rng.Generate(hash.data(), 32);
    const uapki::Bytes uHash(hash);
    uapki::Bytes r, s;
    auto ourSign = [&] { return signer.p->Prepare(nullptr) == SC_OK && signer.p->Sign(hash.data(), 32, ourSig.p) == SC_OK; };
    auto ourVerify = [&] { return verifier.p->Verify(hash.data(), 32, theirSig.p) == SC_OK; };
    auto uapkiSign = [&] { return dstu4145_sign(uSign.p, uHash.get(), r.out(), s.out()) == RET_OK; };
    auto uapkiVerify = [&] { return dstu4145_verify(uVerify.p, uHash.get(), r.get(), s.get()) == RET_OK; };
    aims::run(state, row, aims::Peer::Other, aims::Sense::SpeedX, 1.2, [&](Pair& p, std::string& error) {
        if (!made) {
            error = "no key on one side";
            return false;
        }
        // Ours in UAPKI: r | s little-endian, halves of equal length.
        Bytes ours(2 * 72);
        uint32_t len = uint32_t(ours.size());
        if (!ourSign() || ourSig.p->Save(ours.data(), &len, 0, 0) != SC_OK) {
            error = "our signature failed";
            return false;
        }
        const uapki::Bytes ourR(ours.data(), len / 2), ourS(ours.data() + len / 2, len / 2);
        if (dstu4145_verify(uVerify.p, uHash.get(), ourR.get(), ourS.get()) != RET_OK) {
            error = "UAPKI refuses our signature";
            return false;
        }
        // UAPKI's here: the same layout.
        if (!uapkiSign()) {
            error = "UAPKI's signature failed";
            return false;
        }
        Bytes theirs = r.vec();
        const Bytes sv = s.vec();
        theirs.insert(theirs.end(), sv.begin(), sv.end());
        if (theirSig.p->Load(theirs.data(), uint32_t(theirs.size()), 0, 0) != SC_OK || !ourVerify()) {
            error = "UAPKI's signature refused here";
            return false;
        }
        if (!uapkiVerify()) {
            error = "UAPKI refuses its own signature";
            return false;
        }
        if (sign)
            p = aims::interleave([&] { benchmark::DoNotOptimize(ourSign()); }, [&] { benchmark::DoNotOptimize(uapkiSign()); },
                                 15, m > 300 ? 4 : 10);
        else
            p = aims::interleave([&] { benchmark::DoNotOptimize(ourVerify()); },
                                 [&] { benchmark::DoNotOptimize(uapkiVerify()); }, 15, m > 300 ? 4 : 10);
        return true;
    }, std::string(sign ? "sign" : "verify") + ", vs UAPKI");
}

} // namespace

AIM_ROW_PEER(BM_Aim_Dstu4145, uapki, 0)->ArgsProduct({{163, 257, 431}, {0, 1}}); // m; 0 sign, 1 verify

#endif
