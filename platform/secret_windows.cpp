#include "platform/secret.h"

#include <windows.h>
#include <bcrypt.h>

#include "platform/process.h"

namespace platform {

void random_bytes(std::span<std::uint8_t> out) {
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(out.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        fatal("no random bytes from the system");
}

// Windows has no constant-time compare of its own: every byte is looked at, the differences
// gathered through a volatile so the compiler cannot stop at the first one.
bool same_secret(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    volatile unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff = diff | static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

}  // namespace platform
