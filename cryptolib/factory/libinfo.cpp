/*
 * Answers questions about the library with short strings. Each call builds its answer afresh from
 * constants fixed at compile time and, for type 4, from processor queries reached through a
 * replaceable global pointer. The finished string is then checked against the caller's buffer and
 * copied.
 */
#include "factory/libinfo.h"

#include "common/status.h"
#include "symmetric/cpufeatures.h"

#include <cstring>
#include <string>

namespace {

#if defined(__x86_64__)
constexpr const char* kArch = "x86_64";
#elif defined(__i386__)
constexpr const char* kArch = "x86";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64";
#else
constexpr const char* kArch = "unknown";
#endif

#if defined(__linux__)
constexpr const char* kOs = "Linux";
#elif defined(_WIN32)
constexpr const char* kOs = "Windows";
#else
constexpr const char* kOs = "Unix";
#endif

constexpr const char* kVersion = "2.5.7.1";
constexpr const char* kShortName = "OrvPlus";
constexpr const char* kBanner = "Orvane Crypto Performance Primitives - Orvane Plus";

const LibInfoFeatureQueries kDefaultQueries = {{HasSSE2, HasAESNI, HasCLMUL, HasRdSeed, HasRdRand, HasADX, HasSHANI}};
const LibInfoFeatureQueries* g_queries = &kDefaultQueries;

// Matched by index with the query table above, so both must keep the same order. Each word brings
// its own leading space and can be appended directly.
const char* const kFeatureWords[7] = {" SSE2", " AES-NI", " CLMul-NI", " RdSeed", " RdRand", " ADX", " SHA-NI"};

std::string answerFor(uint32_t type)
{
    switch (type) {
    case 1: return kVersion;
    case 2: return kShortName;
    case 3: return kBanner;
    case 4: {
        std::string s = std::string(kArch) + " OpenMP";
        // An empty slot in a replaced table counts as a missing feature.
        for (int i = 0; i < 7; ++i)
            if (g_queries->query[i] && g_queries->query[i]())
                s += kFeatureWords[i];
        return s;
    }
    case 5: return std::string(kShortName) + " v" + kVersion;
    case 6: return std::string(kBanner) + " v" + kVersion;
    case 7: return kArch;
    case 8: return std::string(kOs) + " " + kArch;
    default: return "Unknown Info";
    }
}

} // namespace

int getLibraryInfo(uint32_t type, uint8_t* buf, uint32_t* len)
{
    if (len == nullptr)
        return SC_NULL_ARG;
    const std::string answer = answerFor(type);
    // The size is known only once the answer is built, so the buffer is checked here, before
    // anything is copied.
    const int rc = checkOutputBuffer(buf, len, uint32_t(answer.size()));
    if (rc != SC_OK)
        return rc;
    std::memcpy(buf, answer.data(), answer.size());
    *len = uint32_t(answer.size());
    return SC_OK;
}

void setLibInfoFeatureQueriesForTesting(const LibInfoFeatureQueries* q)
{
    // Only the pointer is kept, so the caller's table must outlive its use; null brings the
    // default queries back.
    g_queries = q ? q : &kDefaultQueries;
}
