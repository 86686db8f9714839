/*
 * Fetches one environment variable into the caller's buffer, through the Win32 call on Windows and
 * through getenv with a bounded copy elsewhere.
 */
#include "engine/python/environment.hpp"

#include <cstring>

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace engine {

bool read_environment(const char* name, char* buffer, std::size_t size) {
    if (size == 0) return false;
#if defined(_WIN32)
    const DWORD length = GetEnvironmentVariableA(name, buffer, static_cast<DWORD>(size));
    return length != 0 && length < size;  // 0: unset (or empty); size or more: too long, nothing copied
#else
    const char* value = std::getenv(name);
    if (value == nullptr) return false;
    const std::size_t length = std::strlen(value);
    // length leaves out the NUL: with size 8, 7 characters fit and 8 do not. An empty value
    // succeeds here, unlike on Windows.
    if (length >= size) return false;
    std::memcpy(buffer, value, length + 1);
    return true;
#endif
}

}  // namespace engine
