/*
 * Converts floating-point numbers to and from text and reads integers, using std::to_chars and
 * std::from_chars, which ignore the locale. On the way out, description rearranges the shortest
 * scientific digits into decimal form, while the other writers pass finite values straight to
 * to_chars. On the way in, parseDouble tries short plain decimals first, then the special words,
 * and lets scanNumber check the whole syntax before from_chars computes the value. parseDecimal
 * and parseTypedNumber narrow that grammar step by step and end in parseDouble; parseInt64 stands
 * apart.
 */
#include "foundation/NumberText.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace kestrilo::NumberText {
namespace {

// Shortest round-trip digits of a finite, non-zero value, split out of to_chars' scientific form
// ("-1.2345e+20"): the digits without the point, and the exponent of the first digit.
struct Decomposed {
    bool negative = false;
    std::string digits;
    int exponent = 0;  // value = d.ddd × 10^exponent
};

// For "-1.2345e+20" this gives negative, digits "12345" and exponent 20. The value serves only for
// its sign, so the text must belong to that same value.
template <class T>
Decomposed decompose(T value, std::string_view scientific) {
    Decomposed out;
    out.negative = std::signbit(value);
    size_t i = out.negative ? 1 : 0;
    for (; i < scientific.size() && scientific[i] != 'e'; ++i) {
        if (scientific[i] != '.') out.digits.push_back(scientific[i]);
    }
    int exponent = 0;
    if (i + 1 < scientific.size()) {
        const char* first = scientific.data() + i + 1;
        // from_chars accepts a leading minus but not a plus, so the plus of "e+20" is stepped
        // over.
        if (*first == '+') ++first;
        std::from_chars(first, scientific.data() + scientific.size(), exponent);
    }
    out.exponent = exponent;
    return out;
}

// Decimal form of the description: "0.0001", "123.45", "12345000.0".
std::string decimalForm(const Decomposed& d) {
    std::string out;
    if (d.negative) out.push_back('-');
    // 123.45 has digits "12345" and exponent 2, so the point follows 3 of 5 digits. 0.0001 has
    // exponent -4, so -3 asks for three zeros after "0.". 12345000 has exponent 7, so 8 places
    // need three zeros after the five digits.
    const int pointAfter = d.exponent + 1;  // digits before the point
    const int count = int(d.digits.size());
    if (pointAfter <= 0) {
        out += "0.";
        out.append(size_t(-pointAfter), '0');
        out += d.digits;
    } else if (pointAfter < count) {
        out.append(d.digits, 0, size_t(pointAfter));
        out.push_back('.');
        out.append(d.digits, size_t(pointAfter), std::string::npos);
    } else {
        out += d.digits;
        out.append(size_t(pointAfter - count), '0');
        out += ".0";
    }
    return out;
}

// Integers up to 2^mantissaBits are written in decimal, and switches to exponent form
// below 1e-4 (a first digit at 10^-5 or lower).
template <class T>
std::string describe(T value, T exponentAbove) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // Zero has no first significant digit for decompose to place. Since -0.0 also compares equal
    // to 0, signbit tells the two apart.
    if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view scientific(buffer, size_t(result.ptr - buffer));
    const Decomposed d = decompose(value, scientific);
    // The upper limit is tested on the value, not on its digit count: 2^53 itself still prints as
    // "9007199254740992.0", while 1e16 lies above it and stays "1e+16".
    if (d.exponent < -4 || std::fabs(value) > exponentAbove) return std::string(scientific);
    return decimalForm(d);
}

// Plain ASCII ranges, so the answer does not depend on the locale.
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Only text is folded, so lowerWord must already be in lower case.
bool equalsIgnoringCase(std::string_view text, std::string_view lowerWord) {
    if (text.size() != lowerWord.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != lowerWord[i]) return false;
    }
    return true;
}

// Checks the syntax of an unsigned decimal or hexadecimal number in whole, and works out on which
// side of 1 its magnitude lies (for values too large or too small for a double). Returns false
// when the text is not a number.
struct Shape {
    bool hex = false;
    bool nonZero = false;
    int64_t order = 0;  // position of the first significant digit, in digits (or bits for hex), plus the exponent
};

// The sign must already be removed. For decimal text, order is above 0 exactly when a non-zero
// magnitude is at least 1: "250" gives 3, "0.5" gives 0, "0.05" gives -1 and "1e400" gives 1 + 400
// = 401. nonZero and order are set only on success.
bool scanNumber(std::string_view s, Shape& shape) {
    size_t i = 0;
    const bool hex = s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    shape.hex = hex;
    if (hex) i = 2;
    const auto digit = [hex](char c) { return hex ? isHexDigit(c) : isDigit(c); };
    const int64_t step = hex ? 4 : 1;
    bool anyDigit = false;
    int64_t position = 0;  // digits of the integer part counted, minus leading zeros of the fraction
    bool seenSignificant = false;
    for (; i < s.size() && digit(s[i]); ++i) {
        anyDigit = true;
        if (s[i] != '0') seenSignificant = true;
        // Leading zeros do not count. The cap keeps position, and its later sum with the exponent,
        // far from int64 overflow.
        if (seenSignificant && position < (int64_t(1) << 40)) position += step;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        for (; i < s.size() && digit(s[i]); ++i) {
            anyDigit = true;
            // After the first significant digit the fraction no longer moves the order; the loop
            // goes on only to check the syntax.
            if (seenSignificant) continue;
            if (s[i] != '0') seenSignificant = true;
            else if (position > -(int64_t(1) << 40)) position -= step;
        }
    }
    if (!anyDigit) return false;
    int64_t exponent = 0;
    // In hexadecimal, e is itself a digit, so the exponent is marked with p.
    const char marker = hex ? 'p' : 'e';
    if (i < s.size() && (s[i] == marker || s[i] == char(marker - 'a' + 'A'))) {
        ++i;
        bool negative = false;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
        if (i == s.size() || !isDigit(s[i])) return false;
        for (; i < s.size() && isDigit(s[i]); ++i) {
            // Stops growing past 2^40, so a very long exponent cannot overflow; its remaining
            // digits are still checked.
            if (exponent < (int64_t(1) << 40)) exponent = exponent * 10 + (s[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    if (i != s.size()) return false;
    shape.nonZero = seenSignificant;
    shape.order = position + exponent;
    return true;
}

}  // namespace

std::string description(double value) { return describe(value, 0x1.0p53); }

// Stays in float throughout: widened to double first, 0.1f would print as "0.10000000149011612".
std::string description(float value) { return describe(value, 0x1.0p24F); }

// No terminating zero is written; the returned pointer is the only mark of where the text ends.
char* shortest(double value, char* buffer) {
    std::string_view text;
    if (std::isnan(value)) text = "nan";
    else if (std::isinf(value)) text = value < 0 ? "-inf" : "inf";
    else return std::to_chars(buffer, buffer + kShortestBytes, value).ptr;  // at most 24 characters
    return std::copy(text.begin(), text.end(), buffer);
}

std::string shortest(double value) {
    char buffer[kShortestBytes];
    return std::string(buffer, shortest(value, buffer));
}

std::string fixed(double value, int decimals) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (decimals < 0) decimals = 0;
    // This clamp bounds the output at 651 characters, which the buffer below relies on.
    if (decimals > 340) decimals = 340;
    char buffer[720];  // 309 integer digits, sign, point and 340 decimals
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (result.ec != std::errc()) return "nan";
    return std::string(buffer, result.ptr);
}

std::string general(double value, int precision) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    if (precision < 1) precision = 1;
    // 17 significant digits are enough to tell any two doubles apart.
    if (precision > 17) precision = 17;
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, precision);
    if (result.ec != std::errc()) return "nan";
    return std::string(buffer, result.ptr);
}

namespace {

// Digits with at most one point inside them, 15 digits at most: the digits and the power of ten are
// exact doubles, so one division rounds the value exactly as a full reading would. Most numbers
// in documents are such; the rest (and anything else) give none here.
std::optional<double> shortPlainDecimal(std::string_view s) {
    constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // Sixteen characters are fifteen digits and a point. ".5" and "5." fail the end checks and
    // take parseDouble's longer path.
    if (s.empty() || s.size() > 16 || !isDigit(s.front()) || !isDigit(s.back())) return std::nullopt;
    int64_t mantissa = 0;
    // A point equal to s.size() means none seen yet, so a second point falls through to the
    // refusal.
    size_t digits = 0, point = s.size();
    for (size_t i = 0; i < s.size(); ++i) {
        if (isDigit(s[i])) {
            mantissa = mantissa * 10 + (s[i] - '0');
            ++digits;
        } else if (s[i] == '.' && point == s.size()) {
            point = i;
        } else {
            return std::nullopt;
        }
    }
    // Sixteen digits without a point pass the length check and stop here. A mantissa below 10^15
    // is also below 2^53, hence exact.
    if (digits > 15) return std::nullopt;
    // For "12.34" the mantissa is 1234 and the point is at 2, so fraction is 5 - 2 - 1 = 2 and the
    // result is 1234 / 100.
    const size_t fraction = point == s.size() ? 0 : s.size() - point - 1;
    return double(mantissa) / kPowers[fraction];
}

}  // namespace

std::optional<double> parseDouble(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::string_view body = text;
    if (body[0] == '+' || body[0] == '-') {
        negative = body[0] == '-';
        body.remove_prefix(1);
    }
    // The sign is applied to the double, so "-0" gives -0.0, which an integer mantissa could not
    // carry.
    const auto signedValue = [negative](double v) { return negative ? -v : v; };
    if (auto v = shortPlainDecimal(body)) return signedValue(*v);
    if (equalsIgnoringCase(body, "inf") || equalsIgnoringCase(body, "infinity")) {
        return signedValue(std::numeric_limits<double>::infinity());
    }
    if (equalsIgnoringCase(body, "nan")) return signedValue(std::numeric_limits<double>::quiet_NaN());
    if (equalsIgnoringCase(body, "snan")) return signedValue(std::numeric_limits<double>::signaling_NaN());
    if (body.size() > 4 && equalsIgnoringCase(body.substr(0, 4), "nan(") && body.back() == ')') {
        // Subtracting 5 takes off "nan(" and the closing parenthesis. The characters between are
        // checked, then ignored; "nan()" is accepted too.
        for (char c : body.substr(4, body.size() - 5)) {
            const bool word = isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
            if (!word) return std::nullopt;
        }
        return signedValue(std::numeric_limits<double>::quiet_NaN());
    }

    Shape shape;
    // Has to run before from_chars, which accepts a minus of its own: "+-5" is refused here.
    if (!scanNumber(body, shape)) return std::nullopt;
    // from_chars expects hexadecimal digits without the 0x prefix.
    std::string_view digits = shape.hex ? body.substr(2) : body;
    double value = 0;
    const auto format = shape.hex ? std::chars_format::hex : std::chars_format::general;
    const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, format);
    if (result.ec == std::errc::result_out_of_range) {
        // A range error leaves value unset and does not say which way it went, so order decides:
        // "1e400" has 401 and gives infinity, "1e-400" has -399 and gives zero.
        value = shape.nonZero && shape.order > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return signedValue(value);
}

std::optional<double> parseDecimal(std::string_view text) {
    // Decimal syntax only: parseDouble would also take hexadecimal, inf and nan.
    std::string_view unsignedPart = text;
    if (!unsignedPart.empty() && (unsignedPart[0] == '+' || unsignedPart[0] == '-')) unsignedPart.remove_prefix(1);
    Shape shape;
    // The words for infinity and NaN fail here because they do not start with a digit or a point.
    if (!scanNumber(unsignedPart, shape) || shape.hex) return std::nullopt;
    const std::optional<double> value = parseDouble(text);
    // parseDouble turns overflow into infinity, which counts as no number here: "1e400" gives
    // nullopt.
    if (!value || !std::isfinite(*value)) return std::nullopt;
    return value;
}

std::optional<double> parseTypedNumber(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    std::string number(text);
    const size_t comma = number.find(',');
    if (comma != std::string::npos) {
        // A comma is never a thousands separator: "1,250" reads as 1.25, while "1,250,000" and
        // "1.250,5" are refused.
        if (number.find(',', comma + 1) != std::string::npos || number.find('.') != std::string::npos)
            return std::nullopt;
        number[comma] = '.';
    }
    return parseDecimal(number);
}

std::optional<int64_t> parseInt64(std::string_view text) {
    // from_chars takes no plus, so it is removed first. After a plus, firstDigit stays 0, which
    // makes "+-5" fail the digit check.
    const bool plus = !text.empty() && text[0] == '+';
    if (plus) text.remove_prefix(1);
    const size_t firstDigit = !plus && !text.empty() && text[0] == '-' ? 1 : 0;
    if (text.size() <= firstDigit || !isDigit(text[firstDigit])) return std::nullopt;
    int64_t value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    // A value outside the range shows in ec, leftover characters such as the "x" of "12x" in ptr.
    if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace kestrilo::NumberText
