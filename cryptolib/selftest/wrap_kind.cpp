#include "selftest/wrap_kind.h"

void runWrapRecord(ISymCipher& c, const SCryptWrapTestVector& v, uint8_t* buf, uint32_t bufLen)
{
    const uint32_t block = uint32_t(c.GetBlockSize());
    // The wrapped form outgrows its input by the integrity data: the room covers the input
    // and two blocks, and the expected form must fit as well.
    if (block == 0 || uint64_t(v.DataLen) + 2 * block > bufLen || v.ExpectedLen > bufLen)
        throw 0;
    uint32_t lo = 0, hi = 0, step = 0;
    c.GetKeySizes(&lo, &hi, &step);
    checkKeySizes(lo, hi, step);
    for (uint32_t i = 0; i < v.ParamCount; ++i)
        CheckParamStatus(c.SetParam(v.Params[i].Type, v.Params[i].Data, v.Params[i].Len, v.Params[i].Format));

    // Wrap: whole blocks are only collected, the final call writes the complete result.
    uint8_t* wrapped = buf;
    CheckStatus(c.SetKey(v.Key, v.KeyBits, true));
    if (v.IV != nullptr || v.IVLen != 0)
        CheckStatus(c.SetIV(v.IV, v.IVLen));
    const uint32_t whole = v.DataLen / block;
    CheckStatus(c.ProcessBlocks(wrapped, v.Data, whole));
    uint32_t outLen = bufLen;
    CheckStatus(c.ProcessFinal(wrapped, &outLen, v.Data + whole * block, v.DataLen - whole * block, v.DataLastBits,
        v.PaddingType));
    // A result of another length than the record's fails, also a shorter one that matches
    // the record's first bytes.
    if (outLen != v.ExpectedLen)
        throw 0;
    CompareBytes(wrapped, v.Expected, outLen);

    // Unwrap the record's wrapped key into the second half; the integrity check is the
    // object's (a mismatch comes back as a status).
    uint8_t* key = buf + bufLen;
    CheckStatus(c.SetKey(v.Key, v.KeyBits, false));
    if (v.IV != nullptr || v.IVLen != 0)
        CheckStatus(c.SetIV(v.IV, v.IVLen));
    const uint32_t whole2 = v.ExpectedLen / block;
    CheckStatus(c.ProcessBlocks(key, v.Expected, whole2));
    uint32_t keyLen = bufLen;
    CheckStatus(c.ProcessFinal(key, &keyLen, v.Expected + whole2 * block, v.ExpectedLen - whole2 * block,
        v.ExpectedLastBits, v.PaddingType));
    uint32_t len = v.DataLen, lastBits = 8;
    CheckStatus(c.RemovePadding(&len, &lastBits, key, keyLen, v.PaddingType));
    if (len != v.DataLen)
        throw 0;
    CompareBytes(key, v.Data, v.DataLen);
}
