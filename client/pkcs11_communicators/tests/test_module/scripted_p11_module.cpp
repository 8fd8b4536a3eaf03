// A scripted PKCS#11 module for what a conforming token cannot show: no slot, no token, a token
// that is not recognised or not initialised, and attribute lengths a module should never give.
// The script is the environment variable ORVANE_TEST_P11, e.g. "slots=1,token=1,pin=1234".
// With "dstu=1" it is also a token of the vendor's DSTU 4145 mechanisms (key-pair generation
// 0x80420042, signature of a hash 0x80420031), computed by the OpenSSL of the process it is
// loaded into, which must have the engine's DSTU 4145 keys.
#include <p11-kit/pkcs11.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

int g_initializeCount = 0;

std::map<std::string, std::string> script()
{
    std::map<std::string, std::string> values{{"slots", "1"},  {"token", "1"},        {"initialized", "1"},
                                              {"pin", "1234"}, {"recognized", "1"},   {"objects", "0"},
                                              {"unavailable", "0"}, {"tokens", "99"},
                                              {"namedcurve", "1"}, {"dstu", "0"}};
    const char* text = std::getenv("ORVANE_TEST_P11");
    std::string s = text ? text : "";
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find(',', start);
        if (end == std::string::npos)
            end = s.size();
        const std::string item = s.substr(start, end - start);
        if (const size_t eq = item.find('='); eq != std::string::npos)
            values[item.substr(0, eq)] = item.substr(eq + 1);
        start = end + 1;
    }
    return values;
}

long number(const char* key) { return std::atol(script()[key].c_str()); }

void blankCopy(unsigned char* field, size_t size, const char* text)
{
    std::memset(field, ' ', size);
    std::memcpy(field, text, std::min(size, std::strlen(text)));
}

CK_RV initialize(void*) { ++g_initializeCount; return CKR_OK; }
CK_RV finalize(void*)
{
    // finalizemark=<path>: C_Finalize leaves a file there, to be seen after the process ended.
    if (const std::string mark = script()["finalizemark"]; !mark.empty())
        if (FILE* f = std::fopen(mark.c_str(), "w"))
            std::fclose(f);
    return CKR_OK;
}

CK_RV getSlotList(CK_BBOOL, CK_SLOT_ID* list, CK_ULONG* count)
{
    const CK_ULONG slots = static_cast<CK_ULONG>(number("slots"));
    if (list) {
        if (*count < slots)
            return CKR_BUFFER_TOO_SMALL;
        for (CK_ULONG i = 0; i < slots; ++i)
            list[i] = i + 10;
    }
    *count = slots;
    return CKR_OK;
}

// Slots are numbered from 10; the first `tokens` of them hold a token when `token` is 1.
bool tokenIn(CK_SLOT_ID slot) { return number("token") && slot < static_cast<CK_SLOT_ID>(10 + number("tokens")); }

CK_RV getSlotInfo(CK_SLOT_ID slot, CK_SLOT_INFO* info)
{
    std::memset(info, 0, sizeof(*info));
    blankCopy(info->slotDescription, sizeof(info->slotDescription), "scripted slot");
    blankCopy(info->manufacturerID, sizeof(info->manufacturerID), "Orvane tests");
    info->flags = tokenIn(slot) ? CKF_TOKEN_PRESENT : 0;
    return CKR_OK;
}

CK_RV getTokenInfo(CK_SLOT_ID slot, CK_TOKEN_INFO* info)
{
    if (!tokenIn(slot))
        return CKR_TOKEN_NOT_PRESENT;
    if (!number("recognized"))
        return CKR_TOKEN_NOT_RECOGNIZED;
    std::memset(info, 0, sizeof(*info));
    // label=<text>, tokenflags=<number>: the token's label and flags beyond the initialised
    // state (its PIN's tries, as a token counts them).
    const std::string label = script()["label"];
    blankCopy(info->label, sizeof(info->label), label.empty() ? "scripted" : label.c_str());
    blankCopy(info->manufacturerID, sizeof(info->manufacturerID), "Orvane tests");
    blankCopy(info->model, sizeof(info->model), "script");
    blankCopy(info->serialNumber, sizeof(info->serialNumber), "0001");
    info->flags = number("initialized") ? CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED : 0;
    info->flags |= CK_FLAGS(std::strtoul(script()["tokenflags"].c_str(), nullptr, 0));
    return CKR_OK;
}

CK_RV openSession(CK_SLOT_ID, CK_FLAGS, void*, CK_NOTIFY, CK_SESSION_HANDLE* session)
{
    *session = 1;
    return CKR_OK;
}

CK_RV closeSession(CK_SESSION_HANDLE) { return CKR_OK; }

CK_RV login(CK_SESSION_HANDLE, CK_USER_TYPE, CK_UTF8CHAR* pin, CK_ULONG length)
{
    // loginrv=<number>: every login is refused with that code (a locked PIN, a removed token).
    if (const long rv = number("loginrv"); rv != 0)
        return CK_RV(rv);
    const std::string expected = script()["pin"];
    if (!pin || std::string(reinterpret_cast<char*>(pin), length) != expected) {
        // failedlogins=<path>: each refused login adds a line there, as a real token counts them.
        if (const std::string log = script()["failedlogins"]; !log.empty())
            if (FILE* f = std::fopen(log.c_str(), "a")) {
                std::fputs("refused\n", f);
                std::fclose(f);
            }
        return CKR_PIN_INCORRECT;
    }
    return CKR_OK;
}

CK_RV logout(CK_SESSION_HANDLE) { return CKR_OK; }

// Objects of the DSTU token: attributes by handle, and the key of each private key object.
constexpr CK_MECHANISM_TYPE kDstuKeyPairGen = 0x80420042;
constexpr CK_MECHANISM_TYPE kDstuSign = 0x80420031;
// The vendor's key type of DSTU 4145 pairs.
constexpr CK_KEY_TYPE kDstuKeyType = 0x80420001;
using Attributes = std::map<CK_ATTRIBUTE_TYPE, std::vector<unsigned char>>;
std::map<CK_OBJECT_HANDLE, Attributes> g_objects;
std::map<CK_OBJECT_HANDLE, EVP_PKEY*> g_privateKeys;
CK_OBJECT_HANDLE g_nextHandle = 100;
std::vector<CK_OBJECT_HANDLE> g_found;
CK_OBJECT_HANDLE g_signingKey = 0;

bool dstuToken() { return number("dstu") != 0; }

bool g_findPending = false;
CK_RV findInit(CK_SESSION_HANDLE, CK_ATTRIBUTE* templ, CK_ULONG count)
{
    g_findPending = number("objects") != 0;
    g_found.clear();
    if (dstuToken()) {
        g_findPending = false;
        for (const auto& [handle, attributes] : g_objects) {
            bool matches = true;
            for (CK_ULONG i = 0; matches && i < count; ++i) {
                const auto it = attributes.find(templ[i].type);
                const auto* v = static_cast<const unsigned char*>(templ[i].pValue);
                matches = it != attributes.end() && it->second == std::vector<unsigned char>(v, v + templ[i].ulValueLen);
            }
            if (matches)
                g_found.push_back(handle);
        }
    }
    return CKR_OK;
}

CK_RV find(CK_SESSION_HANDLE, CK_OBJECT_HANDLE* objects, CK_ULONG max, CK_ULONG* count)
{
    *count = 0;
    if (g_findPending && max > 0) {
        objects[0] = 7;
        *count = 1;
        g_findPending = false;
    }
    while (*count < max && !g_found.empty()) {
        objects[(*count)++] = g_found.front();
        g_found.erase(g_found.begin());
    }
    return CKR_OK;
}

CK_RV findFinal(CK_SESSION_HANDLE) { return CKR_OK; }

// prime256v1 as a named curve, and its base point uncompressed.
const std::vector<unsigned char> kP256Oid = {0x06, 0x08, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x03, 0x01, 0x07};
const std::vector<unsigned char> kP256Generator = {
    0x04, 0x6b, 0x17, 0xd1, 0xf2, 0xe1, 0x2c, 0x42, 0x47, 0xf8, 0xbc, 0xe6, 0xe5, 0x63, 0xa4, 0x40, 0xf2, 0x77,
    0x03, 0x7d, 0x81, 0x2d, 0xeb, 0x33, 0xa0, 0xf4, 0xa1, 0x39, 0x45, 0xd8, 0x98, 0xc2, 0x96, 0x4f, 0xe3, 0x42,
    0xe2, 0xfe, 0x1a, 0x7f, 0x9b, 0x8e, 0xe7, 0xeb, 0x4a, 0x7c, 0x0f, 0x9e, 0x16, 0x2b, 0xce, 0x33, 0x57, 0x6b,
    0x31, 0x5e, 0xce, 0xcb, 0xb6, 0x40, 0x68, 0x37, 0xbf, 0x51, 0xf5};

CK_RV getAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* templ, CK_ULONG count)
{
    if (const auto stored = g_objects.find(object); stored != g_objects.end()) {
        CK_RV rv = CKR_OK;
        for (CK_ULONG i = 0; i < count; ++i) {
            const auto it = stored->second.find(templ[i].type);
            if (it == stored->second.end()) {
                templ[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
                rv = CKR_ATTRIBUTE_TYPE_INVALID;
                continue;
            }
            if (templ[i].pValue) {
                if (templ[i].ulValueLen < it->second.size())
                    return CKR_BUFFER_TOO_SMALL;
                std::memcpy(templ[i].pValue, it->second.data(), it->second.size());
            }
            templ[i].ulValueLen = it->second.size();
        }
        return rv;
    }
    for (CK_ULONG i = 0; i < count; ++i) {
        if (number("unavailable")) {
            templ[i].ulValueLen = CK_UNAVAILABLE_INFORMATION;
            continue;
        }
        std::vector<unsigned char> value = {'v', 'a', 'l', 'u', 'e'};
        if (templ[i].type == CKA_EC_PARAMS)
            value = kP256Oid;
        if (templ[i].type == CKA_EC_POINT) {
            // ecpoint=der: the DER OCTET STRING PKCS#11 asks for; ecpoint=raw: the bare point.
            value = kP256Generator;
            if (script()["ecpoint"] == "der")
                value.insert(value.begin(), {0x04, static_cast<unsigned char>(kP256Generator.size())});
        }
        if (templ[i].pValue)
            std::memcpy(templ[i].pValue, value.data(), std::min<CK_ULONG>(templ[i].ulValueLen, value.size()));
        templ[i].ulValueLen = value.size();
    }
    return CKR_OK;
}

// RSA and EC generation and signatures; the vendor's DSTU pair only on a DSTU token.
std::vector<CK_MECHANISM_TYPE> mechanisms()
{
    std::vector<CK_MECHANISM_TYPE> list{CKM_RSA_PKCS_KEY_PAIR_GEN, CKM_RSA_PKCS, CKM_EC_KEY_PAIR_GEN, CKM_ECDSA};
    if (dstuToken())
        list.insert(list.end(), {kDstuKeyPairGen, kDstuSign});
    return list;
}

CK_RV getMechanismList(CK_SLOT_ID, CK_MECHANISM_TYPE* list, CK_ULONG* count)
{
    const std::vector<CK_MECHANISM_TYPE> offered = mechanisms();
    if (list && *count < offered.size()) {
        *count = offered.size();
        return CKR_BUFFER_TOO_SMALL;
    }
    if (list)
        std::copy(offered.begin(), offered.end(), list);
    *count = offered.size();
    return CKR_OK;
}

CK_RV getMechanismInfo(CK_SLOT_ID, CK_MECHANISM_TYPE type, CK_MECHANISM_INFO* info)
{
    std::memset(info, 0, sizeof(*info));
    const std::vector<CK_MECHANISM_TYPE> offered = mechanisms();
    if (std::find(offered.begin(), offered.end(), type) == offered.end())
        return CKR_MECHANISM_INVALID;
    const bool generates = type == CKM_RSA_PKCS_KEY_PAIR_GEN || type == CKM_EC_KEY_PAIR_GEN || type == kDstuKeyPairGen;
    info->flags = generates ? CKF_GENERATE_KEY_PAIR : CKF_SIGN;
    if (generates && type != CKM_RSA_PKCS_KEY_PAIR_GEN && number("namedcurve"))
        info->flags |= CKF_EC_NAMEDCURVE;
    return CKR_OK;
}

Attributes attributesOf(const CK_ATTRIBUTE* templ, CK_ULONG count)
{
    Attributes attributes;
    for (CK_ULONG i = 0; i < count; ++i) {
        const auto* p = static_cast<const unsigned char*>(templ[i].pValue);
        attributes[templ[i].type].assign(p, p + templ[i].ulValueLen);
    }
    return attributes;
}

// A DSTU 4145 key pair on the curve the public template's CKA_EC_PARAMS name; CKA_EC_POINT is
// the DER OCTET STRING of the compressed point, as in the key's SubjectPublicKeyInfo.
CK_RV generateDstuKeyPair(const Attributes& publicAttributes, const Attributes& privateAttributes,
                          CK_OBJECT_HANDLE* publicHandle, CK_OBJECT_HANDLE* privateHandle)
{
    const auto params = publicAttributes.find(CKA_EC_PARAMS);
    if (params == publicAttributes.end())
        return CKR_TEMPLATE_INCOMPLETE;
    const unsigned char* p = params->second.data();
    EVP_PKEY* domain = d2i_KeyParams(NID_dstu4145le, nullptr, &p, static_cast<long>(params->second.size()));
    EVP_PKEY_CTX* context = domain ? EVP_PKEY_CTX_new(domain, nullptr) : nullptr;
    EVP_PKEY* key = nullptr;
    if (!context || EVP_PKEY_keygen_init(context) <= 0 || EVP_PKEY_keygen(context, &key) <= 0)
        key = nullptr;
    EVP_PKEY_CTX_free(context);
    EVP_PKEY_free(domain);
    X509_PUBKEY* pub = nullptr;
    const unsigned char* point = nullptr;
    int pointLength = 0;
    if (!key || !X509_PUBKEY_set(&pub, key) || !X509_PUBKEY_get0_param(nullptr, &point, &pointLength, nullptr, pub)) {
        X509_PUBKEY_free(pub);
        EVP_PKEY_free(key);
        return CKR_DEVICE_ERROR;
    }
    const CK_KEY_TYPE keyType = kDstuKeyType;
    const auto* keyTypeBytes = reinterpret_cast<const unsigned char*>(&keyType);
    *publicHandle = g_nextHandle++;
    *privateHandle = g_nextHandle++;
    g_objects[*publicHandle] = publicAttributes;
    g_objects[*publicHandle][CKA_EC_POINT].assign(point, point + pointLength);
    g_objects[*publicHandle][CKA_KEY_TYPE].assign(keyTypeBytes, keyTypeBytes + sizeof(keyType));
    g_objects[*privateHandle] = privateAttributes;
    g_objects[*privateHandle][CKA_EC_PARAMS] = params->second;
    g_objects[*privateHandle][CKA_KEY_TYPE].assign(keyTypeBytes, keyTypeBytes + sizeof(keyType));
    g_privateKeys[*privateHandle] = key;
    X509_PUBKEY_free(pub);
    return CKR_OK;
}

// Without the DSTU token, key generation only records the public template's CKA_EC_PARAMS and fails.
std::vector<unsigned char> g_lastEcParams;
CK_RV generateKeyPair(CK_SESSION_HANDLE, CK_MECHANISM* mechanism, CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount,
                      CK_ATTRIBUTE* privateTemplate, CK_ULONG privateCount, CK_OBJECT_HANDLE* publicHandle,
                      CK_OBJECT_HANDLE* privateHandle)
{
    g_lastEcParams.clear();
    for (CK_ULONG i = 0; i < publicCount; ++i)
        if (publicTemplate[i].type == CKA_EC_PARAMS) {
            const auto* p = static_cast<const unsigned char*>(publicTemplate[i].pValue);
            g_lastEcParams.assign(p, p + publicTemplate[i].ulValueLen);
        }
    if (dstuToken() && mechanism && mechanism->mechanism == kDstuKeyPairGen)
        return generateDstuKeyPair(attributesOf(publicTemplate, publicCount), attributesOf(privateTemplate, privateCount),
                                   publicHandle, privateHandle);
    return CKR_DEVICE_ERROR;
}

CK_RV setAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE object, CK_ATTRIBUTE* templ, CK_ULONG count)
{
    const auto stored = g_objects.find(object);
    if (stored == g_objects.end())
        return CKR_OBJECT_HANDLE_INVALID;
    // failsetattribute=1: the token refuses attribute changes (a key id after generation).
    if (number("failsetattribute"))
        return CKR_DEVICE_ERROR;
    for (const auto& [type, value] : attributesOf(templ, count))
        stored->second[type] = value;
    return CKR_OK;
}

// The DSTU token keeps created objects (certificates, the store object) like generated ones.
CK_RV createObject(CK_SESSION_HANDLE, CK_ATTRIBUTE* templ, CK_ULONG count, CK_OBJECT_HANDLE* object)
{
    if (!dstuToken())
        return CKR_FUNCTION_NOT_SUPPORTED;
    if (!object)
        return CKR_ARGUMENTS_BAD;
    // faildata=1: data objects (the store) cannot be created, e.g. the token is full.
    for (CK_ULONG i = 0; number("faildata") && i < count; ++i)
        if (templ[i].type == CKA_CLASS && templ[i].ulValueLen == sizeof(CK_OBJECT_CLASS)
            && *static_cast<const CK_OBJECT_CLASS*>(templ[i].pValue) == CKO_DATA)
            return CKR_DEVICE_MEMORY;
    *object = g_nextHandle++;
    g_objects[*object] = attributesOf(templ, count);
    return CKR_OK;
}

CK_RV destroyObject(CK_SESSION_HANDLE, CK_OBJECT_HANDLE object)
{
    if (!dstuToken())
        return CKR_FUNCTION_NOT_SUPPORTED;
    if (!g_objects.erase(object))
        return CKR_OBJECT_HANDLE_INVALID;
    if (const auto key = g_privateKeys.find(object); key != g_privateKeys.end()) {
        EVP_PKEY_free(key->second);
        g_privateKeys.erase(key);
    }
    return CKR_OK;
}

CK_RV signInit(CK_SESSION_HANDLE, CK_MECHANISM* mechanism, CK_OBJECT_HANDLE key)
{
    if (!dstuToken() || !mechanism || mechanism->mechanism != kDstuSign)
        return CKR_MECHANISM_INVALID;
    if (!g_privateKeys.count(key))
        return CKR_KEY_HANDLE_INVALID;
    g_signingKey = key;
    return CKR_OK;
}

std::vector<unsigned char> g_lastSignature;

// The signature as the vendor's token gives it: the key's plain little-endian form.
CK_RV sign(CK_SESSION_HANDLE, CK_BYTE* data, CK_ULONG length, CK_BYTE* signature, CK_ULONG* signatureLength)
{
    const auto key = g_privateKeys.find(g_signingKey);
    if (key == g_privateKeys.end())
        return CKR_OPERATION_NOT_INITIALIZED;
    EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key->second, nullptr);
    size_t needed = 0;
    std::vector<unsigned char> out;
    bool ok = context && EVP_PKEY_sign_init(context) > 0 && EVP_PKEY_CTX_ctrl_str(context, "plain_on", "1") > 0 &&
              EVP_PKEY_sign(context, nullptr, &needed, data, length) > 0;
    if (ok) {
        out.resize(needed);
        ok = EVP_PKEY_sign(context, out.data(), &needed, data, length) > 0;
        out.resize(needed);
    }
    EVP_PKEY_CTX_free(context);
    if (!ok)
        return CKR_FUNCTION_FAILED;
    // Answers a token may give: dstuhalf=N keeps the N low-order bytes of each little-endian half,
    // dstuwide=1 widens each half by a zero byte, dstuodd=1 drops the last byte.
    const size_t half = out.size() / 2;
    std::vector<unsigned char> first(out.begin(), out.begin() + half);
    std::vector<unsigned char> second(out.begin() + half, out.end());
    if (const long keep = number("dstuhalf"); keep > 0 && static_cast<size_t>(keep) < half) {
        first.resize(keep);
        second.resize(keep);
    }
    if (number("dstuwide")) {
        first.push_back(0);
        second.push_back(0);
    }
    out = first;
    out.insert(out.end(), second.begin(), second.end());
    if (number("dstuodd"))
        out.pop_back();
    g_lastSignature = out;
    if (signature) {
        if (*signatureLength < out.size())
            return CKR_BUFFER_TOO_SMALL;
        std::memcpy(signature, out.data(), out.size());
        g_signingKey = 0;
    }
    *signatureLength = out.size();
    return CKR_OK;
}

CK_FUNCTION_LIST g_functions = [] {
    CK_FUNCTION_LIST f{};
    f.version = {2, 40};
    f.C_Initialize = initialize;
    f.C_Finalize = finalize;
    f.C_GetSlotList = getSlotList;
    f.C_GetSlotInfo = getSlotInfo;
    f.C_GetTokenInfo = getTokenInfo;
    f.C_OpenSession = openSession;
    f.C_CloseSession = closeSession;
    f.C_Login = login;
    f.C_Logout = logout;
    f.C_FindObjectsInit = findInit;
    f.C_FindObjects = find;
    f.C_FindObjectsFinal = findFinal;
    f.C_GetAttributeValue = getAttributeValue;
    f.C_GetMechanismList = getMechanismList;
    f.C_GetMechanismInfo = getMechanismInfo;
    f.C_GenerateKeyPair = generateKeyPair;
    f.C_SetAttributeValue = setAttributeValue;
    f.C_CreateObject = createObject;
    f.C_DestroyObject = destroyObject;
    f.C_SignInit = signInit;
    f.C_Sign = sign;
    return f;
}();

} // namespace

extern "C" {
__attribute__((visibility("default"))) CK_RV C_GetFunctionList(CK_FUNCTION_LIST_PTR_PTR list)
{
    *list = &g_functions;
    return CKR_OK;
}

// CKA_EC_PARAMS of the last key generation; its length.
__attribute__((visibility("default"))) size_t orvaneTestP11LastEcParams(unsigned char* out, size_t capacity)
{
    std::memcpy(out, g_lastEcParams.data(), std::min(capacity, g_lastEcParams.size()));
    return g_lastEcParams.size();
}

// The last answer of C_Sign (DSTU token); its length.
__attribute__((visibility("default"))) size_t orvaneTestP11LastSignature(unsigned char* out, size_t capacity)
{
    std::memcpy(out, g_lastSignature.data(), std::min(capacity, g_lastSignature.size()));
    return g_lastSignature.size();
}

// How often C_Initialize ran in this process.
__attribute__((visibility("default"))) int orvaneTestP11InitializeCount() { return g_initializeCount; }
}
