#pragma once
#include <cstddef>
#include <cstdint>

// Fills the buffer from the operating system's generator (getrandom, /dev/urandom as fallback).
// False when no source answered.
bool systemEntropy(uint8_t* out, std::size_t len) noexcept;
