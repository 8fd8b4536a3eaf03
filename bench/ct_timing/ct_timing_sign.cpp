// Rows that time a whole scheme operation rather than its point multiplication: ECDSA
// signatures (nonce classes through a scripted generator), EdDSA signatures (key classes)
// and DSTU 9041 decryption (key classes, each key with a ciphertext of its own).
#include "common/algid.h"
#include "common/iencryption.h"
#include "ct_timing.h"
#include "ec/ecgroup.h"
#include "edwards/eddsa.h"
#include "signature/isignature.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace cttiming {

namespace {

// Doesn't return: a scheme that can't be set up or refuses an operation ends the whole run with
// status 1, so no row is made of failed calls.
void fail(const std::string& path, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", path.c_str(), what);
    std::exit(1);
}

// Ties an object that is freed through Release to a shared_ptr. The deleter also runs for a null
// pointer, hence its test, and callers may wrap first and check afterwards.
template <class T>
std::shared_ptr<T> released(T* p)
{
    return std::shared_ptr<T>(p, [](T* q) {
        if (q != nullptr)
            q->Release();
    });
}

// ECDSA Prepare-free signing: the nonce is the scripted generator's next draw, the key a
// random one; the whole Sign call is timed (nonce draw, k*G, inverse, s).
Row ecdsaSignRow(const std::string& path, uint32_t family, unsigned bits, unsigned orderBits, unsigned D,
                 uint8_t precompute)
{
    // The signer gets only the raw pointer. The timed closure uses rng as well and so holds a
    // reference, which keeps the generator alive as long as the signer it captures.
    auto rng = std::make_shared<ScriptedRng>();
    IDSPrivateKey* raw = nullptr;
    if (createDigitalSignatureCtx(makeAlgId(ALGCAT_SIGNATURE, family, 0, ALG_ECDSA), rng.get(), bits, precompute, 0,
                                  &raw) != SC_OK)
        fail(path, "no signer");
    auto signer = released(raw);
    // Rounded up to whole bytes: 283 bits give 36, 256 bits give 32.
    const unsigned bytes = (bits + 7) / 8;
    // Scripts the draw for the key before Generate asks for it. The width is one bit less than the
    // order's, which keeps the value below the order; the nonce classes use the same limit.
    rng->next = randomBits(bytes, orderBits - 1);
    if (signer->Generate() != SC_OK)
        fail(path, "no key");
    // One signature object is created up front and written again by each run, so its creation
    // isn't timed.
    ISignature* sigRaw = nullptr;
    (void)signer->CreateSignature(&sigRaw);
    auto sig = released(sigRaw);
    return {path, scalarClasses(bytes, orderBits - 1, D), [=](const Bits& k) {
                // The hash and the key are the same for every class, so the nonce is the only
                // input that changes.
                static const uint8_t hash[32] = {7, 1, 2, 3};
                // Must come directly before Sign, which takes its nonce from the generator's next
                // draw.
                rng->next = k;
                if (signer->Sign(hash, 32, sig.get()) != SC_OK)
                    fail(path, "signature refused");
            }};
}

// Pure Ed25519 / Ed448 with an empty context, one signer per secret key of the class.
PreparedRow eddsaSignRow(const std::string& path, uint32_t bits)
{
    // Seed lengths of Ed25519 and Ed448. Any bits other than 255 is taken as Ed448.
    const unsigned seedBytes = bits == 255 ? 32 : 57;
    PreparedRow row {path, {}};
    // EdDSA hashes the seed to get its scalar, so every byte string of the right length is a valid
    // key and the classes may use all 8 * seedBytes bits.
    for (SecretClass& c : scalarClasses(seedBytes, 8 * seedBytes, 8)) {
        row.classes.push_back({c.name, [path, bits, seedBytes, draw = c.draw] {
                                   // No generator is passed, as EdDSA derives its nonce from the
                                   // key and the message.
                                   IDSPrivateKey* raw = nullptr;
                                   (void)createDigitalSignatureCtx(ALGID_EDDSA, nullptr, bits, 1, 0, &raw);
                                   auto signer = released(raw);
                                   Bits seed = draw();
                                   // Load is told seedBytes as the length, so the buffer is
                                   // brought to exactly that size.
                                   seed.resize(seedBytes);
                                   if (!signer || signer->Load(seed.data(), seedBytes, 0, 0) != SC_OK)
                                       fail(path, "key refused");
                                   // The mode goes in as four bytes with the value in the first
                                   // and zeros after it. Ed448 has a context in its plain form
                                   // too, so it uses the context mode with none set.
                                   const uint8_t mode[4] = {uint8_t(bits == 255 ? EDDSA_MODE_PURE : EDDSA_MODE_CTX)};
                                   (void)signer->SetParam(EDDSA_PARAM_MODE, mode, 4, 0);
                                   ISignature* sigRaw = nullptr;
                                   (void)signer->CreateSignature(&sigRaw);
                                   auto sig = released(sigRaw);
                                   // Creation, key load and mode are done by now, so a run is one
                                   // Sign over a fixed 64-byte message.
                                   return Op([=] {
                                       static const uint8_t msg[64] = {0x61};
                                       if (signer->Sign(msg, 64, sig.get()) != SC_OK)
                                           fail(path, "signature refused");
                                   });
                               }});
    }
    return row;
}

// DSTU 9041-256 decryption: private scalars of every class below the order (250 bits),
// each decrypting a ciphertext made for its own public key.
PreparedRow dstu9041DecryptRow(const std::string& path)
{
    constexpr uint32_t kBits = 256;
    PreparedRow row {path, {}};
    for (SecretClass& c : scalarClasses(kBits / 8, 250, 8)) {
        row.classes.push_back({c.name, [path, draw = c.draw] {
                                   // A generator per key, handed to the decryptor as a raw
                                   // pointer, so it has to live as long as the decryptor does.
                                   auto rng = std::make_shared<RandomRng>();
                                   IEPrivateKey* raw = nullptr;
                                   (void)createEncryptionCtx(0x050D0932u, rng.get(), kBits, 1, 0, &raw);
                                   auto dec = released(raw);
                                   const Bits d = draw();
                                   if (!dec || dec->Load(d.data(), uint32_t(d.size()), 0, 0) != SC_OK)
                                       fail(path, "key refused");
                                   // The encryptor is derived from the key just loaded, so the
                                   // ciphertext below fits this very scalar and decryption must
                                   // succeed.
                                   IEPublicKey* encRaw = nullptr;
                                   if (dec->GetPublicKey(&encRaw) != SC_OK)
                                       fail(path, "no public key");
                                   auto enc = released(encRaw);
                                   const std::vector<uint8_t> payload(kBits / 8, 0x42);
                                   // 400 bytes is the room offered to Encrypt. len goes in as that
                                   // capacity and comes back as the real length, to which the
                                   // buffer is then cut.
                                   auto ct = std::make_shared<std::vector<uint8_t>>(400);
                                   uint32_t len = uint32_t(ct->size());
                                   if (enc->Encrypt(payload.data(), uint32_t(payload.size()), ct->data(), &len) != SC_OK)
                                       fail(path, "encryption refused");
                                   ct->resize(len);
                                   // The mention of rng in the body makes [=] capture it, which
                                   // keeps the generator alive for the decryptor. Without it, the
                                   // generator would be freed when this preparation returns.
                                   return Op([=] {
                                       uint8_t out[400];
                                       // Reset on each run, since Decrypt takes it as the buffer
                                       // size and may write the length back.
                                       uint32_t n = sizeof out;
                                       if (dec->Decrypt(ct->data(), uint32_t(ct->size()), out, &n) != SC_OK)
                                           fail(path, "decryption refused");
                                       (void)rng;
                                   });
                               }});
    }
    return row;
}

} // namespace

std::vector<RowMaker> signRows()
{
    // The ECDSA rows hand the D of the comb geometry for their curve to scalarClasses, where the
    // other rows in this table pass 8.
    constexpr unsigned D256 = TCombGeometry<256, false>::D, D283 = TCombGeometry<283, false>::D;
    return {
        // P-256 has one dedicated fixed-base path whatever the precompute setting.
        {"ECDSA P-256 sign", [] { return prepare(ecdsaSignRow("ECDSA P-256 sign", ALGFAM_FIPS_PRIME, 256, 256, D256, 0)); }},
        {"ECDSA B-283 sign (comb)",
         [] { return prepare(ecdsaSignRow("ECDSA B-283 sign (comb)", ALGFAM_FIPS_BINARY, 283, 282, D283, 1)); }},
        {"Ed25519 sign", [] { return eddsaSignRow("Ed25519 sign", 255); }},
        {"Ed448 sign", [] { return eddsaSignRow("Ed448 sign", 448); }},
        {"DSTU 9041-256 decrypt", [] { return dstu9041DecryptRow("DSTU 9041-256 decrypt"); }},
    };
}

} // namespace cttiming
