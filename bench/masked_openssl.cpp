/*
 * Times OpenSSL under a CPU mask by starting this same program again with a changed environment.
 * The parent passes a tag, a temporary file and an argument in one variable, waits, then reads a
 * number back. In the child, a static initialiser asks childArgument whether the tag is its own,
 * measures, and calls finishChild, which writes the number and exits.
 */
#include "masked_openssl.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace benchmask {

namespace {
constexpr const char* kRequestVar = "ORVANE_BENCH_CHILD"; // "<tag>,<result file>,<arg>"
}

double runMaskedChild(const char* tag, const std::string& arg, const char* mask)
{
    static std::map<std::string, double> cache;
    const std::string key = std::string(tag) + "/" + arg + "/" + mask;
    if (auto it = cache.find(key); it != cache.end())
        return it->second;
    char path[] = "/tmp/orvane_bench_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return -1;
    close(fd);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "OPENSSL_ia32cap=", 16) != 0)
            env.emplace_back(*e);
    env.push_back(std::string("OPENSSL_ia32cap=") + mask);
    env.push_back(std::string(kRequestVar) + "=" + tag + "," + path + "," + arg);
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    char self[] = "/proc/self/exe";
    char* argv[] = {self, nullptr};
    pid_t pid = 0;
    double value = -1;
    if (posix_spawn(&pid, self, nullptr, nullptr, argv, envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        std::ifstream in(path);
        if (!(in >> value))
            value = -1;
    }
    unlink(path);
    // A failed run is cached as -1 too, so it is not tried again.
    cache[key] = value;
    return value;
}

namespace {
// The child's request, parsed once. Function-local so that the static initialisers of
// other files (which is where children are dispatched) find it constructed.
struct ChildRequest {
    std::string tag;
    std::string resultPath;
    std::string arg;
    bool present = false;
};

const ChildRequest& childRequest()
{
    static const ChildRequest request = [] {
        ChildRequest r;
        const char* env = std::getenv(kRequestVar);
        if (env == nullptr)
            return r;
        const std::string s(env);
        const auto c1 = s.find(',');
        // For "hash,/tmp/orvane_bench_ab12CD,SHA256" the commas are at 4 and 29, giving the tag, a
        // 24-character path and the argument. Commas in the argument survive; one in the tag would
        // shift the fields.
        const auto c2 = c1 == std::string::npos ? c1 : s.find(',', c1 + 1);
        if (c1 == std::string::npos || c2 == std::string::npos)
            return r;
        r.tag = s.substr(0, c1);
        r.resultPath = s.substr(c1 + 1, c2 - c1 - 1);
        r.arg = s.substr(c2 + 1);
        r.present = true;
        return r;
    }();
    return request;
}
} // namespace

const char* childArgument(const char* tag)
{
    const ChildRequest& r = childRequest();
    if (!r.present || r.tag != tag)
        return nullptr;
    // The pointer stays valid because the request is static.
    return r.arg.c_str();
}

void finishChild(double value)
{
    const ChildRequest& r = childRequest();
    // The temporary stream closes here, before _Exit, which would flush nothing.
    if (r.present)
        std::ofstream(r.resultPath) << value << "\n";
    std::_Exit(0);
}

} // namespace benchmask
