/*
 * Fills buffers from OpenSSL's random source, ending the process through fatal when it gives none,
 * and compares secrets through CRYPTO_memcmp.
 */
#include "platform/secret.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "platform/process.h"

namespace platform {

void random_bytes(std::span<std::uint8_t> out) {
    if (RAND_bytes(out.data(), static_cast<int>(out.size())) != 1) fatal("no random bytes from the system");
}

bool same_secret(std::string_view a, std::string_view b) {
    // The length check comes first because CRYPTO_memcmp reads a.size() bytes of both texts.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace platform
