// A scripted PKCS#11 module for what a conforming token cannot show: no slot, no token, a token
// that is not recognised or not initialised, and attribute lengths a module should never give.
// The script is the environment variable ORVANE_TEST_P11, e.g. "slots=1,token=1,pin=1234".
#include <p11-kit/pkcs11.h>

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
                                              {"namedcurve", "1"}};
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
    blankCopy(info->label, sizeof(info->label), "scripted");
    blankCopy(info->manufacturerID, sizeof(info->manufacturerID), "Orvane tests");
    blankCopy(info->model, sizeof(info->model), "script");
    blankCopy(info->serialNumber, sizeof(info->serialNumber), "0001");
    info->flags = number("initialized") ? CKF_TOKEN_INITIALIZED | CKF_LOGIN_REQUIRED : 0;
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
    const std::string expected = script()["pin"];
    if (!pin || std::string(reinterpret_cast<char*>(pin), length) != expected)
        return CKR_PIN_INCORRECT;
    return CKR_OK;
}

CK_RV logout(CK_SESSION_HANDLE) { return CKR_OK; }

bool g_findPending = false;
CK_RV findInit(CK_SESSION_HANDLE, CK_ATTRIBUTE*, CK_ULONG)
{
    g_findPending = number("objects") != 0;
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

CK_RV getAttributeValue(CK_SESSION_HANDLE, CK_OBJECT_HANDLE, CK_ATTRIBUTE* templ, CK_ULONG count)
{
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

CK_RV getMechanismInfo(CK_SLOT_ID, CK_MECHANISM_TYPE, CK_MECHANISM_INFO* info)
{
    std::memset(info, 0, sizeof(*info));
    info->flags = CKF_GENERATE_KEY_PAIR | (number("namedcurve") ? CKF_EC_NAMEDCURVE : 0);
    return CKR_OK;
}

// Key generation only records the public template's CKA_EC_PARAMS and fails.
std::vector<unsigned char> g_lastEcParams;
CK_RV generateKeyPair(CK_SESSION_HANDLE, CK_MECHANISM*, CK_ATTRIBUTE* publicTemplate, CK_ULONG publicCount,
                      CK_ATTRIBUTE*, CK_ULONG, CK_OBJECT_HANDLE*, CK_OBJECT_HANDLE*)
{
    g_lastEcParams.clear();
    for (CK_ULONG i = 0; i < publicCount; ++i)
        if (publicTemplate[i].type == CKA_EC_PARAMS) {
            const auto* p = static_cast<const unsigned char*>(publicTemplate[i].pValue);
            g_lastEcParams.assign(p, p + publicTemplate[i].ulValueLen);
        }
    return CKR_DEVICE_ERROR;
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
    f.C_GetMechanismInfo = getMechanismInfo;
    f.C_GenerateKeyPair = generateKeyPair;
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

// How often C_Initialize ran in this process.
__attribute__((visibility("default"))) int orvaneTestP11InitializeCount() { return g_initializeCount; }
}
