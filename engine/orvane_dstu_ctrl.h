#pragma once
// Control codes shared by the engine's key, digest and cipher methods.

namespace orvane {

constexpr int DSTU_CTRL_SET_SBOX = 0x1001;
constexpr int DSTU_CTRL_SET_CURVE = 0x1002;
constexpr int DSTU_CTRL_PLAIN_ON = 0x1003;
constexpr int DSTU_CTRL_PLAIN_OFF = 0x1004;

} // namespace orvane
