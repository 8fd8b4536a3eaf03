// Strumok (DSTU 8845:2019) stream ciphers with 256- and 512-bit keys and a 32-byte IV held
// by the engine (OpenSSL 3.0 keeps 16 bytes).
#include "engine/orvane_cipher.h"
#include "engine/orvane_methods.h"

namespace orvane {
namespace {

const EngineCipherInfo kStrumok[] = {
    {"Dstu8845_256", 0x011C000C, CipherFamily::Strumok, EVP_CIPH_OFB_MODE, 32, 32, 128, 1, true},
    {"Dstu8845_512", 0x011C000D, CipherFamily::Strumok, EVP_CIPH_OFB_MODE, 64, 32, 128, 1, true},
};

template <int I>
EVP_CIPHER* make(int nid)
{
    return newEngineCipher(nid, kStrumok[I]);
}

} // namespace
} // namespace orvane

ORVANE_ENGINE_REGISTRAR(strumok256, ::orvane::registerEngineCipher("Dstu8845_256", ::orvane::make<0>))
ORVANE_ENGINE_REGISTRAR(strumok512, ::orvane::registerEngineCipher("Dstu8845_512", ::orvane::make<1>))
