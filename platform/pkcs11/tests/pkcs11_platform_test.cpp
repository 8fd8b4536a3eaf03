/*
 * Covers the hexadecimal conversion, the order in which the module path is chosen, and the load
 * failures of acquireModule. No working PKCS#11 module is needed, since the module cases all end
 * before C_Initialize.
 */
#include "pkcs11_hex.h"
#include "pkcs11_module.h"
#include "pkcs11_module_path.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace orvane::pkcs11;

TEST(Pkcs11Hex, DecodesPairsWithOptionalSeparators)
{
    struct Case {
        const char* text;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"00ff10", {0x00, 0xff, 0x10}},
        {"AbCd", {0xab, 0xcd}},
        {"01:02 03", {0x01, 0x02, 0x03}},
        {" 0a:", {0x0a}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> out;
        ASSERT_TRUE(hexToBytes(c.text, out)) << c.text;
        EXPECT_EQ(out, c.bytes) << c.text;
    }
}

TEST(Pkcs11Hex, RefusesMalformedText)
{
    // One byte over the limit: 101 pairs, or 202 digits.
    const std::string tooLong(2 * (kMaxIdBytes + 1), 'a');
    for (const std::string text : {"abc", "0g", "0 1", "", "::", "x1", "12-34", tooLong.c_str()}) {
        // Starts with a marker byte, so a decoder that cleared or partly filled the output would
        // be noticed.
        std::vector<std::uint8_t> out{0x55};
        EXPECT_FALSE(hexToBytes(text, out)) << text;
        EXPECT_EQ(out, std::vector<std::uint8_t>{0x55}) << "output kept on failure";
    }
    std::vector<std::uint8_t> out;
    // Exactly 100 bytes from 200 digits: the limit itself is accepted.
    EXPECT_TRUE(hexToBytes(std::string(2 * kMaxIdBytes, 'a'), out));
}

TEST(Pkcs11Hex, EncodesLowerCaseWithoutSeparators)
{
    const std::uint8_t bytes[] = {0x00, 0xab, 0x7f, 0xff};
    EXPECT_EQ(bytesToHex(bytes), "00ab7fff");
    EXPECT_EQ(bytesToHex({}), "");
}

TEST(Pkcs11ModulePath, SettingThenEnvironmentThenProgramFolder)
{
    ::setenv(kModulePathVariable, "/env/module.so", 1);
    EXPECT_EQ(tokenModulePath("/set/module.so"), "/set/module.so");
    EXPECT_EQ(tokenModulePath(), "/env/module.so");
    ::unsetenv(kModulePathVariable);
    const std::string fallback = tokenModulePath();
    // A leading slash shows that the program's own link was resolved, as the fallback folder would
    // begin with a dot.
    EXPECT_EQ(fallback.substr(0, 1), "/");
    EXPECT_NE(fallback.find(std::string("/") + kDefaultModuleName), std::string::npos);
}

TEST(Pkcs11Module, MissingOrForeignLibraryIsALoadFailure)
{
    // A non-null start value proves that acquireModule resets the output even when it fails.
    CK_FUNCTION_LIST_PTR list = reinterpret_cast<CK_FUNCTION_LIST_PTR>(1);
    EXPECT_EQ(acquireModule("/nonexistent/module.so", &list), ModuleStatus::LoadFailed);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(acquireModule("", &list), ModuleStatus::LoadFailed);
    // A real library without PKCS#11 entry points.
    EXPECT_EQ(acquireModule("libz.so.1", &list), ModuleStatus::LoadFailed);
}
