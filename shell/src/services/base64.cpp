#include "services/base64.h"

#include <openssl/evp.h>

namespace shell::services {

namespace {
bool in_alphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out(4 * ((bytes.size() + 2) / 3), '\0');
    if (!bytes.empty()) {
        int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes.data(), static_cast<int>(bytes.size()));
        out.resize(static_cast<std::size_t>(n));
    }
    return out;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
    // EVP_DecodeBlock skips blanks and cannot tell padding from zero bytes, so the form is
    // checked here and the padding subtracted afterwards.
    if (text.size() > 0x7fffffffu) return err("invalid base64 data: too long");
    if (text.size() % 4 != 0) return err("invalid base64 data: length is not a multiple of 4");
    std::size_t pad = 0;
    if (!text.empty() && text.back() == '=') pad = text.size() >= 2 && text[text.size() - 2] == '=' ? 2 : 1;
    for (std::size_t i = 0; i + pad < text.size(); ++i)
        if (!in_alphabet(text[i])) return err("invalid base64 data at position " + std::to_string(i));
    std::vector<std::uint8_t> out(text.size() / 4 * 3);
    if (text.empty()) return out;
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0) return err("invalid base64 data");
    out.resize(static_cast<std::size_t>(n) - pad);
    return out;
}

}  // namespace shell::services
