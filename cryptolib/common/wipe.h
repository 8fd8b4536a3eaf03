#pragma once
// Wiping of key material in a way the optimiser cannot drop.
#include <cstddef>
#include <cstdint>
#include <string.h>
#include <type_traits>
#include <vector>

inline void secureWipe(void* p, std::size_t n) noexcept
{
    if (p != nullptr && n != 0)
        explicit_bzero(p, n);
}

template <class T>
inline void secureWipeObject(T& obj) noexcept
{
    static_assert(std::is_trivially_copyable_v<T>, "wipe only plain data");
    secureWipe(&obj, sizeof(T));
}

template <class T>
inline void secureWipe(std::vector<T>& v) noexcept
{
    static_assert(std::is_trivially_copyable_v<T>);
    secureWipe(v.data(), v.size() * sizeof(T));
}

// A fixed-size array of plain data that wipes itself when it goes out of scope.
template <class T, std::size_t N>
struct TWipedArray {
    T data[N] {};
    ~TWipedArray() { secureWipe(data, sizeof(data)); }
    T& operator[](std::size_t i) { return data[i]; }
    const T& operator[](std::size_t i) const { return data[i]; }
    static constexpr std::size_t size() { return N; }
};
