// The commands on the whole matrix, their undo history and the matrix file.
#include "CompEditorFixture.h"

#include "comp_editor/CompEditorLogic.h"
#include "foundation/Files.h"
#include "foundation/Json.h"

namespace sorvane::test {
namespace {

using kestrilo::Loc;

std::string readText(const std::filesystem::path& path) {
    const std::vector<uint8_t> bytes = kestrilo::readFile(path);
    return std::string(bytes.begin(), bytes.end());
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    kestrilo::writeFileAtomically(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST_F(CompEditorTest, ResetsReachTheirScopes) {
    SampleRecipe four = threeColourSample(60);
    four.names.push_back("FL4-A");
    // Each event needs one value per name, so the added FL4-A gets a column of its own: 500 plus
    // the FL1-A value in row[1].
    for (auto& row : four.events) row.push_back(500.0f + row[1]);
    four.spillNames = {"FL1-A", "FL2-A", "FL3-A", "FL4-A"};
    four.spill = {{1, 0.1, 0.2, 0.3}, {0.01, 1, 0.02, 0.03}, {0.04, 0.05, 1, 0.06}, {0.07, 0.08, 0.09, 1}};
    const std::string id = addSample("four.fcs", four);
    SampleRecipe partner = threeColourSample(30);
    partner.spillNames = {"fl2-a", "FL4-A"};  // shares two channels, one in another case
    // Four names again, to match the four values in each event that threeColourSample made.
    partner.names = {"FSC-A", "fl2-a", "FL3-A", "FL4-A"};
    partner.spill = {{1, 0.5}, {0.6, 1}};
    const std::string partnerId = addSample("partner.fcs", partner);
    CompEditor& e = openEditor(id);

    // The reset reaches the partner too: with case ignored, both of its channels occur in the
    // edited matrix, so its 0.5 and 0.6 become 0.
    e.resetToZero();
    EXPECT_EQ(e.mat, CompEditorLogic::identity(4));
    EXPECT_EQ(sessionMatrix(id), CompEditorLogic::identity(4));
    EXPECT_EQ(sessionMatrix(partnerId), CompEditorLogic::identity(2));

    // The FCS default goes back to this sample only.
    e.resetToOrig();
    EXPECT_EQ(e.mat, four.spill);
    EXPECT_EQ(sessionMatrix(id), four.spill);
    EXPECT_EQ(sessionMatrix(partnerId), CompEditorLogic::identity(2));
    // The two resets left one snapshot each, so a single undo steps back to the identity.
    EXPECT_EQ(e.compSnapshots.undoStack.size(), 2u);
    e.undo();
    EXPECT_EQ(e.mat, CompEditorLogic::identity(4));
}

TEST_F(CompEditorTest, TheFcsDefaultIsTheSamplesOwnMatrixEvenUnderAPreset) {
    // A preset of the instrument, then a sample of it loaded with automatic compensation on.
    const std::string first = addSample("first.fcs", threeColourSample(30));
    CompEditor& e = openEditor(first);
    e.resetToZero();
    // Stores the identity as the preset. Both samples carry the same cytometer name, serial number
    // and voltages, so the second one matches it.
    e.savePreset();
    app->useAutoComp = true;
    const std::string second = addSample("second.fcs", threeColourSample(30));
    ASSERT_EQ(sessionMatrix(second), CompEditorLogic::identity(3));  // the preset is in use
    e.loadData(second, std::nullopt);
    waitLoaded(e);
    EXPECT_EQ(e.mat, CompEditorLogic::identity(3));
    // The second sample was loaded with the preset's identity, so only the matrix written in its
    // file can bring back 0.1 and 0.05. The first sample stays at the identity, because this reset
    // does not spread.
    e.resetToOrig();
    EXPECT_EQ(e.mat, threeColourSample().spill);
    EXPECT_EQ(sessionMatrix(second), threeColourSample().spill);
    EXPECT_EQ(sessionMatrix(first), CompEditorLogic::identity(3));
}

TEST_F(CompEditorTest, MatrixCommandsDoNotWaitForTheEvents) {
    const SampleRecipe own = threeColourSample(30);
    const std::string id = addSample("early.fcs", own);
    // Built by hand because openEditor would wait for the load. Nothing runs the main queue until
    // waitLoaded, so all the commands in between meet an editor without events.
    editor = std::make_unique<CompEditor>();
    CompEditor& e = *editor;
    e.loadData(id, std::nullopt);
    ASSERT_FALSE(e.dataLoaded);  // the events come on a later turn of the main queue
    e.resetToZero();
    EXPECT_EQ(sessionMatrix(id), CompEditorLogic::identity(3));
    e.undo();
    EXPECT_EQ(sessionMatrix(id), own.spill);
    // The undo above took the first reset's snapshot away. This change and the reset after it add
    // one each, which makes the 2 expected below.
    e.setCoefficient(0, 1, 0.77);
    e.resetToOrig();
    EXPECT_EQ(sessionMatrix(id), own.spill);
    EXPECT_EQ(e.compSnapshots.undoStack.size(), 2u);
    // The events that arrive afterwards leave the matrix as the commands made it.
    waitLoaded(e);
    EXPECT_TRUE(e.dataLoaded);
    EXPECT_EQ(e.mat, own.spill);
    EXPECT_FALSE(e.cells.empty());
}

TEST_F(CompEditorTest, ThirtyOneChangesKeepThirtyUndoSteps) {
    const std::string id = addSample("undo.fcs", threeColourSample(50));
    CompEditor& e = openEditor(id);
    // The recipe starts with 0 at [0][2], so each of the 31 values differs from the one before it.
    // The counting loop below relies on that, as it takes an unchanged matrix for the end of the
    // history.
    for (int k = 1; k <= 31; ++k) {
        e.setCoefficient(0, 2, 0.01 * k);
        e.applyMatrix(CompEditor::Scope::allFiles);
    }
    EXPECT_EQ(sessionMatrix(id)[0][2], 0.31);
    int undone = 0;
    // Forty tries are more than the history can hold, so the loop ends at the empty stack and not
    // at its own limit. The snapshots left are the states before changes 2 to 31, with values 0.01
    // to 0.30, and the original 0 can no longer be reached.
    for (int k = 0; k < 40; ++k) {
        const Matrix before = e.mat;
        e.undo();
        if (e.mat == before) break;
        ++undone;
    }
    EXPECT_EQ(undone, 30);
    EXPECT_DOUBLE_EQ(e.mat[0][2], 0.01);  // the state before change 2; the first change's snapshot fell off
    EXPECT_DOUBLE_EQ(sessionMatrix(id)[0][2], 0.01);
    e.redo();
    EXPECT_DOUBLE_EQ(e.mat[0][2], 0.02);
    // A new change after an undo empties the redo side.
    e.resetToZero();
    const Matrix zero = e.mat;
    e.redo();
    EXPECT_EQ(e.mat, zero);
}

TEST_F(CompEditorTest, ExportThenImportGivesTheSameMatrixByName) {
    const std::string id = addSample("export.fcs", threeColourSample(80));
    CompEditor& e = openEditor(id);
    // The long decimal and the negative value have to survive being written as JSON and read back,
    // since the imported matrix is compared exactly.
    e.setCoefficient(1, 2, 0.1234567890123);
    e.setCoefficient(2, 0, -0.0625);
    e.applyMatrix(CompEditor::Scope::allFiles);
    const Matrix exported = e.mat;
    const std::filesystem::path file = dir / "compensation_matrix.json";
    // The answer is queued before the command that asks for it; settle then runs the work the
    // command left pending before anything is checked.
    script->choosePaths({file});
    e.exportCompMatrix();
    settle();
    ASSERT_EQ(script->asked.size(), 1u);
    EXPECT_EQ(script->asked[0].panel.proposedName, "compensation_matrix.json");
    EXPECT_EQ(script->asked[0].panel.extensions, (std::vector<std::string>{"json"}));
    EXPECT_EQ(e.statusLabel->text().toStdString(), Loc("マトリクスを保存しました（プリセットにも反映）"));
    const std::string text = readText(file);
    const kestrilo::JsonNode root = kestrilo::Json::parse(text);
    EXPECT_EQ(*root.find("cyt")->string(), "TestCyt");
    EXPECT_EQ(*root.find("cytsn")->string(), "SN-1");
    const kestrilo::JsonObject* pnvs = root.find("pnvs")->object();
    ASSERT_TRUE(pnvs);
    // One entry for each of the recipe's four voltages, keyed by the FCS keyword; $P3V is the
    // third, "500".
    EXPECT_EQ(pnvs->size(), 4u);
    EXPECT_EQ(*pnvs->find("$P3V")->string(), "500");
    EXPECT_TRUE(kestrilo::Dates::parseIso8601(*root.find("savedAt")->string()));
    EXPECT_EQ(app->listCompPresets().size(), 1u);  // the written matrix became the instrument's preset

    // Imported back into the changed editor: the same matrix, one undo step, applied to all files.
    e.resetToZero();
    // Counted after the reset, so that the difference below is the import's step alone.
    const size_t steps = e.compSnapshots.undoStack.size();
    script->choosePaths({file});
    e.importCompMatrix();
    settle();
    EXPECT_EQ(e.mat, exported);
    EXPECT_EQ(sessionMatrix(id), exported);
    EXPECT_EQ(e.compSnapshots.undoStack.size(), steps + 1);
    // rfind with position 0 tests for a prefix: the status begins with the plain message and, by
    // the next check, goes on after it.
    EXPECT_EQ(e.statusLabel->text().toStdString().rfind(Loc("マトリクスを読み込みました"), 0), 0u);
    EXPECT_NE(e.statusLabel->text().toStdString(), Loc("マトリクスを読み込みました"));  // with the saved date

    // The names in another order and in lower case land between the same two channels.
    const std::string reordered = R"({"cyt":"x","cytsn":"y","pnvs":{},"savedAt":"bad date",
        "spillover":{"names":["fl3-a","fl1-a","fl2-a"],"mat":[[1,0.7,0.8],[0.01,1,0.02],[0.03,0.04,1]]}})";
    writeText(dir / "reordered.json", reordered);
    script->choosePaths({dir / "reordered.json"});
    e.importCompMatrix();
    settle();
    // Rows are the spilling channel and columns the receiving one. The file's first row is fl3-a
    // with 0.7 into fl1-a and 0.8 into fl2-a, so it becomes the last row here, {0.7, 0.8, 1}. The
    // 0.01 from fl1-a into fl3-a lands at [0][2].
    const Matrix byName = {{1, 0.02, 0.01}, {0.04, 1, 0.03}, {0.7, 0.8, 1}};
    EXPECT_EQ(e.mat, byName);
    // "bad date" cannot be read as a date, so the status is the bare message and the import still
    // succeeds.
    EXPECT_EQ(e.statusLabel->text().toStdString(), Loc("マトリクスを読み込みました"));
}

TEST_F(CompEditorTest, ACancelledExportLeavesThePresetAsItWas) {
    const std::string id = addSample("cancel.fcs", threeColourSample(40));
    CompEditor& e = openEditor(id);
    script->cancelPanel();
    e.exportCompMatrix();
    settle();
    EXPECT_TRUE(app->listCompPresets().empty());
    // A failing write says so and stores no preset either.
    script->choosePaths({dir / "no-such-folder" / "m.json"});
    // The folder does not exist, so the write itself fails after a path was chosen. The single
    // alert counted below belongs to this attempt, as the cancelled one raised none.
    e.exportCompMatrix();
    settle();
    ASSERT_EQ(script->alerts().size(), 1u);
    // Filling the placeholder with an empty string leaves the fixed start of the message, so the
    // check does not depend on the wording of the system's error.
    EXPECT_EQ(script->alerts()[0].message.rfind(kestrilo::LocF("保存エラー: %@", {""}), 0), 0u);
    EXPECT_TRUE(app->listCompPresets().empty());
}

TEST_F(CompEditorTest, BadMatrixFilesAreRefusedAndChangeNothing) {
    const std::string id = addSample("refuse.fcs", threeColourSample(40));
    // The valid opening shared by most cases, up to the spillover value; each case adds that
    // object and the closing brace. The cases for broken JSON and missing pnvs write their whole
    // text themselves.
    const std::string head = R"({"cyt":"x","cytsn":"y","pnvs":{},"savedAt":"2026-01-01T00:00:00Z","spillover":)";
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    };
    // Each text is meant to fail for one reason. The singular matrix has two equal rows, so it has
    // no inverse. The unknown channel comes in a file of three names, as many as the sample has,
    // so the question about differing counts does not arise, and the message names APC-A.
    const std::vector<Case> cases = {
        {"not JSON", "{", Loc("無効なマトリクスファイルです")},
        {"no pnvs", R"({"cyt":"x","cytsn":"y","savedAt":"","spillover":{"names":["FL1-A"],"mat":[[1]]}})", Loc("無効なマトリクスファイルです")},
        {"empty names", head + R"({"names":[],"mat":[[1]]}})", Loc("無効なマトリクスファイルです")},
        {"empty mat", head + R"({"names":["FL1-A"],"mat":[]}})", Loc("無効なマトリクスファイルです")},
        {"not square", head + R"({"names":["FL1-A","FL2-A"],"mat":[[1,0.1],[0.2]]}})", Loc("無効なマトリクスファイルです")},
        {"a number as text", head + R"({"names":["FL1-A"],"mat":[["1"]]}})", Loc("無効なマトリクスファイルです")},
        {"singular", head + R"({"names":["FL1-A","FL2-A","FL3-A"],"mat":[[1,1,0],[1,1,0],[0,0,1]]}})", Loc("無効なマトリクスファイルです")},
        {"unknown channel", head + R"({"names":["FL1-A","APC-A","FL2-A"],"mat":[[1,0,0],[0,1,0],[0,0,1]]}})",
         kestrilo::LocF("ファイルのチャンネル「%@」はこのサンプルのマトリクスにありません。", {"APC-A"})},
    };
    CompEditor& e = openEditor(id);
    const Matrix before = e.mat;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path path = dir / "bad.json";
        writeText(path, c.text);
        // The prompter keeps its alerts over the whole test, so each case compares with the count
        // before it.
        const size_t alerts = script->alerts().size();
        script->choosePaths({path});
        e.importCompMatrix();
        settle();
        ASSERT_EQ(script->alerts().size(), alerts + 1);
        EXPECT_EQ(script->alerts().back().message, c.message);
        // A refusal must leave three things alone: the editor's matrix, the session's copy and the
        // undo history. A snapshot taken before the file was checked would show up in the last of
        // them.
        EXPECT_EQ(e.mat, before);
        EXPECT_EQ(sessionMatrix(id), before);
        EXPECT_TRUE(e.compSnapshots.undoStack.empty());
    }
}

TEST_F(CompEditorTest, AFileWithFewerChannelsAsksFirst) {
    const std::string id = addSample("fewer.fcs", threeColourSample(40));
    CompEditor& e = openEditor(id);
    const Matrix before = e.mat;
    const std::string text = R"({"cyt":"","cytsn":"","pnvs":{},"savedAt":"",
        "spillover":{"names":["FL3-A","FL2-A"],"mat":[[1,0.33],[0.22,1]]}})";
    writeText(dir / "two.json", text);
    // Button 1 declines and button 0 further down accepts. The path and the button are queued
    // together because the import asks for both in turn.
    script->choosePaths({dir / "two.json"}).pressButton(1);
    e.importCompMatrix();
    settle();
    ASSERT_EQ(script->alerts().size(), 1u);
    EXPECT_EQ(script->alerts()[0].message,
              kestrilo::LocF("チャンネル数が異なります（ファイル:%@, 現在:%@）。チャンネル名で対応付けて読み込みますか？", {2, 3}));
    EXPECT_EQ(e.mat, before);
    EXPECT_TRUE(e.compSnapshots.undoStack.empty());

    script->choosePaths({dir / "two.json"}).pressButton(0);
    e.importCompMatrix();
    settle();
    // Only the pairs named in the file change: FL3-A into FL2-A is [2][1] and gets 0.33, FL2-A
    // into FL3-A is [1][2] and goes from 0.05 to 0.22. The 0.1 from FL1-A into FL2-A stays.
    Matrix expected = before;
    expected[2][1] = 0.33;
    expected[1][2] = 0.22;
    EXPECT_EQ(e.mat, expected);
    // The declined import left no step, so this one is the accepted import's.
    EXPECT_EQ(e.compSnapshots.undoStack.size(), 1u);
}

TEST_F(CompEditorTest, ExportWithoutTheSampleSaysThereIsNoMatrix) {
    const std::string id = addSample("removed.fcs", threeColourSample(20));
    CompEditor& e = openEditor(id);
    // The editor stays open while its sample leaves the session, so the export has no session
    // matrix to write.
    app->removeFile(id);
    e.exportCompMatrix();
    settle();
    ASSERT_EQ(script->alerts().size(), 1u);
    EXPECT_EQ(script->alerts()[0].message, Loc("マトリクスがありません"));
    EXPECT_TRUE(script->asked.size() == 1);  // no save panel
}

}  // namespace
// Applied to all files, the matrix reaches the samples naming its channels (in any order) and the
// status under the footer says how many took it; one naming none of them keeps its own matrix.
TEST_F(CompEditorTest, ApplyingToAllFilesSaysHowManySamplesTookTheMatrix) {
    const std::string id = addSample("source.fcs", threeColourSample(60));
    SampleRecipe reordered = threeColourSample(30);
    reordered.names = {"FL3-A", "FSC-A", "FL2-A", "FL1-A"};
    reordered.spillNames = {"FL3-A", "FL2-A", "FL1-A"};
    reordered.spill = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const std::string reorderedId = addSample("reordered.fcs", reordered);
    SampleRecipe other = threeColourSample(30);
    // Shares only FSC-A with the source, and that is a scatter channel outside the matrix, so no
    // name of the matrix matches.
    other.names = {"FSC-A", "BV421-A", "BV510-A", "BV605-A"};
    other.spillNames = {"BV421-A", "BV510-A"};
    other.spill = {{1, 0.2}, {0.3, 1}};
    const std::string otherId = addSample("other.fcs", other);
    CompEditor& e = openEditor(id);

    e.resetToZero();
    // Two of the three samples took the matrix, the source itself included, and one did not match.
    EXPECT_EQ(e.statusLabel->text().toStdString(),
              kestrilo::LocF("補正を %@ / %@ サンプルに適用しました（チャンネル名が一致しない %@ サンプルは元の補正のまま）",
                             {int64_t{2}, int64_t{3}, int64_t{1}}));
    EXPECT_EQ(sessionMatrix(reorderedId), CompEditorLogic::identity(3));
    EXPECT_EQ(sessionMatrix(otherId), other.spill);

    // FL1-A spilling into FL3-A lands between the same two channels of the reordered sample.
    e.mat[0][2] = 0.25;
    e.applyMatrix(CompEditor::Scope::allFiles);
    EXPECT_EQ(sessionMatrix(reorderedId), (Matrix{{1, 0, 0}, {0, 1, 0}, {0.25, 0, 1}}));

    // With the unmatched sample gone every sample takes the matrix, and the status uses the
    // shorter text with a single count.
    app->removeFile(otherId);
    e.applyMatrix(CompEditor::Scope::allFiles);
    EXPECT_EQ(e.statusLabel->text().toStdString(), kestrilo::LocF("補正を %@ サンプルに適用しました", {int64_t{2}}));
}

}  // namespace sorvane::test
