#pragma once
// GOST 28147-89 test data shared by the core and mode tests: the published S-boxes and
// libgcrypt, which serves as the independent implementation.
#include "support/vectors.h"

#include <gcrypt.h>

#include <string>
#include <vector>

namespace gosttest {

inline const std::vector<testvec::Record>& gostFile()
{
    static const auto all = testvec::load("gost.txt");
    return all;
}

inline testvec::Bytes sboxOf(const std::string& name, const std::string& field = "sbox")
{
    return testvec::byId(gostFile(), name).bytes(field);
}

inline void initGcrypt()
{
    static const bool done = [] {
        gcry_check_version(nullptr);
        gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
        return true;
    }();
    (void)done;
}

} // namespace gosttest
