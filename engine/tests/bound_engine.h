#pragma once
// The engine bound once in the test process and shared by all its tests.
#include "engine/binder.h"

#include <gtest/gtest.h>
#include <openssl/engine.h>

namespace enginetest {

inline ENGINE* engine()
{
    static ENGINE* e = [] {
        ENGINE* x = ENGINE_new();
        EXPECT_EQ(orvane::engineBind(x, nullptr), 1);
        EXPECT_EQ(ENGINE_init(x), 1);
        return x;
    }();
    return e;
}

} // namespace enginetest
