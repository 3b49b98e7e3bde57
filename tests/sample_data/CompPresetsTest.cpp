/*
 * Checks how compensation presets are keyed, stored as JSON, summarised, sorted and shown. A key
 * is a fixed prefix followed by Base64 of a small JSON text, so keyText undoes the Base64 and the
 * tests compare readable JSON. The JSON tests encode a sample preset, decode it again and then try
 * damaged texts, which must give nullopt. The summary tests reduce presets to what a list needs
 * and check its order, including ties. The display tests depend on the process time zone, which is
 * changed for part of one test.
 */
#include "sample_data/CompMath.h"

#include "foundation/Base64.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>

namespace kestrilo {
namespace comp_presets_test {

using CompMath::CompPreset;
using CompMath::CompPresetSummary;

// The span only views the text. In calls such as bytesOf(a + b) the temporary string lives until
// the end of the full expression, long enough for decode, but the span must not be stored.
std::span<const uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// The JSON text behind a preset key.
std::string keyText(const std::string& key) {
    // These are EXPECT rather than ASSERT because the fatal form needs a function returning void.
    // After a failure the code runs on, and undecodable Base64 gives an empty string.
    EXPECT_TRUE(key.starts_with("qrd_comp_")) << key;
    // 9 is the length of "qrd_comp_".
    const auto bytes = Base64::decode(std::string_view(key).substr(9));
    EXPECT_TRUE(bytes.has_value()) << key;
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(CompPresetKey, SortedCompactJsonInBase64) {
    // Pins the whole key as a literal: a change in field order, spacing, escaping or padding would
    // give a different key for the same instrument.
    EXPECT_EQ(CompMath::compPresetKey("X", "1", {}), "qrd_comp_eyJjeXQiOiJYIiwiY3l0c24iOiIxIiwicG52QXJyIjpbXX0=");

    struct Case {
        std::string cyt, cytsn;
        std::vector<std::string> pnvArr;
        std::string text;
    };
    const Case cases[] = {
        {"A/B", "S\\1", {"500", "620.5"}, R"({"cyt":"A\/B","cytsn":"S\\1","pnvArr":["500","620.5"]})"},
        {"Q\"t", "\t\n\x01", {}, R"({"cyt":"Q\"t","cytsn":"\t\n\u0001","pnvArr":[]})"},
        {"日本", "µ", {"é"}, "{\"cyt\":\"日本\",\"cytsn\":\"µ\",\"pnvArr\":[\"é\"]}"},
    };
    for (const Case& c : cases) {
        const auto key = CompMath::compPresetKey(c.cyt, c.cytsn, c.pnvArr);
        ASSERT_TRUE(key.has_value()) << c.text;
        EXPECT_EQ(keyText(*key), c.text);
    }
    EXPECT_NE(CompMath::compPresetKey("A/B", "1", {}), CompMath::compPresetKey("AB", "1", {}));
    // The voltages are keyed in the order given, without sorting, so swapping two of them makes
    // another key.
    EXPECT_NE(CompMath::compPresetKey("X", "1", {"500", "600"}), CompMath::compPresetKey("X", "1", {"600", "500"}));
    EXPECT_EQ(CompMath::compPresetKey("X", "1", {"500"}), CompMath::compPresetKey("X", "1", {"500"}));
}

// 0.125 is exact in binary and 0.05 is not, so the expected text below also shows that numbers are
// written in short form, not as 0.05000000000000000277.
CompPreset samplePreset() {
    return CompPreset("2026-09-05T00:00:00Z", "Aurora", "V0123", {{"$P1V", "500"}, {"$P2V", "620"}},
                      {"FITC-A", "PE-A"}, {{1, 0.125}, {0.05, 1}});
}

TEST(CompPresetJson, EncodesInFieldOrderAndRoundTrips) {
    const CompPreset preset = samplePreset();
    const auto text = preset.encoded();
    ASSERT_TRUE(text.has_value());
    // Here the field order is fixed and not alphabetical, and the whole number 1 is written
    // without a decimal point.
    EXPECT_EQ(*text, R"({"savedAt":"2026-09-05T00:00:00Z","cyt":"Aurora","cytsn":"V0123",)"
                     R"("pnvs":{"$P1V":"500","$P2V":"620"},)"
                     R"("spillover":{"names":["FITC-A","PE-A"],"mat":[[1,0.125],[0.05,1]]}})");
    EXPECT_EQ(CompPreset::decode(bytesOf(*text)), preset);

    CompPreset bad = preset;
    // JSON cannot express infinity, so a single such cell makes the whole encoding fail.
    bad.spillover.mat[0][1] = std::numeric_limits<double>::infinity();
    EXPECT_EQ(bad.encoded(), std::nullopt);
}

TEST(CompPresetJson, DecodingNeedsEveryKeyOfTheRightType) {
    const std::string spill = R"("spillover":{"names":["A"],"mat":[[1]]})";
    const std::string good = R"({"savedAt":"x","cyt":"c","cytsn":"s","pnvs":{},)" + spill + "}";
    const auto decoded = CompPreset::decode(bytesOf(good));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->savedAt, "x");
    // An unknown key is skipped even when it comes first and holds an array, and the decoded value
    // is the same as without it.
    EXPECT_EQ(CompPreset::decode(bytesOf(R"({"extra":[1,2],"savedAt":"x","cyt":"c","cytsn":"s","pnvs":{},)" + spill + "}")),
              decoded);

    // Beyond the texts that are no preset at all, each entry spoils one part of the good text, by
    // leaving out a key or by giving a value the wrong type, down to a single matrix cell. No
    // value is converted: the number 500 is not taken for the text "500".
    const std::string bad[] = {
        "",
        "{}",
        "[]",
        "not json",
        R"({"savedAt":"x","cyt":"c","cytsn":"s",)" + spill + "}",                   // no pnvs
        R"({"savedAt":"x","cyt":"c","cytsn":"s","pnvs":null,)" + spill + "}",       // null
        R"({"savedAt":1,"cyt":"c","cytsn":"s","pnvs":{},)" + spill + "}",           // number for text
        R"({"savedAt":"x","cyt":"c","cytsn":"s","pnvs":{"$P1V":500},)" + spill + "}",
        R"({"savedAt":"x","cyt":"c","cytsn":"s","pnvs":{}})",
        R"({"savedAt":"x","cyt":"c","cytsn":"s","pnvs":{},"spillover":{"names":["A"]}})",
        R"({"savedAt":"x","cyt":"c","cytsn":"s","pnvs":{},"spillover":{"names":[1],"mat":[[1]]}})",
        R"({"savedAt":"x","cyt":"c","cytsn":"s","pnvs":{},"spillover":{"names":["A"],"mat":[1]}})",
        R"({"savedAt":"x","cyt":"c","cytsn":"s","pnvs":{},"spillover":{"names":["A"],"mat":[["1"]]}})",
        R"({"savedAt":"x","cyt":"c","cytsn":"s","pnvs":{},"spillover":[]})",
    };
    for (const std::string& text : bad) EXPECT_EQ(CompPreset::decode(bytesOf(text)), std::nullopt) << text;
}

std::optional<Date> day(const char* iso) { return Dates::parseIso8601(iso); }

// The parameter names stay empty, as the sorting tests look only at date, cyt, cytsn and key.
CompPresetSummary summary(std::string key, std::string cyt, std::string cytsn, std::optional<Date> savedAt) {
    return CompPresetSummary{std::move(key), std::move(cyt), std::move(cytsn), savedAt, {}};
}

TEST(CompPresetSummaries, SummaryReadsTheDate) {
    const auto s = CompMath::compPresetSummary("qrd_comp_k", samplePreset());
    EXPECT_EQ(s, (CompPresetSummary{"qrd_comp_k", "Aurora", "V0123", day("2026-09-05T00:00:00Z"), {"FITC-A", "PE-A"}}));
    CompPreset undated = samplePreset();
    // Text that is not ISO 8601 leaves the summary without a date instead of failing, so such a
    // preset can still be listed.
    undated.savedAt = "5 Sept 2026";
    EXPECT_EQ(CompMath::compPresetSummary("k", undated).savedAt, std::nullopt);
}

TEST(CompPresetSummaries, NewestFirstThenUndatedByNames) {
    // k6 stands before k5 in the input, so a sort that ignored the key would leave them the wrong
    // way round.
    const auto sorted = CompMath::sortedCompPresetSummaries({
        summary("k1", "B", "1", std::nullopt),
        summary("k2", "Z", "1", day("2026-01-01T00:00:00Z")),
        summary("k3", "A", "2", std::nullopt),
        summary("k4", "A", "1", day("2026-01-02T00:00:00Z")),
        summary("k6", "A", "1", std::nullopt),
        summary("k5", "A", "1", std::nullopt),
        summary("k0", "M", "1", day("2026-01-01T00:00:00Z")),
    });
    std::vector<std::string> keys;
    for (const auto& s : sorted) keys.push_back(s.key);
    // Equal dates fall back to cyt ("M" before "Z"); undated: cyt, then cytsn, then key.
    EXPECT_EQ(keys, (std::vector<std::string>{"k4", "k0", "k2", "k5", "k6", "k3", "k1"}));
}

TEST(CompPresetSummaries, CanonicallyEqualNamesTieAndStayInOrder) {
    const std::string composed = "Caf\xC3\xA9";     // é as one scalar
    const std::string decomposed = "Cafe\xCC\x81";  // e and a combining acute
    // Equal cyt: cytsn decides, although the bytes of cyt differ.
    auto sorted = CompMath::sortedCompPresetSummaries(
        {summary("a", decomposed, "2", std::nullopt), summary("b", composed, "1", std::nullopt)});
    // Comparing bytes would put "a" first, since the plain e (0x65) sorts before 0xC3.
    EXPECT_EQ(sorted[0].key, "b");
    // Equal in every key field: the input order stands.
    sorted = CompMath::sortedCompPresetSummaries(
        {summary("k", composed, "1", std::nullopt), summary("k", decomposed, "1", std::nullopt)});
    // This needs a stable sort as well as canonical comparison: by bytes the decomposed name would
    // move to the front.
    EXPECT_EQ(sorted[0].cyt, composed);
    EXPECT_EQ(sorted[1].cyt, decomposed);
}

TEST(CompPresetTexts, DisplayTexts) {
    EXPECT_EQ(CompMath::compPresetSavedAtText(std::nullopt), "-");
    {
        // The C library keeps its own copy of the zone, so tzset must follow each change of TZ.
        // The inner block ends the override before the second tzset reads the environment again.
        testing::ScopedEnv zone("TZ", "Asia/Tokyo");
        ::tzset();
        EXPECT_EQ(CompMath::compPresetSavedAtText(day("2026-09-05T00:00:00Z")), "2026/9/5 9:00:00");
        // Tokyo is nine hours ahead of UTC, so 15:04:05 on 31 December becomes 0:04:05 on 1
        // January of the next year. Minutes and seconds are padded to two digits; month, day and
        // hour are not.
        EXPECT_EQ(CompMath::compPresetSavedAtText(day("2026-12-31T15:04:05Z")), "2027/1/1 0:04:05");
    }
    ::tzset();
    EXPECT_EQ(CompMath::compPresetParamsText({}), "-");
    EXPECT_EQ(CompMath::compPresetParamsText({"FITC-A", "PE-A"}), "FITC-A, PE-A");
    EXPECT_EQ(CompMath::compPresetParamsText({"FITC-A"}), "FITC-A");
    EXPECT_EQ(CompMath::compPresetFieldText("   "), "-");
    EXPECT_EQ(CompMath::compPresetFieldText(""), "-");
    EXPECT_EQ(CompMath::compPresetFieldText(" \n\tAurora 3L\r\n"), "Aurora 3L");
    // U+3000 takes three bytes in UTF-8, so trimming byte by byte with isspace would not remove
    // it.
    EXPECT_EQ(CompMath::compPresetFieldText("\xE3\x80\x80V0123\xE3\x80\x80"), "V0123");  // ideographic spaces
}

}  // namespace comp_presets_test
}  // namespace kestrilo
