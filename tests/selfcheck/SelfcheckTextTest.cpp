// What the text probes read out of the editor's diagnostic texts, and the verdicts they draw.
#include "selfcheck/ProbesTextDiagnostics.h"

#include <gtest/gtest.h>

namespace sc = sorvane::selfcheck;

// A number counts only when its digits stand directly after the marker, so a space or a minus sign
// gives no index. The first marker decides: with 10 and then 3 the result is 10.
TEST(SelfcheckTextReadings, CaretIndexAfterTheFirstMarker) {
    EXPECT_EQ(sc::caretIndexFromSelection("sel=(6,5) anchor=11 caret=6"), 6);
    EXPECT_EQ(sc::caretIndexFromSelection("sel=(0,0) anchor=- caret=10 caret=3"), 10);
    EXPECT_EQ(sc::caretIndexFromSelection("caret= 9"), std::nullopt);
    EXPECT_EQ(sc::caretIndexFromSelection("caret=-1"), std::nullopt);
    EXPECT_EQ(sc::caretIndexFromSelection("editor=nil"), std::nullopt);
    // Twenty digits overflow 64 bits; the result is no index rather than a wrapped or clamped one.
    EXPECT_EQ(sc::caretIndexFromSelection("caret=99999999999999999999"), std::nullopt);
}

TEST(SelfcheckTextReadings, CaretTopHeightAndLineCount) {
    struct Case {
        const char* text;
        std::optional<double> y;
        double h;
        int64_t lines;
    };
    // Unreadable parts come back as no value for the top and as -1 for height and line count. A
    // number is taken whole or not at all: "1.2.3" does not yield 1.2.
    const Case cases[] = {
        {"caret=(x:12.5 y:-2.5 h:48.0) sel=3/3 tlLines=2 nsFrags=2", -2.5, 48, 2},
        {"caret=(x:0.0 y:17.3 h:47.5) tlLines=12", 17.3, 47.5, 12},
        {"caret=(x:0.0 y:abc h:) tlLines= 2", std::nullopt, -1, -1},
        {"caret=(x:0.0 y:1.2.3 h:4..5)", std::nullopt, -1, -1},
        {"-", std::nullopt, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(sc::caretYFromDiagnostics(c.text), c.y);
        EXPECT_EQ(sc::caretHeightFromDiagnostics(c.text), c.h);
        EXPECT_EQ(sc::lineCountFromDiagnostics(c.text), c.lines);
    }
}

TEST(SelfcheckTextVerdicts, ShiftArrowWrapLineAndPastedHeight) {
    EXPECT_TRUE(sc::shiftArrowPasses({10, 9, 8, 7, 6}));
    EXPECT_FALSE(sc::shiftArrowPasses({10, 9, 8, 7, 7}));
    EXPECT_FALSE(sc::shiftArrowPasses({10, 9, 8, 7}));  // a press that read nothing
    EXPECT_FALSE(sc::shiftArrowPasses({10, 9, 8, 7, 6, 5}));
    EXPECT_FALSE(sc::shiftArrowPasses({}));

    EXPECT_FALSE(sc::wrapLinePasses(std::nullopt, std::nullopt));  // 0 against −1 + 5
    // A missing second reading stands as -1, so the first must exceed -1 + 5 = 4, and 4.5 does.
    EXPECT_TRUE(sc::wrapLinePasses(4.5, std::nullopt));
    EXPECT_TRUE(sc::wrapLinePasses(120.1, 0.0));
    EXPECT_FALSE(sc::wrapLinePasses(5.0, 0.0));  // strictly more than five
    EXPECT_FALSE(sc::wrapLinePasses(120.0, 120.0));  // the caret did not rise

    EXPECT_TRUE(sc::pastedCaretHeightPasses(48.0));
    // Passing heights lie within 0.5 of 48 with both ends left out: 47.6 passes, 47.5 and 48.5 do
    // not.
    EXPECT_TRUE(sc::pastedCaretHeightPasses(47.6));
    EXPECT_FALSE(sc::pastedCaretHeightPasses(47.5));
    EXPECT_FALSE(sc::pastedCaretHeightPasses(48.5));
    EXPECT_FALSE(sc::pastedCaretHeightPasses(-1));
}

TEST(SelfcheckTextForms, ListsAndQuotedTexts) {
    EXPECT_EQ(sc::integerList({10, 9, 8}), "[10, 9, 8]");
    EXPECT_EQ(sc::integerList({}), "[]");
    struct Case {
        const char* text;
        const char* printed;
    };
    // The row with control characters splits its literals because b and c are hex digits and would
    // otherwise be read into the \x escape before them.
    const Case cases[] = {
        {"Ligand: 1行目\n2行目です", "\"Ligand: 1行目\\n2行目です\""},
        {"a\rb\tc", "\"a\\rb\\tc\""},
        {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
        {"a\x0B" "b\x0C" "c", "\"a\\u{0B}b\\u{0C}c\""},
        {"a\u0085b\u2028c\u2029d", "\"a\\u{85}b\\u{2028}c\\u{2029}d\""},
        {"\x7F", "\"\\u{7F}\""},
        {"é’…", "\"é’…\""},  // printable text outside ASCII stays as it is
        {"", "\"\""},
    };
    for (const Case& c : cases) EXPECT_EQ(sc::debugQuoted(c.text), c.printed) << c.text;
    // The length is given by hand, as a view made from the bare literal would end at the zero
    // byte.
    EXPECT_EQ(sc::debugQuoted(std::string_view("a\0b", 3)), "\"a\\0b\"");
}
