#pragma once
// An optional number in the eight bytes of the number: absent is one NaN that no arithmetic makes, so
// a record of many optional numbers costs half what std::optional<double> costs (which pads its flag
// to eight bytes). Reads and writes as std::optional<double>; a NaN assigned stays a present NaN.
#include <bit>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <type_traits>

namespace kestrilo {

class OptionalNumber {
public:
    using value_type = double;

    constexpr OptionalNumber() noexcept = default;
    constexpr OptionalNumber(std::nullopt_t) noexcept {}  // NOLINT: as std::optional
    // Any arithmetic value, as std::optional<double> takes one (a bool included).
    template <class U>
        requires std::is_arithmetic_v<U>
    constexpr OptionalNumber(U value) noexcept : value_(present(static_cast<double>(value))) {}  // NOLINT
    template <class U>
        requires std::is_arithmetic_v<U>
    constexpr OptionalNumber(const std::optional<U>& value) noexcept  // NOLINT
        : value_(value ? present(static_cast<double>(*value)) : kAbsent) {}

    constexpr bool has_value() const noexcept { return std::bit_cast<uint64_t>(value_) != kAbsentBits; }
    constexpr explicit operator bool() const noexcept { return has_value(); }

    // Read only while present, as std::optional's.
    constexpr const double& operator*() const noexcept { return value_; }
    constexpr double& operator*() noexcept { return value_; }
    constexpr double value() const {
        if (!has_value()) throw std::bad_optional_access();
        return value_;
    }
    template <class U>
    constexpr double value_or(U&& fallback) const {
        return has_value() ? value_ : static_cast<double>(fallback);
    }

    constexpr double& emplace(double value = 0) noexcept {
        value_ = present(value);
        return value_;
    }
    constexpr void reset() noexcept { value_ = kAbsent; }
    constexpr void swap(OptionalNumber& other) noexcept { std::swap(value_, other.value_); }

    constexpr operator std::optional<double>() const noexcept {  // NOLINT: for code that takes one
        return has_value() ? std::optional<double>(value_) : std::nullopt;
    }

    // As std::optional: absent equals absent, present values compare as numbers (a NaN equals nothing).
    friend constexpr bool operator==(const OptionalNumber& a, const OptionalNumber& b) noexcept {
        if (a.has_value() != b.has_value()) return false;
        return !a.has_value() || a.value_ == b.value_;
    }
    friend constexpr bool operator==(const OptionalNumber& a, std::nullopt_t) noexcept { return !a.has_value(); }
    friend constexpr bool operator==(const OptionalNumber& a, double b) noexcept { return a.has_value() && a.value_ == b; }
    // Against a plain optional in either order, and != too, spelt out: std::optional's own templates
    // would take this one for a value and call two absent ones different.
    friend constexpr bool operator==(const OptionalNumber& a, const std::optional<double>& b) noexcept {
        return a == OptionalNumber(b);
    }
    friend constexpr bool operator==(const std::optional<double>& a, const OptionalNumber& b) noexcept {
        return OptionalNumber(a) == b;
    }
    friend constexpr bool operator!=(const OptionalNumber& a, const std::optional<double>& b) noexcept {
        return !(a == b);
    }
    friend constexpr bool operator!=(const std::optional<double>& a, const OptionalNumber& b) noexcept {
        return !(a == b);
    }

    // Ordered as std::optional: absent first.
    friend constexpr std::partial_ordering operator<=>(const OptionalNumber& a, const OptionalNumber& b) noexcept {
        if (!a.has_value() || !b.has_value()) return a.has_value() <=> b.has_value();
        return a.value_ <=> b.value_;
    }
    friend constexpr std::partial_ordering operator<=>(const OptionalNumber& a, double b) noexcept {
        if (!a.has_value()) return std::partial_ordering::less;
        return a.value_ <=> b;
    }

private:
    // A quiet NaN with a payload of its own: arithmetic gives the default NaN or carries an input's.
    static constexpr uint64_t kAbsentBits = 0x7FF8'4B45'5354'0001ull;
    static constexpr double kAbsent = std::bit_cast<double>(kAbsentBits);
    static constexpr double present(double value) noexcept {
        return std::bit_cast<uint64_t>(value) == kAbsentBits ? std::numeric_limits<double>::quiet_NaN() : value;
    }

    double value_ = kAbsent;
};

static_assert(sizeof(OptionalNumber) == sizeof(double) && std::is_trivially_copyable_v<OptionalNumber>);

inline std::ostream& operator<<(std::ostream& out, const OptionalNumber& value) {
    if (!value) return out << "(absent)";
    return out << *value;
}

}  // namespace kestrilo
