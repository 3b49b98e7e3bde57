/*
 * Checks the number formatters and parsers of NumberText against tables of exact texts and values,
 * then against random input. The formatters differ in how they treat whole numbers, precision and
 * exponents, and the parsers in how much they accept around and inside a number. Where the sign of
 * a zero or the last bit counts, results are compared as bit patterns, because == takes 0.0 and
 * -0.0 as equal. The round-trip tests join both halves by feeding formatted text back to
 * parseDouble. Random engines have fixed seeds, so a failing value comes up again on the next run.
 */
#include "foundation/NumberText.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace nt = kestrilo::NumberText;

namespace {

// The text is both the expected output and the trace label that names the row when a check fails.
struct DoubleRow {
    double value;
    const char* text;
};

// Makes NaNs with a chosen payload, which quiet_NaN() does not offer.
double fromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

}  // namespace

// Plain decimals carry a fraction, so 3 is written 3.0. The exponent form starts below 0.0001 and
// above 2^53, has at least two exponent digits and gets no added .0, as in 1e+16. The digits are
// the fewest that still identify the double: 0.1 + 0.2 is the next double above 0.3, so it needs
// all 17 digits. Zero keeps its sign, NaN does not.
TEST(NumberTextDescription, DoubleGivesTheShortestFormWithAFraction) {
    const double inf = std::numeric_limits<double>::infinity();
    const DoubleRow rows[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.0, "1.0"},
        {3.0, "3.0"},
        {-2.0, "-2.0"},
        {0.5, "0.5"},
        {0.1, "0.1"},
        {1000.0, "1000.0"},
        {262144.0, "262144.0"},
        {4.418539921951662, "4.418539921951662"},
        {-1000.0, "-1000.0"},
        {123.456, "123.456"},
        {0.3, "0.3"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.0001, "0.0001"},
        {0.00012, "0.00012"},
        {0.00001, "1e-05"},
        {0.000099, "9.9e-05"},
        {-0.00001, "-1e-05"},
        {1234567890123456.0, "1234567890123456.0"},
        {9007199254740992.0, "9007199254740992.0"},     // 2^53: still decimal
        {9007199254740994.0, "9.007199254740994e+15"},  // above 2^53: exponent form
        {1e16, "1e+16"},
        {1.2345e20, "1.2345e+20"},
        {1e100, "1e+100"},
        {-1e300, "-1e+300"},
        {5e-324, "5e-324"},                             // smallest subnormal
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {inf, "inf"},
        {-inf, "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
        {-std::numeric_limits<double>::quiet_NaN(), "nan"},
        {fromBits(0x7ff8000000000001ULL), "nan"},       // payload is not shown
        {fromBits(0x7ff0000000000001ULL), "nan"},       // signalling
    };
    for (const DoubleRow& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(nt::description(row.value), row.text);
    }
}

// Digits are chosen among floats, not doubles: 0.1f is written 0.1, although widened to double it
// would need 0.10000000149011612. The plain form therefore ends at 2^24, and the next float,
// 16777218, already has an exponent.
TEST(NumberTextDescription, FloatUsesShortestFloatDigits) {
    const struct {
        // The member must be a float; as a double it would select the double formatting and its
        // longer digits.
        float value;
        const char* text;
    } rows[] = {
        {0.1f, "0.1"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {0.3f, "0.3"},
        {1.5e-5f, "1.5e-05"},
        {16777216.0f, "16777216.0"},       // 2^24: still decimal
        {16777218.0f, "1.6777218e+07"},
        {3.4028235e38f, "3.4028235e+38"},
        {1e-45f, "1e-45"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {std::numeric_limits<float>::quiet_NaN(), "nan"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(nt::description(row.value), row.text);
    }
}

// Unlike description(), a whole number gets no .0, so 3.0 becomes 3 and negative zero becomes -0.
// Non-whole values keep their shortest digits.
TEST(NumberTextShortest, OmitsTheFractionOfWholeNumbers) {
    const DoubleRow rows[] = {
        {3.0, "3"},       {0.1, "0.1"},       {-0.0, "-0"},       {1e21, "1e+21"},
        {1e-7, "1e-07"},  {123456.0, "123456"}, {0.5, "0.5"},     {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const DoubleRow& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(nt::shortest(row.value), row.text);
    }
}

// Rounding works on the stored binary value, not on the decimal in the source. 0.125 and 0.375 are
// stored exactly, so they are true ties and go to the even digit, 0.12 and 0.38. 2.675 is stored
// slightly below the tie and gives 2.67. A negative count of decimals acts as zero, and inf and
// nan ignore the count.
TEST(NumberTextFixed, RoundsTheExactBinaryValueWithAPoint) {
    const struct {
        double value;
        int decimals;
        const char* text;
    } rows[] = {
        {0.5, 2, "0.50"},
        {12.34, 1, "12.3"},
        {0.125, 2, "0.12"},    // exact half: to even
        {0.375, 2, "0.38"},
        {2.675, 2, "2.67"},    // 2.67499999... in binary
        {1.005, 2, "1.00"},
        {2.5, 0, "2"},
        {3.5, 0, "4"},
        {-2000.0, 0, "-2000"},
        {-0.001, 2, "-0.00"},  // as printf keeps the sign
        {1e20, 1, "100000000000000000000.0"},
        {1.0, -3, "1"},
        {std::numeric_limits<double>::infinity(), 2, "inf"},
        {std::numeric_limits<double>::quiet_NaN(), 2, "nan"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(nt::fixed(row.value, row.decimals), row.text);
    }
    // The length is "0." plus 340 digits, 342 in all.
    EXPECT_EQ(nt::fixed(5e-324, 400).size(), 342u);  // clamped to 340 decimals
    // The largest double has 309 digits before the point; the sign adds one character and the
    // point with two decimals adds three.
    EXPECT_EQ(nt::fixed(-std::numeric_limits<double>::max(), 2).size(), 1u + 309u + 3u);
}

// Six significant digits by default, with trailing zeros dropped. The exponent form starts when
// the decimal exponent reaches the precision or falls below -4: 100000 has exponent 5 and stays
// plain, 1234567 has 6 and becomes 1.23457e+06.
TEST(NumberTextGeneral, MatchesPercentG) {
    const struct {
        double value;
        const char* text;
    } rows[] = {
        {10.5, "10.5"},       {12.0, "12"},          {1.0 / 3, "0.333333"}, {1234567.0, "1.23457e+06"},
        {0.0001, "0.0001"},   {0.00001, "1e-05"},    {-2.5, "-2.5"},        {100000.0, "100000"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(nt::general(row.value), row.text);
    }
    // The second argument counts significant digits, not decimals.
    EXPECT_EQ(nt::general(1.0 / 3, 3), "0.333");
}

TEST(NumberTextInteger, WritesDecimal) {
    EXPECT_EQ(nt::integer(int64_t{0}), "0");
    EXPECT_EQ(nt::integer(int64_t{-12}), "-12");
    // The minimum has no positive counterpart in int64_t, so code that negates first and then
    // writes digits would overflow here.
    EXPECT_EQ(nt::integer(std::numeric_limits<int64_t>::min()), "-9223372036854775808");
    // Passed through a signed type, this value would come out as -1.
    EXPECT_EQ(nt::integer(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(nt::integer(7), "7");
}

// "Whole" means the whole text must be a number, not that the number is an integer: 1.5 is read,
// while a blank before or after it refuses the text. Signs, hexadecimal floats and the names of
// infinity and NaN in any case are accepted.
TEST(NumberTextParseDouble, AcceptsWholeNumbersOnly) {
    const double inf = std::numeric_limits<double>::infinity();
    // An empty value means the text must be refused. Too large a number is not refused but reads
    // as infinity, and too small a one as zero, even when the exponent itself would not fit an
    // integer. In the hexadecimal rows p is a power of two: 0x1.8p1 is 1.5 times 2, so 3.
    const struct {
        const char* text;
        std::optional<double> value;
    } rows[] = {
        {"0", 0.0},
        {"1.5", 1.5},
        {"-.5", -0.5},
        {"+.5e-3", 0.0005},
        {"5.", 5.0},
        {"1.5e+3", 1500.0},
        {"1E3", 1000.0},
        {"262144", 262144.0},
        {"4.418539921951662", 4.418539921951662},
        {"0x1.8p1", 3.0},
        {"-0X10", -16.0},
        {"0x.8", 0.5},
        {"0x1P-1074", 5e-324},
        {"inf", inf},
        {"-Infinity", -inf},
        {"INF", inf},
        {"1e999", inf},
        {"-1e999", -inf},
        {"1e99999999999999999999999", inf},
        {"0e99999", 0.0},
        {"1e-400", 0.0},
        {"0.000000001e-999999999999", 0.0},
        {"4.9e-324", 5e-324},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"0x1p99999", inf},
        {"", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"\t1", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"e5", std::nullopt},
        {"1e", std::nullopt},
        {"1e+", std::nullopt},
        {"1.2.3", std::nullopt},
        {"--1", std::nullopt},
        {"+-1", std::nullopt},
        {"1,5", std::nullopt},
        {"0x", std::nullopt},
        {"0x1p", std::nullopt},
        {"0xg", std::nullopt},
        {"infinit", std::nullopt},
        {"nanx", std::nullopt},
        {"12abc", std::nullopt},
        {"١", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const std::optional<double> parsed = nt::parseDouble(row.text);
        // Stops the test on a mismatch, so that parsed is not dereferenced empty below.
        ASSERT_EQ(parsed.has_value(), row.value.has_value());
        if (row.value) {
            EXPECT_EQ(std::bit_cast<uint64_t>(*parsed), std::bit_cast<uint64_t>(*row.value));
        }
    }
    // NaN is unequal even to itself, so these cases stand outside the table. A refused text turns
    // into 0 through value_or and fails the check.
    EXPECT_TRUE(std::isnan(nt::parseDouble("nan").value_or(0)));
    EXPECT_TRUE(std::isnan(nt::parseDouble("-NaN").value_or(0)));
    EXPECT_TRUE(std::isnan(nt::parseDouble("nan(0x7ff)").value_or(0)));
    EXPECT_FALSE(nt::parseDouble("nan(1 2)"));
    // The explicit length carries the zero byte into the view; without it the text would end after
    // the 1 and be accepted. The literal is split because \02 would be read as a single octal
    // escape.
    EXPECT_FALSE(nt::parseDouble(std::string_view("1\0" "2", 3)));
    EXPECT_TRUE(std::signbit(nt::parseDouble("-0").value()));
    // A negative number too small for a double must still give negative zero.
    EXPECT_TRUE(std::signbit(nt::parseDouble("-1e-999").value()));
}

// What a user types into a field: a C-locale number, or one comma as the point when there is no point
// at all; anything else is refused whole, never read with characters left out. The program runs this
// under a decimal-comma locale too, where strtod would read "1,5" and stop at "1.5".
// Short plain decimals take a quicker way than the full reading; the value must be the same to the
// bit, at the digit limits of that way and past them, signed zeros included.
TEST(NumberTextParseDouble, ShortDecimalsReadBitwiseAsTheFullReading) {
    std::mt19937_64 random(7);
    // The reference reading is std::from_chars on the text without its sign. Negating afterwards
    // turns 0 into -0.0, and the pointer check makes sure the reference itself consumed the whole
    // text.
    auto full = [](const std::string& unsignedText, bool negative) {
        double v = 0;
        const auto r = std::from_chars(unsignedText.data(), unsignedText.data() + unsignedText.size(), v);
        EXPECT_EQ(r.ptr, unsignedText.data() + unsignedText.size()) << unsignedText;
        return negative ? -v : v;
    };
    // These sit around 15, 16 and 17 digits. 9007199254740993 is 2^53 + 1, which no double holds;
    // it lies midway between two doubles and must round to the even one, 9007199254740992.
    std::vector<std::string> texts{"0", "0.0", "000.5", "0.1", "0.3", "1.5", "123456789012345", "999999999999999",
                                   "99999999999999.9", "0.000000000000001", "9.99999999999999", "1234567890123456",
                                   "9007199254740993", "0.1234567890123456", "12345678901234.56"};
    for (int i = 0; i < 100000; ++i) {
        const int digits = 1 + int(random() % 17);
        std::string t;
        for (int d = 0; d < digits; ++d) t += char('0' + random() % 10);
        // About two thirds of the texts get a point, at any position from before the first digit
        // to after the last.
        if (random() % 3 != 0) t.insert(t.begin() + long(random() % size_t(digits + 1)), '.');
        // Texts with the point at either end are dropped: for 123, that is .123 and 123. with a
        // trailing point.
        if (t.front() != '.' && t.back() != '.') texts.push_back(t);
    }
    for (const std::string& t : texts)
        for (const bool negative : {false, true}) {
            const std::optional<double> v = nt::parseDouble((negative ? "-" : "") + t);
            ASSERT_TRUE(v.has_value()) << t;
            ASSERT_EQ(std::bit_cast<uint64_t>(*v), std::bit_cast<uint64_t>(full(t, negative))) << (negative ? "-" : "") << t;
        }
    // Malformed short texts must be refused just as the table above demands, and a leading plus
    // accepted.
    EXPECT_FALSE(nt::parseDouble("1.2.3"));
    EXPECT_FALSE(nt::parseDouble("12a"));
    EXPECT_FALSE(nt::parseDouble("--1"));
    EXPECT_EQ(nt::parseDouble("+2.5"), 2.5);
}

// Blanks around the number are ignored, and one comma stands for the point if no point is present,
// so 1,5e3 is 1500 but 1.234,5 is refused. Hexadecimal, inf and nan are refused, and so is 1e400,
// since a number too large is not turned into infinity as parseDouble does.
TEST(NumberTextParseTypedNumber, ReadsACLocaleNumberOrADecimalCommaAndRefusesTheRest) {
    struct Row {
        const char* text;
        std::optional<double> value;
    };
    const Row rows[] = {
        {"1.5", 1.5}, {"1,5", 1.5}, {"1e3", 1000.0}, {"1E+3", 1000.0}, {"2.5e-2", 0.025}, {"1,5e3", 1500.0},
        {" 12.5\t", 12.5}, {"-3", -3.0}, {"+.5", 0.5}, {"-,5", -0.5}, {"2.", 2.0}, {"2,", 2.0}, {"0", 0.0},
        {"1,234", 1.234},            // one comma is a decimal point, never a thousands separator
        {"1e-400", 0.0},             // below the double range: zero, as strtod reads it
        {"", std::nullopt}, {"  ", std::nullopt}, {".", std::nullopt}, {",", std::nullopt}, {"-", std::nullopt},
        {"1,2,3", std::nullopt}, {"1.234,5", std::nullopt}, {"1,5.0", std::nullopt}, {"1.2.3", std::nullopt},
        {"12.5 mm", std::nullopt}, {"1e", std::nullopt}, {"e3", std::nullopt}, {"1 5", std::nullopt},
        {"0x10", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e400", std::nullopt},
        {"+-1", std::nullopt}, {"--1", std::nullopt}, {"\xEF\xBC\x91" "7", std::nullopt},  // a full-width 1
    };
    // Two empty optionals compare equal, so one comparison covers both accepted and refused rows.
    for (const Row& row : rows) EXPECT_EQ(nt::parseTypedNumber(row.text), row.value) << "'" << row.text << "'";
}

// The strict reader of the toolbar's fields: what the C locale writes, the whole text, nothing else.
TEST(NumberTextParseDecimal, ReadsTheWholeTextAsACLocaleNumber) {
    struct Row {
        const char* text;
        std::optional<double> value;
    };
    // Compared with parseTypedNumber, the comma and surrounding blanks are refused too. Overflow
    // is refused in both.
    const Row rows[] = {
        {"1.5", 1.5},          {"-3", -3.0},          {"+.5", 0.5},          {"2.", 2.0},           {"1e3", 1000.0},
        {"1,5", std::nullopt}, {" 1.5", std::nullopt}, {"1.5 ", std::nullopt}, {"", std::nullopt}, {".", std::nullopt},
        {"0x10", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt}, {"1e400", std::nullopt}, {"1e", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(nt::parseDecimal(row.text), row.value) << "'" << row.text << "'";
}

// One sign at most, then digits, with leading zeros allowed. Both ends of the range are read
// exactly, and one step past either end is refused instead of wrapped or clamped.
TEST(NumberTextParseInt64, AcceptsSignAndDigitsOnly) {
    const struct {
        const char* text;
        std::optional<int64_t> value;
    } rows[] = {
        {"0", 0},
        {"+7", 7},
        {"-3", -3},
        {"007", 7},
        {"9223372036854775807", std::numeric_limits<int64_t>::max()},
        {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
        {"9223372036854775808", std::nullopt},
        {"-9223372036854775809", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {"-+1", std::nullopt},
        {"7.0", std::nullopt},
        {" 7", std::nullopt},
        {"7 ", std::nullopt},
        {"1e3", std::nullopt},
        {"0x10", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(nt::parseInt64(row.text), row.value);
    }
}

// Every description and shortest text reads back to the same bits, over random bit patterns
// (subnormals and huge exponents included) and random values of ordinary size.
TEST(NumberTextRoundTrip, RandomDoublesReadBackBitwise) {
    std::mt19937_64 random(20240611);
    std::uniform_real_distribution<double> ordinary(-1e7, 1e7);
    for (int i = 0; i < 200000; ++i) {
        // Random bits spread evenly over the exponents, so few of them have an everyday size;
        // every second value is therefore drawn between -1e7 and 1e7.
        double x = (i % 2 == 0) ? std::bit_cast<double>(random()) : ordinary(random);
        // The text nan holds neither sign nor payload, so its bits cannot come back. Infinities
        // stay in the test.
        if (std::isnan(x)) continue;
        const std::string text = nt::description(x);
        const std::optional<double> back = nt::parseDouble(text);
        ASSERT_TRUE(back.has_value()) << text;
        ASSERT_EQ(std::bit_cast<uint64_t>(*back), std::bit_cast<uint64_t>(x)) << text;
        const std::optional<double> backShortest = nt::parseDouble(nt::shortest(x));
        ASSERT_TRUE(backShortest.has_value());
        ASSERT_EQ(std::bit_cast<uint64_t>(*backShortest), std::bit_cast<uint64_t>(x));
    }
}

TEST(NumberTextRoundTrip, RandomFloatsReadBackBitwise) {
    std::mt19937 random(7);
    for (int i = 0; i < 100000; ++i) {
        // The engine's result type may be wider than 32 bits, while bit_cast needs equal sizes.
        const float x = std::bit_cast<float>(uint32_t(random()));
        if (std::isnan(x)) continue;
        const std::string text = nt::description(x);
        const std::optional<double> back = nt::parseDouble(text);
        ASSERT_TRUE(back.has_value()) << text;
        // The text is read as a double and then narrowed. For 0.1f the text 0.1 reads as the
        // double 0.1, which differs from the float's exact value, yet narrowing must land on the
        // same float.
        ASSERT_EQ(std::bit_cast<uint32_t>(float(*back)), std::bit_cast<uint32_t>(x)) << text;
    }
}
