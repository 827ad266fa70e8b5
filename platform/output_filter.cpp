#include "platform/output_filter_stream.h"

#include <cstring>

namespace platform::filter {
namespace {

constexpr char replacement[] = "\xe2\x80\xa6";  // "…"

// The longest tail of `data` that is a proper beginning of the secret.
std::size_t partial_tail(const char* data, std::size_t size, const Secret& s) {
    std::size_t longest = size < s.size - 1 ? size : s.size - 1;
    for (std::size_t n = longest; n > 0; --n)
        if (std::memcmp(data + size - n, s.text, n) == 0) return n;
    return 0;
}

}  // namespace

void pass(Stream& st, const char* data, std::size_t size, const Secret& s, bool last) {
    // held + data, in a buffer on the stack: the filter allocates nothing.
    char buf[max_secret + max_read];
    std::memcpy(buf, st.held, st.held_size);
    std::memcpy(buf + st.held_size, data, size);
    std::size_t total = st.held_size + size;
    std::size_t keep = last ? 0 : partial_tail(buf, total, s);
    std::size_t end = total - keep;
    std::size_t from = 0;
    for (std::size_t i = 0; i + s.size <= end;) {
        if (std::memcmp(buf + i, s.text, s.size) == 0) {
            st.write(st.out, buf + from, i - from);
            st.write(st.out, replacement, sizeof replacement - 1);
            i += s.size;
            from = i;
        } else {
            ++i;
        }
    }
    st.write(st.out, buf + from, end - from);
    std::memcpy(st.held, buf + end, keep);
    st.held_size = keep;
}

}  // namespace platform::filter
