// The bounds that hostile content meets: the operand stack of the scanner and the path being built.
#include "pdf_import/ContentScanner.h"
#include "foundation/NumberText.h"
#include "pdf_import/VecState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

using namespace kestrilo;

TEST(ContentScanner, OverlongOperandRunsKeepTheNewest) {
    // Strings and names beyond the bound: the operator still finds the last ones, each its own.
    {
        std::string content;
        for (size_t k = 0; k < 2 * ContentScanner::kMaxOperands + 3; ++k) content += "(s" + std::to_string(k % 10) + ") /N#41 ";
        content += "(last) /F#31 Tf";
        ContentScanner scanner(ByteView::of(content));
        std::vector<std::string> popped;
        scanner.run([&](std::string_view, ContentScanner& s) {
            EXPECT_EQ(s.operandCount(), ContentScanner::kMaxOperands);
            popped.push_back(std::string(s.popName().value_or("-")));
            const PDFObj::Bytes* last = s.popString();
            popped.push_back(last ? std::string(last->begin(), last->end()) : "-");
            popped.push_back(std::string(s.popName().value_or("-")));
            const PDFObj::Bytes* before = s.popString();
            popped.push_back(before ? std::string(before->begin(), before->end()) : "-");
        });
        const std::string tenth = "s" + std::to_string((2 * ContentScanner::kMaxOperands + 2) % 10);
        EXPECT_EQ(popped, (std::vector<std::string>{"F1", "last", "NA", tenth}));
    }
    // Far more operands than the stack holds: an operator still takes the ones written just before it.
    for (size_t count : {ContentScanner::kMaxOperands - 2, ContentScanner::kMaxOperands + 5'000, 3 * ContentScanner::kMaxOperands}) {
        SCOPED_TRACE(count);
        std::string content;
        for (size_t k = 0; k < count; ++k) content += "7 ";
        content += "10 20 m";
        ContentScanner scanner(ByteView::of(content));
        std::vector<double> popped;
        size_t depth = 0;
        scanner.run([&](std::string_view keyword, ContentScanner& s) {
            EXPECT_EQ(keyword, "m");
            depth = s.operandCount();
            popped = {s.popNumber(), s.popNumber(), s.popNumber()};
        });
        EXPECT_EQ(popped, (std::vector<double>{20, 10, 7}));
        EXPECT_LE(depth, ContentScanner::kMaxOperands);
    }
}

namespace content_scanner_test {

// Numbers as themselves, references as "N G R", names, strings and arrays by their content,
// anything else by its kind.
std::string describe(const PDFObj& o) {
    if (o.isNumber()) return NumberText::shortest(o.number());
    if (o.isRef()) return NumberText::integer(o.ref().num) + " " + NumberText::integer(o.ref().gen) + " R";
    if (o.isName()) return "/" + o.name();
    if (o.isString()) return "(" + std::string(o.stringBytes().begin(), o.stringBytes().end()) + ")";
    if (!o.isArray()) return "other";
    std::string out = "[";
    for (const PDFObj& e : o.array()) out += (out.size() > 1 ? " " : "") + describe(e);
    return out + "]";
}

// The operands the first operator sees.
std::string firstOperands(std::string_view content) {
    ContentScanner scanner(ByteView::of(content));
    std::string seen;
    bool first = true;
    scanner.run([&](std::string_view, ContentScanner& s) {
        if (!first) return;
        first = false;
        for (size_t k = s.operandCount(); k-- > 0;) {
            if (!seen.empty()) seen += ' ';
            seen += describe(s.objectOf(*s.peek(k)));
        }
    });
    return seen;
}

// Numbers are read straight onto the stack; whatever may begin a reference still reads as one.
TEST(ContentScanner, NumbersAndReferencesAsOperands) {
    const struct {
        const char* content;
        const char* operands;
    } cases[] = {
        {"1 2 30 40 re", "1 2 30 40"},
        {"-1.5 .5 +3 0.25 X", "-1.5 0.5 3 0.25"},
        {"12 0 R X", "12 0 R"},
        {"12 0 R 5 X", "12 0 R 5"},
        {"007 3 R X", "7 3 R"},
        {"1 % note\n 0 R X", "1 0 R"},
        {"3 4 Rx X", "3 4"},
        {"3 4 o X", "3 4"},
        {"3 -4 R X", "3 -4"},
        {"3 4.0 R X", "3 4"},
        {"2 0 obj 9 X", "9"},
        {"1e2 X", "100"},
        {"99999999999999999999 0 R X", "1e+20 0"},
        {"1 99999999999999999999 R X", "1 1e+20"},
        {"5 /N X", "5 /N"},
        {"1.2.3 4 X", "2.3 4"},
        {"1 2 0 R X", "1 2 0 R"},
        {"1 ] 0 R X", "1 0"},
        {"1 (s) 0 R X", "1 (s) 0"},
        {"2 0 obj ] 7 X", "0"},
        {"2 0 obj /N X", "/N"},
        {"4 5 6 obj 7 X", "4 7"},
        {"/A#42c /Plain/Next(t)X", "/ABc /Plain /Next (t)"},
        {"12345678901234567890 0 obj 3 X", "3"},
        {"[2 1] 0 X", "[2 1] 0"},
        {"[ ] [-.5 +3 1e1]X", "[] [-0.5 3 10]"},
        {"[1 0 R 2] X", "[1 0 R 2]"},
        {"[1 /A (s) [2]] X", "[1 /A (s) [2]]"},
        {"[1 % note\n 2] X", "[1 2]"},
        {"[1 2 X", "1 2"},
        {"[1 x] 3 X", "1"},
    };
    // Near the end of the content and far from it (where numbers are read without checking for the end).
    for (const auto& c : cases) {
        EXPECT_EQ(firstOperands(c.content), c.operands) << c.content;
        EXPECT_EQ(firstOperands(std::string(c.content) + std::string(24, ' ')), c.operands) << c.content;
    }
}

// Numbers are read in the scanner's own quick way where they can be: every token reads as the
// general conversion reads it, short of the end of the content and right at it.
TEST(ContentScanner, NumbersReadAsTheGeneralConversion) {
    std::vector<std::string> tokens = {"0", "7", "-0", "007", "1234567", "12345678", "123456789012345", "1234567890123456789",
                                       "0.1234567", "0.12345678", "1234567.1234567", "-12.5", "+.5", "3.", "1e3", "00000000.5",
                                       "9007199254740993", "0.000000000000000000000001", "-0.0000001", "12345678.12345678",
                                       "99999999.9999999", "-.00000001", "0000000000000000.1"};
    // And decimals of every width up to 17 digits each side of the point, signed or not.
    std::mt19937_64 rng(5);
    for (int k = 0; k < 600; ++k) {
        std::string token = k % 3 == 0 ? "-" : k % 3 == 1 ? "" : "+";
        const int whole = static_cast<int>(rng() % 18), fraction = static_cast<int>(rng() % 18);
        for (int j = 0; j < whole; ++j) token += static_cast<char>('0' + rng() % 10);
        if (k % 2 == 0 || whole == 0) token += '.';
        for (int j = 0; j < fraction; ++j) token += static_cast<char>('0' + rng() % 10);
        if (token.find_first_of("0123456789") != std::string::npos) tokens.push_back(token);
    }
    for (const std::string& token : tokens) {
        for (const std::string& after : {std::string(" X"), std::string("                  X"), std::string(")X")}) {
            const std::string content = std::string(token) + after;
            SCOPED_TRACE(content);
            std::optional<double> seen;
            size_t count = 99;
            ContentScanner scanner(ByteView::of(content));
            scanner.run([&](std::string_view, ContentScanner& s) {
                if (count != 99) return;
                count = s.operandCount();
                if (count == 1 && s.peek()->isNumber()) seen = s.peek()->number();
            });
            const std::optional<double> expected = PDFObjectParser::numberValue(token);
            ASSERT_TRUE(expected.has_value());
            ASSERT_EQ(seen, expected);
            EXPECT_EQ(std::signbit(*seen), std::signbit(*expected));
        }
    }
}

// The operators that take an array see the same elements whichever way the scanner kept it.
TEST(ContentScanner, ArrayOperandsReadAlike) {
    const struct {
        const char* content;
        std::vector<double> numbers;
        size_t elements;
    } cases[] = {
        {"[3 0 -2.5] X", {3, 0, -2.5}, 3},
        {"[] X", {}, 0},
        {"[1 (a) 2 /N 4 0 R] X", {1, 2}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content);
        for (const bool asObjects : {false, true}) {
            ContentScanner scanner(ByteView::of(std::string_view(c.content)));
            bool ran = false;
            scanner.run([&](std::string_view, ContentScanner& s) {
                ran = true;
                if (asObjects) {
                    const PDFObj::Array* items = s.popArray();
                    ASSERT_NE(items, nullptr);
                    EXPECT_EQ(items->size(), c.elements);
                    std::vector<double> numbers;
                    for (const PDFObj& e : *items) {
                        if (e.isNumber()) numbers.push_back(e.number());
                    }
                    EXPECT_EQ(numbers, c.numbers);
                } else {
                    const std::optional<std::span<const double>> numbers = s.popArrayNumbers();
                    ASSERT_TRUE(numbers.has_value());
                    EXPECT_EQ(std::vector<double>(numbers->begin(), numbers->end()), c.numbers);
                }
                EXPECT_EQ(s.operandCount(), 0u);
                // Nothing more: no array pops none and leaves the stack alone.
                EXPECT_EQ(s.popArray(), nullptr);
                EXPECT_FALSE(s.popArrayNumbers().has_value());
            });
            EXPECT_TRUE(ran);
        }
    }
    ContentScanner scanner(ByteView::of(std::string_view("[1 2] 5 X")));
    scanner.run([&](std::string_view, ContentScanner& s) {
        EXPECT_FALSE(s.popArrayNumbers().has_value());
        EXPECT_EQ(s.popArray(), nullptr);
        EXPECT_EQ(s.operandCount(), 2u);
    });
}

}  // namespace content_scanner_test

TEST(VecState, PathStaysWithinItsBound) {
    VecState s(PDFRect{0, 0, 100, 100}, 0);
    s.maxPathPoints = 100;
    const auto points = [&] {
        size_t n = 0;
        for (const auto& sub : s.path) {
            EXPECT_EQ(sub.points.size(), sub.commands.size());
            n += std::max<size_t>(sub.points.size(), 1);
        }
        return n;
    };
    // Moves alone, lines, curves and rectangles all count, and none passes the bound.
    for (int k = 0; k < 1000; ++k) s.moveTo(k, k);
    EXPECT_EQ(points(), 100u);
    s.path.clear();
    s.moveTo(0, 0);
    for (int k = 0; k < 1000; ++k) {
        s.lineTo(k, 0);
        s.curveTo(0, 0, 1, 1, k, 1);
        s.curveToV(1, 1, k, 2);
        s.curveToY(1, 1, k, 3);
        s.appendRect(0, 0, k, k);
    }
    EXPECT_LE(points(), 100u);
    EXPECT_GE(points(), 96u);
    // A painted (cleared) path starts again with the full allowance.
    s.path.clear();
    s.appendRect(0, 0, 1, 1);
    EXPECT_EQ(points(), 4u);
}
TEST(ContentScanner, LongUnreadableTokensArePassedOverWhole) {
    // A long token that starts as a number but is none (a letter at its end, or so many digits it
    // overflows) is passed over as one, not read again from each of its bytes: that took its length
    // squared, and ran its tail ("x") as an operator. Short ones read on byte by byte, as before.
    const struct {
        std::string token;
        std::vector<std::string> operators;
        std::vector<double> operands;
    } cases[] = {
        {std::string(40'000, '1') + "x", {"m"}, {4, 3}},
        {std::string(400, '9'), {"m"}, {4, 3}},
        {std::string(65, '1') + ".5.", {"m"}, {4, 3}},
        {"12x", {"x", "m"}, {4, 3}},
        {"1.5.3", {"m"}, {4, 3, 5.3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token.substr(0, 8));
        const std::string content = c.token + " 3 4 m";
        ContentScanner scanner(ByteView::of(content));
        std::vector<std::string> operators;
        std::vector<double> operands;
        scanner.run([&](std::string_view keyword, ContentScanner& s) {
            operators.emplace_back(keyword);
            operands.clear();
            while (s.operandCount() > 0) operands.push_back(s.popNumber());
        });
        EXPECT_EQ(operators, c.operators);
        EXPECT_EQ(operands, c.operands);
    }
}
