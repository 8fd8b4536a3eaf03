// Loads the engine module and prints its known-answer self-test report.
// Exit status 0 when every test passed, 1 when one failed, 2 when the module is unusable.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    std::string path;
    if (argc > 1)
        path = argv[1];
    else if (const char* dir = std::getenv("OPENSSL_ENGINES"))
        path = std::string(dir) + "/orvane_engine.so";
    else
        path = "orvane_engine.so";

    void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        return 2;
    }
    using SelfTestBuff = int (*)(char**, int*);
    auto fn = reinterpret_cast<SelfTestBuff>(dlsym(lib, "crypto_self_test_buff"));
    if (fn == nullptr) {
        std::fprintf(stderr, "%s has no crypto_self_test_buff\n", path.c_str());
        return 2;
    }
    char* text = nullptr;
    int len = 0;
    const int rc = fn(&text, &len);
    if (text != nullptr) {
        std::fwrite(text, 1, size_t(len), stdout);
        std::free(text);
    }
    return rc == 0 ? 0 : 1;
}
