#include "engine/orvane_errors.h"

#include <openssl/err.h>

#include <algorithm>
#include <mutex>

namespace orvane {

namespace {

std::once_flag g_libOnce;
int g_lib = 0;
std::once_flag g_stringsOnce;

ERR_STRING_DATA g_functions[] = {
    {0, "BIND_DSTU"}, {0, "DSTU_ASN1_PARAM_COPY"}, {0, "DSTU_ASN1_PARAM_DECODE"}, {0, "DSTU_ASN1_PARAM_ENCODE"},
    {0, "DSTU_ASN1_PARAM_PRINT"}, {0, "DSTU_ASN1_PRIV_DECODE"}, {0, "DSTU_ASN1_PRIV_ENCODE"},
    {0, "DSTU_ASN1_PUB_DECODE"}, {0, "DSTU_ASN1_PUB_ENCODE"}, {0, "DSTU_DO_SIGN"}, {0, "DSTU_DO_VERIFY"},
    {0, "DSTU_PKEY_CTRL"}, {0, "DSTU_PKEY_INIT_BE"}, {0, "DSTU_PKEY_INIT_LE"}, {0, "DSTU_PKEY_KEYGEN"},
    {0, "DSTU_PKEY_SIGN"}, {0, "DSTU_PKEY_VERIFY"}, {0, nullptr}};

ERR_STRING_DATA g_reasons[] = {
    {100, "ameth init failed"}, {103, "asn1 parameter encode failed"}, {107, "incorrect field type"},
    {102, "invalid asn1 parameters"}, {108, "invalid digest type"}, {104, "not dstu key"},
    {101, "pmeth init failed"}, {105, "point compress failed"}, {106, "point uncompress failed"}, {109, "cipher operation failed"}, {110, "digest operation failed"},
    {111, "key operation failed"}, {112, "iv longer than openssl keeps: declare its length first"},
    {113, "iv length not taken by this cipher"}, {114, "control refused"},
    {115, "random generation failed"}, {0, nullptr}};

} // namespace

int engineErrorLibrary()
{
    std::call_once(g_libOnce, [] { g_lib = ERR_get_next_error_library(); });
    return g_lib;
}

void raise_engine_error(int reason, const char* file, int line)
{
    const int lib = engineErrorLibrary();
    ERR_new();
    ERR_set_debug(file, line, "ERR_DSTU_error");
    ERR_set_error(lib, reason, nullptr);
}

void raise_engine_error(int reason, const char* file, int line, const std::string& detail)
{
    const int lib = engineErrorLibrary();
    ERR_new();
    ERR_set_debug(file, line, "ERR_DSTU_error");
    ERR_set_error(lib, reason, "%s", detail.c_str());
}

void raise_openssl_error(int lib, int reason, const char* file, int line, const char* func)
{
    ERR_new();
    ERR_set_debug(file, line, func);
    ERR_set_error(lib, reason, nullptr);
}

std::string engineSourceName(const char* path)
{
    if (path == nullptr)
        return {};
    std::string s(path);
    std::replace(s.begin(), s.end(), '\\', '/');
    const size_t below = s.rfind("engine/");
    if (below != std::string::npos)
        s.erase(0, below + 7);
    else if (const size_t slash = s.rfind('/'); slash != std::string::npos)
        s.erase(0, slash + 1);
    const size_t dot = s.rfind('.');
    if (dot != std::string::npos && s.find('/', dot) == std::string::npos)
        s.erase(dot);
    return s;
}

void load_engine_error_strings()
{
    const int lib = engineErrorLibrary();
    std::call_once(g_stringsOnce, [lib] {
        // ERR_load_strings stamps the library number into the records; the reason
        // records then carry ERR_PACK(lib, 0, reason).
        ERR_load_strings(lib, g_functions);
        ERR_load_strings(lib, g_reasons);
        // The library's own name, so a queue print shows whose error it is.
        static ERR_STRING_DATA name[] = {{0, "orvane_engine"}, {0, nullptr}};
        name[0].error = ERR_PACK(lib, 0, 0);
        ERR_load_strings(0, name);
    });
}

} // namespace orvane
