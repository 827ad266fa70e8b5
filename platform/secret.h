#pragma once
// Secrets made and compared with the system's own means: the bridge key and the media server's
// token. OpenSSL on POSIX; BCryptGenRandom on Windows, which links no OpenSSL.

#include <cstdint>
#include <span>
#include <string_view>

namespace platform {

// Fills `out` from the system's cryptographic random source. A system without one is a broken
// invariant: the process ends.
void random_bytes(std::span<std::uint8_t> out);

// Whether `a` and `b` are equal, in a time that depends on their lengths only, so that a caller
// who guesses a secret learns nothing from how long a refusal takes.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace platform
