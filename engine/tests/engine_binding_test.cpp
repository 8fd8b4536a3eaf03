#include "engine/binder.h"
#include "engine/orvane_errors.h"
#include "engine/orvane_log.h"
#include "engine/orvane_objects.h"
#include "engine/tests/stderr_capture.h"
#include "rng/irng.h"

#include <gtest/gtest.h>
#include <openssl/engine.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using enginetest::StderrCapture;

// Binding registers the engine's methods in OpenSSL's global tables, which keep a plain
// pointer to the ENGINE: take it out of them before the structure is freed.
struct EngineDeleter {
    void operator()(ENGINE* e) const
    {
        ENGINE_unregister_digests(e);
        ENGINE_unregister_ciphers(e);
        ENGINE_unregister_pkey_meths(e);
        ENGINE_unregister_pkey_asn1_meths(e);
        ENGINE_free(e);
    }
};
using EnginePtr = std::unique_ptr<ENGINE, EngineDeleter>;

} // namespace

TEST(EngineBinding, VersionCheck)
{
    EXPECT_EQ(v_check(0x30000), 0x30000UL);
    EXPECT_EQ(v_check(0x30000000), 0x30000UL);
    EXPECT_EQ(v_check(0x2FFFF), 0UL);
}

TEST(EngineBinding, BindsWithOwnIdOrNoneAndRefusesAnotherSilently)
{
    struct Case { const char* id; int expected; } cases[] = {{nullptr, 1}, {"orvane_engine", 1}, {"other_engine", 0}};
    for (const auto& c : cases) {
        EnginePtr e(ENGINE_new());
        ERR_clear_error();
        StderrCapture cap;
        EXPECT_EQ(orvane::engineBind(e.get(), c.id), c.expected) << (c.id ? c.id : "(null)");
        const std::string log = cap.finish();
        if (c.expected == 1) {
            EXPECT_STREQ(ENGINE_get_id(e.get()), "orvane_engine");
            EXPECT_STREQ(ENGINE_get_name(e.get()), "OrvEngine 1.1.5 OrvPlus v2.5.7.1");
            EXPECT_EQ(ENGINE_get_flags(e.get()), 0x6C8);
        } else {
            EXPECT_EQ(ERR_peek_error(), 0UL) << "a foreign id raises no engine error";
            EXPECT_EQ(log, "");
        }
    }
}

TEST(EngineBinding, RepeatedBindingKeepsTheNameStable)
{
    EnginePtr a(ENGINE_new()), b(ENGINE_new());
    ASSERT_EQ(orvane::engineBind(a.get(), nullptr), 1);
    ASSERT_EQ(orvane::engineBind(b.get(), nullptr), 1);
    EXPECT_EQ(ENGINE_get_name(a.get()), ENGINE_get_name(b.get()));
}

TEST(EngineBinding, RandomMethodFillsBuffersFromTheProcessGenerator)
{
    EnginePtr e(ENGINE_new());
    ASSERT_EQ(orvane::engineBind(e.get(), nullptr), 1);
    const RAND_METHOD* m = ENGINE_get_RAND(e.get());
    ASSERT_NE(m, nullptr);
    unsigned char a[64] = {}, b[64] = {};
    EXPECT_EQ(m->bytes(a, sizeof a), 1);
    EXPECT_EQ(m->pseudorand(b, sizeof b), 1);
    EXPECT_NE(std::memcmp(a, b, sizeof a), 0);
    EXPECT_EQ(m->status(), 1);
    EXPECT_EQ(m->seed(a, 4), 0);
    EXPECT_EQ(m->add(a, 4, 1.0), 0);
    EXPECT_EQ(m->bytes(a, 0), 1);
    // A refused draw says why on the error queue.
    ERR_clear_error();
    EXPECT_EQ(m->bytes(a, -1), 0);
    const unsigned long err = ERR_get_error();
    EXPECT_EQ(ERR_GET_LIB(err), orvane::engineErrorLibrary());
    EXPECT_EQ(ERR_GET_REASON(err), orvane::ORVANE_R_RANDOM_FAILED);
    // The process generator is the block-cipher generator over AES-256, seeded.
    IRNG* rng = orvane::engineRng();
    ASSERT_NE(rng, nullptr);
    EXPECT_EQ(rng->GetAlgId(), 0x07000661u);
    EXPECT_EQ(rng->CheckReady(), 0);
    EXPECT_EQ(rng->GetStrength(), 256u);
    EXPECT_EQ(rng->GetParamCount(), 7u);
}

TEST(EngineBinding, ForkedChildDrawsOtherBytesThanItsParent)
{
    EnginePtr e(ENGINE_new());
    ASSERT_EQ(orvane::engineBind(e.get(), nullptr), 1);
    const RAND_METHOD* m = ENGINE_get_RAND(e.get());
    unsigned char warm[40], mine[32], child[32] = {};
    ASSERT_EQ(m->bytes(warm, sizeof warm), 1);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        unsigned char v[32];
        const int ok = m->bytes(v, sizeof v);
        _exit(ok == 1 && write(fds[1], v, sizeof v) == ssize_t(sizeof v) ? 0 : 1);
    }
    close(fds[1]);
    ASSERT_EQ(m->bytes(mine, sizeof mine), 1);
    EXPECT_EQ(read(fds[0], child, sizeof child), ssize_t(sizeof child));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(std::memcmp(mine, child, sizeof mine), 0);
}

TEST(EngineObjects, KnownIdentifiersKeepOpenSslNidsOthersAreNew)
{
    orvane::registerEngineObjects();
    // dstu4145le and its OID give one NID; the second short name never reaches the table.
    EXPECT_EQ(OBJ_txt2nid("1.2.804.2.1.1.1.1.3.1.1"), orvane::engineNid(orvane::EOBJ_dstu4145le));
    EXPECT_EQ(OBJ_sn2nid("dstu4145le2"), NID_undef);
    // Identifiers OpenSSL ships keep their NIDs.
    EXPECT_EQ(orvane::engineNid(orvane::EOBJ_dstu34311), NID_dstu34311);
    EXPECT_EQ(orvane::engineNid(orvane::EOBJ_hmacWithDstu34311), NID_hmacWithDstu34311);
    EXPECT_EQ(orvane::engineNid(orvane::EOBJ_uacurve257), NID_uacurve6);
    EXPECT_EQ(orvane::engineNid(orvane::EOBJ_Gost28147cfb), NID_dstu28147_cfb);
    // The others are new, under the engine's names and code page 1251 long names.
    const int kupyna = orvane::engineNid(orvane::EOBJ_Dstu7564_256);
    EXPECT_GT(kupyna, NID_uacurve9);
    EXPECT_STREQ(OBJ_nid2sn(kupyna), "Dstu7564_256");
    EXPECT_EQ(OBJ_sn2nid("Dstu8845_512"), orvane::engineNid(orvane::EOBJ_Dstu8845_512));
    const char* ln = OBJ_nid2ln(orvane::engineNid(orvane::EOBJ_forcedCert));
    ASSERT_NE(ln, nullptr);
    EXPECT_EQ(static_cast<unsigned char>(ln[0]), 0xCE); // "О" in code page 1251
    for (int i = 0; i < orvane::kEngineObjectCount; ++i)
        EXPECT_NE(orvane::engineNid(orvane::EngineObjectIndex(i)), 0) << orvane::kEngineObjects[i].shortName;
}

TEST(EngineObjects, RegistrationOfAKnownIdentifierReturnsItsNid)
{
    EXPECT_EQ(orvane::register_engine_object("2.16.840.1.101.3.4.2.1", "mysha", "My SHA"), NID_sha256);
    EXPECT_EQ(OBJ_sn2nid("mysha"), NID_undef);
}

TEST(EngineErrors, LibraryNumberIsTakenOnceAndReasonsReadBack)
{
    ERR_clear_error();
    orvane::raise_engine_error(orvane::DSTU_R_NOT_DSTU_KEY, "binder", 42);
    const int lib = orvane::engineErrorLibrary();
    const char* file = nullptr;
    const char* func = nullptr;
    int line = 0;
    unsigned long err = ERR_get_error_all(&file, &line, &func, nullptr, nullptr);
    EXPECT_EQ(ERR_GET_LIB(err), lib);
    EXPECT_EQ(ERR_GET_REASON(err), orvane::DSTU_R_NOT_DSTU_KEY);
    EXPECT_STREQ(file, "binder");
    EXPECT_EQ(line, 42);
    EXPECT_STREQ(func, "ERR_DSTU_error");
    orvane::raise_engine_error(orvane::DSTU_R_PMETH_INIT_FAILED, "binder", 43);
    EXPECT_EQ(ERR_GET_LIB(ERR_get_error()), lib);

    orvane::load_engine_error_strings();
    orvane::load_engine_error_strings();
    EXPECT_STREQ(ERR_reason_error_string(ERR_PACK(lib, 0, 104)), "not dstu key");
    EXPECT_STREQ(ERR_reason_error_string(ERR_PACK(lib, 0, 108)), "invalid digest type");
}

TEST(EngineLog, LineFormatAndCap)
{
    {
        StderrCapture cap;
        ORVANE_LOG() << "bind failed";
        EXPECT_EQ(cap.finish(), "[E][bind failed\n");
    }
    {
        StderrCapture cap;
        ORVANE_LOG() << std::string(30000, 'a');
        const std::string out = cap.finish();
        ASSERT_EQ(out.size(), 20000u);
        EXPECT_EQ(out.back(), '\n');
    }
    EXPECT_EQ(orvane::sourceBaseName("/a/b/binder.cpp"), "binder.cpp");
    EXPECT_EQ(orvane::sourceBaseName("c:\\x\\binder.cpp"), "binder.cpp");
}

// A failure's log line and its error go out together: the line on standard error, the error
// with the reason named where it happened, the source file as error records name it (its path
// below engine/, no extension), the fixed function text and the line's words as data.
TEST(EngineLog, FailureWritesItsLineAndRaisesItsReason)
{
    ERR_clear_error();
    {
        StderrCapture cap;
        ORVANE_FAIL(orvane::ORVANE_R_DIGEST_FAILED) << "md update ret->" << -5;
        EXPECT_EQ(cap.finish(), "[E][md update ret->-5\n");
    }
    const char *file = nullptr, *func = nullptr, *data = nullptr;
    int line = 0, flags = 0;
    const unsigned long err = ERR_get_error_all(&file, &line, &func, &data, &flags);
    EXPECT_EQ(ERR_GET_LIB(err), orvane::engineErrorLibrary());
    EXPECT_EQ(ERR_GET_REASON(err), orvane::ORVANE_R_DIGEST_FAILED);
    EXPECT_STREQ(file, "tests/engine_binding_test");
    EXPECT_STREQ(func, "ERR_DSTU_error");
    EXPECT_STREQ(data, "md update ret->-5");
    EXPECT_EQ(ERR_peek_error(), 0u);
    // Logging alone raises nothing.
    {
        StderrCapture cap;
        ORVANE_LOG() << "a line";
        cap.finish();
    }
    EXPECT_EQ(ERR_peek_error(), 0u);

    EXPECT_EQ(orvane::engineSourceName("/work/engine/engine/uadstu/dstu_pmeth.cpp"), "uadstu/dstu_pmeth");
    EXPECT_EQ(orvane::engineSourceName("../../engine/orvane_cipher.cpp"), "orvane_cipher");
    EXPECT_EQ(orvane::engineSourceName("c:\\src\\engine\\binder.cpp"), "binder");
    EXPECT_EQ(orvane::engineSourceName("binder.cpp"), "binder");
}

TEST(EngineSelfTest, BufferExportHandsOutTheReportWithItsLength)
{
    char* text = nullptr;
    int len = -1;
    const int rc = crypto_self_test_buff(&text, &len);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(int(std::strlen(text)), len);
    EXPECT_EQ(std::string(text).rfind("Testing Orvane Cryptographic Performance Primitives Library v2.5.7.1\n", 0), 0u);
    EXPECT_TRUE(rc == 0 || rc == -31);
    std::free(text);
    EXPECT_EQ(crypto_self_test_buff(nullptr, &len), -14);
}

TEST(EngineSelfTest, LogExportWritesTheReport)
{
    StderrCapture cap;
    const int rc = crypto_self_test();
    const std::string out = cap.finish();
    EXPECT_EQ(out.rfind("[E][Testing Orvane Cryptographic Performance Primitives Library v", 0), 0u);
    EXPECT_EQ(out.back(), '\n');
    EXPECT_NE(out.substr(out.size() - 2), "\n\n");
    EXPECT_TRUE(rc == 0 || rc == -31);
}

TEST(EngineDynamicLoad, RealOpenSslLoadsTheModuleById)
{
    ASSERT_NE(std::getenv("OPENSSL_ENGINES"), nullptr);
    ENGINE_load_dynamic();
    EnginePtr e(ENGINE_by_id("orvane_engine"));
    ASSERT_NE(e, nullptr) << ERR_error_string(ERR_get_error(), nullptr);
    EXPECT_STREQ(ENGINE_get_name(e.get()), "OrvEngine 1.1.5 OrvPlus v2.5.7.1");
    ASSERT_EQ(ENGINE_init(e.get()), 1);
    unsigned char buf[32];
    EXPECT_EQ(ENGINE_get_RAND(e.get())->bytes(buf, sizeof buf), 1);
    ENGINE_finish(e.get());
}

TEST(EngineDynamicLoad, AnotherIdFailsToLoad)
{
    const char* dir = std::getenv("OPENSSL_ENGINES");
    ASSERT_NE(dir, nullptr);
    const std::string so = std::string(dir) + "/orvane_engine.so";
    const char* path = so.c_str();
    EnginePtr e(ENGINE_by_id("dynamic"));
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ENGINE_ctrl_cmd_string(e.get(), "SO_PATH", path, 0), 1);
    EXPECT_EQ(ENGINE_ctrl_cmd_string(e.get(), "ID", "not_orvane", 0), 1);
    EXPECT_EQ(ENGINE_ctrl_cmd_string(e.get(), "LOAD", nullptr, 0), 0);
    ERR_clear_error();
}
