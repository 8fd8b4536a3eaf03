#pragma once
// Exports of the engine module and the internal entry points the tests drive.
#include <openssl/engine.h>

#define ORVANE_EXPORT __attribute__((visibility("default")))

class IRNG;

namespace orvane {
// Process-wide generator behind the engine's random-number method (created on demand).
IRNG* engineRng();
int engineBind(ENGINE* e, const char* id);
} // namespace orvane

extern "C" {
ORVANE_EXPORT unsigned long v_check(unsigned long v);
ORVANE_EXPORT int bind_engine(ENGINE* e, const char* id, const dynamic_fns* fns);
// Runs the full known-answer suite; the report goes to the engine log.
ORVANE_EXPORT int crypto_self_test();
// Runs the full suite and hands the report (malloc'd, NUL-terminated) and its length to the caller.
ORVANE_EXPORT int crypto_self_test_buff(char** text, int* length);
}
