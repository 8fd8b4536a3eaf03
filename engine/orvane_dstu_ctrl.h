#pragma once
// Control codes shared by the engine's key, digest and cipher methods.

namespace orvane {

constexpr int DSTU_CTRL_SET_SBOX = 0x1001;
constexpr int DSTU_CTRL_SET_CURVE = 0x1002;
constexpr int DSTU_CTRL_PLAIN_ON = 0x1003;
constexpr int DSTU_CTRL_PLAIN_OFF = 0x1004;
// p1: the NID of the signature identifier a value to verify came under; its byte order is the
// value's, whatever identifier the key was read under.
constexpr int DSTU_CTRL_SIGNATURE_ID = 0x1005;

} // namespace orvane
