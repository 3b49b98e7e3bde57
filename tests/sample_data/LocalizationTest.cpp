/*
 * Tests text lookup from the choice of language to the finished sentence. A Japanese text is its
 * own key: an AppLocalization built with a Japanese flag and an English folder either returns the
 * key or finds its English entry, then settles plural choices and fills the %@ placeholders. The
 * flag and folder are passed in, so these results don't depend on the machine's language; the
 * shared instance is tested only with keys that come back unchanged in both languages. Further
 * tests check the embedded English table itself, against the program's sources and for well-formed
 * entries.
 */
#include "sample_data/Localization.h"

#include "foundation/Resources.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <string>
#include <vector>

namespace kestrilo {
namespace {

TEST(Localization, JapaneseIsDecidedByTheFirstPreferredLanguage) {
    struct Case {
        std::vector<std::string> languages;
        bool japanese;
    };
    // Only the first entry decides, and by its language rather than its region: Japanese in second
    // place does not count, nor does English as used in Japan ("en-JP").
    const std::vector<Case> cases = {
        {{"ja-JP", "en-US"}, true},
        {{"ja"}, true},
        {{"en-US", "ja-JP"}, false},
        {{"en-JP"}, false},
        {{"JA-jp"}, false},  // the prefix test is case-sensitive
        {{}, true},          // an empty list counts as Japanese
    };
    for (const Case& c : cases) {
        // The empty list needs its own label, because front() on an empty vector is undefined.
        SCOPED_TRACE(c.languages.empty() ? std::string("(empty)") : c.languages.front());
        EXPECT_EQ(AppLocalization::prefersJapanese(c.languages), c.japanese);
    }
}

TEST(Localization, WithoutAnEnglishBundleEveryLookupReturnsItsKey) {
    const AppLocalization english(false, nullptr);
    EXPECT_EQ(english.localized("ファイル"), "ファイル");
    // The key that comes back still serves as the format, so its %@ is filled: 3 gives "3 件".
    EXPECT_EQ(english.formatted("%@ 件", {3}), "3 件");
    const AppLocalization japanese(true, nullptr);
    EXPECT_EQ(japanese.localized("ファイル"), "ファイル");
}

// A bundle folder on disk whose English folder maps one key.
class LocalizationBundle : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(dir_ / "en.lproj");
        testing::writeFileText(dir_ / "en.lproj" / "Localizable.strings",
                               "/* test table */\n\"ファイル\" = \"File\";\n\"%@ 個のイベント\" = \"%@ events\";\n");
        // This bundle opens but holds no en.lproj, which keeps a missing English folder apart from
        // a bundle that can't be opened.
        std::filesystem::create_directories(bare_ / "ja.lproj");
    }
    testing::TempDir dir_;
    testing::TempDir bare_;
};

TEST_F(LocalizationBundle, EnglishTableEntriesAndFallbacks) {
    const auto bundle = ResourceBundle::open(dir_.path().string());
    ASSERT_TRUE(bundle);
    const auto english = AppLocalization::englishFolder(*bundle);
    ASSERT_TRUE(english);
    const AppLocalization inEnglish(false, english);
    EXPECT_EQ(inEnglish.localized("ファイル"), "File");
    // A key missing from a table that does exist falls back to itself, just as it does with no
    // table at all.
    EXPECT_EQ(inEnglish.localized("ない"), "ない");
    // The number goes in without digit grouping: "1200 events", not "1,200 events".
    EXPECT_EQ(inEnglish.formatted("%@ 個のイベント", {1200}), "1200 events");
    // Japanese first: the key, even though an English entry exists.
    const AppLocalization inJapanese(true, english);
    EXPECT_EQ(inJapanese.localized("ファイル"), "ファイル");
    EXPECT_EQ(inJapanese.formatted("%@ 個のイベント", {1200}), "1200 個のイベント");
}

TEST_F(LocalizationBundle, NoEnglishFolderMeansEveryLookupReturnsItsKey) {
    const auto bundle = ResourceBundle::open(bare_.path().string());
    ASSERT_TRUE(bundle);
    EXPECT_FALSE(AppLocalization::englishFolder(*bundle));
    // The null folder goes straight into the constructor, as a caller would pass it on; the lookup
    // must cope with it.
    const AppLocalization inEnglish(false, AppLocalization::englishFolder(*bundle));
    EXPECT_EQ(inEnglish.localized("ファイル"), "ファイル");
}

TEST(Localization, CoreBundleHasTheEnglishTable) {
    const auto core = ResourceBundle::core();
    ASSERT_TRUE(core);
    const auto english = AppLocalization::englishFolder(*core);
    ASSERT_TRUE(english);
    // Every entry of the compiled-in table is looked up through the English folder.
    const auto bytes = Resources::embedded("en.lproj/Localizable.strings");
    ASSERT_TRUE(bytes);
    const StringsTable table = parseStringsTable(*bytes);
    ASSERT_TRUE(table.ok()) << table.error;
    const AppLocalization inEnglish(false, english);
    // The same table is reached by two routes, parsed here from the embedded bytes and read
    // through the core bundle's English folder. Comparing entry by entry shows that both agree,
    // and a failure names the key.
    for (const auto& [key, value] : table.entries) EXPECT_EQ(inEnglish.localized(key), value) << key;
}

// A Japanese text shown through Loc or LocF without its English entry would stay Japanese for every
// English user: every literal key in the program's sources must be in the table.
TEST(Localization, EveryJapaneseKeyInTheSourcesHasAnEnglishEntry) {
    const auto bytes = Resources::embedded("en.lproj/Localizable.strings");
    ASSERT_TRUE(bytes);
    const StringsTable table = parseStringsTable(*bytes);
    ASSERT_TRUE(table.ok()) << table.error;
    // The source root is taken to be three parents above a fixture path. parent_path() works on
    // the text of the path alone, so no fixture called "any" has to exist, but moving the fixtures
    // folder deeper or higher breaks this line.
    const std::filesystem::path root = testing::fixturePath("any").parent_path().parent_path().parent_path();
    // Captures the string literal that opens a Loc( or LocF( call. A backslash and the character
    // after it are taken as a pair, so an escaped quote does not end the key. The capture stops at
    // the first plain closing quote, so a key has to be written as one literal to be compared
    // whole.
    const std::regex call(R"re(\bLocF?\(\s*"((?:[^"\\]|\\.)*)")re");
    int keys = 0;
    for (const char* dir : {"Kestrilo", "Sorvane"}) {
        // A source folder that isn't there is passed over; the count after the loops catches the
        // case where nothing was scanned.
        if (!std::filesystem::is_directory(root / dir)) continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root / dir)) {
            if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            // The text needs a named string that outlives the loop, because the regex iterators
            // point into it.
            const std::string source = text.str();
            for (std::sregex_iterator it(source.begin(), source.end(), call), end; it != end; ++it) {
                std::string key, raw = (*it)[1].str();
                // Turns the literal as written in the source into the key the program looks up.
                // The four characters a\nb become a, a line break and b; an escape other than \n
                // and \t yields the character after the backslash, which is right for \" and \\.
                for (size_t i = 0; i < raw.size(); ++i) {
                    if (raw[i] == '\\' && i + 1 < raw.size()) {
                        const char c = raw[++i];
                        key += c == 'n' ? '\n' : c == 't' ? '\t' : c;
                    } else {
                        key += raw[i];
                    }
                }
                // In UTF-8 each byte of a non-ASCII character has its high bit set, so a key
                // without such a byte holds no Japanese and needs no entry.
                const bool ascii = std::all_of(key.begin(), key.end(), [](char c) { return (c & 0x80) == 0; });
                if (ascii) continue;
                ++keys;
                EXPECT_TRUE(table.entries.count(key)) << entry.path().filename() << ": " << key;
            }
        }
    }
    // Without this check the test would pass when the root is wrong or the pattern no longer
    // matches a call.
    EXPECT_GT(keys, 0) << "no Loc call found under " << root;
}

// A user-visible text is the user's, never a note of its developer about where it came from.
TEST(Localization, NoTextCarriesADevelopersNote) {
    const auto bytes = Resources::embedded("en.lproj/Localizable.strings");
    ASSERT_TRUE(bytes);
    const StringsTable table = parseStringsTable(*bytes);
    ASSERT_TRUE(table.ok()) << table.error;
    // The word boundaries keep ordinary words out of it: "alternative" contains "native" and
    // "JSON" starts with "JS", yet neither matches. The match is case-sensitive.
    const std::regex note(R"re(\bJS\b|\bnative\b)re");
    for (const auto& [key, value] : table.entries) {
        EXPECT_FALSE(std::regex_search(key, note)) << key;
        EXPECT_FALSE(std::regex_search(value, note)) << value;
    }
}

// Each argument replaces the first %@ found in the text as it stands at that moment, searching
// from the start again. Surplus arguments change nothing and surplus placeholders stay.
TEST(Localization, PlaceholdersAreReplacedFromTheLeftOnly) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::string> args;
        std::string expected;
    };
    // The restart case, traced: "%@!" put into "[%@] [%@]" gives "[%@!] [%@]"; the next search
    // finds the %@ that has just been inserted, so "z" makes it "[z!] [%@]" and the second bracket
    // is never reached.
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
    // The restart rule holds within a single call as well: "z" lands in the text of the first
    // argument, not in the second placeholder.
    EXPECT_EQ(substituteLocArgs("%@ and %@", {"%@!", "z"}), "z! and %@");
}

TEST(Localization, ArgumentsTakeTheirPlainDescriptions) {
    struct Case {
        LocArg arg;
        const char* text;
    };
    // Each row guards a conversion that could go wrong. 9007199254740993 is 2^53 + 1, which a
    // double can't hold; a uint8_t must print as a number, not as a character; 0.1f widened to
    // double would show digits beyond "0.1"; and a string literal must not turn into a bool.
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
    // The shared instance may run in either language, so the key is one without an entry; the
    // fallback text still gets its arguments.
    EXPECT_EQ(LocF("どの表にもない %@ と %@", {2, 2.5}), "どの表にもない 2 と 2.5");
}

TEST(Localization, EnglishCountTextsTakeTheSingularForOne) {
    struct Case {
        const char* key;
        std::vector<std::string> args;
        const char* english;
    };
    // Only a count of exactly one takes the singular: 0 and 11 are plural, the latter showing that
    // the last digit does not decide. With "8" and "1" the first choice follows 8 and the second
    // follows 1, giving "files" and then "was".
    const std::vector<Case> cases = {
        {"必要な %@ 個のFCSファイルが見つかりませんでした。\n例: %@", {"1", "a.fcs"},
         "1 required FCS file was not found.\nFor example: a.fcs"},
        {"必要な %@ 個のFCSファイルが見つかりませんでした。\n例: %@", {"3", "a.fcs, b.fcs, c.fcs"},
         "3 required FCS files were not found.\nFor example: a.fcs, b.fcs, c.fcs"},
        {"必要な %@ 個のFCSファイルが見つかりませんでした。\n例: %@", {"0", ""}, "0 required FCS files were not found.\nFor example: "},
        // Each choice follows the count just before it.
        {"%@ 個のうち %@ 個が見つかりませんでした。\n見つからないファイル: %@", {"8", "1", "c.fcs"},
         "Of 8 required FCS files, 1 was not found.\nMissing files: c.fcs"},
        {"%@ 個のうち %@ 個が見つかりませんでした。\n見つからないファイル: %@", {"1", "1", "c.fcs"},
         "Of 1 required FCS file, 1 was not found.\nMissing files: c.fcs"},
        {"%@ 個のうち %@ 個が見つかりませんでした。\n見つからないファイル: %@", {"8", "3", "a, b, c"},
         "Of 8 required FCS files, 3 were not found.\nMissing files: a, b, c"},
        {"%@ 個のサンプルが読み込まれています。\n未保存の変更があります。\nワークスペースを保存してから閉じることができます。", {"1"},
         "1 sample is loaded.\nThere are unsaved changes.\nYou can save the workspace before closing."},
        {"%@ 個のサンプルを完全に削除します。（ゲートも削除されます）", {"1"}, "1 sample will be removed for good (its gates too)."},
        {"%@ 個のサンプルを完全に削除します。（ゲートも削除されます）", {"2"}, "2 samples will be removed for good (their gates too)."},
        {"選択した %@ 個のゲートを削除しますか？", {"1"}, "Delete the 1 selected gate?"},
        {"見つからない %@ 個のFCSファイルを含むフォルダを選択してください", {"1"}, "Choose the folder that holds the 1 missing FCS file"},
        {"%@ 件のプリセットを削除しました。", {"1"}, "1 preset deleted."},
        {"%@ 件のプリセットを削除しました。", {"11"}, "11 presets deleted."},
    };
    const auto core = ResourceBundle::core();
    ASSERT_TRUE(core);
    const AppLocalization inEnglish(false, AppLocalization::englishFolder(*core));
    const AppLocalization inJapanese(true, AppLocalization::englishFolder(*core));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english);
        // The counts arrive as strings here, so "1" given as text has to choose the singular just
        // as the number 1 does.
        std::vector<LocArg> args(c.args.begin(), c.args.end());
        // The arguments go to formatted() as a braced list, whose length is fixed in the source,
        // hence one call for each length. A case must hold one to three arguments, since the
        // default branch reads args[2].
        const auto format = [&](const AppLocalization& lookup) {
            switch (args.size()) {
                case 1: return lookup.formatted(c.key, {args[0]});
                case 2: return lookup.formatted(c.key, {args[0], args[1]});
                default: return lookup.formatted(c.key, {args[0], args[1], args[2]});
            }
        };
        EXPECT_EQ(format(inEnglish), c.english);
        // In Japanese the key itself is the format, so no choice marker may show up in the result.
        EXPECT_EQ(format(inJapanese).find("%{"), std::string::npos);
    }
    // No entry of the table leaves a choice unmade or half written; a bar the Japanese text shows too
    // ("%@ | %@") is the text's own.
    const StringsTable table = parseStringsTable(*Resources::embedded("en.lproj/Localizable.strings"));
    for (const auto& [key, value] : table.entries) {
        const std::string chosen = choosePluralForms(value, {LocArg(2), LocArg(2), LocArg(2), LocArg(2)});
        EXPECT_EQ(chosen.find("%{"), std::string::npos) << key;
        // Making a choice removes its bar: "%{file|files}" has one and "files" has none. The bars
        // left over must therefore be the ones the key has too.
        EXPECT_EQ(std::count(chosen.begin(), chosen.end(), '|'), std::count(key.begin(), key.end(), '|')) << key;
    }
}

// Choosing forms leaves %@ unfilled and takes the count from the argument of the placeholder
// before the choice. With no placeholder before it the plural is taken, even though the argument
// is 1. A choice without a bar or a closing brace stays as written.
TEST(Localization, PluralChoicesOnlyWhereWhole) {
    EXPECT_EQ(choosePluralForms("%@ %{file|files}", {LocArg(1)}), "%@ file");
    EXPECT_EQ(choosePluralForms("%@ %{file|files}", {LocArg(1.0)}), "%@ files") << "1.0 is no count of one";
    EXPECT_EQ(choosePluralForms("%{a|b} %@", {LocArg(1)}), "b %@") << "no count before the choice";
    EXPECT_EQ(choosePluralForms("100%{ %@", {LocArg(1)}), "100%{ %@") << "an unclosed choice stays as written";
    EXPECT_EQ(choosePluralForms("%@ %{x}", {LocArg(1)}), "%@ %{x}");
}

}  // namespace
}  // namespace kestrilo
