// RSA signatures (RSA1 with EMSA3 and EMSA4, RSA2 with EMSA2) and RSA encryption (EME2 and
// EME1). Randomness of the encodings comes from parameter items; the one key-generation
// record makes the generator produce a fixed key from given primes.
#include "selftest/rsa_suites.h"

#include "common/wipe.h"
#include "common/iencryption.h"
#include "rng/irng.h"
#include "selftest/pk_tables.h"
#include "signature/isignature.h"

#include <cstring>
#include <random>
#include <vector>

namespace {

// Capacity of the work buffers. A generated key is saved here as n || d and then as n || e padded
// to twice the modulus: with a 512-byte modulus the latter takes 2 * 512 = 1024 bytes and fills
// the buffer exactly.
constexpr uint32_t kBuf = 1024;
constexpr uint32_t kSigBuf = 512;
// Must equal the number of witnesses key generation draws for each prime. With another count the
// replayed stream would go out of step, and Q would not be read from where it starts.
constexpr uint32_t kMillerRabinRounds = 50;

// Has to run before Encode: the items carry the salt, seed or padding that makes the encoded
// block, and so the expected output, repeatable.
void applyItems(IMEM& mem, const SRSATestVector& v)
{
    for (uint32_t i = 0; i < v.ParamCount; ++i) {
        const STestParam& p = v.Params[i];
        CheckParamStatus(mem.SetParam(p.Type, p.Data, p.Len, p.Format));
    }
}

// Both primes are needed, each with a length and a pointer. A record with only one of them takes
// the path that loads n and d.
bool generatesKey(const SRSATestVector& v) { return v.PLen != 0 && v.P != nullptr && v.QLen != 0 && v.Q != nullptr; }

// n || e with e zero-padded to the length of n.
std::vector<uint8_t> publicBlob(const SRSATestVector& v)
{
    // Keeps the second copy inside its half of the blob. With a 256-byte modulus and a 3-byte
    // exponent the blob has 512 bytes: n at 0 to 255, e at 256 to 258, zeros after it. Numbers are
    // little-endian, so the trailing zeros do not change e.
    if (v.PublicExponentLen > v.ModulusLen)
        throw 0;
    std::vector<uint8_t> blob(2 * size_t(v.ModulusLen), 0);
    std::memcpy(blob.data(), v.Modulus, v.ModulusLen);
    std::memcpy(blob.data() + v.ModulusLen, v.PublicExponent, v.PublicExponentLen);
    return blob;
}

// n || d, with d at its own length and no padding. The result holds the private key, so both
// callers wipe it right after Load.
std::vector<uint8_t> privateBlob(const SRSATestVector& v)
{
    std::vector<uint8_t> blob(size_t(v.ModulusLen) + v.PrivateExponentLen);
    std::memcpy(blob.data(), v.Modulus, v.ModulusLen);
    std::memcpy(blob.data() + v.ModulusLen, v.PrivateExponent, v.PrivateExponentLen);
    return blob;
}

// The stream key generation draws: each prime as its candidate, then one witness of the
// prime's length for each Miller-Rabin round. The primes pass every witness, so the
// witnesses' values do not matter; they come from a fixed local sequence, which leaves the
// process's own pseudo-random state alone.
std::vector<uint8_t> keyGenerationStream(const SRSATestVector& v)
{
    std::vector<uint8_t> s;
    s.reserve((kMillerRabinRounds + 1) * (size_t(v.PLen) + v.QLen));
    std::minstd_rand filler(0x5EED);
    for (const auto& [prime, len] : {std::pair(v.P, v.PLen), std::pair(v.Q, v.QLen)}) {
        s.insert(s.end(), prime, prime + len);
        // One witness of len bytes per round. For a 128-byte P this adds 50 * 128 = 6400 bytes, so
        // Q starts at offset 128 + 6400 = 6528.
        for (uint32_t i = 0; i < kMillerRabinRounds * len; ++i)
            s.push_back(uint8_t(filler()));
    }
    return s;
}

// Compares n || (e zero-padded) as a verifier saves it.
void comparePublic(const uint8_t* buf, uint32_t len, const SRSATestVector& v)
{
    // Checked first, so that the comparisons below stay inside the bytes that were saved and the
    // exponent fits in its half.
    if (len != 2 * v.ModulusLen || v.PublicExponentLen > v.ModulusLen)
        throw 0;
    CompareBytes(buf, v.Modulus, v.ModulusLen);
    CompareBytes(buf + v.ModulusLen, v.PublicExponent, v.PublicExponentLen);
    // The bytes above e are its high-order ones; a nonzero byte there would mean a different
    // exponent.
    for (uint32_t i = v.ModulusLen + v.PublicExponentLen; i < len; ++i)
        if (buf[i] != 0)
            throw 0;
}

} // namespace

// Gets a key pair by generating or by loading it, then encodes, signs, compares and verifies. The
// guards stand outside the try block, so both return paths release the objects, in reverse order
// of declaration: the generator goes last, after the signer that was created with it.
bool VerifyRSASignatureVector(AlgId algId, const SRSATestVector& v)
{
    TReleaseGuard<IRNG> rng;
    TReleaseGuard<IDSPrivateKey> signer;
    TReleaseGuard<IDSPublicKey> verifier;
    TReleaseGuard<IMEM> mem;
    TReleaseGuard<ISignature> sig;
    try {
        CheckStatus(createRngCtx(v.RngAlgId, rng.out()));
        if (generatesKey(v)) {
            std::vector<uint8_t> stream = keyGenerationStream(v);
            CheckStatus(rng.get()->Init(stream.data(), uint32_t(stream.size())));
        } else {
            // No seed is needed on this path: the key is loaded, and the random parts of the
            // encoding come from the record.
            CheckStatus(rng.get()->Init(nullptr, 0));
        }
        CheckStatus(createDigitalSignatureCtx(algId, rng.get(), v.Size, uint8_t(v.Precompute), v.ParallelType,
                                              signer.out()));
        CheckStatus(createMEMCtx(v.MemAlgId, mem.out()));
        CheckStatus(signer.get()->CreateSignature(sig.out()));

        uint8_t buf[kBuf];
        uint32_t len = kBuf;
        if (generatesKey(v)) {
            // The exponent has to be in place before Generate, because d is derived from it as
            // well as from the primes.
            CheckStatus(signer.get()->SetParam(0, v.PublicExponent, v.PublicExponentLen, 0));
            CheckStatus(signer.get()->Generate());
            CheckStatus(signer.get()->Save(buf, &len, 0));
            if (len != v.ModulusLen + v.PrivateExponentLen)
                throw 0;
            CompareBytes(buf, v.Modulus, v.ModulusLen);
            CompareBytes(buf + v.ModulusLen, v.PrivateExponent, v.PrivateExponentLen);
            CheckStatus(signer.get()->GetPublicKey(verifier.out()));
            // Save overwrote len with the length it wrote, so the full capacity is set again
            // before the buffer is reused.
            len = kBuf;
            CheckStatus(verifier.get()->Save(buf, &len, 0));
            comparePublic(buf, len, v);
        } else {
            std::vector<uint8_t> priv = privateBlob(v);
            // The status is kept and checked only after the wipe. Checking it at once could throw
            // and leave the private key bytes in freed memory.
            const int rc = signer.get()->Load(priv.data(), uint32_t(priv.size()), 1, 0);
            secureWipe(priv.data(), priv.size());
            CheckStatus(rc);
            CheckStatus(signer.get()->CreatePublicKey(verifier.out()));
            std::vector<uint8_t> pub = publicBlob(v);
            CheckStatus(verifier.get()->Load(pub.data(), uint32_t(pub.size()), 1, 0));
        }

        CheckStatus(signer.get()->Prepare(nullptr));
        applyItems(*mem.get(), v);
        len = kBuf;
        // The message is encoded once, and the same block in buf serves both Sign and Verify; buf
        // must stay untouched between the two.
        CheckStatus(mem.get()->Encode(v.Data, v.DataLen, v.Size, buf, &len));
        CheckStatus(signer.get()->Sign(buf, len, sig.get()));

        uint8_t out[kSigBuf];
        uint32_t outLen = kSigBuf;
        CheckStatus(sig.get()->SaveEx(out, &outLen, 9));
        // Lengths are compared before bytes, so an output that merely begins with the expected
        // value does not pass.
        if (outLen != v.ExpectedLen)
            throw 0;
        CompareBytes(out, v.Expected, v.ExpectedLen);
        // The signature is read back from its compared bytes, so Verify also covers the loading of
        // a serialized signature.
        CheckStatus(sig.get()->Load(out, outLen, 0, 0));
        CheckStatus(verifier.get()->Verify(buf, len, sig.get()));
        return true;
    } catch (int) {
        return false;
    }
}

// Always loads the key, even if the record has primes. The record must match in both directions:
// encoding and encrypting give the expected ciphertext, and decrypting and decoding that give back
// the message.
bool VerifyRSAEncryptionVector(AlgId algId, const SRSATestVector& v)
{
    TReleaseGuard<IRNG> rng;
    TReleaseGuard<IEPrivateKey> decryptor;
    TReleaseGuard<IEPublicKey> encryptor;
    TReleaseGuard<IMEM> mem;
    try {
        CheckStatus(createRngCtx(v.RngAlgId, rng.out()));
        CheckStatus(rng.get()->Init(nullptr, 0));
        CheckStatus(createEncryptionCtx(algId, rng.get(), v.Size, v.Precompute, v.ParallelType, decryptor.out()));
        CheckStatus(decryptor.get()->CreatePublicKey(encryptor.out()));
        CheckStatus(createMEMCtx(v.MemAlgId, mem.out()));

        std::vector<uint8_t> priv = privateBlob(v);
        const int rc = decryptor.get()->Load(priv.data(), uint32_t(priv.size()), 1, 0);
        secureWipe(priv.data(), priv.size());
        CheckStatus(rc);
        std::vector<uint8_t> pub = publicBlob(v);
        CheckStatus(encryptor.get()->Load(pub.data(), uint32_t(pub.size()), 1, 0));

        applyItems(*mem.get(), v);
        // The decrypted block gets a buffer of its own, so Decode works on what Decrypt produced
        // and not on the encoding left in rep.
        uint8_t rep[kBuf], ct[kBuf], block[kBuf], msg[kBuf];
        uint32_t repLen = kBuf, ctLen = kBuf, blockLen = kBuf, msgLen = kBuf;
        CheckStatus(mem.get()->Encode(v.Data, v.DataLen, v.Size, rep, &repLen));
        CheckStatus(encryptor.get()->Encrypt(rep, repLen, ct, &ctLen));
        if (ctLen != v.ExpectedLen)
            throw 0;
        CompareBytes(ct, v.Expected, v.ExpectedLen);
        CheckStatus(decryptor.get()->Decrypt(ct, ctLen, block, &blockLen));
        CheckStatus(mem.get()->Decode(block, blockLen, v.Size, msg, &msgLen));
        if (msgLen != v.DataLen)
            throw 0;
        CompareBytes(msg, v.Data, v.DataLen);
        return true;
    } catch (int) {
        // Only thrown ints end here. A std::bad_alloc from the vectors passes on to runStep, which
        // counts it as a failure.
        return false;
    }
}

bool CRSA1SDataTest::Run() { return runPkTables(VerifyRSASignatureVector, {pkkat::kRsa1}); }
// RSA1, RSA2 and PSS share one routine; the table's algId and the record's MemAlgId select the
// scheme and the encoding.
bool CRSA2SDataTest::Run() { return runPkTables(VerifyRSASignatureVector, {pkkat::kRsa2}); }
bool CRSAPSSDataTest::Run() { return runPkTables(VerifyRSASignatureVector, {pkkat::kRsaPss}); }
bool CRSAOAEPDataTest::Run() { return runPkTables(VerifyRSAEncryptionVector, {pkkat::kRsaOaep}); }
bool CRSAEPKCS115DataTest::Run() { return runPkTables(VerifyRSAEncryptionVector, {pkkat::kRsaPkcs1Enc}); }

ORVANE_REGISTER_SELFTEST(CRSA1SDataTest);
ORVANE_REGISTER_SELFTEST(CRSA2SDataTest);
ORVANE_REGISTER_SELFTEST(CRSAPSSDataTest);
ORVANE_REGISTER_SELFTEST(CRSAOAEPDataTest);
ORVANE_REGISTER_SELFTEST(CRSAEPKCS115DataTest);
