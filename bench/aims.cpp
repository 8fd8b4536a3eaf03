#include "aims.h"

#include "masked_openssl.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace aims {

namespace {

constexpr const char* kResultVar = "ORVANE_AIM_RESULT";
// The wait policy the thread rows are measured under unless ORVANE_AIM_OMP_WAIT names another.
constexpr const char* kThreadWaitPolicy = "ACTIVE";

// The 1-minute load average, reported beside every row: the figures of a shared machine are
// only as good as the CPUs it had free.
double loadAverage()
{
    std::ifstream in("/proc/loadavg");
    double load = -1;
    in >> load;
    return load;
}

double threadSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

double wallSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + 1e-9 * double(ts.tv_nsec);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Runs this program for `row` alone with `var` set to `value` in its environment (OpenSSL's
// mask, OpenMP's wait policy; an empty value leaves it unset); the child writes "ours peer" or
// an error.
bool measureInChild(const std::string& row, const std::string& var, const std::string& value, Pair& p,
                    std::string& error)
{
    char path[] = "/tmp/orvane_aim_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        error = "no temporary file";
        return false;
    }
    close(fd);
    std::vector<std::string> env;
    const std::string assignment = var + "=";
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, assignment.c_str(), assignment.size()) != 0)
            env.emplace_back(*e);
    if (!value.empty())
        env.push_back(assignment + value);
    env.push_back(std::string(kResultVar) + "=" + path);
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filter = "--benchmark_filter=^" + row + "(/|$)";
    char* argv[] = {self.data(), filter.data(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    bool ok = false;
    if (posix_spawn(&pid, self.c_str(), &fa, nullptr, argv, envp.data()) == 0) {
        int status = 0;
        waitpid(pid, &status, 0);
        std::ifstream in(path);
        std::string word;
        if (in >> word) {
            if (word == "error") {
                std::getline(in, error);
            } else {
                p.ours = std::atof(word.c_str());
                ok = bool(in >> p.peer) && p.ours > 0 && p.peer > 0;
                if (!ok)
                    error = "child gave no figures";
            }
        } else {
            error = "child ended without figures";
        }
    } else {
        error = "cannot start the masked child";
    }
    posix_spawn_file_actions_destroy(&fa);
    unlink(path);
    return ok;
}

// The two sides run through functions of their own (noipa: neither merged nor inlined), so
// that a profile tells their costs apart: under callgrind the instruction counts of oursSide
// and peerSide (the same number of calls each) are a cross-check of a row that the machine's
// load cannot spoil.
[[gnu::noipa]] void oursSide(const std::function<void()>& f, int batch)
{
    for (int i = 0; i < batch; ++i)
        f();
}

[[gnu::noipa]] void peerSide(const std::function<void()>& f, int batch)
{
    for (int i = 0; i < batch; ++i)
        f();
}

} // namespace

Pair interleave(const std::function<void()>& ours, const std::function<void()>& peer, int rounds, int batch,
                bool wallClock)
{
    const auto now = [wallClock] { return wallClock ? wallSeconds() : threadSeconds(); };
    ours();
    peer(); // warm both before the first round
    std::vector<double> a, b;
    const auto timedOurs = [&] {
        const double t = now();
        oursSide(ours, batch);
        a.push_back((now() - t) / batch);
    };
    const auto timedPeer = [&] {
        const double t = now();
        peerSide(peer, batch);
        b.push_back((now() - t) / batch);
    };
    // The side that goes first in a round alternates, so neither always finds the caches
    // and the clock as the other left them.
    for (int r = 0; r < rounds; ++r) {
        if (r % 2 == 0) {
            timedOurs();
            timedPeer();
        } else {
            timedPeer();
            timedOurs();
        }
    }
    return {median(a), median(b)};
}

bool equalThenInterleave(const std::function<void()>& ours, const std::function<void()>& peer,
                         const std::function<bool()>& equal, int rounds, int batch, Pair& p, std::string& error)
{
    ours();
    peer();
    if (!equal()) {
        error = "outputs differ";
        return false;
    }
    p = interleave(ours, peer, rounds, batch);
    return true;
}

bool equalThenInterleave(const std::function<void()>& ours, const std::function<void()>& peer, const void* oursOut,
                         const void* peerOut, size_t len, int rounds, int batch, Pair& p, std::string& error)
{
    return equalThenInterleave(ours, peer, [&] { return std::memcmp(oursOut, peerOut, len) == 0; }, rounds, batch, p,
                               error);
}

void run(benchmark::State& state, const std::string& row, Peer peer, Sense sense, double aim,
         const std::function<bool(Pair&, std::string& error)>& measure, const std::string& what)
{
    const auto label = [&](const char* peerName) {
        state.SetLabel(what.empty() ? peerName : peerName[0] == 0 ? what : what + ", " + peerName);
    };
    const char* resultPath = std::getenv(kResultVar);
    Pair p;
    std::string error;
    bool ok = false;
    if (peer == Peer::Masked && resultPath == nullptr) {
        const char* mask = std::getenv("ORVANE_AIM_MASK");
        ok = measureInChild(row, "OPENSSL_ia32cap", mask != nullptr ? mask : benchmask::kSseLevel, p, error);
        label("vs OpenSSL, SSE-level");
    } else if (peer == Peer::NoIfma && resultPath == nullptr) {
        ok = measureInChild(row, "OPENSSL_ia32cap", benchmask::kNoIfma, p, error);
        label("vs OpenSSL without AVX-512 IFMA");
    } else if (peer == Peer::SerialForm && resultPath == nullptr) {
        const char* chosen = std::getenv("ORVANE_AIM_OMP_WAIT");
        const std::string policy = chosen != nullptr ? chosen : kThreadWaitPolicy;
        ok = measureInChild(row, "OMP_WAIT_POLICY", policy, p, error);
        label(("vs the serial form, OMP_WAIT_POLICY" + (policy.empty() ? std::string(" unset") : "=" + policy)).c_str());
    } else {
        if (peer == Peer::Stock)
            label("vs OpenSSL");
        else if (!what.empty())
            label("");
        ok = measure(p, error);
        if (resultPath != nullptr) {
            std::ofstream out(resultPath);
            if (ok)
                out.precision(12), out << p.ours << " " << p.peer << "\n";
            else
                out << "error " << error << "\n";
        }
    }
    const double load = loadAverage();
    for (auto _ : state) {
        if (!ok) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(p.ours);
    }
    if (!ok)
        return;
    state.counters["ours_us"] = p.ours * 1e6;
    state.counters["peer_us"] = p.peer * 1e6;
    state.counters[sense == Sense::TimeX ? "time_x" : "speed_x"] = sense == Sense::TimeX ? p.ours / p.peer : p.peer / p.ours;
    state.counters["aim"] = aim;
    state.counters["load1"] = load;
}

} // namespace aims
