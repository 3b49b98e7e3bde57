// Asking where the samples of a workspace are, and telling which stayed missing.
#include "ShellFixture.h"

#include "shell/WorkspaceHooks.h"

namespace sorvane::test {
namespace {

using kestrilo::Loc;

// Numbers start at 1: a count of 3 gives s1.fcs, s2.fcs, s3.fcs, and a count of 0 gives an empty
// list.
std::vector<std::string> names(int count, const char* stem = "s") {
    std::vector<std::string> result;
    for (int i = 1; i <= count; ++i) result.push_back(stem + std::to_string(i) + ".fcs");
    return result;
}

// The found files are the first of the needed ones, so the missing ones are the tail of the list,
// in the needed order.
TEST_F(ShellTest, MissingFileDialogTexts) {
    const Session session = kestrilo::SorvaneApp::create();
    struct Row {
        int needed, found;
        std::string message, informative;
    };
    const std::string ellipsis = " \u2026";
    // With 8 needed and 5 found, all 3 missing names are listed. With 1 found, 7 are missing: five
    // names, then the ellipsis. With none found, the title and wording change, and five names
    // stand as examples without an ellipsis.
    const Row rows[] = {
        {8, 5, Loc("一部のFCSファイルが見つかりません"),
         kestrilo::LocF("%@ 個のうち %@ 個が見つかりませんでした。\n見つからないファイル: %@", {8, 3, "s6.fcs, s7.fcs, s8.fcs"})},
        {8, 1, Loc("一部のFCSファイルが見つかりません"),
         kestrilo::LocF("%@ 個のうち %@ 個が見つかりませんでした。\n見つからないファイル: %@",
                        {8, 7, "s2.fcs, s3.fcs, s4.fcs, s5.fcs, s6.fcs" + ellipsis})},
        {7, 0, Loc("FCSファイルが見つかりません"),
         kestrilo::LocF("必要な %@ 個のFCSファイルが見つかりませんでした。\n例: %@", {7, "s1.fcs, s2.fcs, s3.fcs, s4.fcs, s5.fcs"})},
    };
    for (const Row& row : rows) {
        // The alerts are drawn from this list, so it is emptied for each row; otherwise the second
        // row would count two.
        script->asked.clear();
        std::vector<std::filesystem::path> found;
        // These paths are never created on disk: files passed as found are matched by name.
        for (int i = 1; i <= row.found; ++i) found.push_back(dir / ("s" + std::to_string(i) + ".fcs"));
        script->pressButton(1);  // 見つからない分はスキップ
        // Skipping still returns a result, holding just the found files: 5, 1 and 0 entries for
        // the three rows.
        const auto result = missingFcsResolver(found, names(row.needed), *session);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->size(), static_cast<size_t>(row.found));
        ASSERT_EQ(script->alerts().size(), 1u);
        EXPECT_EQ(script->alerts()[0].message, row.message);
        EXPECT_EQ(script->alerts()[0].informative, row.informative);
        EXPECT_EQ(script->alerts()[0].buttons,
                  (std::vector<std::string>{Loc("フォルダを選ぶ"), Loc("見つからない分はスキップ"), Loc("キャンセル")}));
    }
}

// Three files are missing at first. The first folder supplies a.fcs, leaving 2; the second
// supplies b.dat, leaving 1; then the skip ends the search with 2 entries.
TEST_F(ShellTest, ChosenFoldersAreSearchedUntilNothingIsMissing) {
    const Session session = kestrilo::SorvaneApp::create();
    std::filesystem::create_directories(dir / "first");
    std::filesystem::create_directories(dir / "second");
    writeSample(dir / "first" / "a.fcs");
    writeSample(dir / "second" / "b.dat");  // another extension, but an FCS file inside
    // The name matches a needed one but the content is no FCS file, so it must stay missing.
    kestrilo::testing::writeFileText(dir / "second" / "c.txt", "not a sample");
    const std::vector<std::string> needed = {"a.fcs", "b.dat", "c.txt"};

    // Answers are used in the order queued: each button 0 is followed by the folder its panel
    // returns, and the last button 1 skips c.txt.
    script->pressButton(0).choosePaths({dir / "first"}).pressButton(0).choosePaths({dir / "second"}).pressButton(1);
    const auto result = missingFcsResolver({}, needed, *session);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->size(), 2u);
    EXPECT_EQ(result->at("a.fcs"), dir / "first" / "a.fcs");
    EXPECT_EQ(result->at("b.dat"), dir / "second" / "b.dat");
    const std::vector<AlertRequest> alerts = script->alerts();
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_EQ(alerts[1].informative, kestrilo::LocF("%@ 個のうち %@ 個が見つかりませんでした。\n見つからないファイル: %@",
                                                    {3, 2, "b.dat, c.txt"}));
    EXPECT_EQ(alerts[2].informative,
              kestrilo::LocF("%@ 個のうち %@ 個が見つかりませんでした。\n見つからないファイル: %@", {3, 1, "c.txt"}));
    // Alerts and panels share one list, so entry 0 is the first alert and entry 1 the first folder
    // panel, asked while all 3 files were missing.
    EXPECT_EQ(script->asked[1].panel.kind, PanelKind::openFolder);
    EXPECT_EQ(script->asked[1].panel.message, kestrilo::LocF("見つからない %@ 個のFCSファイルを含むフォルダを選択してください", {3}));
    EXPECT_EQ(session->lastFolderPath, (dir / "second").string());
}

// The cancel button and a cancelled folder panel both give no result at all, unlike skipping,
// which returns what was found.
TEST_F(ShellTest, CancellingTheMissingFileDialogEndsTheLoad) {
    const Session session = kestrilo::SorvaneApp::create();
    script->pressButton(2);
    EXPECT_FALSE(missingFcsResolver({}, {"a.fcs"}, *session));
    script->pressButton(0).cancelPanel();
    EXPECT_FALSE(missingFcsResolver({}, {"a.fcs"}, *session));
    // Nothing missing: no question, later duplicates win.
    script->asked.clear();
    // Two found paths share the name a.fcs; the later one, under y, is kept. The list was emptied
    // just before, so its being empty afterwards shows that nothing was asked.
    const auto result = missingFcsResolver({dir / "x" / "a.fcs", dir / "y" / "a.fcs"}, {"a.fcs"}, *session);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->at("a.fcs"), dir / "y" / "a.fcs");
    EXPECT_TRUE(script->asked.empty());
}

TEST_F(ShellTest, OpeningAWorkspaceWhoseSamplesAreGoneAsksThenReports) {
    const std::filesystem::path file = workspaceWithSample("moved");
    // The sample is removed only after the workspace that refers to it exists, so the opening has
    // a name to look for and no file.
    std::filesystem::remove(dir / "moved.fcs");
    script->pressButton(1).pressButton(0);  // skip the missing ones, then dismiss the report
    delegate->openWorkspaceURL(file);
    settle();
    const std::vector<AlertRequest> alerts = script->alerts();
    ASSERT_EQ(alerts.size(), 2u);
    // The only sample is gone, so the wording for none found applies, not the one for some.
    EXPECT_EQ(alerts[0].message, Loc("FCSファイルが見つかりません"));
    EXPECT_EQ(alerts[1].message, Loc("ワークスペースの読込"));
    EXPECT_EQ(alerts[1].informative, kestrilo::LocF("見つからなかったFCSファイル（%@件）:\n", {1}) + "moved.fcs");
}

}  // namespace
}  // namespace sorvane::test
