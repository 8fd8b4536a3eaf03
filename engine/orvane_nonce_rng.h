#pragma once
// The generator the engine's signers draw nonces (and new keys) from: the DSTU 4145-2002
// generator over AES-256, run as eight lanes stepped together (rng/dstu4145_drbg_lanes.h),
// one instance per thread, so that threads neither wait for each other nor share a state.
// The engine's random-number method keeps the process-wide generator.
class IRNG;

namespace orvane {

// A process-wide front whose draws go to the calling thread's instance (made and seeded on
// the thread's first draw, released when the thread ends).
IRNG* engineNonceRng();

} // namespace orvane
