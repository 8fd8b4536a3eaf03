// The secret paths of a P-256 ECDSA signature run the same instructions for every secret,
// counted, not assumed: the test runs itself again under callgrind, which counts every
// instruction executed between two client requests, and each path is measured once per
// class of secret (0, 1, 2, small, n - 1, n - 2, 2^255, high bit set, low weight, zero low
// words, random). Per path every class must give the first class's profile: the same count
// of every instruction of every function, not only the same total. Paths: the order
// field's inverse, k G with the conversion to affine, and the whole Sign call by nonce and
// by private key.
#include "common/algid.h"
#include "ec/params/ecparams_sets.h"
#include "field/p256_scalar.h"
#include "field/secret_inverse.h"
#include "signature/isignature.h"
#include "support/fake_rng.h"

#include <gtest/gtest.h>
#if ORVANE_HAVE_CALLGRIND
#include <valgrind/callgrind.h>
#endif

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Num = TBigNum<256>;
constexpr const char* kChildVar = "ORVANE_CALLGRIND_CHILD";

struct SecretClass {
    std::string name;
    Num k;
};

// Scalars below n; "0" only where the path takes it.
std::vector<SecretClass> classes(bool withZero)
{
    std::mt19937_64 mt(256);
    const p256scalar::Fe n {{p256scalar::kN[0], p256scalar::kN[1], p256scalar::kN[2], p256scalar::kN[3]}};
    auto num = [](const p256scalar::Fe& v) {
        Num k {};
        std::memcpy(k.words, v.v, 32);
        return k;
    };
    auto random = [&] { return p256scalar::Fe {{mt(), mt(), mt(), mt() >> 1}}; };
    std::vector<SecretClass> out;
    out.push_back({"random A", num(random())});
    if (withZero)
        out.push_back({"0", Num {}});
    out.push_back({"1", num({{1, 0, 0, 0}})});
    out.push_back({"2", num({{2, 0, 0, 0}})});
    out.push_back({"small", num({{0x1234, 0, 0, 0}})});
    out.push_back({"n-1", num({{n.v[0] - 1, n.v[1], n.v[2], n.v[3]}})});
    out.push_back({"n-2", num({{n.v[0] - 2, n.v[1], n.v[2], n.v[3]}})});
    out.push_back({"2^255", num({{0, 0, 0, 1ull << 63}})});
    p256scalar::Fe high = random();
    high.v[3] |= 1ull << 63;
    out.push_back({"high bit set", num(high)});
    out.push_back({"low weight", num({{1ull << 5, 0, 1ull << 40, 1ull << 62}})});
    p256scalar::Fe zeros = random();
    zeros.v[0] = zeros.v[1] = 0;
    out.push_back({"zero low words", num(zeros)});
    out.push_back({"random B", num(random())});
    return out;
}

struct Path {
    std::string name;
    std::vector<SecretClass> secrets;
    std::function<void(const SecretClass&, size_t)> run; // the class and its place in the list
};

// Hands out the bytes it was given: the nonce a signer draws is the test's.
class ScriptedRng final : public testrng::FakeRngBase {
public:
    Num next {};
    int Generate(uint8_t* out, uint32_t len) override
    {
        for (uint32_t i = 0; i < len; ++i)
            out[i] = i < 32 ? reinterpret_cast<const uint8_t*>(next.words)[i] : 0;
        return SC_OK;
    }
};

struct Signer {
    ScriptedRng rng;
    IDSPrivateKey* key = nullptr;
    ISignature* sig = nullptr;
    explicit Signer(const Num& d)
    {
        EXPECT_EQ(createDigitalSignatureCtx(ALGID_ECDSA_FIPS_PRIME, &rng, 256, 0, 0, &key), SC_OK);
        EXPECT_EQ(key->Load(reinterpret_cast<const uint8_t*>(d.words), 32, 1, 0), SC_OK);
        EXPECT_EQ(key->CreateSignature(&sig), SC_OK);
    }
    ~Signer()
    {
        sig->Release();
        key->Release();
    }
    void sign(const Num& nonce)
    {
        static const uint8_t hash[32] = {0x5a, 1, 2, 3, 4, 5, 6, 7};
        rng.next = nonce;
        EXPECT_EQ(key->Sign(hash, 32, sig), SC_OK);
    }
};

// Under callgrind: each path once unmeasured (tables and caches made), then once per class
// between the toggles, each dump named "path|class".
void measureAll()
{
#if ORVANE_HAVE_CALLGRIND
    std::shared_ptr<IECSystemParams<256, Num>> set;
    ASSERT_EQ(TFIPS1863FpSystemParams<256>::Create(0, 0, set), SC_OK);
    const IField<256>& orderField = *set->GetOrderField();
    Num fixedKey {};
    fixedKey.words[0] = 0x9e3779b9;
    fixedKey.words[5] = 0x7f4a7c15;
    Signer byNonce(fixedKey);
    const Num fixedNonce = classes(false)[0].k;
    std::vector<std::unique_ptr<Signer>> byKey;
    for (const SecretClass& c : classes(false))
        byKey.push_back(std::make_unique<Signer>(c.k));
    std::vector<Path> paths = {
        {"inverse", classes(true),
         [](const SecretClass& c, size_t) {
             p256scalar::Fe a, r;
             std::memcpy(a.v, c.k.words, 32);
             p256scalar::inv(r, a);
             __asm__ volatile("" : : "m"(r)); // r is used
         }},
        {"secret inverse", classes(true),
         [&](const SecretClass& c, size_t) {
             Num out;
             invertSecret<256>(orderField, c.k.words, out.words);
             __asm__ volatile("" : : "m"(out));
         }},
        {"k G", classes(true),
         [&](const SecretClass& c, size_t) {
             TAffineECPoint<256, Num> R;
             set->GetGroup()->MulBase(c.k, R);
         }},
        {"sign by nonce", classes(false), [&](const SecretClass& c, size_t) { byNonce.sign(c.k); }},
        {"sign by key", classes(false), [&](const SecretClass&, size_t i) { byKey[i]->sign(fixedNonce); }},
    };
    for (Path& p : paths) {
        for (size_t i = 0; i < p.secrets.size(); ++i)
            p.run(p.secrets[i], i); // every key's signer has signed once
        // A dump, not a reset, clears the call counts taken while nothing was collected.
        CALLGRIND_DUMP_STATS_AT("unmeasured");
        for (size_t i = 0; i < p.secrets.size(); ++i) {
            CALLGRIND_TOGGLE_COLLECT;
            p.run(p.secrets[i], i);
            CALLGRIND_TOGGLE_COLLECT;
            const std::string name = p.name + "|" + p.secrets[i].name;
            CALLGRIND_DUMP_STATS_AT(name.c_str());
        }
    }
#endif
}

// A dump: its trigger's name and its profile (the lines from the event list on: the count
// of each instruction of each function, the cost of each call site, the total).
struct Dump {
    std::string trigger, profile;
    long total = -1;
};

Dump readDump(const std::string& file)
{
    std::ifstream in(file);
    Dump d;
    std::string line;
    bool body = false;
    std::ostringstream profile;
    while (std::getline(in, line)) {
        const std::string tag = "desc: Trigger: Client Request: ";
        if (line.rfind(tag, 0) == 0)
            d.trigger = line.substr(tag.size());
        if (line.rfind("events:", 0) == 0)
            body = true;
        if (line.rfind("totals: ", 0) == 0)
            d.total = std::stol(line.substr(8));
        // Call counts are kept while nothing is collected too, so they are left out; the
        // costs of the calls, on the lines after them, are compared.
        if (body && line.rfind("calls=", 0) != 0)
            profile << line << '\n';
    }
    d.profile = profile.str();
    return d;
}

bool underSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

TEST(P256SignInstructions, SameInstructionsForEverySecretClass)
{
    if (std::getenv(kChildVar) != nullptr) {
        measureAll();
        return;
    }
#if !ORVANE_HAVE_CALLGRIND
    GTEST_SKIP() << "built without valgrind/callgrind.h";
#endif
    if (underSanitizer())
        GTEST_SKIP() << "valgrind does not run sanitized programs";
    if (std::system("valgrind --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no valgrind on the path";
    std::string dirTemplate = (std::filesystem::temp_directory_path() / "orvane-ct-XXXXXX").string();
    ASSERT_NE(mkdtemp(dirTemplate.data()), nullptr);
    const std::filesystem::path dir = dirTemplate;
    struct Cleanup {
        std::filesystem::path dir;
        ~Cleanup() { std::filesystem::remove_all(dir); }
    } cleanup {dir};
    const std::string out = (dir / "cg.out").string(), log = (dir / "child.log").string();
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const std::string outArg = "--callgrind-out-file=" + out;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv(kChildVar, "1", 1);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        execlp("valgrind", "valgrind", "--tool=callgrind", "--collect-atstart=no", "--dump-instr=yes",
               outArg.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the measured run failed, status " << status << ":\n"
        << (std::ostringstream() << std::ifstream(log).rdbuf()).str();
    // Dumps are numbered from 1 in the order they were taken.
    std::map<std::string, Dump> first; // per path
    std::map<std::string, std::vector<std::string>> seen;
    for (int i = 1;; ++i) {
        const std::string file = out + "." + std::to_string(i);
        if (access(file.c_str(), R_OK) != 0)
            break;
        Dump d = readDump(file);
        if (d.trigger == "unmeasured")
            continue;
        const size_t bar = d.trigger.find('|');
        ASSERT_NE(bar, std::string::npos) << d.trigger;
        const std::string path = d.trigger.substr(0, bar), cls = d.trigger.substr(bar + 1);
        EXPECT_GT(d.total, 1000) << d.trigger;
        seen[path].push_back(cls);
        auto [ref, fresh] = first.emplace(path, d);
        if (fresh)
            continue;
        EXPECT_EQ(d.total, ref->second.total) << path << ": " << cls << " against " << ref->second.trigger;
        EXPECT_TRUE(d.profile == ref->second.profile)
            << path << ": " << cls << " runs other instructions than " << ref->second.trigger;
    }
    // Every path was measured for each of its classes.
    for (const char* p : {"inverse", "secret inverse", "k G"})
        EXPECT_EQ(seen[p].size(), classes(true).size()) << p;
    for (const char* p : {"sign by nonce", "sign by key"})
        EXPECT_EQ(seen[p].size(), classes(false).size()) << p;
    for (const auto& [path, d] : first)
        std::printf("%-16s %ld instructions (%s), %zu classes\n", path.c_str(), d.total, d.trigger.c_str(),
                    seen[path].size());
}

} // namespace
