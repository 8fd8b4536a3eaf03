#pragma once
// The engine module as OpenSSL's dynamic loader finds it, loaded once per process; null when
// it cannot be loaded.
#include <openssl/engine.h>

#include <string>

namespace benchengine {

inline ENGINE* engine()
{
    static ENGINE* e = [] {
        ENGINE_load_dynamic();
        ENGINE* d = ENGINE_by_id("dynamic");
        const std::string path = std::string(ORVANE_ENGINES_DIR) + "/orvane_engine.so";
        if (d == nullptr || !ENGINE_ctrl_cmd_string(d, "SO_PATH", path.c_str(), 0)
            || !ENGINE_ctrl_cmd_string(d, "LOAD", nullptr, 0) || !ENGINE_init(d))
            return static_cast<ENGINE*>(nullptr);
        return d;
    }();
    return e;
}

} // namespace benchengine
