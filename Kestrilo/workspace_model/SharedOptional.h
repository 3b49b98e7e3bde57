#pragma once
// An optional value in one pointer: absent is null, so a record of mostly absent fields stays small
// (a file of empty objects would otherwise cost a kilobyte of memory per object). The value is shared
// between copies and unshared by the first write through a non-const access, so copying a record
// copies pointers. Reads and writes as std::optional<T> does.
#include <atomic>
#include <cassert>
#include <compare>
#include <concepts>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <type_traits>
#include <utility>

namespace kestrilo {

template <class T>
class SharedOptional;

namespace shared_optional_detail {
template <class U>
struct IsOptionalLike : std::false_type {};
template <class U>
struct IsOptionalLike<std::optional<U>> : std::true_type {};
template <class U>
struct IsOptionalLike<SharedOptional<U>> : std::true_type {};
template <class U>
inline constexpr bool kOptionalLike = IsOptionalLike<std::remove_cvref_t<U>>::value ||
                                      std::is_same_v<std::remove_cvref_t<U>, std::nullopt_t> ||
                                      std::is_same_v<std::remove_cvref_t<U>, std::in_place_t>;
}  // namespace shared_optional_detail

template <class T>
class SharedOptional {
    struct Rep {
        template <class... Args>
        explicit Rep(Args&&... args) : value(std::forward<Args>(args)...) {}
        std::atomic<uint32_t> refs{1};
        T value;
    };

public:
    using value_type = T;

    SharedOptional() noexcept = default;
    SharedOptional(std::nullopt_t) noexcept {}  // NOLINT
    SharedOptional(const SharedOptional& other) noexcept : rep_(other.rep_) {
        if (rep_) rep_->refs.fetch_add(1, std::memory_order_relaxed);
    }
    SharedOptional(SharedOptional&& other) noexcept : rep_(std::exchange(other.rep_, nullptr)) {}
    template <class U = T>
        requires(!shared_optional_detail::kOptionalLike<U> && std::is_constructible_v<T, U &&>)
    SharedOptional(U&& value) : rep_(new Rep(std::forward<U>(value))) {}  // NOLINT: as std::optional
    template <class U>
        requires std::is_constructible_v<T, const U&>
    SharedOptional(const std::optional<U>& value) : rep_(value ? new Rep(*value) : nullptr) {}  // NOLINT
    template <class U>
        requires std::is_constructible_v<T, U &&>
    SharedOptional(std::optional<U>&& value) : rep_(value ? new Rep(std::move(*value)) : nullptr) {}  // NOLINT
    template <class... Args>
    explicit SharedOptional(std::in_place_t, Args&&... args) : rep_(new Rep(std::forward<Args>(args)...)) {}
    ~SharedOptional() { release(); }

    SharedOptional& operator=(const SharedOptional& other) noexcept {
        SharedOptional(other).swap(*this);
        return *this;
    }
    SharedOptional& operator=(SharedOptional&& other) noexcept {
        if (this != &other) {
            release();
            rep_ = std::exchange(other.rep_, nullptr);
        }
        return *this;
    }
    SharedOptional& operator=(std::nullopt_t) noexcept {
        reset();
        return *this;
    }
    template <class U = T>
        requires(!shared_optional_detail::kOptionalLike<U> && std::is_constructible_v<T, U &&>)
    SharedOptional& operator=(U&& value) {
        SharedOptional(std::forward<U>(value)).swap(*this);
        return *this;
    }
    template <class U>
        requires std::is_constructible_v<T, const U&>
    SharedOptional& operator=(const std::optional<U>& value) {
        SharedOptional(value).swap(*this);
        return *this;
    }
    template <class U>
        requires std::is_constructible_v<T, U &&>
    SharedOptional& operator=(std::optional<U>&& value) {
        SharedOptional(std::move(value)).swap(*this);
        return *this;
    }

    bool has_value() const noexcept { return rep_ != nullptr; }
    explicit operator bool() const noexcept { return rep_ != nullptr; }

    const T& operator*() const {
        assert(rep_ && "SharedOptional: value read while absent");
        return rep_->value;
    }
    T& operator*() { return own(); }
    const T* operator->() const { return &**this; }
    T* operator->() { return &own(); }
    const T& value() const {
        if (!rep_) throw std::bad_optional_access();
        return rep_->value;
    }
    T& value() {
        if (!rep_) throw std::bad_optional_access();
        return own();
    }
    template <class U>
    T value_or(U&& fallback) const {
        return rep_ ? rep_->value : static_cast<T>(std::forward<U>(fallback));
    }

    template <class... Args>
    T& emplace(Args&&... args) {
        Rep* rep = new Rep(std::forward<Args>(args)...);
        release();
        rep_ = rep;
        return rep_->value;
    }
    void reset() noexcept {
        release();
        rep_ = nullptr;
    }
    void swap(SharedOptional& other) noexcept { std::swap(rep_, other.rep_); }

    // A copy as a plain optional, for code that takes one.
    template <class U>
        requires std::is_constructible_v<U, const T&>
    operator std::optional<U>() const {  // NOLINT
        return rep_ ? std::optional<U>(std::in_place, rep_->value) : std::nullopt;
    }

    bool sharesStorageWith(const SharedOptional& other) const noexcept { return rep_ == other.rep_; }

    friend bool operator==(const SharedOptional& a, const SharedOptional& b) {
        if (a.rep_ == b.rep_) return true;
        if (!a.rep_ || !b.rep_) return false;
        return a.rep_->value == b.rep_->value;
    }
    friend bool operator==(const SharedOptional& a, std::nullopt_t) noexcept { return !a.rep_; }
    // (Constraints only, no return type to deduce: a comparison must not look through itself.)
    template <class U>
        requires(!shared_optional_detail::kOptionalLike<U> && requires(const T& t, const U& u) { bool(t == u); })
    friend bool operator==(const SharedOptional& a, const U& b) {
        return a.rep_ && a.rep_->value == b;
    }
    // Against a plain optional, absent equals absent, in either order and for != too: std::optional's
    // own templates would take this one for a value and call two absent ones different.
    template <class U>
        requires requires(const T& t, const U& u) { bool(t == u); }
    friend bool operator==(const SharedOptional& a, const std::optional<U>& b) {
        if (a.has_value() != b.has_value()) return false;
        return !a.rep_ || a.rep_->value == *b;
    }
    template <class U>
        requires requires(const T& t, const U& u) { bool(t == u); }
    friend bool operator==(const std::optional<U>& a, const SharedOptional& b) {
        return b == a;
    }
    template <class U>
        requires requires(const T& t, const U& u) { bool(t == u); }
    friend bool operator!=(const SharedOptional& a, const std::optional<U>& b) {
        return !(a == b);
    }
    template <class U>
        requires requires(const T& t, const U& u) { bool(t == u); }
    friend bool operator!=(const std::optional<U>& a, const SharedOptional& b) {
        return !(b == a);
    }
    // Ordered as std::optional: absent first.
    friend std::weak_ordering operator<=>(const SharedOptional& a, const SharedOptional& b)
        requires std::three_way_comparable<T>
    {
        if (!a.rep_ || !b.rep_) return bool(a.rep_) <=> bool(b.rep_);
        return std::weak_order(a.rep_->value, b.rep_->value);
    }

private:
    void release() noexcept {
        if (rep_ && rep_->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete rep_;
    }
    // The value to write: this copy's own, copied first when another copy shares it.
    T& own() {
        assert(rep_ && "SharedOptional: value written while absent");
        if (rep_->refs.load(std::memory_order_acquire) != 1) {
            Rep* copy = new Rep(std::as_const(rep_->value));
            release();
            rep_ = copy;
        }
        return rep_->value;
    }

    Rep* rep_ = nullptr;
};

template <class T>
std::ostream& operator<<(std::ostream& out, const SharedOptional<T>& value)
    requires requires(std::ostream& o, const T& v) { o << v; }
{
    if (!value) return out << "(absent)";
    return out << *value;
}

// Optional text in one pointer.
using OptionalText = SharedOptional<std::string>;

}  // namespace kestrilo
