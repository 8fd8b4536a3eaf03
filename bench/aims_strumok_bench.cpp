// Strumok (DSTU 8845) rows of the aims table beside UAPKI's (the portable national peer; rows
// built only with ORVANE_UAPKI_DIR, see aims.h for how a row is measured): the keystream over
// 1 MiB, keyed once, the IV set per message, the buffer encrypted in place on both sides (UAPKI's
// form). Argument: 0 Strumok-256, 1 Strumok-512. The outputs are compared before timing.
// Aim: 1.2 times UAPKI's speed, as the other national rows.
#include "common/algid.h"
#include "symmetric/symcipher_factory.h"

#include "aims.h"
#include "uapki_peer.h"

#include <benchmark/benchmark.h>
#include <openssl/rand.h>

#include <string>
#include <vector>

#ifdef ORVANE_HAVE_UAPKI

namespace {

constexpr size_t kLen = 1 << 20;

void BM_Aim_Strumok(benchmark::State& state, int)
{
    const bool s512 = state.range(0) == 1;
    std::vector<uint8_t> key(s512 ? 64 : 32), iv(32), in(kLen);
    RAND_bytes(key.data(), int(key.size()));
    RAND_bytes(iv.data(), int(iv.size()));
    RAND_bytes(in.data(), int(in.size()));
    ISymCipher* c = nullptr;
    if (createSymCipherCtx(s512 ? ALGID_STRUMOK512 : ALGID_STRUMOK256, nullptr, &c) == SC_OK)
        c->SetKey(key.data(), uint32_t(8 * key.size()), true);
    Dstu8845Ctx* u = uapki::ready() ? dstu8845_alloc() : nullptr;
    const uapki::Bytes uKey(key), uIv(iv);
    std::vector<uint8_t> ours = in;
    uapki::Bytes theirs(in);
    auto runOurs = [&] {
        c->SetIV(iv.data(), uint32_t(iv.size()));
        c->ProcessBlocks(ours.data(), ours.data(), uint32_t(kLen / c->GetBlockSize()));
    };
    auto runPeer = [&] {
        dstu8845_set_iv(u, uIv.get());
        dstu8845_crypt(u, theirs.get());
    };
    const std::string row = std::string("BM_Aim_Strumok/uapki/") + (s512 ? "1" : "0");
    aims::run(state, row, aims::Peer::Other, aims::Sense::SpeedX, 1.2, [&](aims::Pair& p, std::string& error) {
        if (c == nullptr || u == nullptr || dstu8845_init(u, uKey.get(), uIv.get()) != RET_OK) {
            error = "no object";
            return false;
        }
        return aims::equalThenInterleave(runOurs, runPeer, [&] { return theirs.vec() == ours; }, 15, 2, p, error);
    }, std::string(s512 ? "Strumok-512" : "Strumok-256") + " 1 MiB vs UAPKI");
    dstu8845_free(u);
    if (c != nullptr)
        c->Release();
}

} // namespace

AIM_ROW_PEER(BM_Aim_Strumok, uapki, 0)->DenseRange(0, 1); // 0 Strumok-256, 1 Strumok-512

#endif
