// Built-in rows are recognised only by full equality: a described copy (also with top zero
// bytes) is recognised; -G, another b, n, h, a or field polynomial does not borrow the row.
#include "ec/ecparams_recognise.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Owned {
    std::vector<uint8_t> b, gx, gy, n, mod;
    SECCommonSystemParams row {};
    explicit Owned(const SECCommonSystemParams& r)
        : b(r.b, r.b + r.bLen), gx(r.gx, r.gx + r.gxLen), gy(r.gy, r.gy + r.gyLen), n(r.n, r.n + r.nLen),
          mod(r.modulus, r.modulus + r.modulusLen)
    {
        row = r;
        row.combTable = nullptr;
    }
    const SECCommonSystemParams& get()
    {
        row.b = b.data(), row.bLen = uint32_t(b.size());
        row.gx = gx.data(), row.gxLen = uint32_t(gx.size());
        row.gy = gy.data(), row.gyLen = uint32_t(gy.size());
        row.n = n.data(), row.nLen = uint32_t(n.size());
        row.modulus = mod.data(), row.modulusLen = uint32_t(mod.size());
        return row;
    }
};

TEST(EcParamsRecognise, OnlyFullEqualityNamesARow)
{
    struct Case {
        const char* what;
        void (*change)(Owned&);
        int want;
    };
    const Case cases[] = {
        {"x||y copy", [](Owned&) {}, 6},
        {"padded with top zero bytes",
         [](Owned& o) {
             for (auto* v : {&o.b, &o.gx, &o.gy, &o.n, &o.mod})
                 v->insert(v->end(), 3, 0);
         },
         6},
        // -G on y^2 + xy = x^3 + a x^2 + b is (x, x + y).
        {"-G",
         [](Owned& o) {
             o.gy.resize(std::max(o.gx.size(), o.gy.size()), 0);
             for (size_t i = 0; i < o.gx.size(); ++i)
                 o.gy[i] ^= o.gx[i];
         },
         -1},
        {"another b", [](Owned& o) { o.b[0] ^= 1; }, -1},
        {"another n", [](Owned& o) { o.n[0] ^= 2; }, -1},
        {"another h", [](Owned& o) { o.row.cofactor *= 2; }, -1},
        {"another a", [](Owned& o) { o.row.a ^= 1; }, -1},
        {"another polynomial", [](Owned& o) { o.mod[1] ^= 1; }, -1},
        {"another size", [](Owned& o) { o.row.bits += 1; }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Owned o(kDstu4145Rows[6]);
        c.change(o);
        EXPECT_EQ(RecogniseBuiltInRow(kDstu4145Rows, 10, o.get()), c.want);
    }
    // Every row of every small-a table names itself, and no other table's row.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(RecogniseBuiltInRow(kDstu4145Rows, 10, kDstu4145Rows[i]), i);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(RecogniseBuiltInRow(kFips1863PrimeRows, 5, kFips1863PrimeRows[i]), i);
        EXPECT_EQ(RecogniseBuiltInRow(kFips1863BinaryRows, 5, kFips1863BinaryRows[i]), i);
        EXPECT_EQ(RecogniseBuiltInRow(kDstu4145Rows, 10, kFips1863BinaryRows[i]), -1);
    }
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(RecogniseBuiltInRow(kRfc5639TwistedRows, 7, kRfc5639TwistedRows[i]), i);
}

} // namespace
