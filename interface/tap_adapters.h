#pragma once
// The TAP adapters the service makes for one ordinary user: the client asks for no more, so
// that a user with more configurations is not told of adapters that can never be made.
namespace tapadapters {

inline constexpr int kPerUser = 8;

} // namespace tapadapters
