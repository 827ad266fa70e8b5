#pragma once
// Errors are values: a Result holds either the value or the exact error text the caller must show.

#include <cstdlib>
#include <string>
#include <utility>
#include <variant>

namespace platform {

struct Error {
    std::string text;
};

inline Error err(std::string text) { return Error{std::move(text)}; }

template <typename T>
class [[nodiscard]] Result {
public:
    Result(T value) : m_v(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor): Result<T> r = value;
    Result(Error e) : m_v(std::in_place_index<1>, std::move(e.text)) {} // NOLINT(google-explicit-constructor): return err("...");

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { check(true); return std::get<0>(m_v); }
    const T& value() const& { check(true); return std::get<0>(m_v); }
    T&& value() && { check(true); return std::get<0>(std::move(m_v)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const std::string& error() const { check(false); return std::get<1>(m_v); }

private:
    // Reading the wrong side is a broken invariant, not an error the caller can handle.
    void check(bool want_value) const { if (ok() != want_value) std::abort(); }
    std::variant<T, std::string> m_v;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error e) : m_error(std::move(e.text)), m_failed(true) {}  // NOLINT(google-explicit-constructor)

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    const std::string& error() const { if (!m_failed) std::abort(); return m_error; }

private:
    std::string m_error;
    bool m_failed = false;
};

}  // namespace platform
