// Static key agreement: one party's private key gives its public key; with the peer's public
// key it gives the shared secret.
#include "selftest/ka_suites.h"

#include "keyagreement/ikas.h"
#include "rng/irng.h"
#include "selftest/pk_tables.h"

#include <cstring>

namespace {
constexpr uint32_t kBuf = 512;
} // namespace

bool VerifyEdCKASVector(AlgId algId, const SEdCKASTestVector& v)
{
    TReleaseGuard<IRNG> rng;
    TReleaseGuard<IKASPrivateKey> partyA;
    TReleaseGuard<IKASPrivateKey> partyB;
    TReleaseGuard<IKASPublicKey> publicA;
    TReleaseGuard<IKASPublicKey> peer;
    try {
        CheckStatus(createRngCtx(kTestRngAlgId, rng.out()));
        CheckStatus(rng.get()->Init(nullptr, 0));
        CheckStatus(createKeyAgreementCtx(algId, rng.get(), v.Size, 0, 0, partyA.out()));
        CheckStatus(createKeyAgreementCtx(algId, rng.get(), v.Size, 0, 0, partyB.out()));
        CheckStatus(partyA.get()->Load(v.PrivateKey, v.PrivateKeyLen, 1));

        uint8_t buf[kBuf];
        uint32_t len = kBuf;
        CheckStatus(partyA.get()->GetPublicKey(publicA.out()));
        CheckStatus(publicA.get()->Save(buf, &len, 1));
        if (len != v.PublicKeyLen)
            throw 0;
        CompareBytes(buf, v.PublicKey, v.PublicKeyLen);

        // The peer's key in a buffer of A's key length.
        if (v.PeerKeyLen > len)
            throw 0;
        const uint32_t keyLen = len;
        CheckStatus(partyB.get()->CreatePublicKey(peer.out()));
        std::memset(buf, 0, sizeof(buf));
        std::memcpy(buf, v.PeerKey, v.PeerKeyLen);
        CheckStatus(peer.get()->Load(buf, keyLen, 1, 0));
        len = kBuf;
        CheckStatus(peer.get()->Save(buf, &len, 1));
        if (len != v.PeerKeyLen)
            throw 0;
        CompareBytes(buf, v.PeerKey, v.PeerKeyLen);

        CheckStatus(partyA.get()->ComputeKey(peer.get()));
        len = kBuf;
        CheckStatus(partyA.get()->GetSharedSecret(0, buf, &len));
        if (len != v.SharedLen)
            throw 0;
        CompareBytes(buf, v.Shared, v.SharedLen);
        return true;
    } catch (int) {
        return false;
    }
}

bool CEdCKASDH1StaticDataTest::Run() { return runPkTables(VerifyEdCKASVector, {pkkat::kEdCKAS}); }

ORVANE_REGISTER_SELFTEST(CEdCKASDH1StaticDataTest);
