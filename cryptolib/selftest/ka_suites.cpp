// Static key agreement: one party's private key gives its public key; with the peer's public
// key it gives the shared secret.
#include "selftest/ka_suites.h"

#include "ec/params/commonparams.h"
#include "keyagreement/ikas.h"
#include "rng/irng.h"
#include "selftest/pk_tables.h"

#include <cstring>

namespace {

// Capacity in bytes of the working buffers. It is written to len before a Save or GetSharedSecret
// call, which replaces it with the length produced.
constexpr uint32_t kBuf = 512;

// Party options of the records: type 0 leaves the cofactor out, type 4 the DSTU 4145 key
// convention (public key -d*G).
void setFlags(IKASPrivateKey& party, const SECKASTestVector& v)
{
    // The flags are split by shifts, low byte first, so the byte order of the host does not
    // matter: 0x0102 becomes 02 01 00 00.
    const uint8_t f0[4] = {uint8_t(v.Flag0), uint8_t(v.Flag0 >> 8), uint8_t(v.Flag0 >> 16), uint8_t(v.Flag0 >> 24)};
    const uint8_t f4[4] = {uint8_t(v.Flag4), uint8_t(v.Flag4 >> 8), uint8_t(v.Flag4 >> 16), uint8_t(v.Flag4 >> 24)};
    // The callers set these options before the key is loaded or used, because type 4 decides which
    // public key belongs to a private key.
    CheckStatus(party.SetParam(0, f0, 4, 0));
    CheckStatus(party.SetParam(4, f4, 4, 0));
}

// x || y in equal halves against the expected coordinates.
void comparePoint(const uint8_t* buf, uint32_t len, const uint8_t* x, uint32_t xLen, const uint8_t* y, uint32_t yLen)
{
    // Both coordinates must fit in their half. The thrown int ends in the catch of
    // VerifyECKASVector and makes the vector fail.
    if (len % 2 != 0 || xLen > len / 2 || yLen > len / 2)
        throw 0;
    CompareBytes(buf, x, xLen);
    CompareBytes(buf + len / 2, y, yLen);
    // An expected coordinate may be shorter than its half, and the bytes after it must then be
    // zero. With len 64 and xLen 31, bytes 0 to 30 are compared and byte 31 has to be 0.
    for (uint32_t i = xLen; i < len / 2; ++i)
        if (buf[i] != 0)
            throw 0;
    for (uint32_t i = yLen; i < len / 2; ++i)
        if (buf[len / 2 + i] != 0)
            throw 0;
}

} // namespace

bool VerifyECKASVector(AlgId algId, const SECKASTestVector& v)
{
    // Released in reverse order: the peer key first, the parameters last.
    TReleaseGuard<ICommonSystemParams> params;
    TReleaseGuard<IRNG> rng;
    TReleaseGuard<IKASPrivateKey> partyA;
    TReleaseGuard<IKASPrivateKey> partyB;
    TReleaseGuard<IKASPublicKey> publicA;
    TReleaseGuard<IKASPublicKey> peer;
    // The guards stand outside the try block, so the objects are released on success and on
    // failure alike.
    try {
        CheckStatus(createCommonSystemParams(algId, int32_t(v.Size), params.out()));
        // A success status with no object counts as a failure too, since the next lines
        // dereference the pointer.
        if (params.get() == nullptr)
            throw 0;
        params.get()->SetParallelType(PARALLEL_THREAD_1x);
        params.get()->SetPrecompute(false);
        // With ParamCount 0 nothing is overridden and the parameters stay as created from algId
        // and Size.
        for (uint32_t i = 0; i < v.ParamCount; ++i) {
            const STestParam& it = v.Params[i];
            CheckStatus(params.get()->SetSpecParam(it.Type, it.Data, it.Len, it.Format));
        }
        // The static agreement draws nothing that affects its result.
        CheckStatus(createRngCtx(kGostRngAlgId, rng.out()));
        CheckStatus(rng.get()->Init(nullptr, 0));
        CheckStatus(createKeyAgreementCtxEx(algId, rng.get(), params.get(), partyA.out()));
        // Party B never receives a private key. It serves only to create the peer's public key
        // object over the same parameters.
        CheckStatus(createKeyAgreementCtxEx(algId, rng.get(), params.get(), partyB.out()));

        setFlags(*partyA.get(), v);
        CheckStatus(partyA.get()->Load(v.PrivateKey, v.PrivateKeyLen, 1));
        uint8_t buf[kBuf];
        uint32_t len = kBuf;
        CheckStatus(partyA.get()->GetPublicKey(publicA.out()));
        CheckStatus(publicA.get()->Save(buf, &len, 0));
        // Checking the derived public key first separates a wrong key derivation from a wrong
        // agreement further down.
        comparePoint(buf, len, v.PublicX, v.PublicXLen, v.PublicY, v.PublicYLen);
        // len is reused as an in/out argument below, so the point length is kept apart.
        const uint32_t pointLen = len;

        // The peer's coordinates in equal halves of A's point length.
        setFlags(*partyB.get(), v);
        CheckStatus(partyB.get()->CreatePublicKey(peer.out()));
        // The longer peer coordinate sets the half, and two halves must give exactly A's point
        // length. For a pointLen of 64, lengths 32 and 31 give half 32 and pass, while 31 and 31
        // give 62 and fail the vector.
        const uint32_t half = v.PeerXLen > v.PeerYLen ? v.PeerXLen : v.PeerYLen;
        if (2 * half != pointLen)
            throw 0;
        // Clearing the buffer removes A's point and supplies the zero bytes after a shorter
        // coordinate.
        std::memset(buf, 0, sizeof(buf));
        std::memcpy(buf, v.PeerX, v.PeerXLen);
        std::memcpy(buf + half, v.PeerY, v.PeerYLen);
        CheckStatus(peer.get()->Load(buf, pointLen, 0, 0));
        len = kBuf;
        // Saving the loaded key again shows that the import kept both coordinates before they
        // enter the agreement.
        CheckStatus(peer.get()->Save(buf, &len, 0));
        comparePoint(buf, len, v.PeerX, v.PeerXLen, v.PeerY, v.PeerYLen);

        CheckStatus(partyA.get()->ComputeKey(peer.get()));
        // len still holds the saved point's length here and must be set back to the full capacity.
        len = kBuf;
        CheckStatus(partyA.get()->GetSharedSecret(0, buf, &len));
        // The exact length is required first, so a secret that merely begins with the expected
        // bytes, or is cut short, does not pass.
        if (len != v.SharedLen)
            throw 0;
        CompareBytes(buf, v.Shared, v.SharedLen);
        return true;
    } catch (int) {
        // Only int exceptions turn into a failed vector; an exception of another type leaves the
        // function.
        return false;
    }
}

bool VerifyEdCKASVector(AlgId algId, const SEdCKASTestVector& v)
{
    // Follows the same path as the function above, but without a parameters object: the contexts
    // are created from algId and Size alone.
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
        // The key is saved with 1 as the last argument, where the elliptic-curve function passes
        // 0, and is compared as one byte string instead of two coordinate halves.
        CheckStatus(publicA.get()->Save(buf, &len, 1));
        if (len != v.PublicKeyLen)
            throw 0;
        CompareBytes(buf, v.PublicKey, v.PublicKeyLen);

        // The peer's key in a buffer of A's key length.
        if (v.PeerKeyLen > len)
            throw 0;
        // Kept because len is overwritten by the next Save, while the peer key is loaded with A's
        // length.
        const uint32_t keyLen = len;
        CheckStatus(partyB.get()->CreatePublicKey(peer.out()));
        // A peer key shorter than A's is followed by zeros up to keyLen.
        std::memset(buf, 0, sizeof(buf));
        std::memcpy(buf, v.PeerKey, v.PeerKeyLen);
        CheckStatus(peer.get()->Load(buf, keyLen, 1, 0));
        len = kBuf;
        CheckStatus(peer.get()->Save(buf, &len, 1));
        // Load was given keyLen, but Save must return the record's own length, so a padded key
        // passes only if it is saved in its shorter form.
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

bool CECKASDH1StaticDataTest::Run()
{
    // One vector function serves the four tables, since size, domain parameters and flags come
    // from the record and the algorithm id is an argument.
    return runPkTables(VerifyECKASVector,
                       {pkkat::kEckasDstu4145, pkkat::kEckasFips, pkkat::kEckasBrainpoolR, pkkat::kEckasBrainpoolT});
}

bool CEdCKASDH1StaticDataTest::Run() { return runPkTables(VerifyEdCKASVector, {pkkat::kEdCKAS}); }

ORVANE_REGISTER_SELFTEST(CECKASDH1StaticDataTest);
ORVANE_REGISTER_SELFTEST(CEdCKASDH1StaticDataTest);
