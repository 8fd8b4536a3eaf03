// GOST 28147-89 ciphers: simple substitution, gamma (CTR) and gamma with feedback (CFB).
// Block size 1 and an 8-byte IV; the parameters and the S-box control are in dstu_cipher.
#include "engine/orvane_cipher.h"
#include "engine/orvane_methods.h"

namespace orvane {
namespace {

const EngineCipherInfo kGost[] = {
    {"Gost28147ecb", 0x01010003, CipherFamily::Gost28147, EVP_CIPH_ECB_MODE, 32, 8, 8, 1, true},
    {"Gost28147ctr", 0x01050003, CipherFamily::Gost28147, EVP_CIPH_CTR_MODE, 32, 8, 8, 1, true},
    {"Gost28147cfb", 0x01030003, CipherFamily::Gost28147, EVP_CIPH_CFB_MODE, 32, 8, 8, 1, true},
};

template <int I>
EVP_CIPHER* make(int nid)
{
    return newEngineCipher(nid, kGost[I]);
}

} // namespace
} // namespace orvane

ORVANE_ENGINE_REGISTRAR(gostecb, ::orvane::registerEngineCipher("Gost28147ecb", ::orvane::make<0>))
ORVANE_ENGINE_REGISTRAR(gostctr, ::orvane::registerEngineCipher("Gost28147ctr", ::orvane::make<1>))
ORVANE_ENGINE_REGISTRAR(gostcfb, ::orvane::registerEngineCipher("Gost28147cfb", ::orvane::make<2>))
