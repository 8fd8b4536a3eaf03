#pragma once
// The generator the library side of an aims row draws from when its peer is OpenSSL: OpenSSL's
// own private generator, the one its signers draw their nonces and blinding from, so that
// both sides pay for the same generator.
#include "common/status.h"
#include "tests/support/fake_rng.h"

#include <openssl/rand.h>

namespace aims {

class OpensslDrbg final : public testrng::FakeRngBase {
public:
    int Generate(uint8_t* out, uint32_t len) override
    {
        return RAND_priv_bytes(out, int(len)) == 1 ? SC_OK : SC_BAD_SEQUENCE;
    }
};

} // namespace aims
