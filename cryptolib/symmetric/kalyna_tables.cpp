#include "symmetric/kalyna_tables.h"

#include "symmetric/kalyna_sboxes.h"

namespace {

struct MulTable {
    uint8_t p[256][256];
};
constexpr MulTable makeMulTable()
{
    MulTable m {};
    for (int a = 0; a < 256; ++a)
        for (int b = 0; b < 256; ++b)
            m.p[a][b] = dstu7624GfMul(uint8_t(a), uint8_t(b));
    return m;
}
constexpr MulTable kMul = makeMulTable();

constexpr uint64_t entry(const uint8_t* matrix, const uint8_t* sboxes, int c, int x)
{
    const uint8_t s = sboxes[(c & 3) * 256 + x];
    uint64_t v = 0;
    for (int r = 0; r < 8; ++r)
        v |= uint64_t(kMul.p[matrix[r * 8 + c]][s]) << (8 * r);
    return v;
}

constexpr KalynaTables buildConst(const uint8_t* matrix, const uint8_t* sboxes)
{
    KalynaTables t {};
    for (int c = 0; c < 8; ++c)
        for (int x = 0; x < 256; ++x)
            t.t[c][x] = entry(matrix, sboxes, c, x);
    return t;
}

} // namespace

void BuildTables(const uint8_t* matrix, const uint8_t* sboxes, uint64_t* tables)
{
    for (int c = 7; c >= 0; --c)
        for (int x = 0; x < 256; ++x)
            tables[c * 256 + x] = entry(matrix, sboxes, c, x);
}

constexpr KalynaTables kKalynaEncTables = buildConst(kKalynaMds, kKalynaSBoxes);
constexpr KalynaTables kKalynaDecTables = buildConst(kKalynaInvMds, kKalynaInvSBoxes);
