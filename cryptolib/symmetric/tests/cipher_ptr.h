#pragma once
// An owning pointer to a cipher object and the factory call the object tests share.
#include "symmetric/symcipher_factory.h"

#include <gtest/gtest.h>

#include <memory>

struct ReleaseCipher {
    void operator()(ISymCipher* p) const
    {
        if (p)
            p->Release();
    }
};
using CipherPtr = std::unique_ptr<ISymCipher, ReleaseCipher>;

inline CipherPtr makeCipher(AlgId id)
{
    ISymCipher* out = nullptr;
    EXPECT_EQ(createSymCipherCtx(id, nullptr, &out), SC_OK);
    return CipherPtr(out);
}
