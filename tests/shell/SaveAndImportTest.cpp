// Saving workspaces (the panel, the duplicate-name warning, write failure) and importing FCS files.
#include "ShellFixture.h"

#include "shell/SaveFlows.h"

#include <QStandardPaths>

namespace sorvane::test {
namespace {

using kestrilo::Loc;

// Takes sessions through saving, Save As and FCS import, with the prompter's queued answers
// standing in for panels and alerts. Saving checks for samples of the same name first, then asks
// for a path if the session has none or Save As was chosen, then writes; the outcome reaches the
// caller through a callback. The tests collect those callbacks in `results` to see that cancelling
// is reported as well as success. `script->asked` keeps growing through a test, so the counts
// include earlier steps.
TEST_F(ShellTest, FirstSaveAsksForAFileThenSavesThereWithoutAsking) {
    const Session session = changedSession("a.fcs");
    const std::filesystem::path target = dir / "study.sor";

    std::vector<bool> results;
    script->choosePaths({target});
    saveSessionWorkspace(session, [&](bool saved) { results.push_back(saved); });
    ASSERT_EQ(results, std::vector<bool>{true});
    ASSERT_EQ(script->asked.size(), 1u);
    EXPECT_EQ(script->asked[0].panel.proposedName, dir.path().filename().string() + ".sor") << "the sample folder's name";
    EXPECT_EQ(script->asked[0].panel.directory, dir.path());
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_FALSE(session->wsDirty());
    EXPECT_EQ(titleOf(windowOf(session)), "study");
    EXPECT_EQ(delegate->recentFiles(), std::vector<std::string>{target.string()});

    session->removeFiles(session->order());
    ASSERT_TRUE(session->wsDirty());
    saveSessionWorkspace(session, [&](bool saved) { results.push_back(saved); });
    EXPECT_EQ(results, (std::vector<bool>{true, true}));
    EXPECT_EQ(script->asked.size(), 1u) << "no second panel";
    EXPECT_FALSE(session->wsDirty());
}

TEST_F(ShellTest, NeverSavedEmptySessionProposesFlowLayout) {
    const Session session = windowedSession();
    std::vector<bool> results;
    // A cancelled panel must still run the callback, with false, or a caller waiting to close or
    // quit would never go on.
    script->cancelPanel();
    saveSessionWorkspace(session, [&](bool saved) { results.push_back(saved); });
    EXPECT_EQ(results, std::vector<bool>{false});
    ASSERT_EQ(script->asked.size(), 1u);
    EXPECT_EQ(script->asked[0].panel.proposedName, "flow_layout.sor");
}

TEST_F(ShellTest, FailedWriteLeavesEverythingAsItWas) {
    const std::filesystem::path first = dir / "first.sor";
    // The earlier successful save gives the session a file, a title and a recent entry, so there
    // is something for the failed write to disturb.
    const Session session = changedSession("a.fcs", first);
    const std::vector<std::string> recentBefore = delegate->recentFiles();
    const QString titleBefore = titleOf(windowOf(session));

    // The parent folder is never created, so the write fails whatever rights the user running the
    // tests has.
    const std::filesystem::path unwritable = dir / "no such folder" / "x.sor";
    script->choosePaths({unwritable});
    saveSessionWorkspaceAs(session);
    ASSERT_EQ(script->alerts().size(), 1u);
    EXPECT_EQ(script->alerts()[0].message, Loc("ワークスペースを保存できませんでした"));
    EXPECT_EQ(script->alerts()[0].informative,
              kestrilo::LocF("「%@」に書き込めませんでした。保存先の空き容量と書き込み権限を確認してください。変更はまだ失われていません。",
                             {"x.sor"}));
    EXPECT_TRUE(session->wsDirty());
    EXPECT_EQ(session->lastWorkspaceURL(), first);
    EXPECT_EQ(titleOf(windowOf(session)), titleBefore);
    EXPECT_EQ(delegate->recentFiles(), recentBefore);
}

TEST_F(ShellTest, SameSampleNameFromTwoFoldersWarnsBeforeSaveAndSaveAs) {
    const Session session = windowedSession();
    std::filesystem::create_directories(dir / "one");
    std::filesystem::create_directories(dir / "two");
    writeSample(dir / "one" / "s.fcs");
    writeSample(dir / "two" / "s.fcs");
    session->loadPickedFCS({dir / "one" / "s.fcs", dir / "two" / "s.fcs"}, {});
    // Both files stay in the session although they share a name; the clash matters only when
    // saving.
    ASSERT_EQ(session->order().size(), 2u);
    const std::filesystem::path target = dir / "dup.sor";

    std::vector<bool> results;
    // Cancel is the first button in this warning, unlike the close and quit questions, where it is
    // index 2.
    script->pressButton(0);  // キャンセル
    saveSessionWorkspace(session, [&](bool saved) { results.push_back(saved); });
    EXPECT_EQ(results, std::vector<bool>{false});
    ASSERT_EQ(script->asked.size(), 1u) << "no panel after cancelling the warning";
    const AlertRequest warning = script->alerts()[0];
    EXPECT_EQ(warning.message, Loc("同じ名前の FCS が複数のフォルダから読み込まれています"));
    // The name comes first, then each full path on its own line indented by four spaces, in the
    // order one, two. The check below also requires a blank line on either side of the list.
    const std::string list = "・s.fcs\n    " + (dir / "one" / "s.fcs").string() + "\n    " + (dir / "two" / "s.fcs").string();
    EXPECT_NE(warning.informative.find("\n\n" + list + "\n\n"), std::string::npos) << warning.informative;
    EXPECT_EQ(warning.buttons, (std::vector<std::string>{Loc("キャンセル"), Loc("このまま保存（一方が失われます）")}));

    script->pressButton(0);
    saveSessionWorkspaceAs(session);
    EXPECT_EQ(script->alerts().size(), 2u) << "Save As warns too";
    EXPECT_FALSE(std::filesystem::exists(target));

    // Going on past the warning leads to the save panel, so a button and a path are both queued.
    script->pressButton(1).choosePaths({target});
    saveSessionWorkspaceAs(session);
    EXPECT_TRUE(std::filesystem::exists(target));
}

TEST_F(ShellTest, SaveFolderFallsBackFromWorkspaceToSamplesToDocuments) {
    const Session session = kestrilo::SorvaneApp::create();
    const std::filesystem::path samples = dir / "samples";
    std::filesystem::create_directories(samples);
    // The folder is set by hand; no sample needs to be loaded for it to count as the samples'
    // folder.
    session->lastFolderPath = samples.string();
    EXPECT_EQ(defaultSaveDirectory(*session), samples) << "unsaved: beside its samples";

    std::filesystem::create_directories(dir / "ws");
    ASSERT_TRUE(session->saveWorkspace(dir / "ws" / "w.sor"));
    EXPECT_EQ(defaultSaveDirectory(*session), dir / "ws") << "saved: beside the workspace, though the samples' folder is there";

    // The session still remembers its saved path, but the folder is gone, so the choice must
    // depend on what exists at the time of the call. Each removal takes away one more candidate:
    // first ws, then samples, which leaves the documents folder.
    std::filesystem::remove_all(dir / "ws");
    EXPECT_EQ(defaultSaveDirectory(*session), samples);
    std::filesystem::remove(samples);
    const QStringList documents = QStandardPaths::standardLocations(QStandardPaths::DocumentsLocation);
    ASSERT_FALSE(documents.isEmpty());
    EXPECT_EQ(defaultSaveDirectory(*session), std::filesystem::path(documents.front().toStdString()));
}

TEST_F(ShellTest, ImportAddsReadableFilesAndNamesEachDamagedOne) {
    const Session session = windowedSession();
    writeSample(dir / "a.fcs");
    writeSample(dir / "c.fcs");
    // The text begins like an FCS header but cannot be parsed. It is chosen between two good
    // files, so c.fcs loads only if the import goes on after a failure.
    kestrilo::testing::writeFileText(dir / "b.fcs", "FCS3.1 not really");
    std::vector<std::vector<std::string>> results;
    // The paths answer the import panel; button 0 then dismisses the alert about b.fcs.
    script->choosePaths({dir / "a.fcs", dir / "b.fcs", dir / "c.fcs"}).pressButton(0);
    showFcsImportPanel(session, [&](std::vector<std::string> ids) { results.push_back(std::move(ids)); });
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].size(), 2u);
    EXPECT_EQ(session->order().size(), 2u);
    ASSERT_EQ(script->alerts().size(), 1u);
    // With an empty second argument the format yields only the fixed start of the message, ending
    // after "b.fcs: ". rfind(..., 0) returning 0 means "starts with", so the parser's own reason
    // is left open.
    EXPECT_EQ(script->alerts()[0].message.rfind(kestrilo::LocF("解析失敗 %@: %@", {"b.fcs", ""}), 0), 0u)
        << script->alerts()[0].message;
    EXPECT_TRUE(session->wsDirty());

    // Cancelling reports an empty list instead of staying silent, and the two samples already
    // loaded remain.
    script->cancelPanel();
    showFcsImportPanel(session, [&](std::vector<std::string> ids) { results.push_back(std::move(ids)); });
    ASSERT_EQ(results.size(), 2u);
    EXPECT_TRUE(results[1].empty());
    EXPECT_EQ(session->order().size(), 2u);
}

TEST_F(ShellTest, ImportIntoASessionWithoutAWindowShowsIt) {
    const Session session = kestrilo::SorvaneApp::create();
    writeSample(dir / "a.fcs");
    script->choosePaths({dir / "a.fcs"});
    // No callback is passed here; the import must work without one.
    showFcsImportPanel(session);
    ASSERT_NE(windowOf(session), nullptr);
    EXPECT_TRUE(windowOf(session)->isVisible());
}

}  // namespace
}  // namespace sorvane::test
