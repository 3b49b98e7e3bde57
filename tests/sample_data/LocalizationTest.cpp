#include "sample_data/Localization.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrilo {
namespace {

TEST(Localization, JapaneseIsDecidedByTheFirstPreferredLanguage) {
    struct Case {
        std::vector<std::string> languages;
        bool japanese;
    };
    const std::vector<Case> cases = {
        {{"ja-JP", "en-US"}, true},
        {{"ja"}, true},
        {{"en-US", "ja-JP"}, false},
        {{"en-JP"}, false},
        {{"JA-jp"}, false},  // the prefix test is case-sensitive
        {{}, true},          // an empty list counts as Japanese
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.languages.empty() ? std::string("(empty)") : c.languages.front());
        EXPECT_EQ(AppLocalization::prefersJapanese(c.languages), c.japanese);
    }
}

TEST(Localization, WithoutAnEnglishBundleEveryLookupReturnsItsKey) {
    const AppLocalization english(false, nullptr);
    EXPECT_EQ(english.localized("ファイル"), "ファイル");
    EXPECT_EQ(english.formatted("%@ 件", {3}), "3 件");
    const AppLocalization japanese(true, nullptr);
    EXPECT_EQ(japanese.localized("ファイル"), "ファイル");
}

TEST(Localization, PlaceholdersAreReplacedFromTheLeftOnly) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"two args for two", "a %@ b %@", {"3", "x"}, "a 3 b x"},
        {"one arg for two", "a %@ b %@", {"3"}, "a 3 b %@"},
        {"three args for two", "a %@ b %@", {"3", "x", "y"}, "a 3 b x"},
        {"no placeholder", "none", {"1"}, "none"},
        {"other directives stay", "%d 個 %.1f", {"7"}, "%d 個 %.1f"},
        {"search restarts at the start", "[%@] [%@]", {"%@!", "z"}, "[z!] [%@]"},
        {"empty argument", "<%@>", {""}, "<>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.text;
        for (const std::string& arg : c.args) text = substituteLocArgs(text, {LocArg(arg)});
        // Applied one argument at a time gives the same as all at once, by the algorithm's definition.
        EXPECT_EQ(text, c.expected);
    }
    EXPECT_EQ(substituteLocArgs("%@ and %@", {3, "b"}), "3 and b");
    EXPECT_EQ(substituteLocArgs("%@ and %@", {"%@!", "z"}), "z! and %@");
}

TEST(Localization, ArgumentsTakeTheirPlainDescriptions) {
    struct Case {
        LocArg arg;
        const char* text;
    };
    const std::vector<Case> cases = {
        {LocArg(3), "3"},
        {LocArg(int64_t{-9007199254740993}), "-9007199254740993"},
        {LocArg(uint8_t{200}), "200"},
        {LocArg(3.0), "3.0"},
        {LocArg(0.1), "0.1"},
        {LocArg(0.1f), "0.1"},
        {LocArg(1e16), "1e+16"},
        {LocArg(true), "true"},
        {LocArg("文字"), "文字"},
        {LocArg(std::string("s")), "s"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.arg.text(), c.text);
}

TEST(Localization, SharedInstanceIsOneAndStable) {
    const AppLocalization& first = AppLocalization::shared();
    EXPECT_EQ(&first, &AppLocalization::shared());
    // A key no table holds falls back to itself whatever the language.
    EXPECT_EQ(Loc("この文はどの表にもない"), "この文はどの表にもない");
    EXPECT_EQ(LocF("どの表にもない %@ と %@", {2, 2.5}), "どの表にもない 2 と 2.5");
}

}  // namespace
}  // namespace kestrilo
