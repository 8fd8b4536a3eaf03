// The multi-block AES kernels against the one-block code: every run length around the lane
// count, in place and not, on random blocks and on all-zero / all-one blocks and keys.
#include "symmetric/aes.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

template <class A>
void checkRuns(std::mt19937& rng, const std::vector<uint8_t>& key, bool edge)
{
    A enc, dec;
    enc.Key(key.data(), uint32_t(key.size() * 8), true);
    dec.Key(key.data(), uint32_t(key.size() * 8), false);
    for (uint32_t n = 0; n <= 11; ++n) {
        std::vector<uint8_t> in(16 * n);
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = edge ? uint8_t((i / 16) % 2 ? 0xFF : 0x00) : uint8_t(rng());
        std::vector<uint8_t> e1(in.size()), d1(in.size());
        for (uint32_t j = 0; j < n; ++j) {
            enc.EncryptBlock(in.data() + 16 * j, e1.data() + 16 * j);
            dec.DecryptBlock(in.data() + 16 * j, d1.data() + 16 * j);
        }
        std::vector<uint8_t> eN(in.size()), dN(in.size());
        enc.EncryptN(eN.data(), in.data(), n);
        dec.DecryptN(dN.data(), in.data(), n);
        EXPECT_EQ(eN, e1) << "n " << n;
        EXPECT_EQ(dN, d1) << "n " << n;
        std::vector<uint8_t> inPlace = in;
        enc.EncryptN(inPlace.data(), inPlace.data(), n);
        EXPECT_EQ(inPlace, e1) << "in place, n " << n;
        dec.DecryptN(inPlace.data(), inPlace.data(), n);
        EXPECT_EQ(inPlace, in) << "round trip, n " << n;
    }
}

template <class A>
void checkKeySize(std::mt19937& rng, size_t keyBytes)
{
    for (int k = 0; k < 6; ++k) {
        std::vector<uint8_t> key(keyBytes);
        for (auto& b : key)
            b = k == 0 ? 0x00 : k == 1 ? 0xFF : uint8_t(rng());
        checkRuns<A>(rng, key, k < 3);
    }
}

TEST(AesLanes, MatchOneBlockCode)
{
    std::mt19937 rng(45);
    checkKeySize<CAes128>(rng, 16);
    checkKeySize<CAes192>(rng, 24);
    checkKeySize<CAes256>(rng, 32);
}

} // namespace
