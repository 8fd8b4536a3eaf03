/*
 * Runs one message-recovery record through an encoding object: encode and compare, switch the
 * object to decoding, recover and compare, then verify the stored encoding.
 */
#include "selftest/emsr_kind.h"

void runEmsrRecord(IMEM& e, const SEMSRTestVector& v, uint8_t* buf, uint32_t bufLen)
{
    // The decoding item must be there, and the object must take it as well.
    if (v.ExpectedLen > bufLen || (v.EncodedBits + 7) / 8 > bufLen || v.ParamCount == 0
        || v.ParamCount + 1 > uint32_t(e.GetParamCount()))
        throw 0;
    for (uint32_t i = 0; i < v.ParamCount; ++i)
        CheckParamStatus(e.SetParam(v.Params[i].Type, v.Params[i].Data, v.Params[i].Len, v.Params[i].Format));

    uint8_t* block = buf;
    uint32_t written = 0;
    CheckStatus(e.Encode(v.Data, v.DataLen, v.EncodedBits, block, &written));
    if (written != v.ExpectedLen)
        throw 0;
    CompareBytes(block, v.Expected, v.ExpectedLen);

    // Params holds one item more than ParamCount says: with ParamCount 2, Params[2] is the
    // decoding item. It is set with the strict check, because decoding depends on it and a skipped
    // item must fail.
    const STestParam& decodeItem = v.Params[v.ParamCount];
    CheckStatus(e.SetParam(decodeItem.Type, decodeItem.Data, decodeItem.Len, decodeItem.Format));
    uint8_t* recovered = buf + bufLen;
    uint32_t recoveredLen = bufLen; // the room on entry, the recovered length on return
    CheckStatus(e.Decode(block, written, v.EncodedBits, recovered, &recoveredLen));
    const STestParam& part = v.Params[0];
    if (recoveredLen != part.Len)
        throw 0;
    CompareBytes(recovered, part.Data, part.Len);
    CheckStatus(e.Verify(v.Data, v.DataLen, v.Expected, v.ExpectedLen, v.EncodedBits));
}
