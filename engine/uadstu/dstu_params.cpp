// DSTU 4145 curves, point compression and the DER form of the domain parameters.
#include "engine/uadstu/dstu_params.h"
#include "engine/uadstu/dstu_key.h"
#include "engine/orvane_objects.h"

#include <openssl/asn1t.h>
#include <openssl/bn.h>
#include <openssl/objects.h>

#include <cstring>
#include <memory>
#include <vector>

namespace orvane {

// clang-format off
const DstuCurveRow kDstuCurves[kDstuCurveCount] = {
    {"uacurve163", {163, 7, 6, 3, 0, -1}, 1,
     "05FF6108462A2DC8210AB403925E638A19C1455D21", "0400000000000000000002BEC12BE2262D39BCF14D",
     "02E2F85F5DD74CE983A5C4237229DAF8A3F35823BE", "03826F008A8C51D7B95284D9D03FF0E00CE2CD723A"},
    {"uacurve167", {167, 6, 0, -1, -1, -1}, 1,
     "6EE3CEEB230811759F20518A0930F1A4315A827DAC", "3FFFFFFFFFFFFFFFFFFFFFB12EBCC7D7F29FF7701F",
     "7A1F6653786A68192803910A3D30B2A2018B21CD54", "5F49EB26781C0EC6B8909156D98ED435E45FD59918"},
    {"uacurve173", {173, 10, 2, 1, 0, -1}, 0,
     "108576C80499DB2FC16EDDF6853BBB278F6B6FB437D9", "0800000000000000000000189B4E67606E3825BB2831",
     "04D41A619BCC6EADF0448FA22FAD567A9181D37389CA", "10B51CC12849B234C75E6DD2028BF7FF5C1CE0D991A1"},
    {"uacurve179", {179, 4, 2, 1, 0, -1}, 1,
     "04A6E0856526436F2F88DD07A341E32D04184572BEB710", "03FFFFFFFFFFFFFFFFFFFFFFB981960435FE5AB64236EF",
     "06BA06FE51464B2BD26DC57F48819BA9954667022C7D03", "025FBC363582DCEC065080CA8287AAFF09788A66DC3A9E"},
    {"uacurve191", {191, 9, 0, -1, -1, -1}, 1,
     "7BC86E2102902EC4D5890E8B6B4981FF27E0482750FEFC03", "40000000000000000000000069A779CAC1DABC6788F7474F",
     "714114B762F2FF4A7912A6D2AC58B9B5C2FCFE76DAEB7129", "29C41E568B77C617EFE5902F11DB96FA9613CD8D03DB08DA"},
    {"uacurve233", {233, 9, 4, 1, 0, -1}, 1,
     "006973B15095675534C7CF7E64A21BD54EF5DD3B8A0326AA936ECE454D2C",
     "01000000000000000000000000000013E974E72F8A6922031D2603CFE0D7",
     "003FCDA526B6CDF83BA1118DF35B3C31761D3545F32728D003EEB25EFE96",
     "009CA8B57A934C54DEEDA9E54A7BBAD95E3B2E91C54D32BE0B9DF96D8D35"},
    {"uacurve257", {257, 12, 0, -1, -1, -1}, 0,
     "01CEF494720115657E18F938D7A7942394FF9425C1458C57861F9EEA6ADBE3BE10",
     "00800000000000000000000000000000006759213AF182E987D3E17714907D470D",
     "002A29EF207D0E9B6C55CD260B306C7E007AC491CA1B10C62334A9E8DCD8D20FB7",
     "010686D41FF744D4449FCCF6D8EEA03102E6812C93A9D60B978B702CF156D814EF"},
    {"uacurve307", {307, 8, 4, 2, 0, -1}, 1,
     "0393C7F7D53666B5054B5E6C6D3DE94F4296C0C599E2E2E241050DF18B6090BDC90186904968BB",
     "03FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC079C2F3825DA70D390FBBA588D4604022B7B7",
     "0216EE8B189D291A0224984C1E92F1D16BF75CCD825A087A239B276D3167743C52C02D6E7232AA",
     "05D9306BACD22B7FAEB09D2E049C6E2866C5D1677762A8F2F2DC9A11C7F7BE8340AB2237C7F2A0"},
    {"uacurve367", {367, 21, 0, -1, -1, -1}, 1,
     "43FC8AD242B0B7A6F3D1627AD5654447556B47BF6AA4A64B0C2AFE42CADAB8F93D92394C79A79755437B56995136",
     "40000000000000000000000000000000000000000000009C300B75A3FA824F22428FD28CE8812245EF44049B2D49",
     "324A6EDDD512F08C49A99AE0D3F961197A76413E7BE81A400CA681E09639B5FE12E59A109F78BF4A373541B3B9A1",
     "01AB597A5B4477F59E39539007C7F977D1A567B92B043A49C6B61984C3FE3481AAF454CD41BA1F051626442B3C10"},
    {"uacurve431", {431, 5, 3, 1, 0, -1}, 1,
     "03CE10490F6A708FC26DFE8C3D27C4F94E690134D5BFF988D8D28AAEAEDE975936C66BAC536B18AE2DC312CA493117DAA469C640CAF3",
     "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFBA3175458009A8C0A724F02F81AA8A1FCBAF80D90C7A95110504CF",
     "1A62BA79D98133A16BBAE7ED9A8E03C32E0824D57AEF72F88986874E5AAE49C27BED49A2A95058068426C2171E99FD3B43C5947C857D",
     "70B5E1E14031C1F70BBEFE96BDDE66F451754B4CA5F48DA241F331AA396B8D1839A855C1769B1EA14BA53308B5E2723724E090E02DB9"},
};

const uint8_t kDstuDefaultSbox[kDstuSboxSize] = {
    0xA9, 0xD6, 0xEB, 0x45, 0xF1, 0x3C, 0x70, 0x82, 0x80, 0xC4, 0x96, 0x7B, 0x23, 0x1F, 0x5E, 0xAD,
    0xF6, 0x58, 0xEB, 0xA4, 0xC0, 0x37, 0x29, 0x1D, 0x38, 0xD9, 0x6B, 0xF0, 0x25, 0xCA, 0x4E, 0x17,
    0xF8, 0xE9, 0x72, 0x0D, 0xC6, 0x15, 0xB4, 0x3A, 0x28, 0x97, 0x5F, 0x0B, 0xC1, 0xDE, 0xA3, 0x64,
    0x38, 0xB5, 0x64, 0xEA, 0x2C, 0x17, 0x9F, 0xD0, 0x12, 0x3E, 0x6D, 0xB8, 0xFA, 0xC5, 0x79, 0x04};
// clang-format on

// ---- DER items --------------------------------------------------------------------------------

struct DSTU_Pentanomial {
    ASN1_INTEGER* k;
    ASN1_INTEGER* j;
    ASN1_INTEGER* l;
};

struct DSTU_Polynomial {
    int type; // 0 k, 1 pentanomial
    union {
        ASN1_INTEGER* k;
        DSTU_Pentanomial* pentanomial;
    } value;
};

struct DSTU_BinaryField {
    ASN1_INTEGER* m;
    DSTU_Polynomial* poly;
};

struct DSTU_CustomCurveSpec {
    DSTU_BinaryField* field;
    ASN1_INTEGER* a;
    ASN1_OCTET_STRING* b;
    ASN1_INTEGER* n;
    ASN1_OCTET_STRING* bp;
};

struct DSTU_CurveSpec {
    int type; // 0 named_curve, 1 custom_curve
    union {
        ASN1_OBJECT* named_curve;
        DSTU_CustomCurveSpec* custom_curve;
    } value;
};

struct DSTU_AlgorithmParameters {
    DSTU_CurveSpec* curve;
    ASN1_OCTET_STRING* sbox;
};

DECLARE_ASN1_ITEM(DSTU_Pentanomial)
DECLARE_ASN1_ITEM(DSTU_Polynomial)
DECLARE_ASN1_ITEM(DSTU_BinaryField)
DECLARE_ASN1_ITEM(DSTU_CustomCurveSpec)
DECLARE_ASN1_ITEM(DSTU_CurveSpec)
DECLARE_ASN1_ITEM(DSTU_AlgorithmParameters)

ASN1_SEQUENCE(DSTU_Pentanomial) = {
    ASN1_SIMPLE(DSTU_Pentanomial, k, ASN1_INTEGER),
    ASN1_SIMPLE(DSTU_Pentanomial, j, ASN1_INTEGER),
    ASN1_SIMPLE(DSTU_Pentanomial, l, ASN1_INTEGER),
} ASN1_SEQUENCE_END(DSTU_Pentanomial)

ASN1_CHOICE(DSTU_Polynomial) = {
    ASN1_SIMPLE(DSTU_Polynomial, value.k, ASN1_INTEGER),
    ASN1_SIMPLE(DSTU_Polynomial, value.pentanomial, DSTU_Pentanomial),
} ASN1_CHOICE_END(DSTU_Polynomial)

ASN1_SEQUENCE(DSTU_BinaryField) = {
    ASN1_SIMPLE(DSTU_BinaryField, m, ASN1_INTEGER),
    ASN1_SIMPLE(DSTU_BinaryField, poly, DSTU_Polynomial),
} ASN1_SEQUENCE_END(DSTU_BinaryField)

ASN1_SEQUENCE(DSTU_CustomCurveSpec) = {
    ASN1_SIMPLE(DSTU_CustomCurveSpec, field, DSTU_BinaryField),
    ASN1_SIMPLE(DSTU_CustomCurveSpec, a, ASN1_INTEGER),
    ASN1_SIMPLE(DSTU_CustomCurveSpec, b, ASN1_OCTET_STRING),
    ASN1_SIMPLE(DSTU_CustomCurveSpec, n, ASN1_INTEGER),
    ASN1_SIMPLE(DSTU_CustomCurveSpec, bp, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(DSTU_CustomCurveSpec)

ASN1_CHOICE(DSTU_CurveSpec) = {
    ASN1_SIMPLE(DSTU_CurveSpec, value.named_curve, ASN1_OBJECT),
    ASN1_SIMPLE(DSTU_CurveSpec, value.custom_curve, DSTU_CustomCurveSpec),
} ASN1_CHOICE_END(DSTU_CurveSpec)

ASN1_SEQUENCE(DSTU_AlgorithmParameters) = {
    ASN1_SIMPLE(DSTU_AlgorithmParameters, curve, DSTU_CurveSpec),
    ASN1_OPT(DSTU_AlgorithmParameters, sbox, ASN1_OCTET_STRING),
} ASN1_SEQUENCE_END(DSTU_AlgorithmParameters)

namespace {

struct BnCtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct GroupFree {
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
    void operator()(EC_POINT* p) const { EC_POINT_free(p); }
};
struct ParamsFree {
    void operator()(DSTU_AlgorithmParameters* p) const
    {
        ASN1_item_free(reinterpret_cast<ASN1_VALUE*>(p), ASN1_ITEM_rptr(DSTU_AlgorithmParameters));
    }
};
using Ctx = std::unique_ptr<BN_CTX, BnCtxFree>;
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;
using Params = std::unique_ptr<DSTU_AlgorithmParameters, ParamsFree>;

Bn hexBn(const char* hex)
{
    BIGNUM* b = nullptr;
    return Bn(BN_hex2bn(&b, hex) ? b : nullptr);
}

struct Curve {
    Bn p{BN_new()}, a{BN_new()}, b{BN_new()};
    bool load(const EC_GROUP* g, BN_CTX* ctx)
    {
        return p && a && b && EC_GROUP_get_curve(g, p.get(), a.get(), b.get(), ctx);
    }
};

// Tr(x) over the field of p.
int traceMod(const BIGNUM* p, int m, const BIGNUM* x, BN_CTX* ctx)
{
    Bn xr(BN_new()), t(BN_new());
    if (!xr || !t || !BN_GF2m_mod(xr.get(), x, p) || !BN_copy(t.get(), xr.get()))
        return -1;
    for (int i = 1; i < m; ++i)
        if (!BN_GF2m_mod_sqr(t.get(), t.get(), p, ctx) || !BN_GF2m_add(t.get(), t.get(), xr.get()))
            return -1;
    if (BN_is_zero(t.get()))
        return 0;
    return BN_is_one(t.get()) ? 1 : -1;
}

bool octets(ASN1_OCTET_STRING* s, const uint8_t* data, size_t len)
{
    return ASN1_OCTET_STRING_set(s, data, int(len)) == 1;
}

bool asn1Int(const ASN1_INTEGER* ai, int64_t lo, int64_t hi, int64_t& out)
{
    return ai != nullptr && ASN1_INTEGER_get_int64(&out, ai) == 1 && out >= lo && out <= hi;
}

// The group of explicit parameters, checked: a served degree, the polynomial's middle
// exponents ordered inside (0, m), a of 0 or 1, b and the base point of exactly ceil(m/8)
// bytes, and a base point of the stated order.
EC_GROUP* customGroup(const DSTU_CustomCurveSpec* spec, bool littleEndian, BN_CTX* ctx)
{
    if (spec == nullptr || spec->field == nullptr || spec->field->poly == nullptr)
        return nullptr;
    int64_t m = 0, a = 0;
    if (!asn1Int(spec->field->m, 1, 661, m) || dstuCurveRowByDegree(int(m)) < 0)
        return nullptr;
    if (!asn1Int(spec->a, 0, 1, a))
        return nullptr;
    Bn p(BN_new());
    if (!p || !BN_set_bit(p.get(), int(m)) || !BN_set_bit(p.get(), 0))
        return nullptr;
    const DSTU_Polynomial* poly = spec->field->poly;
    if (poly->type == 0) {
        int64_t k = 0;
        if (!asn1Int(poly->value.k, 1, m - 1, k) || !BN_set_bit(p.get(), int(k)))
            return nullptr;
    } else if (poly->type == 1 && poly->value.pentanomial != nullptr) {
        const DSTU_Pentanomial* pt = poly->value.pentanomial;
        int64_t k = 0, j = 0, l = 0;
        if (!asn1Int(pt->k, 1, m - 1, k) || !asn1Int(pt->j, k + 1, m - 1, j) || !asn1Int(pt->l, j + 1, m - 1, l))
            return nullptr;
        if (!BN_set_bit(p.get(), int(k)) || !BN_set_bit(p.get(), int(j)) || !BN_set_bit(p.get(), int(l)))
            return nullptr;
    } else {
        return nullptr;
    }
    const size_t L = size_t(m + 7) / 8;
    if (spec->b == nullptr || spec->bp == nullptr || size_t(ASN1_STRING_length(spec->b)) != L
        || size_t(ASN1_STRING_length(spec->bp)) != L)
        return nullptr;
    std::vector<uint8_t> buf(ASN1_STRING_get0_data(spec->b), ASN1_STRING_get0_data(spec->b) + L);
    if (littleEndian)
        reverseBytes(buf.data(), L);
    Bn bA(BN_new()), bB(BN_bin2bn(buf.data(), int(L), nullptr));
    Bn n(spec->n ? ASN1_INTEGER_to_BN(spec->n, nullptr) : nullptr);
    if (!bA || !bB || !n || !BN_set_word(bA.get(), static_cast<BN_ULONG>(a)) || BN_is_zero(bB.get())
        || BN_num_bits(bB.get()) > int(m) || BN_is_negative(n.get()) || BN_is_zero(n.get())
        || BN_num_bits(n.get()) > int(m) + 1)
        return nullptr;
    Group g(EC_GROUP_new_curve_GF2m(p.get(), bA.get(), bB.get(), ctx));
    if (!g)
        return nullptr;
    buf.assign(ASN1_STRING_get0_data(spec->bp), ASN1_STRING_get0_data(spec->bp) + L);
    if (littleEndian)
        reverseBytes(buf.data(), L);
    Point G(EC_POINT_new(g.get()));
    if (!G || !dstu_point_expand(g.get(), buf.data(), L, G.get())
        || !EC_GROUP_set_generator(g.get(), G.get(), n.get(), nullptr))
        return nullptr;
    EC_GROUP_set_curve_name(g.get(), kDstuExplicitCurveName);
    EC_GROUP_set_asn1_flag(g.get(), OPENSSL_EC_EXPLICIT_CURVE);
    if (EC_GROUP_check(g.get(), ctx) != 1)
        return nullptr;
    return g.release();
}

bool fillCustom(DSTU_CurveSpec* cs, const EC_GROUP* g, bool littleEndian, BN_CTX* ctx)
{
    Curve c;
    if (!c.load(g, ctx))
        return false;
    // The exponents in descending order with a -1 terminator: 4 entries for a trinomial,
    // 6 for a pentanomial.
    int e[6] = {};
    const int entries = BN_GF2m_poly2arr(c.p.get(), e, 6);
    const int terms = entries - 1;
    const int m = e[0];
    const size_t L = size_t(m + 7) / 8;
    if ((terms != 3 && terms != 5) || BN_num_bits(c.a.get()) > 1)
        return false;
    DSTU_CustomCurveSpec* spec = reinterpret_cast<DSTU_CustomCurveSpec*>(
        ASN1_item_new(ASN1_ITEM_rptr(DSTU_CustomCurveSpec)));
    if (spec == nullptr)
        return false;
    cs->type = 1;
    cs->value.custom_curve = spec;
    DSTU_Polynomial* poly = spec->field->poly;
    if (terms == 3) {
        poly->type = 0;
        poly->value.k = ASN1_INTEGER_new();
        if (poly->value.k == nullptr || !ASN1_INTEGER_set(poly->value.k, e[1]))
            return false;
    } else {
        poly->type = 1;
        poly->value.pentanomial = reinterpret_cast<DSTU_Pentanomial*>(
            ASN1_item_new(ASN1_ITEM_rptr(DSTU_Pentanomial)));
        DSTU_Pentanomial* pt = poly->value.pentanomial;
        if (pt == nullptr || !ASN1_INTEGER_set(pt->k, e[3]) || !ASN1_INTEGER_set(pt->j, e[2])
            || !ASN1_INTEGER_set(pt->l, e[1]))
            return false;
    }
    if (!ASN1_INTEGER_set(spec->field->m, m) || !ASN1_INTEGER_set(spec->a, long(BN_get_word(c.a.get()))))
        return false;
    std::vector<uint8_t> buf(L);
    if (BN_bn2binpad(c.b.get(), buf.data(), int(L)) != int(L))
        return false;
    if (littleEndian)
        reverseBytes(buf.data(), L);
    if (!octets(spec->b, buf.data(), L))
        return false;
    if (BN_to_ASN1_INTEGER(EC_GROUP_get0_order(g), spec->n) == nullptr)
        return false;
    const EC_POINT* G = EC_GROUP_get0_generator(g);
    if (G == nullptr || !dstu_point_compress(g, G, buf.data(), L))
        return false;
    if (littleEndian)
        reverseBytes(buf.data(), L);
    return octets(spec->bp, buf.data(), L);
}

} // namespace

int dstuCurveNid(int row)
{
    return row >= 0 && row < kDstuCurveCount ? engineNid(EngineObjectIndex(EOBJ_uacurve163 + row)) : 0;
}

int dstuCurveRowByNid(int nid)
{
    if (nid == NID_undef)
        return -1;
    for (int row = 0; row < kDstuCurveCount; ++row)
        if (dstuCurveNid(row) == nid)
            return row;
    return -1;
}

int dstuCurveRowByDegree(int m)
{
    for (int row = 0; row < kDstuCurveCount; ++row)
        if (kDstuCurves[row].exponents[0] == m)
            return row;
    return -1;
}

int dstuCurveRowByName(const char* name)
{
    if (name == nullptr)
        return -1;
    for (int row = 0; row < kDstuCurveCount; ++row)
        if (std::strcmp(kDstuCurves[row].name, name) == 0)
            return row;
    // OpenSSL may know the same identifiers under names of its own.
    int nid = OBJ_sn2nid(name);
    if (nid == NID_undef)
        nid = OBJ_ln2nid(name);
    return dstuCurveRowByNid(nid);
}

EC_GROUP* dstu_curve_group(int row)
{
    if (row < 0 || row >= kDstuCurveCount)
        return nullptr;
    const DstuCurveRow& r = kDstuCurves[row];
    Ctx ctx(BN_CTX_new());
    Bn p(BN_new()), a(BN_new());
    Bn b = hexBn(r.b), n = hexBn(r.n), gx = hexBn(r.gx), gy = hexBn(r.gy);
    if (!ctx || !p || !a || !b || !n || !gx || !gy || !BN_set_word(a.get(), static_cast<BN_ULONG>(r.a)))
        return nullptr;
    for (int e : r.exponents)
        if (e >= 0 && !BN_set_bit(p.get(), e))
            return nullptr;
    Group g(EC_GROUP_new_curve_GF2m(p.get(), a.get(), b.get(), ctx.get()));
    if (!g)
        return nullptr;
    Point G(EC_POINT_new(g.get()));
    // The cofactor (2 or 4) is derived from the field size and the order.
    if (!G || !EC_POINT_set_affine_coordinates(g.get(), G.get(), gx.get(), gy.get(), ctx.get())
        || !EC_GROUP_set_generator(g.get(), G.get(), n.get(), nullptr))
        return nullptr;
    EC_GROUP_set_curve_name(g.get(), dstuCurveNid(row));
    return g.release();
}

int dstuDegree(const EC_GROUP* group)
{
    return group != nullptr && EC_GROUP_get_field_type(group) == NID_X9_62_characteristic_two_field
        ? EC_GROUP_get_degree(group)
        : 0;
}

int dstuMatchingRow(const EC_GROUP* group)
{
    const int row = dstuCurveRowByDegree(dstuDegree(group));
    if (row < 0)
        return -1;
    Group table(dstu_curve_group(row)), own(EC_GROUP_dup(group));
    if (!table || !own)
        return -1;
    EC_GROUP_set_curve_name(own.get(), 0);
    Ctx ctx(BN_CTX_new());
    return ctx && EC_GROUP_cmp(table.get(), own.get(), ctx.get()) == 0 ? row : -1;
}

int dstu_field_trace(const EC_GROUP* group, const BIGNUM* x, BN_CTX* ctx)
{
    Curve c;
    if (!c.load(group, ctx))
        return -1;
    return traceMod(c.p.get(), EC_GROUP_get_degree(group), x, ctx);
}

bool dstu_point_compress(const EC_GROUP* group, const EC_POINT* point, uint8_t* out, size_t cap)
{
    const size_t L = dstuFieldBytes(group);
    if (L == 0 || cap < L || point == nullptr || EC_POINT_is_at_infinity(group, point))
        return false;
    Ctx ctx(BN_CTX_new());
    Curve c;
    Bn x(BN_new()), y(BN_new()), yx(BN_new());
    if (!ctx || !x || !y || !yx || !c.load(group, ctx.get())
        || !EC_POINT_get_affine_coordinates(group, point, x.get(), y.get(), ctx.get()))
        return false;
    if (!BN_is_zero(x.get())) {
        if (!BN_GF2m_mod_div(yx.get(), y.get(), x.get(), c.p.get(), ctx.get()))
            return false;
        const int tr = traceMod(c.p.get(), EC_GROUP_get_degree(group), yx.get(), ctx.get());
        if (tr < 0 || !(tr ? BN_set_bit(x.get(), 0) : BN_clear_bit(x.get(), 0)))
            return false;
    }
    return BN_bn2binpad(x.get(), out, int(L)) == int(L);
}

bool dstu_point_expand(const EC_GROUP* group, const uint8_t* in, size_t len, EC_POINT* point)
{
    const int m = dstuDegree(group);
    if (m == 0 || in == nullptr || len > dstuFieldBytes(group))
        return false;
    Ctx ctx(BN_CTX_new());
    Curve c;
    Bn x(BN_bin2bn(in, int(len), nullptr)), y(BN_new()), w(BN_new()), v(BN_new()), z(BN_new());
    if (!ctx || !x || !y || !w || !v || !z || !c.load(group, ctx.get()) || BN_num_bits(x.get()) > m)
        return false;
    BN_CTX* cx = ctx.get();
    const BIGNUM* p = c.p.get();
    if (BN_is_zero(x.get())) {
        if (!BN_GF2m_mod_sqrt(y.get(), c.b.get(), p, cx))
            return false;
    } else {
        const int k = BN_is_bit_set(x.get(), 0);
        if (!BN_clear_bit(x.get(), 0))
            return false;
        const int tr = traceMod(p, m, x.get(), cx);
        if (tr < 0 || (tr != BN_is_one(c.a.get()) && !BN_set_bit(x.get(), 0)))
            return false;
        if (BN_is_zero(x.get()))
            return false;
        // v = x + A + B / x^2, then z^2 + z = v and y = z x.
        if (!BN_GF2m_mod_sqr(w.get(), x.get(), p, cx) || !BN_GF2m_mod_mul(v.get(), w.get(), x.get(), p, cx))
            return false;
        if (BN_is_one(c.a.get()) && !BN_GF2m_add(v.get(), v.get(), w.get()))
            return false;
        if (!BN_GF2m_add(v.get(), v.get(), c.b.get()) || !BN_GF2m_mod_div(v.get(), v.get(), w.get(), p, cx))
            return false;
        if (!BN_GF2m_mod_solve_quad(z.get(), v.get(), p, cx))
            return false;
        const int tz = traceMod(p, m, z.get(), cx);
        if (tz < 0 || (tz != k && !BN_GF2m_add(z.get(), z.get(), BN_value_one())))
            return false;
        if (!BN_GF2m_mod_mul(y.get(), z.get(), x.get(), p, cx))
            return false;
    }
    return EC_POINT_set_affine_coordinates(group, point, x.get(), y.get(), cx) == 1;
}

int dstu_key_to_params(const DSTU_KEY_DATA* key, bool littleEndian, unsigned char** der)
{
    const EC_GROUP* g = key && key->ec ? EC_KEY_get0_group(key->ec) : nullptr;
    if (g == nullptr || der == nullptr)
        return 0;
    Ctx ctx(BN_CTX_new());
    Params params(reinterpret_cast<DSTU_AlgorithmParameters*>(
        ASN1_item_new(ASN1_ITEM_rptr(DSTU_AlgorithmParameters))));
    if (!ctx || !params)
        return 0;
    if (key->sbox != nullptr && std::memcmp(key->sbox, kDstuDefaultSbox, kDstuSboxSize) != 0) {
        params->sbox = ASN1_OCTET_STRING_new();
        if (params->sbox == nullptr || !octets(params->sbox, key->sbox, kDstuSboxSize))
            return 0;
    }
    const int row = dstuCurveRowByDegree(dstuDegree(g));
    Group table(row >= 0 ? dstu_curve_group(row) : nullptr);
    if (table && EC_GROUP_cmp(table.get(), g, ctx.get()) == 0) {
        ASN1_OBJECT* obj = OBJ_nid2obj(dstuCurveNid(row));
        if (obj == nullptr)
            return 0;
        params->curve->type = 0;
        params->curve->value.named_curve = obj;
    } else if (!fillCustom(params->curve, g, littleEndian, ctx.get())) {
        return 0;
    }
    unsigned char* out = nullptr;
    const int len = ASN1_item_i2d(reinterpret_cast<ASN1_VALUE*>(params.get()), &out,
                                  ASN1_ITEM_rptr(DSTU_AlgorithmParameters));
    if (len <= 0)
        return 0;
    *der = out;
    return len;
}

DSTU_KEY_DATA* dstu_params_to_key(const unsigned char* der, long len, bool littleEndian)
{
    if (der == nullptr || len <= 0)
        return nullptr;
    const unsigned char* p = der;
    Params params(reinterpret_cast<DSTU_AlgorithmParameters*>(
        ASN1_item_d2i(nullptr, &p, len, ASN1_ITEM_rptr(DSTU_AlgorithmParameters))));
    if (!params || params->curve == nullptr)
        return nullptr;
    std::unique_ptr<DSTU_KEY_DATA, void (*)(DSTU_KEY_DATA*)> key(dstu_key_new(), dstu_key_free);
    if (!key)
        return nullptr;
    if (params->sbox != nullptr) {
        if (ASN1_STRING_length(params->sbox) != int(kDstuSboxSize)
            || !dstuKeySetSbox(key.get(), ASN1_STRING_get0_data(params->sbox)))
            return nullptr;
    }
    Group g;
    if (params->curve->type == 0) {
        g.reset(dstu_curve_group(dstuCurveRowByNid(OBJ_obj2nid(params->curve->value.named_curve))));
    } else if (params->curve->type == 1) {
        Ctx ctx(BN_CTX_new());
        if (ctx)
            g.reset(customGroup(params->curve->value.custom_curve, littleEndian, ctx.get()));
    }
    if (!g || !EC_KEY_set_group(key->ec, g.get()))
        return nullptr;
    return key.release();
}

} // namespace orvane
