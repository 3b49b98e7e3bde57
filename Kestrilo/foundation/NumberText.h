#pragma once
// Numbers as text and text as numbers, the same in every locale. Every number the system writes or
// reads as text goes through here: printf, strtod and streams follow the user's locale.
#include <charconv>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace kestrilo::NumberText {

// The description of a 64-bit float that saved files and labels use: the shortest digits that read back to the
// same value, always with a fractional part in decimal form ("1000.0", "0.5", "-0.0"), in exponent
// form below 1e-4 and from 1e16 up ("1e-05", "1e+16", "1.2345e+20"); "inf", "-inf", "nan".
std::string description(double value);
// The same for a 32-bit float, with the shortest digits of a float (0.1f gives "0.1").
std::string description(float value);

// Shortest round-trip text without a forced fractional part, as a JSON writer wants:
// 3 gives "3", 0.1 gives "0.1", 1e21 gives "1e+21". Non-finite values give "inf", "-inf", "nan".
std::string shortest(double value);
// The same text written into `buffer`, which holds at least kShortestBytes; returns its end.
inline constexpr size_t kShortestBytes = 32;
char* shortest(double value, char* buffer);

// Fixed notation with `decimals` digits after the point (clamped to 0...340), like "%.2f" but with
// a point in every locale; halves round as the exact binary value says (0.125 gives "0.12").
std::string fixed(double value, int decimals);

// The general form of "%g" with `precision` significant digits (clamped to 1...17), trailing zeros
// dropped: 10.5 gives "10.5", 1e-5 gives "1e-05", 1234567 gives "1.23457e+06".
std::string general(double value, int precision = 6);

// Decimal text of an integer ("-12", "0").
template <std::integral T>
    requires(!std::is_same_v<T, bool>)
std::string integer(T value) {
    char buffer[24];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The whole text as a 64-bit float: optional sign, decimal digits
// with an optional point and exponent, hexadecimal ("0x1.8p1"), "inf", "infinity" or "nan" in any
// case. No surrounding white space; empty or anything else gives nullopt. Too large gives ±inf,
// too small ±0.
std::optional<double> parseDouble(std::string_view text);

// The whole text as a decimal number as the C locale writes it: optional sign, digits with an
// optional point, optional exponent. Nothing trimmed, no decimal comma, no hexadecimal, inf or nan,
// nothing beyond the double range.
std::optional<double> parseDecimal(std::string_view text);

// A number a user typed into a field. Spaces and tabs around it aside, a decimal number as the C
// locale writes it: optional sign, digits with an optional point, optional exponent ("1e3" is 1000).
// A text without a point may use one comma as its decimal point ("1,5" is 1.5). Anything else (a
// second comma, a comma beside a point, a unit or any other character, hexadecimal, inf, nan, a value
// beyond the double range) gives nullopt, and the field keeps its value: nothing typed is ever dropped.
std::optional<double> parseTypedNumber(std::string_view text);

// The whole text as a signed 64-bit integer: optional "+" or "-",
// then at least one decimal digit and nothing else; a value outside the range gives nullopt.
std::optional<int64_t> parseInt64(std::string_view text);

}  // namespace kestrilo::NumberText
