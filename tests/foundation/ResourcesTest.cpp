/*
 * Checks the reading of strings tables, the lookup of resources in compiled-in and on-disk
 * bundles, and the choice of preferred languages. Bytes go through parseStringsTable, which gives
 * either entries or an error with its line. A ResourceBundle turns a name and an extension into a
 * path, that path opens a further bundle, and localizedString looks a key up in one of its tables.
 * Lookups fall back instead of failing, so a damaged table shows up only as untranslated text
 * unless it is parsed directly. The language test works on environment variables, which belong to
 * the whole process.
 */
#include "foundation/Resources.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

using kestrilo::ByteView;
using kestrilo::ResourceBundle;
using kestrilo::StringsTable;
using kestrilo::testing::ScopedEnv;
using kestrilo::testing::TempDir;
using kestrilo::testing::writeFileBytes;
using kestrilo::testing::writeFileText;
using Entries = std::map<std::string, std::string, std::less<>>;

namespace {

// Rows given as C strings end at their first NUL, so a NUL in a value can come only from an escape
// such as \0.
StringsTable parse(std::string_view text) { return kestrilo::parseStringsTable(ByteView::of(text)); }

// Puts a byte order mark first, then the two bytes of each unit in the chosen order: the letter a,
// 0x0061, becomes 61 00 in little-endian and 00 61 in big-endian. Surrogate pairs keep their
// order; only the bytes within a unit swap.
std::vector<uint8_t> utf16(std::u16string_view text, bool little) {
    std::vector<uint8_t> bytes = little ? std::vector<uint8_t>{0xFF, 0xFE} : std::vector<uint8_t>{0xFE, 0xFF};
    for (char16_t unit : text) {
        const uint8_t hi = uint8_t(unit >> 8), lo = uint8_t(unit & 0xFF);
        bytes.push_back(little ? lo : hi);
        bytes.push_back(little ? hi : lo);
    }
    return bytes;
}

}  // namespace

// \U takes up to four hex digits as one UTF-16 unit, so "\U41!" is A and an exclamation mark. A
// high and a low surrogate join into one character; one without its partner becomes U+FFFD, and
// what follows it is kept. Octal \101 is 65, the letter A.
TEST(StringsTable, ReadsEntriesCommentsAndEscapes) {
    struct Row {
        const char* text;
        Entries entries;
    };
    // Comments may stand between any two tokens, but inside quotes their marks are plain text. The
    // last of two equal keys wins, a key without a value stands for itself, and simple words need
    // no quotes. The octal row gives its length of 5 because the NUL would otherwise cut the
    // expected text short.
    const Row rows[] = {
        {"", {}},
        {"/* only a comment */\n// and another", {}},
        {"\"適用中: \" = \"Applied: \";\n\" 保存\" = \" saved\";", {{"適用中: ", "Applied: "}, {" 保存", " saved"}}},
        {"/* a */ \"k\" /* b */ = // c\n \"v\" /**/ ;", {{"k", "v"}}},
        {"\"k\"=\"v\";\"k\" = \"later\";", {{"k", "later"}}},
        {"\"same\";", {{"same", "same"}}},
        {"key_1.a = value/with:chars-$+;", {{"key_1.a", "value/with:chars-$+"}}},
        {"\"a//b\" = \"c/*d*/\";", {{"a//b", "c/*d*/"}}},
        {R"("q" = "say \"hi\" \\ back\nline\ttab\rcr";)", {{"q", "say \"hi\" \\ back\nline\ttab\rcr"}}},
        {R"("u" = "\U00e9\U3042 \UD83D\UDE00 \u00E9";)", {{"u", "é\u3042 \U0001F600 é"}}},
        {R"("lone" = "\UD83Dx \UDE00";)", {{"lone", "\uFFFDx \uFFFD"}}},
        {R"("hi then not low" = "\UD83D\U0041";)", {{"hi then not low", "\uFFFDA"}}},
        {R"("short" = "\U41!";)", {{"short", "A!"}}},
        {R"("oct" = "\101\0end\q\'";)", {{"oct", std::string("A\0end", 5) + "q'"}}},
        {"\"multi\" = \"one\ntwo\";", {{"multi", "one\ntwo"}}},
        {"\xEF\xBB\xBF\"bom\" = \"skipped\";", {{"bom", "skipped"}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const StringsTable table = parse(row.text);
        EXPECT_TRUE(table.ok()) << table.error;
        EXPECT_EQ(table.entries, row.entries);
    }
}

TEST(StringsTable, ReadsUtf16WithAByteOrderMark) {
    // The key spells the emoji as two escapes and the value holds the character itself, so both
    // routes must end in the same UTF-8 text.
    const std::u16string text = u"/* c */ \"ゲート\" = \"Gate\";\n\"\\UD83D\\UDE00\" = \"\U0001F600\";";
    for (bool little : {true, false}) {
        SCOPED_TRACE(little);
        // The bytes live only until this statement ends, so the entries checked below must not
        // point into them.
        const StringsTable table = kestrilo::parseStringsTable(ByteView(utf16(text, little)));
        EXPECT_TRUE(table.ok()) << table.error;
        EXPECT_EQ(table.entries, (Entries{{"ゲート", "Gate"}, {"\U0001F600", "\U0001F600"}}));
    }
    std::vector<uint8_t> odd = utf16(u"\"a\" = \"b\";", true);
    // Ten units and the mark make 22 bytes; the 23rd leaves half a unit, which has to be an error
    // and not be dropped silently.
    odd.push_back('x');
    EXPECT_FALSE(kestrilo::parseStringsTable(ByteView(odd)).ok());
}

TEST(StringsTable, DamagedTextGivesNoEntriesAndTheLine) {
    struct Row {
        const char* text;
        const char* error;
    };
    for (const Row& row : {
             Row{"\"a\" = \"b\";\n\"c\" = \"d\"", "line 2: expected ';' after the value of \"c\""},
             Row{"\"a\" \"b\";", "line 1: expected '=' after the key \"a\""},
             Row{"\"a\" = ;", "line 1: expected the value of \"a\""},
             Row{"= \"b\";", "line 1: expected a key"},
             Row{"\"a\" = \"b\";\n\n\"c\" = \"open;\n", "line 3: unterminated string"},
             Row{"\"a\" = \"b\\", "line 1: unterminated string"},
             Row{"\"a\" = \"b\";\n/* never closed", "line 2: unterminated comment"},
             Row{"\"a\" = \"\\Uzz\";", "line 1: \\U without hex digits"},
             Row{"\"a\" = \"\xC3\x28\";", "line 1: not UTF-8 or UTF-16 text"},
             Row{"\"a\" = \"b\";;", "line 1: expected a key"},
         }) {
        SCOPED_TRACE(row.text);
        const StringsTable table = parse(row.text);
        EXPECT_EQ(table.error, row.error);
        EXPECT_TRUE(table.entries.empty());
    }
}

TEST(Resources, TheCompiledInEnglishTableIsThereAndReads) {
    const std::optional<ByteView> bytes = kestrilo::Resources::embedded("en.lproj/Localizable.strings");
    ASSERT_TRUE(bytes);
    const StringsTable table = kestrilo::parseStringsTable(*bytes);
    EXPECT_TRUE(table.ok()) << table.error;  // a broken entry added to the table fails here
    const std::vector<std::string> paths = kestrilo::Resources::embeddedPaths();
    EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
    EXPECT_NE(std::find(paths.begin(), paths.end(), "en.lproj/Localizable.strings"), paths.end());
    // Lookup is by the full path of a file; a folder is not a resource, even though files lie
    // under it.
    EXPECT_FALSE(kestrilo::Resources::embedded("en.lproj"));
    EXPECT_FALSE(kestrilo::Resources::embedded("missing.strings"));
}

TEST(ResourceBundle, CoreBundleFindsTheEnglishFolder) {
    const auto core = ResourceBundle::core();
    ASSERT_TRUE(core);
    EXPECT_EQ(core->path("en", "lproj"), "embedded:/en.lproj");
    // The name may contain folders, and the extension is joined to it with a dot.
    EXPECT_EQ(core->path("en.lproj/Localizable", "strings"), "embedded:/en.lproj/Localizable.strings");
    EXPECT_EQ(core->path("en.lpr", ""), std::nullopt);  // a prefix of a folder name is no folder
    EXPECT_EQ(core->path("fr", "lproj"), std::nullopt);
    EXPECT_EQ(core->path("", "lproj"), std::nullopt);
    EXPECT_EQ(ResourceBundle::open("embedded:/fr.lproj"), nullptr);

    // What path() returns can be passed to open() unchanged, which is how a language folder
    // becomes a bundle of its own.
    const auto english = ResourceBundle::open(*core->path("en", "lproj"));
    ASSERT_TRUE(english);
    EXPECT_EQ(english->bundlePath(), "embedded:/en.lproj");
    EXPECT_TRUE(english->contents("Localizable.strings"));
    // A missing key gives the fallback, or the key itself when the fallback is empty.
    EXPECT_EQ(english->localizedString("存在しないキー", "", "Localizable"), "存在しないキー");
    EXPECT_EQ(english->localizedString("存在しないキー", "fallback", ""), "fallback");
    EXPECT_EQ(ResourceBundle::open("embedded:/"), core);
}

TEST(ResourceBundle, FolderOnDiskServesTablesByName) {
    TempDir dir;
    std::filesystem::create_directory(dir / "en.lproj");
    writeFileText(dir / "en.lproj" / "Localizable.strings", "\"ゲート\" = \"Gate\";\n\"空\" = \"\";");
    writeFileText(dir / "en.lproj" / "Other.strings", "\"ゲート\" = \"Other gate\";");
    // A single missing semicolon is enough to lose the table, so the lookup in "Broken" further
    // down gives back the key and not "Gate".
    writeFileText(dir / "en.lproj" / "Broken.strings", "\"ゲート\" = \"Gate\"");  // no ';'
    writeFileBytes(dir / "en.lproj" / "Utf16.strings", utf16(u"\"ゲート\" = \"Wide gate\";", true));

    const auto root = ResourceBundle::open(dir.path().string());
    ASSERT_TRUE(root);
    const std::optional<std::string> englishPath = root->path("en", "lproj");
    ASSERT_TRUE(englishPath);
    EXPECT_EQ(*englishPath, (dir / "en.lproj").string());
    const auto english = ResourceBundle::open(*englishPath);
    ASSERT_TRUE(english);

    EXPECT_EQ(english->localizedString("ゲート", "ゲート", "Localizable"), "Gate");
    // An empty table name means Localizable, and the UTF-16 table below is read like the UTF-8
    // ones.
    EXPECT_EQ(english->localizedString("ゲート", "", ""), "Gate");
    EXPECT_EQ(english->localizedString("空", "空", "Localizable"), "");  // an empty entry is an entry
    EXPECT_EQ(english->localizedString("無い", "無い", "Localizable"), "無い");
    EXPECT_EQ(english->localizedString("ゲート", "", "Other"), "Other gate");
    EXPECT_EQ(english->localizedString("ゲート", "", "Utf16"), "Wide gate");
    EXPECT_EQ(english->localizedString("ゲート", "", "Broken"), "ゲート");
    EXPECT_EQ(english->localizedString("ゲート", "", "Missing"), "ゲート");

    EXPECT_EQ(root->path("fr", "lproj"), std::nullopt);
    EXPECT_EQ(ResourceBundle::open((dir / "fr.lproj").string()), nullptr);
    EXPECT_EQ(ResourceBundle::open((dir / "en.lproj" / "Other.strings").string()), nullptr);  // a file
    EXPECT_EQ(ResourceBundle::open(""), nullptr);
}

TEST(PreferredLanguages, ComeFromTheLocaleVariables) {
    struct Row {
        const char* language;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        std::vector<std::string> expected;
    };
    // LANGUAGE comes first, as a colon-separated list whose empty parts are skipped. After it
    // comes one locale: the first non-empty of LC_ALL, LC_MESSAGES and LANG. "de_DE.UTF-8@euro"
    // loses everything from the dot on and becomes "de-DE"; C and POSIX name no language. A
    // repeated language is listed once, and "en" stands in when nothing else is left.
    const Row rows[] = {
        {nullptr, nullptr, nullptr, nullptr, {"en"}},
        {nullptr, nullptr, nullptr, "ja_JP.UTF-8", {"ja-JP"}},
        {nullptr, nullptr, nullptr, "C", {"en"}},
        {nullptr, "POSIX", nullptr, "ja_JP.UTF-8", {"en"}},  // LC_ALL is set: it decides
        {nullptr, "", nullptr, "ja_JP.UTF-8", {"ja-JP"}},    // empty counts as unset
        {nullptr, nullptr, "de_DE.UTF-8@euro", "ja_JP.UTF-8", {"de-DE"}},
        {nullptr, "C.UTF-8", nullptr, nullptr, {"en"}},
        {"ja:en_US", nullptr, nullptr, "en_US.UTF-8", {"ja", "en-US"}},
        {"fr_FR::de", nullptr, nullptr, "ja_JP.UTF-8", {"fr-FR", "de", "ja-JP"}},
        {"", nullptr, nullptr, nullptr, {"en"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << (row.language ? row.language : "-") << " " << (row.lcAll ? row.lcAll : "-")
                                          << " " << (row.lang ? row.lang : "-"));
        // Every row covers all four variables, so that none is left over from the machine's own
        // settings. They are named objects because they have to last through the check below.
        ScopedEnv language("LANGUAGE", row.language), lcAll("LC_ALL", row.lcAll),
            lcMessages("LC_MESSAGES", row.lcMessages), lang("LANG", row.lang);
        EXPECT_EQ(kestrilo::preferredLanguages(), row.expected);
    }
}
