// Kalyna (DSTU 7624:2014) ciphers: ECB, CTR, CFB, CBC and OFB over the 128/128, 256/256 and
// 512/512 variants. Blocks and IVs of 32 and 64 bytes are beyond what OpenSSL 3.0 keeps, so
// those ciphers are custom ciphers of block size 1 with the IV held by the engine; the
// 128-bit ECB and CBC are ordinary 16-byte block ciphers.
#include "engine/orvane_cipher.h"
#include "engine/orvane_methods.h"

namespace orvane {
namespace {

const EngineCipherInfo kKalyna[] = {
    {"Dstu7624ecb_128", 0x01010007, CipherFamily::Kalyna, EVP_CIPH_ECB_MODE, 16, 16, 16, 16, false},
    {"Dstu7624ecb_256", 0x01010009, CipherFamily::Kalyna, EVP_CIPH_ECB_MODE, 32, 32, 32, 1, true},
    {"Dstu7624ecb_512", 0x0101000B, CipherFamily::Kalyna, EVP_CIPH_ECB_MODE, 64, 64, 64, 1, true},
    {"Dstu7624ctr_128", 0x01050007, CipherFamily::Kalyna, EVP_CIPH_CTR_MODE, 16, 16, 16, 1, true},
    {"Dstu7624ctr_256", 0x01050009, CipherFamily::Kalyna, EVP_CIPH_CTR_MODE, 32, 32, 32, 1, true},
    {"Dstu7624ctr_512", 0x0105000B, CipherFamily::Kalyna, EVP_CIPH_CTR_MODE, 64, 64, 64, 1, true},
    {"Dstu7624cfb_128", 0x01030007, CipherFamily::Kalyna, EVP_CIPH_CFB_MODE, 16, 16, 16, 1, true},
    {"Dstu7624cfb_256", 0x01030009, CipherFamily::Kalyna, EVP_CIPH_CFB_MODE, 32, 32, 32, 1, true},
    {"Dstu7624cfb_512", 0x0103000B, CipherFamily::Kalyna, EVP_CIPH_CFB_MODE, 64, 64, 64, 1, true},
    {"Dstu7624cbc_128", 0x01040007, CipherFamily::Kalyna, EVP_CIPH_CBC_MODE, 16, 16, 16, 16, false},
    {"Dstu7624cbc_256", 0x01040009, CipherFamily::Kalyna, EVP_CIPH_CBC_MODE, 32, 32, 32, 1, true},
    {"Dstu7624cbc_512", 0x0104000B, CipherFamily::Kalyna, EVP_CIPH_CBC_MODE, 64, 64, 64, 1, true},
    {"Dstu7624ofb_128", 0x01020007, CipherFamily::Kalyna, EVP_CIPH_OFB_MODE, 16, 16, 16, 1, true},
    {"Dstu7624ofb_256", 0x01020009, CipherFamily::Kalyna, EVP_CIPH_OFB_MODE, 32, 32, 32, 1, true},
    {"Dstu7624ofb_512", 0x0102000B, CipherFamily::Kalyna, EVP_CIPH_OFB_MODE, 64, 64, 64, 1, true},
};

template <int I>
EVP_CIPHER* make(int nid)
{
    return newEngineCipher(nid, kKalyna[I]);
}

} // namespace
} // namespace orvane

ORVANE_ENGINE_REGISTRAR(kalynaecb128, ::orvane::registerEngineCipher("Dstu7624ecb_128", ::orvane::make<0>))
ORVANE_ENGINE_REGISTRAR(kalynaecb256, ::orvane::registerEngineCipher("Dstu7624ecb_256", ::orvane::make<1>))
ORVANE_ENGINE_REGISTRAR(kalynaecb512, ::orvane::registerEngineCipher("Dstu7624ecb_512", ::orvane::make<2>))
ORVANE_ENGINE_REGISTRAR(kalynactr128, ::orvane::registerEngineCipher("Dstu7624ctr_128", ::orvane::make<3>))
ORVANE_ENGINE_REGISTRAR(kalynactr256, ::orvane::registerEngineCipher("Dstu7624ctr_256", ::orvane::make<4>))
ORVANE_ENGINE_REGISTRAR(kalynactr512, ::orvane::registerEngineCipher("Dstu7624ctr_512", ::orvane::make<5>))
ORVANE_ENGINE_REGISTRAR(kalynacfb128, ::orvane::registerEngineCipher("Dstu7624cfb_128", ::orvane::make<6>))
ORVANE_ENGINE_REGISTRAR(kalynacfb256, ::orvane::registerEngineCipher("Dstu7624cfb_256", ::orvane::make<7>))
ORVANE_ENGINE_REGISTRAR(kalynacfb512, ::orvane::registerEngineCipher("Dstu7624cfb_512", ::orvane::make<8>))
ORVANE_ENGINE_REGISTRAR(kalynacbc128, ::orvane::registerEngineCipher("Dstu7624cbc_128", ::orvane::make<9>))
ORVANE_ENGINE_REGISTRAR(kalynacbc256, ::orvane::registerEngineCipher("Dstu7624cbc_256", ::orvane::make<10>))
ORVANE_ENGINE_REGISTRAR(kalynacbc512, ::orvane::registerEngineCipher("Dstu7624cbc_512", ::orvane::make<11>))
ORVANE_ENGINE_REGISTRAR(kalynaofb128, ::orvane::registerEngineCipher("Dstu7624ofb_128", ::orvane::make<12>))
ORVANE_ENGINE_REGISTRAR(kalynaofb256, ::orvane::registerEngineCipher("Dstu7624ofb_256", ::orvane::make<13>))
ORVANE_ENGINE_REGISTRAR(kalynaofb512, ::orvane::registerEngineCipher("Dstu7624ofb_512", ::orvane::make<14>))
