// DSTU 9041:2020 encryption: the message is encoded, encrypted with the one-time key the test
// generator hands out, decrypted with the private key and decoded again; the encoding, the
// ciphertext and the recovered message are compared.
#include "selftest/dstu9041_suite.h"

#include "common/iencryption.h"
#include "rng/irng.h"
#include "selftest/pk_tables.h"

#include <algorithm>

namespace {
// Bounds the joined public point, the encoded block, the decrypted block and the decoded message
// alike.
constexpr uint32_t kBlock = 128;
constexpr uint32_t kCiphertext = 384;
} // namespace

bool VerifyDSTU9041Vector(AlgId algId, const SDSTU9041TestVector& v)
{
    // Guards release in reverse order of declaration, so the generator outlives the keys that were
    // created around it.
    TReleaseGuard<IRNG> rng;
    TReleaseGuard<IEPrivateKey> decryptor;
    TReleaseGuard<IEPublicKey> encryptor;
    TReleaseGuard<IMEM> mem;
    try {
        // Records longer than the local buffers are refused before anything is written.
        if (v.PublicXLen + v.PublicYLen > kBlock || v.EncodedLen > kBlock || v.DataLen > kBlock ||
            v.ExpectedLen > kCiphertext || v.SeedLen == 0)
            throw 0;
        CheckStatus(createRngCtx(kTestRngAlgId, rng.out()));
        // Seeding comes before the key objects exist, so whatever they draw later starts at the
        // first seed byte.
        CheckStatus(rng.get()->Init(v.Seed, v.SeedLen));
        CheckStatus(createEncryptionCtx(algId, rng.get(), v.Size, 0, 0, decryptor.out()));
        CheckStatus(decryptor.get()->CreatePublicKey(encryptor.out()));
        CheckStatus(createMEMCtx(v.MemAlgId, mem.out()));
        CheckStatus(decryptor.get()->Load(v.PrivateKey, v.PrivateKeyLen, 1, 0));

        // The coordinates are joined without a gap: with 32 bytes each, y starts at offset 32 and
        // Load gets 64 bytes.
        uint8_t point[kBlock] = {};
        std::copy(v.PublicX, v.PublicX + v.PublicXLen, point);
        std::copy(v.PublicY, v.PublicY + v.PublicYLen, point + v.PublicXLen);
        // The public key comes from the record and is not derived from the private one; that the
        // two belong together shows only when decryption returns the message.
        CheckStatus(encryptor.get()->Load(point, v.PublicXLen + v.PublicYLen, 1, 0));

        uint8_t encoded[kBlock], ct[kCiphertext], block[kBlock], decoded[kBlock];
        // Each length starts as the size of its array and is read back as the number of bytes
        // produced.
        uint32_t encodedLen = kBlock, ctLen = kCiphertext, blockLen = kBlock, decodedLen = kBlock;
        CheckStatus(mem.get()->Encode(v.Data, v.DataLen, v.Size, encoded, &encodedLen));
        // The length is compared before the bytes, so a short result cannot pass on a matching
        // prefix.
        if (encodedLen != v.EncodedLen)
            throw 0;
        CompareBytes(encoded, v.Encoded, v.EncodedLen);
        CheckStatus(encryptor.get()->Encrypt(encoded, encodedLen, ct, &ctLen));
        if (ctLen != v.ExpectedLen)
            throw 0;
        CompareBytes(ct, v.Expected, v.ExpectedLen);
        CheckStatus(decryptor.get()->Decrypt(ct, ctLen, block, &blockLen));
        CheckStatus(mem.get()->Decode(block, blockLen, v.Size, decoded, &decodedLen));
        if (decodedLen != v.DataLen)
            throw 0;
        CompareBytes(decoded, v.Data, v.DataLen);
        return true;
    } catch (int) {
        // A mismatch (0) and a library status both arrive as int, so the caller learns only that
        // the record failed.
        return false;
    }
}

bool CDSTU9041EDataTest::Run()
{
    return runPkTables(VerifyDSTU9041Vector, {pkkat::kDstu9041N256, pkkat::kDstu9041N384, pkkat::kDstu9041N512});
}

ORVANE_REGISTER_SELFTEST(CDSTU9041EDataTest);
