/*
 * Builds the OpenSSL group of one fixed binary-field curve from the record kCurve. initUaCurve6
 * stores a NID in g_curveNid, and createUaCurve6Group stamps whatever is stored there on the group
 * it makes, so initUaCurve6 has to run first for a group to carry its curve name. Calls share only
 * the constant record and the atomic NID; each group is built anew.
 */
#include "uacurve.h"

#include <openssl/bn.h>
#include <openssl/objects.h>

#include <atomic>
#include <memory>

namespace
{

constexpr int kFieldBits = 257;
// Rounds up to whole bytes: (257 + 7) / 8 = 33, where the first byte holds only the top bit.
constexpr int kNumberBytes = (kFieldBits + 7) / 8;

// t^257 + t^12 + 1, a = 0, then b, n, Gx, Gy as 33-byte big-endian numbers.
struct CurveRecord {
    // Exponents of the non-zero terms in falling order; -1 ends the list for BN_GF2m_arr2poly.
    int polynomial[4];
    unsigned char a;
    unsigned char numbers[4][kNumberBytes];
};

// clang-format off
const CurveRecord kCurve = {
    {257, 12, 0, -1},
    0,
    {
        {0x01, 0xCE, 0xF4, 0x94, 0x72, 0x01, 0x15, 0x65, 0x7E, 0x18, 0xF9, 0x38, 0xD7, 0xA7, 0x94, 0x23, 0x94,
         0xFF, 0x94, 0x25, 0xC1, 0x45, 0x8C, 0x57, 0x86, 0x1F, 0x9E, 0xEA, 0x6A, 0xDB, 0xE3, 0xBE, 0x10},
        {0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
         0x67, 0x59, 0x21, 0x3A, 0xF1, 0x82, 0xE9, 0x87, 0xD3, 0xE1, 0x77, 0x14, 0x90, 0x7D, 0x47, 0x0D},
        {0x00, 0x2A, 0x29, 0xEF, 0x20, 0x7D, 0x0E, 0x9B, 0x6C, 0x55, 0xCD, 0x26, 0x0B, 0x30, 0x6C, 0x7E, 0x00,
         0x7A, 0xC4, 0x91, 0xCA, 0x1B, 0x10, 0xC6, 0x23, 0x34, 0xA9, 0xE8, 0xDC, 0xD8, 0xD2, 0x0F, 0xB7},
        {0x01, 0x06, 0x86, 0xD4, 0x1F, 0xF7, 0x44, 0xD4, 0x44, 0x9F, 0xCC, 0xF6, 0xD8, 0xEE, 0xA0, 0x31, 0x02,
         0xE6, 0x81, 0x2C, 0x93, 0xA9, 0xD6, 0x0B, 0x97, 0x8B, 0x70, 0x2C, 0xF1, 0x56, 0xD8, 0x14, 0xEF},
    },
};
// clang-format on

// Written once at start-up, read from any thread afterwards.
std::atomic<int> g_curveNid{0};

using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;
Bn number(int index)
{
    return Bn(BN_bin2bn(kCurve.numbers[index], kNumberBytes, nullptr), BN_free);
}

} // namespace

EC_GROUP* createUaCurve6Group()
{
    Bn p(BN_new(), BN_free);
    Bn a(BN_new(), BN_free);
    Bn b = number(0);
    Bn order = number(1);
    Bn x = number(2);
    Bn y = number(3);
    Bn cofactor(BN_new(), BN_free);
    // All allocations are checked together before any number is used. BN_GF2m_arr2poly then sets
    // bits 257, 12 and 0 of p.
    if (!p || !a || !b || !order || !x || !y || !cofactor || !BN_GF2m_arr2poly(kCurve.polynomial, p.get()) ||
        !BN_set_word(a.get(), kCurve.a ? 1 : 0) || !BN_set_word(cofactor.get(), kUaCurve6Cofactor))
        return nullptr;
    std::unique_ptr<EC_GROUP, decltype(&EC_GROUP_free)> group(
        EC_GROUP_new_curve_GF2m(p.get(), a.get(), b.get(), nullptr), EC_GROUP_free);
    if (!group)
        return nullptr;
    std::unique_ptr<EC_POINT, decltype(&EC_POINT_free)> generator(EC_POINT_new(group.get()), EC_POINT_free);
    if (!generator || !EC_POINT_set_affine_coordinates(group.get(), generator.get(), x.get(), y.get(), nullptr) ||
        !EC_GROUP_set_generator(group.get(), generator.get(), order.get(), cofactor.get()))
        return nullptr;
    // While g_curveNid is still 0 the group stays without a curve name.
    EC_GROUP_set_curve_name(group.get(), g_curveNid.load());
    return group.release();
}

int initUaCurve6()
{
    int nid = OBJ_sn2nid("uacurve6");
    if (nid == NID_undef)
        nid = OBJ_txt2nid("1.2.804.2.1.1.1.1.3.1.1.2.6");
    // Stored before the group below is built, so that group is already made with the name.
    g_curveNid.store(nid);
    EC_GROUP_free(createUaCurve6Group());
    return 1;
}

int uaCurve6Nid()
{
    return g_curveNid.load();
}
