// The compensation matrix file: written sorted and pretty, read back, and checked before an import.
#include "sample_data/CompMatrixFile.h"

#include <gtest/gtest.h>

#include <cmath>

namespace kestrilo {
namespace {

// Fixes the date, cytometer and voltage fields so that tests vary just the names and the matrix.
// It checks no shapes, which lets the tests below build records whose rows and names disagree.
CompMath::CompPreset record(std::vector<std::string> names, CompMath::Matrix mat) {
    return CompMath::CompPreset("2026-12-15T10:00:00Z", "Cyt", "SN", {{"$P1V", "400"}}, std::move(names), std::move(mat));
}

TEST(CompMatrixFile, MatrixFileIsSortedPrettyJsonThatReadsBack) {
    // The long fraction and 1e-17 show whether numbers keep their precision: a writer that rounds
    // to a few decimals would fail the comparison after reading back.
    const CompMath::CompPreset written = record({"FL1-A", "FL2-A"}, {{1, 0.123456789012345}, {1e-17, 1}});
    const std::optional<std::string> text = CompMatrixFile::encode(written);
    ASSERT_TRUE(text);
    EXPECT_NE(text->find('\n'), std::string::npos);
    // The closing quote in each search text matters: without it "cyt" would also match "cytsn".
    // The order wanted here is alphabetical, unlike CompPreset's own encoded form, which begins
    // with savedAt.
    const size_t cyt = text->find("\"cyt\""), cytsn = text->find("\"cytsn\""), pnvs = text->find("\"pnvs\""),
                 saved = text->find("\"savedAt\""), spill = text->find("\"spillover\"");
    EXPECT_TRUE(cyt < cytsn && cytsn < pnvs && pnvs < saved && saved < spill) << *text;
    const auto read = CompMatrixFile::decode(std::span(reinterpret_cast<const uint8_t*>(text->data()), text->size()));
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, written);
    // JSON has no NaN, so encode must yield no text at all.
    const std::optional<std::string> bad = CompMatrixFile::encode(record({"A"}, {{std::nan("")}}));
    EXPECT_FALSE(bad);
}

TEST(CompMatrixFile, ImportedFilesAreCheckedBeforeUse) {
    const std::vector<std::string> editorNames = {"FL1-A", "FL2-A", "FL3-A"};
    struct Case {
        const char* what;
        CompMath::CompPreset file;
        CompMatrixFile::ImportRefusal refusal;
    };
    // The first case passes with FL2-A absent, so a file may cover part of the editor's channels.
    // In "more rows than names" each row has the right width, and the row count alone is wrong.
    const Case cases[] = {
        {"fine, other order and case", record({"fl3-a", "Fl1-A"}, {{1, 0.2}, {0.3, 1}}), CompMatrixFile::ImportRefusal::none},
        {"no names", record({}, {}), CompMatrixFile::ImportRefusal::invalid},
        {"rows short", record({"FL1-A", "FL2-A"}, {{1, 0}, {0}}), CompMatrixFile::ImportRefusal::invalid},
        {"more rows than names", record({"FL1-A"}, {{1}, {0}}), CompMatrixFile::ImportRefusal::invalid},
        {"name the sample lacks", record({"FL1-A", "PE-Cy7-A"}, {{1, 0}, {0, 1}}), CompMatrixFile::ImportRefusal::unknownName},
    };
    for (const Case& c : cases) EXPECT_EQ(CompMatrixFile::checkImported(c.file, editorNames).refusal, c.refusal) << c.what;
    EXPECT_EQ(CompMatrixFile::checkImported(record({"FL1-A", "PE-Cy7-A"}, {{1, 0}, {0, 1}}), editorNames).unknownName, "PE-Cy7-A");
}

TEST(CompMatrixFile, ImportMatchesNamesNotPositions) {
    const std::vector<std::string> editorNames = {"FL1-A", "FL2-A", "FL3-A"};
    const CompMath::Matrix before = {{1, 0.01, 0.02}, {0.03, 1, 0.04}, {0.05, 0.06, 1}};
    // The file has FL3 and FL1 only, in that order and in lower case.
    const CompMath::Matrix merged = CompMatrixFile::mergeImported(before, editorNames, record({"fl3-a", "fl1-a"}, {{1, 0.7}, {0.8, 1}}));
    // File row 0 is FL3 (editor index 2) and file column 1 is FL1 (index 0), so 0.7 lands in
    // [2][0] and 0.8 in [0][2]. The FL2 row and column keep their earlier values.
    const CompMath::Matrix expected = {{1, 0.01, 0.8}, {0.03, 1, 0.04}, {0.7, 0.06, 1}};
    EXPECT_EQ(merged, expected);
}

TEST(CompMatrixFile, SingularOrNonFiniteCompensationIsNotUsable) {
    // The first number of each pair is the matrix index: 0 and 1 are used below. Taking the second
    // numbers, 1 and 2, would pull the zero row into the last case.
    const std::vector<CompMath::ChannelPair> fluor = {{0, 1}, {1, 2}};
    EXPECT_TRUE(CompMatrixFile::compensationUsable({{1, 0.2}, {0.1, 1}}, fluor));
    EXPECT_FALSE(CompMatrixFile::compensationUsable({{1, 1}, {1, 1}}, fluor));
    EXPECT_FALSE(CompMatrixFile::compensationUsable({{0, 0}, {0, 1}}, fluor));
    // 1e308 * 10 overflows to infinity.
    EXPECT_FALSE(CompMatrixFile::compensationUsable({{1, 1e308 * 10}, {0, 1}}, fluor));
    // Only the matched channels need an inverse.
    EXPECT_TRUE(CompMatrixFile::compensationUsable({{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}, fluor));
}

TEST(CompMatrixFile, ARecordWithoutNamesOrRowsIsNoMatrixFile) {
    // The third text has names and rows but lacks pnvs.
    for (const char* text : {R"({"cyt":"","cytsn":"","pnvs":{},"savedAt":"","spillover":{"names":[],"mat":[[1]]}})",
                             R"({"cyt":"","cytsn":"","pnvs":{},"savedAt":"","spillover":{"names":["A"],"mat":[]}})",
                             R"({"cyt":"","cytsn":"","savedAt":"","spillover":{"names":["A"],"mat":[[1]]}})"}) {
        const std::string_view bytes(text);
        EXPECT_FALSE(CompMatrixFile::decode(std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))) << text;
    }
    // An unknown key is ignored, and empty strings are accepted.
    const std::string_view good = R"({"cyt":"","cytsn":"","pnvs":{},"savedAt":"","spillover":{"names":["A"],"mat":[[1]]},"extra":1})";
    EXPECT_TRUE(CompMatrixFile::decode(std::span(reinterpret_cast<const uint8_t*>(good.data()), good.size())));
}

}  // namespace
}  // namespace kestrilo
