// The GOST 28147-89 records of the self-test recomputed with libgcrypt, an implementation
// independent of both the library and the tools that produced the records.
#include "selftest/kat_tables.h"

#include <gcrypt.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

// The two test S-boxes differ in their second entry (0x0A: GOST R 34.11-94 test set, 0x02: GOST 28147-89 test set).
const char* oidOf(const STestParam& sbox) { return sbox.Data[1] == 0x0A ? "1.2.643.2.2.30.0" : "1.2.643.2.2.31.0"; }

void recompute(const TKatTable<SCryptTestVector>& t, int mode)
{
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    for (uint32_t i = 0; i < t.count; ++i) {
        const SCryptTestVector& v = t.records[i];
        ASSERT_EQ(v.ParamCount, 1u);
        gcry_cipher_hd_t h;
        ASSERT_EQ(gcry_cipher_open(&h, GCRY_CIPHER_GOST28147, mode, 0), 0u);
        ASSERT_EQ(gcry_cipher_ctl(h, GCRYCTL_SET_SBOX, const_cast<char*>(oidOf(v.Params[0])), 0), 0u);
        ASSERT_EQ(gcry_cipher_setkey(h, v.Key, v.KeyBits / 8), 0u);
        if (v.IV != nullptr) {
            ASSERT_EQ(gcry_cipher_setiv(h, v.IV, v.IVLen), 0u);
        }
        std::vector<uint8_t> out(v.DataLen);
        ASSERT_EQ(gcry_cipher_encrypt(h, out.data(), out.size(), v.Data, v.DataLen), 0u);
        gcry_cipher_close(h);
        EXPECT_EQ(out, std::vector<uint8_t>(v.Expected, v.Expected + v.ExpectedLen)) << "record " << i;
    }
}

TEST(GostRecordsAgainstLibgcrypt, Ecb) { recompute(kat::kGost28147Ecb, GCRY_CIPHER_MODE_ECB); }
TEST(GostRecordsAgainstLibgcrypt, Cfb) { recompute(kat::kGost28147Cfb, GCRY_CIPHER_MODE_CFB); }

} // namespace
