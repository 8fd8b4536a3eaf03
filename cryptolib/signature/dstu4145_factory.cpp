// The DSTU 4145 signer factory: a domain per call from the standard's recommended curves
// (polynomial basis), shared by the signer and everything made from it.
#include "signature/dstu4145_factory.h"
#include "common/algid.h"
#include "signature/dstu4145.h"

#include <cstring>
#include <initializer_list>

namespace {

struct CurveRow {
    unsigned m;
    std::initializer_list<unsigned> poly;
    int32_t a;
    uint32_t cofactor;
    const char* b;
    const char* n;
    const char* gx;
    const char* gy;
};

// DSTU 4145-2002 recommended curves; numbers big-endian hex.
const CurveRow kRows[] = {
    {163, {163, 7, 6, 3, 0}, 1, 2,
     "05FF6108462A2DC8210AB403925E638A19C1455D21",
     "0400000000000000000002BEC12BE2262D39BCF14D",
     "02E2F85F5DD74CE983A5C4237229DAF8A3F35823BE",
     "03826F008A8C51D7B95284D9D03FF0E00CE2CD723A"},
    {167, {167, 6, 0}, 1, 2,
     "6EE3CEEB230811759F20518A0930F1A4315A827DAC",
     "3FFFFFFFFFFFFFFFFFFFFFB12EBCC7D7F29FF7701F",
     "7A1F6653786A68192803910A3D30B2A2018B21CD54",
     "5F49EB26781C0EC6B8909156D98ED435E45FD59918"},
    {173, {173, 10, 2, 1, 0}, 0, 4,
     "108576C80499DB2FC16EDDF6853BBB278F6B6FB437D9",
     "0800000000000000000000189B4E67606E3825BB2831",
     "04D41A619BCC6EADF0448FA22FAD567A9181D37389CA",
     "10B51CC12849B234C75E6DD2028BF7FF5C1CE0D991A1"},
    {179, {179, 4, 2, 1, 0}, 1, 2,
     "04A6E0856526436F2F88DD07A341E32D04184572BEB710",
     "03FFFFFFFFFFFFFFFFFFFFFFB981960435FE5AB64236EF",
     "06BA06FE51464B2BD26DC57F48819BA9954667022C7D03",
     "025FBC363582DCEC065080CA8287AAFF09788A66DC3A9E"},
    {191, {191, 9, 0}, 1, 2,
     "7BC86E2102902EC4D5890E8B6B4981FF27E0482750FEFC03",
     "40000000000000000000000069A779CAC1DABC6788F7474F",
     "714114B762F2FF4A7912A6D2AC58B9B5C2FCFE76DAEB7129",
     "29C41E568B77C617EFE5902F11DB96FA9613CD8D03DB08DA"},
    {233, {233, 9, 4, 1, 0}, 1, 2,
     "006973B15095675534C7CF7E64A21BD54EF5DD3B8A0326AA936ECE454D2C",
     "01000000000000000000000000000013E974E72F8A6922031D2603CFE0D7",
     "003FCDA526B6CDF83BA1118DF35B3C31761D3545F32728D003EEB25EFE96",
     "009CA8B57A934C54DEEDA9E54A7BBAD95E3B2E91C54D32BE0B9DF96D8D35"},
    {257, {257, 12, 0}, 0, 4,
     "01CEF494720115657E18F938D7A7942394FF9425C1458C57861F9EEA6ADBE3BE10",
     "00800000000000000000000000000000006759213AF182E987D3E17714907D470D",
     "002A29EF207D0E9B6C55CD260B306C7E007AC491CA1B10C62334A9E8DCD8D20FB7",
     "010686D41FF744D4449FCCF6D8EEA03102E6812C93A9D60B978B702CF156D814EF"},
    {307, {307, 8, 4, 2, 0}, 1, 2,
     "0393C7F7D53666B5054B5E6C6D3DE94F4296C0C599E2E2E241050DF18B6090BDC90186904968BB",
     "03FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC079C2F3825DA70D390FBBA588D4604022B7B7",
     "0216EE8B189D291A0224984C1E92F1D16BF75CCD825A087A239B276D3167743C52C02D6E7232AA",
     "05D9306BACD22B7FAEB09D2E049C6E2866C5D1677762A8F2F2DC9A11C7F7BE8340AB2237C7F2A0"},
    {367, {367, 21, 0}, 1, 2,
     "43FC8AD242B0B7A6F3D1627AD5654447556B47BF6AA4A64B0C2AFE42CADAB8F93D92394C79A79755437B56995136",
     "40000000000000000000000000000000000000000000009C300B75A3FA824F22428FD28CE8812245EF44049B2D49",
     "324A6EDDD512F08C49A99AE0D3F961197A76413E7BE81A400CA681E09639B5FE12E59A109F78BF4A373541B3B9A1",
     "01AB597A5B4477F59E39539007C7F977D1A567B92B043A49C6B61984C3FE3481AAF454CD41BA1F051626442B3C10"},
    {431, {431, 5, 3, 1, 0}, 1, 2,
     "03CE10490F6A708FC26DFE8C3D27C4F94E690134D5BFF988D8D28AAEAEDE975936C66BAC536B18AE2DC312CA493117DAA469C640CAF3",
     "3FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFBA3175458009A8C0A724F02F81AA8A1FCBAF80D90C7A95110504CF",
     "1A62BA79D98133A16BBAE7ED9A8E03C32E0824D57AEF72F88986874E5AAE49C27BED49A2A95058068426C2171E99FD3B43C5947C857D",
     "70B5E1E14031C1F70BBEFE96BDDE66F451754B4CA5F48DA241F331AA396B8D1839A855C1769B1EA14BA53308B5E2723724E090E02DB9"},};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return c - 'a' + 10;
}

// A big-endian hex number into little-endian words (zeroed first).
template <class T>
void fromHex(const char* hex, T& out)
{
    std::memset(out.words, 0, sizeof(out.words));
    const size_t len = std::strlen(hex);
    for (size_t i = 0; i < len; ++i) {
        const size_t nibble = len - 1 - i; // nibble index from the least significant end
        out.words[nibble / 8] |= uint32_t(hexDigit(hex[i])) << (4 * (nibble % 8));
    }
}

template <unsigned M>
int build(const CurveRow& row, AlgId id, IRNG* rng, uint8_t precompute, int parallelType, IDSPrivateKey** out)
{
    TBigPoly<M> f, b;
    std::memset(f.words, 0, sizeof(f.words));
    for (unsigned e : row.poly)
        f.words[e / 32] |= uint32_t(1) << (e % 32);
    fromHex(row.b, b);
    TBigNum<M> n;
    fromHex(row.n, n);
    TAffineECPoint<M, TBigPoly<M>> G;
    fromHex(row.gx, G.X);
    fromHex(row.gy, G.Y);
    G.form = 4;
    // The two largest curves always take the comb table.
    const uint8_t pre = (M == 257 || M == 431) ? 1 : uint8_t(precompute == 1);
    auto domain = makeDstu4145Domain<M>(f.words, row.a, b, n, G, row.cofactor, pre, parallelType);
    if (!domain)
        return SC_ALLOC_FAILED;
    *out = createDSTU4145Signer<M>(id, rng, std::move(domain));
    return *out != nullptr ? SC_OK : SC_ALLOC_FAILED;
}

} // namespace

int createDigitalSignatureCtxDSTU4145(AlgId id, IRNG* rng, uint32_t bits, uint8_t precompute, uint32_t parallelType,
                                      IDSPrivateKey** out)
{
    if (out == nullptr)
        return SC_NULL_ARG;
    *out = nullptr;
    if (algMode(id) != ALGFAM_DSTU4145)
        return SC_UNKNOWN_FAMILY;
    const CurveRow* row = nullptr;
    for (const auto& r : kRows)
        if (r.m == bits)
            row = &r;
    if (row == nullptr)
        return SC_BAD_SIZE;
    if ((id & 0xFF) != 0x20)
        return SC_UNSUPPORTED;
    // Other parallel types would give a domain without curve and group: refused here.
    const int par = parallelType <= 4 ? int(parallelType) : -1;
    if (par != GROUP_SERIAL && par != GROUP_TWO_THREADS && par != GROUP_THREADS)
        return SC_UNSUPPORTED;
    switch (bits) {
    case 163: return build<163>(*row, id, rng, precompute, par, out);
    case 167: return build<167>(*row, id, rng, precompute, par, out);
    case 173: return build<173>(*row, id, rng, precompute, par, out);
    case 179: return build<179>(*row, id, rng, precompute, par, out);
    case 191: return build<191>(*row, id, rng, precompute, par, out);
    case 233: return build<233>(*row, id, rng, precompute, par, out);
    case 257: return build<257>(*row, id, rng, precompute, par, out);
    case 307: return build<307>(*row, id, rng, precompute, par, out);
    case 367: return build<367>(*row, id, rng, precompute, par, out);
    default: return build<431>(*row, id, rng, precompute, par, out);
    }
}
