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
    cache[key] = value;
    return value;
}

namespace {
std::string g_resultPath;
std::string g_arg;
} // namespace

const char* childArgument(const char* tag)
{
    const char* request = std::getenv(kRequestVar);
    if (request == nullptr)
        return nullptr;
    const std::string s(request);
    const auto c1 = s.find(',');
    const auto c2 = s.find(',', c1 == std::string::npos ? c1 : c1 + 1);
    if (c1 == std::string::npos || c2 == std::string::npos || s.substr(0, c1) != tag)
        return nullptr;
    g_resultPath = s.substr(c1 + 1, c2 - c1 - 1);
    g_arg = s.substr(c2 + 1);
    return g_arg.c_str();
}

void finishChild(double value)
{
    std::ofstream(g_resultPath) << value << "\n";
    std::_Exit(0);
}

} // namespace benchmask
