/*
 * Checks whether a stored compensation preset can be used for a sample, and what the info line
 * says about it. Presets are built as objects, encoded to bytes and passed in as stored data, so
 * decoding is exercised too. Usable data comes back in the sample's channel order; data that does
 * not fit gives no result or an empty line. The last tests tie the info line's fixed pieces to the
 * local time zone and to the bundled English entries.
 */
#include "sample_data/AutoComp.h"

#include "foundation/Resources.h"
#include "sample_data/CompMath.h"
#include "sample_data/Localization.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>

namespace kestrilo {
namespace {

std::vector<uint8_t> bytesOf(std::string_view text) { return std::vector<uint8_t>(text.begin(), text.end()); }

// The preset is encoded without any check that names and matrix agree, which lets a case store a
// short row or a missing one.
std::vector<uint8_t> presetData(std::vector<std::string> names, CompMath::Matrix mat,
                                std::string savedAt = "2026-09-05T00:00:00Z") {
    const CompMath::CompPreset preset(std::move(savedAt), "Aurora", "V1", {{"$P1V", "500"}}, std::move(names),
                                      std::move(mat));
    return bytesOf(*preset.encoded());
}

const CompMath::Matrix kTwoByTwo = {{1, 0.1}, {0.05, 1}};

TEST(AutoCompApplicable, NamesMatchInOrderIgnoringCase) {
    const Spillover current{{"fitc-a", "pe-a"}, {{1, 0}, {0, 1}}};
    const auto applied = AutoComp::applicableSpillover(presetData({"FITC-A", "PE-A"}, kTwoByTwo), current);
    EXPECT_EQ(applied, (Spillover{{"FITC-A", "PE-A"}, kTwoByTwo}));  // the preset's own letter case

    struct Case {
        const char* what;
        std::optional<std::vector<uint8_t>> data;
    };
    const Case cases[] = {
        {"nothing stored", std::nullopt},
        {"another name", presetData({"PE-A", "APC-A"}, kTwoByTwo)},
        {"a name twice", presetData({"PE-A", "pe-a"}, kTwoByTwo)},
        {"three names for two", presetData({"FITC-A", "PE-A", "APC-A"}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}})},
        {"one name for two", presetData({"FITC-A"}, {{1}})},
        {"short row", presetData({"FITC-A", "PE-A"}, {{1, 0.1}, {0.05}})},
        {"missing row", presetData({"FITC-A", "PE-A"}, {{1, 0.1}})},
        {"empty object", bytesOf("{}")},
        {"not JSON", bytesOf("\x01\x02garbage")},
    };
    // A preset has to fit the sample as a whole: one differing, repeated, extra or missing name
    // rejects it, and so does a matrix that is not square.
    for (const Case& c : cases) EXPECT_EQ(AutoComp::applicableSpillover(c.data, current), std::nullopt) << c.what;
}

// A sample listing the same channels in another order takes the preset in its own order: each
// coefficient stays between the same two channels.
TEST(AutoCompApplicable, SameNamesInAnotherOrderAreMatchedByName) {
    const Spillover current{{"pe-a", "APC-A", "fitc-a"}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    const CompMath::Matrix preset = {{1, 0.12, 0.13}, {0.21, 1, 0.23}, {0.31, 0.32, 1}};  // FITC, PE, APC
    const auto applied = AutoComp::applicableSpillover(presetData({"FITC-A", "PE-A", "APC-A"}, preset), current);
    // Rows and columns move together. PE to FITC was 0.21 in row two, column one, and is now in
    // row one, column three. Moving rows alone would take the ones off the diagonal.
    const CompMath::Matrix reordered = {{1, 0.23, 0.21}, {0.32, 1, 0.31}, {0.12, 0.13, 1}};  // PE, APC, FITC
    EXPECT_EQ(applied, (Spillover{{"PE-A", "APC-A", "FITC-A"}, reordered}));
}

TEST(AutoCompInfo, EmptyUnlessOnWithSpilloverKeyAndReadablePreset) {
    const auto data = presetData({"A", "B"}, kTwoByTwo);
    const std::optional<std::string> key = "qrd_comp_x";
    EXPECT_EQ(AutoComp::autoCompInfoText(data, false, true, key), "");
    EXPECT_EQ(AutoComp::autoCompInfoText(data, true, false, key), "");
    EXPECT_EQ(AutoComp::autoCompInfoText(data, true, true, std::nullopt), "");
    EXPECT_EQ(AutoComp::autoCompInfoText(bytesOf("{}"), true, true, key), "");
    // A preset whose save time cannot be read gives no line, although its names and matrix are
    // fine.
    EXPECT_EQ(AutoComp::autoCompInfoText(presetData({"A", "B"}, kTwoByTwo, "yesterday"), true, true, key), "");
    EXPECT_EQ(AutoComp::autoCompInfoText(std::nullopt, true, true, key), Loc("(保存データなし)"));
    EXPECT_EQ(AutoComp::autoCompInfoText(std::nullopt, false, true, key), "");
}

TEST(AutoCompInfo, NamesTheSaveTimeInLocalTime) {
    std::string text;
    {
        // The variable is restored when this block ends, so the second tzset must come after it to
        // bring the old zone back for later tests. Midnight UTC is 9:00 in Tokyo.
        testing::ScopedEnv zone("TZ", "Asia/Tokyo");
        ::tzset();
        text = AutoComp::autoCompInfoText(presetData({"A", "B"}, kTwoByTwo), true, true, std::string("qrd_comp_x"));
    }
    ::tzset();
    EXPECT_EQ(text, Loc("適用中: ") + "2026/9/5 9:00:00" + Loc(" 保存"));
}

TEST(AutoCompInfo, FixedPiecesHaveEnglishEntries) {
    const auto core = ResourceBundle::core();
    ASSERT_TRUE(core);
    const AppLocalization english(false, AppLocalization::englishFolder(*core));
    const AppLocalization japanese(true, AppLocalization::englishFolder(*core));
    for (const char* key : {"(保存データなし)", "適用中: ", " 保存"}) {
        // A key without an entry would come back unchanged, so inequality shows that a translation
        // exists. In Japanese the key is itself the text.
        EXPECT_NE(english.localized(key), key) << key;
        EXPECT_EQ(japanese.localized(key), key) << key;
    }
    EXPECT_EQ(english.localized("適用中: "), "In use: ");
}

}  // namespace
}  // namespace kestrilo
