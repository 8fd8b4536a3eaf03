#pragma once
// Known-answer self-tests: each family registers its test classes by name; the driver
// runs them in the fixed order of the report.
#include <memory>
#include <ostream>
#include <string>

class IVerifyDataTest {
public:
    virtual ~IVerifyDataTest() = default;
    // True when every known-answer vector of the class gives the expected result.
    virtual bool Run() = 0;
};

using SelfTestMaker = std::unique_ptr<IVerifyDataTest> (*)();

// Registers (or replaces) the maker of a test class; returns the maker it replaced.
SelfTestMaker registerSelfTest(const std::string& className, SelfTestMaker maker);
bool isSelfTestRegistered(const std::string& className);

// Runs the full suite (selector 0) or the tests of one algorithm number and writes the
// report. 0 when every test that ran passed, SC_SELFTEST_FAILED otherwise.
int runSelfTests(std::ostream& out, unsigned selector);

#define ORVANE_REGISTER_SELFTEST(Class)                                                            \
    static const bool orvane_selftest_registered_##Class =                                         \
        (registerSelfTest(#Class, []() -> std::unique_ptr<IVerifyDataTest> { return std::make_unique<Class>(); }), \
         true)
