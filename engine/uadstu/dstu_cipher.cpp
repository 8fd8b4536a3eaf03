#include "engine/uadstu/dstu_cipher.h"
#include "engine/orvane_cipher.h"
#include "engine/orvane_dstu_ctrl.h"
#include "engine/orvane_errors.h"
#include "engine/orvane_objects.h"

#include "common/status.h"

#include <openssl/asn1.h>

#include <cstring>
#include <string>
#include <vector>

namespace orvane {

namespace {

// Stores the DER bytes as the SEQUENCE value of the type.
int storeSequence(ASN1_TYPE* type, const std::vector<uint8_t>& der)
{
    ASN1_STRING* s = type != nullptr ? ASN1_STRING_new() : nullptr;
    if (s == nullptr || !ASN1_STRING_set(s, der.data(), int(der.size()))) {
        ASN1_STRING_free(s);
        ORVANE_RAISE(DSTU_R_ASN1_PARAMETER_ENCODE_FAILED);
        return -1;
    }
    ASN1_TYPE_set(type, V_ASN1_SEQUENCE, s);
    return 1;
}

// The SEQUENCE value of the type when it is exactly len bytes long, else null.
const uint8_t* sequenceOf(const ASN1_TYPE* type, int len)
{
    if (type == nullptr || ASN1_TYPE_get(type) != V_ASN1_SEQUENCE || type->value.sequence == nullptr)
        return nullptr;
    if (ASN1_STRING_length(type->value.sequence) != len)
        return nullptr;
    const uint8_t* p = ASN1_STRING_get0_data(type->value.sequence);
    // The outer header must describe the rest exactly.
    if (p[0] != 0x30 || p[1] != uint8_t(len - 2))
        return nullptr;
    return p;
}

int ivOnlySet(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type)
{
    const EngineCipherCtx* c = cipherCtx(ctx);
    const EngineCipherInfo* info = cipherInfo(ctx);
    if (c == nullptr || info == nullptr) {
        ORVANE_RAISE(DSTU_R_ASN1_PARAMETER_ENCODE_FAILED);
        return -1;
    }
    const int b = info->ivLen;
    std::vector<uint8_t> der = {0x30, uint8_t(b + 2), 0x04, uint8_t(b)};
    der.insert(der.end(), c->oiv, c->oiv + b);
    return storeSequence(type, der);
}

int ivOnlyGet(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type)
{
    const EngineCipherInfo* info = cipherInfo(ctx);
    const int b = info != nullptr ? info->ivLen : 0;
    const uint8_t* p = info != nullptr ? sequenceOf(type, b + 4) : nullptr;
    if (cipherCtx(ctx) == nullptr || p == nullptr || p[2] != 0x04 || p[3] != uint8_t(b)) {
        ORVANE_RAISE_DETAIL(DSTU_R_INVALID_ASN1_PARAMETERS, "cipher parameters");
        return -1;
    }
    setInitialIv(ctx, p + 4, b);
    return 1;
}

} // namespace

int dstu_gost_set_asn1_params(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type)
{
    const EngineCipherCtx* c = cipherCtx(ctx);
    if (c == nullptr) {
        ORVANE_RAISE(DSTU_R_ASN1_PARAMETER_ENCODE_FAILED);
        return -1;
    }
    std::vector<uint8_t> der = {0x30, 0x4C, 0x04, 0x08};
    der.insert(der.end(), c->oiv, c->oiv + 8);
    der.push_back(0x04);
    der.push_back(0x40);
    const uint8_t* sbox = c->haveSbox && c->sbox[0] != 0 ? c->sbox : defaultPackedSBox();
    der.insert(der.end(), sbox, sbox + 64);
    return storeSequence(type, der);
}

int dstu_gost_get_asn1_params(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type)
{
    EngineCipherCtx* c = cipherCtx(ctx);
    const uint8_t* p = sequenceOf(type, 78);
    if (c == nullptr || p == nullptr || p[2] != 0x04 || p[3] != 0x08 || p[12] != 0x04 || p[13] != 0x40
        || !packedSBoxAccepted(p + 14)) {
        ORVANE_RAISE_DETAIL(DSTU_R_INVALID_ASN1_PARAMETERS, "GOST 28147-89 parameters");
        return -1;
    }
    setInitialIv(ctx, p + 4, 8);
    std::memcpy(c->sbox, p + 14, 64);
    c->haveSbox = true;
    return 1;
}

int dstu_kalyna_set_asn1_params(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type) { return ivOnlySet(ctx, type); }
int dstu_kalyna_get_asn1_params(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type) { return ivOnlyGet(ctx, type); }
int dstu_strumok_set_asn1_params(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type) { return ivOnlySet(ctx, type); }
int dstu_strumok_get_asn1_params(EVP_CIPHER_CTX* ctx, ASN1_TYPE* type) { return ivOnlyGet(ctx, type); }

int dstu_cipher_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr)
{
    switch (type) {
    case EVP_CTRL_PBE_PRF_NID:
        if (ptr == nullptr) {
            ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED, "PBE PRF: nowhere to put it");
            return 0;
        }
        *static_cast<int*>(ptr) = engineNid(EOBJ_hmacWithDstu34311);
        return 1;
    case DSTU_CTRL_SET_SBOX: {
        EngineCipherCtx* c = cipherCtx(ctx);
        // A refused S-box leaves the context as it was.
        if (c == nullptr || ptr == nullptr || arg != 64) {
            ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED,
                ptr == nullptr ? std::string("no S-box") : "S-box of " + std::to_string(arg) + " bytes, not 64");
            return 0;
        }
        if (!packedSBoxAccepted(static_cast<const uint8_t*>(ptr))) {
            ORVANE_RAISE_DETAIL(DSTU_R_INVALID_ASN1_PARAMETERS, "S-box refused by GOST 28147-89");
            return 0;
        }
        std::memcpy(c->sbox, ptr, 64);
        c->haveSbox = true;
        // A keyed context takes the S-box at once and restarts from its initial IV.
        if (c->obj != nullptr && c->sbox[0] != 0) {
            c->obj->SetParam(0, c->sbox, 64, 1);
            c->obj->SetIV(c->oiv, 8);
        }
        setInitialIv(ctx, c->oiv, 8);
        return 1;
    }
    default:
        ORVANE_RAISE_DETAIL(ORVANE_R_CONTROL_REFUSED, "cipher control " + std::to_string(type));
        return 0;
    }
}

} // namespace orvane
