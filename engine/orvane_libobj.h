#pragma once
// Ownership of library objects inside engine callbacks, and OpenSSL errors raised in
// OpenSSL's own libraries (RSA, EC) with the engine's file, line and callback name.
#include <openssl/err.h>

#include <memory>

namespace orvane {

struct LibReleaser {
    template <class T>
    void operator()(T* p) const
    {
        if (p != nullptr)
            p->Release();
    }
};
template <class T>
using LibPtr = std::unique_ptr<T, LibReleaser>;

inline void raise_openssl_error(int lib, int reason, const char* file, int line, const char* func)
{
    ERR_new();
    ERR_set_debug(file, line, func);
    ERR_set_error(lib, reason, nullptr);
}

} // namespace orvane
