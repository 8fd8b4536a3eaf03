// RSA rows: the private operation of (n, d) keys by class of d, of CRT keys by class of
// input (the chosen ciphertexts of the attacks on CRT: multiples of a prime, short ones),
// key generation's gcd(c - 1, e) by class of candidate, and the completion of a key and the
// checked load of a full key by class of prime pair (a large gcd(p - 1, q - 1), many
// factors 2 in p - 1). Keys and primes come from OpenSSL.
#include "common/iencryption.h"
#include "ct_timing.h"
#include "rsa/rsa_keygen.h"
#include "rsa/rsa_params.h"

#include <openssl/bn.h>
#include <openssl/rsa.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace cttiming {

namespace {

// kL is 256, the byte length of the modulus and of one ciphertext. The key blocks below also use
// it as the width of each slot except the 4-byte e.
constexpr unsigned kBits = 2048, kL = kBits / 8;
constexpr AlgId kRawRsa = 0x05000029;

// Ends the process with status 1, so callers carry on after a check without a branch for the
// failed case, and no time is ever taken on a refused key or operation.
void fail(const std::string& path, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", path.c_str(), what);
    std::exit(1);
}

using BnPtr = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
// BN_new gives the value 0. The low weight inputs below rely on that, because they only set single
// bits in a new number.
BnPtr bn() { return BnPtr(BN_new(), &BN_free); }

// Little-endian bytes padded with zeros up to len, the order the key blocks and registers use; v
// has to fit in len bytes. For example, 65537 with len 4 becomes 01 00 01 00.
Bits le(const BIGNUM* v, size_t len)
{
    Bits out(len, 0);
    BN_bn2lebinpad(v, out.data(), int(len));
    return out;
}

std::shared_ptr<IEPrivateKey> decryptor(const std::string& path, const Bits& block, uint8_t check, uint32_t format)
{
    // Static, because the key object gets only a raw pointer to the generator and outlives this
    // call.
    static RandomRng rng;
    // Starts as null, so a failed creation shows up in the !key test below although the result
    // code is dropped.
    IEPrivateKey* raw = nullptr;
    (void)createEncryptionCtx(kRawRsa, &rng, kBits, 0, 0, &raw);
    // The object is given back through Release, not delete. The null test is needed because a
    // shared_ptr built with its own deleter calls it even for a null pointer.
    std::shared_ptr<IEPrivateKey> key(raw, [](IEPrivateKey* k) {
        if (k != nullptr)
            k->Release();
    });
    if (!key || key->Load(block.data(), uint32_t(block.size()), check, format) != SC_OK)
        fail(path, "key refused");
    return key;
}

// The closure holds its own copies of the key pointer and the input, so it stays valid after the
// row builder has returned. Loading is already done by then; a run consists of the Decrypt call
// and its result check.
Op decryptOp(const std::string& path, std::shared_ptr<IEPrivateKey> key, Bits c)
{
    return [=] {
        uint8_t out[kL];
        // Passed by address as the buffer size, so it is set anew on each run and not carried over
        // from the last one.
        uint32_t len = kL;
        if (key->Decrypt(c.data(), kL, out, &len) != SC_OK)
            fail(path, "decryption refused");
    };
}

// The caller owns the result and frees it with RSA_free. The exponent is fixed at 65537, which
// fits the 4-byte field that fullBlock writes.
RSA* opensslKey()
{
    RSA* rsa = RSA_new();
    BnPtr e = bn();
    BN_set_word(e.get(), 65537);
    RSA_generate_key_ex(rsa, int(kBits), e.get(), nullptr);
    return rsa;
}

// (n, d) keys over one modulus: d of every class (odd, below n), the same input.
PreparedRow ndRow(const std::string& path)
{
    RSA* rsa = opensslKey();
    // Borrowed from rsa, so n and the input drawn below it are turned into bytes before RSA_free.
    const BIGNUM* n = RSA_get0_n(rsa);
    const Bits nb = le(n, kL);
    BnPtr c = bn();
    BN_rand_range(c.get(), n);
    const Bits cb = le(c.get(), kL);
    RSA_free(rsa);
    PreparedRow row {path, {}};
    // The draw function is copied into each closure, since cls refers to an element of a temporary
    // vector that is gone once the loop ends.
    for (SecretClass& cls : scalarClasses(kL, kBits - 2, 8)) {
        row.classes.push_back({cls.name, [=, draw = cls.draw] {
                                   Bits d = draw();
                                   d[0] |= 1; // the loader takes odd exponents only
                                   // The block is n followed by d, 2 * 256 = 512 bytes. A drawn d
                                   // has no matching public exponent, so it is loaded with check
                                   // 0. The load runs when the class prepares an operation,
                                   // outside the returned Op.
                                   Bits block = nb;
                                   block.insert(block.end(), d.begin(), d.end());
                                   return decryptOp(path, decryptor(path, block, 0, RSA_KEY_FMT_ND), cb);
                               }});
    }
    return row;
}

Bits fullBlock(const RSA* rsa)
{
    // Layout for 2048 bits: n at 0, e at 256 in 4 bytes, then d at 260, p at 516, q at 772, dP at
    // 1028, dQ at 1284 and qInv at 1540, ending at 4 + 7 * 256 = 1796.
    Bits block(4 + 7 * kL, 0);
    const BIGNUM *n, *e, *d, *p, *q, *dp, *dq, *qi;
    RSA_get0_key(rsa, &n, &e, &d);
    RSA_get0_factors(rsa, &p, &q);
    RSA_get0_crt_params(rsa, &dp, &dq, &qi);
    BN_bn2lebinpad(n, block.data(), int(kL));
    BN_bn2lebinpad(e, block.data() + kL, 4);
    // The array order is the slot order in the block and must not change. The five half-length
    // values also get 256-byte slots, with the upper 128 bytes zero.
    const BIGNUM* rest[] = {d, p, q, dp, dq, qi};
    for (size_t i = 0; i < 6; ++i)
        BN_bn2lebinpad(rest[i], block.data() + kL + 4 + i * kL, int(kL));
    return block;
}

// One CRT key, inputs of every class an attacker on the primes would choose.
PreparedRow crtRow(const std::string& path)
{
    RSA* rsa = opensslKey();
    // All classes share this one key, so only the input differs between them.
    auto key = decryptor(path, fullBlock(rsa), 1, RSA_KEY_FMT_FULL);
    // Holds copies of n, p and q, because the originals go away with RSA_free. It sits behind a
    // shared_ptr since BnPtr can't be copied, while the closures that use it must be copyable.
    struct Shared {
        BnPtr n = bn(), p = bn(), q = bn();
    };
    auto k = std::make_shared<Shared>();
    BN_copy(k->n.get(), RSA_get0_n(rsa));
    BN_copy(k->p.get(), RSA_get0_p(rsa));
    BN_copy(k->q.get(), RSA_get0_q(rsa));
    RSA_free(rsa);
    auto input = [k](int kind) {
        BnPtr c = bn(), t = bn();
        BN_CTX* ctx = BN_CTX_new();
        switch (kind) {
        case 0: // random
            BN_rand_range(c.get(), k->n.get());
            break;
        case 1: // low weight
            // The top bit is 2046, not 2047: the sum stays below 2^2047, and a 2048-bit n is at
            // least that, so the input is always below n. Three bits are set, or two if the random
            // index is 0.
            BN_set_bit(c.get(), int(kBits) - 2);
            BN_set_bit(c.get(), int(gen()() % (kBits - 2)));
            BN_set_bit(c.get(), 0);
            break;
        case 2: // below both primes
            // At most 1016 bits, while each prime has 1024, so the reductions modulo p and q both
            // leave c unchanged.
            BN_rand(c.get(), int(kBits / 2) - 8, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY);
            break;
        case 3: // a multiple of q: 0 modulo q
            // With t below p, t * q is below n and needs no reduction. The case for p mirrors it,
            // with t below q.
            BN_rand_range(t.get(), k->p.get());
            BN_mul(c.get(), t.get(), k->q.get(), ctx);
            break;
        default: // a multiple of p
            BN_rand_range(t.get(), k->q.get());
            BN_mul(c.get(), t.get(), k->p.get(), ctx);
            break;
        }
        BN_CTX_free(ctx);
        return le(c.get(), kL);
    };
    PreparedRow row {path, {}};
    // Both random classes draw from the same distribution, so a difference between them shows the
    // noise of the measurement, against which the other classes can be read.
    const std::pair<const char*, int> classes[] = {{"random A", 0}, {"random B", 0},      {"low weight", 1},
                                                   {"short", 2},    {"multiple of q", 3}, {"multiple of p", 4}};
    // The structured binding is captured as kind = kind because C++17 doesn't let [=] capture it.
    // Each call of the closure draws a new input for the same key.
    for (const auto& [name, kind] : classes)
        row.classes.push_back({name, [=, kind = kind] { return decryptOp(path, key, input(kind)); }});
    return row;
}

// gcd(c - 1, e) of the prime search on 1024-bit candidates, e = 65537.
Row gcdRow(const std::string& path)
{
    using Reg = TBigReg<kBits / 2>;
    // Returns a generator for one class. Every kind yields an odd number above 1, so c - 1 is even
    // and never zero, and the decrement in the timed part can't wrap.
    auto candidate = [](int kind) {
        return [kind] {
            BnPtr c = bn(), t = bn();
            BN_CTX* ctx = BN_CTX_new();
            switch (kind) {
            case 0:
                BN_rand(c.get(), int(kBits / 2), BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
                break;
            case 1: // e divides c - 1: gcd = e
                // t is below 2^1006, so 2 * 65537 * t is below 2^1006 * 2^17 * 2 = 2^1024 and c
                // fits the register. The doubling makes c - 1 even and so c odd.
                BN_rand(t.get(), int(kBits / 2) - 18, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY);
                BN_mul_word(t.get(), 65537);
                BN_lshift1(t.get(), t.get());
                BN_add_word(t.get(), 1);
                BN_copy(c.get(), t.get());
                break;
            case 2: // c - 1 = 2^200 * odd
                // An odd 824-bit number shifted by 200 has 1024 bits and exactly 200 factors 2;
                // adding 1 then only sets bit 0.
                BN_rand(t.get(), int(kBits / 2) - 200, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
                BN_lshift(c.get(), t.get(), 200);
                BN_add_word(c.get(), 1);
                break;
            case 3: // low weight
                BN_set_bit(c.get(), int(kBits / 2) - 1);
                BN_set_bit(c.get(), int(gen()() % (kBits / 2 - 1)));
                BN_set_bit(c.get(), 0);
                break;
            default: // short
                BN_rand(c.get(), int(kBits / 4), BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
                break;
            }
            BN_CTX_free(ctx);
            // Padded to the full register width, since the timed part copies sizeof a.w bytes
            // whatever the length of the value.
            return le(c.get(), 4 * Reg::D);
        };
    };
    return {path,
            {{"random A", candidate(0)},
             {"random B", candidate(0)},
             {"e | c-1", candidate(1)},
             {"2^200 | c-1", candidate(2)},
             {"low weight", candidate(3)},
             {"short", candidate(4)}},
            [](const Bits& c) {
                Reg a, e, g;
                std::memcpy(a.w, c.data(), sizeof a.w);
                Reg::Decrement(&a);
                // Only the lowest word is assigned next, so the others have to be cleared first.
                mpw::zero<Reg::D>(e.w);
                e.w[0] = 65537;
                Reg::Gcd(&g, &a, &e);
                // 65537 is prime, so the gcd can only be 1 or 65537. The test also makes use of
                // the result, and anything else ends the run.
                if (!Reg::IsOne(&g) && g.w[0] != 65537)
                    std::abort();
            }};
}

// Prime pairs by class: random; p - 1 and q - 1 sharing a 256-bit factor; p - 1 and q - 1
// with 128 and 100 factors 2. Both primes have their top bit set and n has 2048 bits.
struct PrimePair {
    // Little-endian at full register width, so they can be copied straight into the words of a
    // register.
    Bits p, q;
};

PrimePair primePair(int kind)
{
    BN_CTX* ctx = BN_CTX_new();
    BnPtr p = bn(), q = bn(), add = bn(), rem = bn(), f = bn(), n = bn(), t = bn();
    if (kind == 1) {
        // f is drawn once, before the loop over p and q. Both primes are then 1 modulo 2f, so p -
        // 1 and q - 1 share the factor 2f, which is above 2^256.
        BN_rand(f.get(), 256, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
        BN_lshift1(add.get(), f.get());
        BN_one(rem.get());
    }
    for (BnPtr* x : {&p, &q}) {
        for (;;) {
            if (kind == 2) {
                // The modulus 2^(twos+1) with remainder 2^twos + 1 gives x - 1 exactly twos
                // factors 2. In small numbers, twos = 2 means 5 modulo 8: 5, 13 and 29 give 4, 12
                // and 28, each divisible by 4 but not by 8.
                const int twos = x == &p ? 128 : 100;
                BN_zero(add.get());
                BN_set_bit(add.get(), twos + 1);
                BN_zero(rem.get());
                BN_set_bit(rem.get(), twos);
                BN_add_word(rem.get(), 1);
            }
            BN_generate_prime_ex(x->get(), int(kBits / 2), 0, kind == 0 ? nullptr : add.get(),
                                 kind == 0 ? nullptr : rem.get(), nullptr);
            // x - 1 must not be a multiple of 65537, or e would have no inverse modulo lambda.
            // With the two top bits set, each prime is at least 1.5 * 2^1023, so the product is at
            // least 2.25 * 2^2046 and n has its full 2048 bits. Otherwise another prime is drawn.
            BN_sub(t.get(), x->get(), BN_value_one());
            if (BN_num_bits(x->get()) == int(kBits / 2) && BN_is_bit_set(x->get(), int(kBits / 2) - 2) &&
                BN_mod_word(t.get(), 65537) != 0)
                break;
        }
    }
    BN_CTX_free(ctx);
    return {le(p.get(), 4 * TBigReg<kBits / 2>::D), le(q.get(), 4 * TBigReg<kBits / 2>::D)};
}

// A pool of eight pairs per class, made on first use and served in turn.
std::function<PrimePair()> pairSource(int kind)
{
    // The pool and the counter are held by pointer, so copies of the returned function go on with
    // the same sequence.
    auto cache = std::make_shared<std::vector<PrimePair>>();
    auto next = std::make_shared<size_t>(0);
    return [=] {
        // Each of the first eight calls makes a pair and serves that one: on call 3 the size is 3
        // and the index 2. Call 9 finds 8 % 8 = 0 and starts again at the first pair.
        if (cache->size() < 8)
            cache->push_back(primePair(kind));
        return (*cache)[(*next)++ % cache->size()];
    };
}

const std::pair<const char*, int> kPairClasses[] = {
    {"random A", 0}, {"random B", 0}, {"gcd(p-1,q-1) > 2^256", 1}, {"2^128 | p-1", 2}};

using Gen = RSAKeyGenerator<kBits, TLargeNum>;

// lambda, d = e^-1 mod lambda, its check, dP, dQ, qInv from two primes.
PreparedRow completeRow(const std::string& path)
{
    auto gen = std::shared_ptr<Gen>(new Gen());
    PreparedRow row {path, {}};
    for (const auto& [name, kind] : kPairClasses) {
        // pairSource runs once here, when the closure is made, so each class has a pool of its
        // own, the two random ones included.
        row.classes.push_back({name, [=, src = pairSource(kind)] {
                                   auto pq = std::make_shared<PrimePair>(src());
                                   auto key = std::shared_ptr<Gen::Material>(new Gen::Material());
                                   return Op([=] {
                                       // The registers are refilled from the pair on each run, so
                                       // the two copies are part of the timed work, along with
                                       // CompleteKey. The key material is allocated outside and
                                       // written again each time.
                                       Gen::RegM p, q;
                                       std::memcpy(p.w, pq->p.data(), sizeof p.w);
                                       std::memcpy(q.w, pq->q.data(), sizeof q.w);
                                       if (!gen->CompleteKey(&p, &q, 65537, key.get()))
                                           fail(path, "no key from the pair");
                                   });
                               }});
    }
    return row;
}

// The checked load of the full key of each pair (e·d mod lambda, e·dP, e·dQ, n = p·q,
// q·qInv mod p, the rings).
PreparedRow loadRow(const std::string& path)
{
    PreparedRow row {path, {}};
    for (const auto& [name, kind] : kPairClasses) {
        row.classes.push_back({name, [=, src = pairSource(kind)] {
                                   const PrimePair pq = src();
                                   // The key is completed and serialized while the operation is
                                   // prepared; only the Load at the end is timed.
                                   Gen gen;
                                   Gen::Material key;
                                   Gen::RegM p, q;
                                   std::memcpy(p.w, pq.p.data(), sizeof p.w);
                                   std::memcpy(q.w, pq.q.data(), sizeof q.w);
                                   if (!gen.CompleteKey(&p, &q, 65537, &key))
                                       fail(path, "no key from the pair");
                                   // The same layout as in fullBlock, filled from the registers.
                                   // The zero fill provides the other bytes of e and the upper
                                   // halves of the short slots.
                                   auto block = std::make_shared<Bits>(4 + 7 * kL, 0);
                                   auto put = [&](const uint32_t* w, size_t at) { std::memcpy(block->data() + at, w, kL); };
                                   put(key.first.n.w, 0);
                                   (*block)[kL] = 0x01, (*block)[kL + 2] = 0x01; // 65537
                                   put(key.first.d.w, kL + 4);
                                   const uint32_t* half[] = {key.second.p.w, key.second.q.w, key.second.dP.w,
                                                             key.second.dQ.w, key.second.qInv.w};
                                   // Slot 0 after e holds d, hence i + 1. The CRT values are 128
                                   // bytes long, half a slot.
                                   for (size_t i = 0; i < 5; ++i)
                                       std::memcpy(block->data() + kL + 4 + (i + 1) * kL, half[i], kL / 2);
                                   static RandomRng rng;
                                   IEPrivateKey* raw = nullptr;
                                   (void)createEncryptionCtx(kRawRsa, &rng, kBits, 0, 0, &raw);
                                   auto obj = std::shared_ptr<IEPrivateKey>(raw, [](IEPrivateKey* k) { k->Release(); });
                                   // Loads the same block into the same object on every run, with
                                   // check 1 to ask for the checks.
                                   return Op([=] {
                                       if (obj->Load(block->data(), uint32_t(block->size()), 1, RSA_KEY_FMT_FULL) != SC_OK)
                                           fail(path, "key refused");
                                   });
                               }});
    }
    return row;
}

} // namespace

// Keys and primes are made only when a maker is called, not when the table is built. gcdRow
// returns a Row and goes through prepare, while the other builders return a PreparedRow
// themselves.
std::vector<RowMaker> rsaRows()
{
    return {
        {"RSA-2048 private (n, d)", [] { return ndRow("RSA-2048 private (n, d)"); }},
        {"RSA-2048 private (CRT)", [] { return crtRow("RSA-2048 private (CRT)"); }},
        {"RSA keygen gcd(c-1, e)", [] { return prepare(gcdRow("RSA keygen gcd(c-1, e)")); }},
        {"RSA-2048 key completion", [] { return completeRow("RSA-2048 key completion"); }},
        {"RSA-2048 full key load, checked", [] { return loadRow("RSA-2048 full key load, checked"); }},
    };
}

} // namespace cttiming
