// Session undo and redo, state capture, the pristine test and the recent-files rule.
#include "foundation/Dispatch.h"
#include "sample_data/NativeFcsStore.h"
#include "session/RecentFiles.h"
#include "session/SessionFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace kestrilo;
using namespace kestrilo::session_test;

TEST(SessionUndo, NothingToUndoChangesNothing) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    CallbackLog log(*app);
    // With an empty ledger the refusal shows in the return value alone: no callback runs and the
    // session stays unmarked.
    EXPECT_FALSE(app->undoWorkspace());
    EXPECT_FALSE(app->redoWorkspace());
    EXPECT_TRUE(log.calls.empty());
    EXPECT_FALSE(app->wsDirty());
}

TEST(SessionUndo, TheNewestStepOfEitherKindGoesFirst) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const std::string a = SorvaneAppTestAccess::addSample(*app, "a.fcs", "/x/a.fcs");
    app->addGroup("G", {a});
    // The step must be taken before the edit, since it stores the gates as they are now. The
    // addGate helper records no step itself, whereas renameGroup and addGroup record their own
    // file steps.
    app->pushWsUndo();
    SorvaneAppTestAccess::addGate(*app, a, gate("g1"));
    // Group 0 is the built-in one, so the group added above has index 1.
    app->renameGroup(1, "Renamed");
    CallbackLog log(*app);

    ASSERT_TRUE(app->undoWorkspace());
    EXPECT_EQ(app->groups()[1].name, "G") << "the rename, a file step, first";
    // The rename came after the gate edit, so the state its step stored already contains g1 and
    // undoing it must not take the gate away.
    EXPECT_EQ(app->file(a)->gateOrder.size(), 1u);
    // The order of the callbacks is part of the check. A file step also reports "groups" and
    // refreshes before the layout; the gate step below leaves out "groups" and refreshes last.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"files", "groups", "refreshAll", "layout"}));
    log.calls.clear();
    ASSERT_TRUE(app->undoWorkspace());
    EXPECT_TRUE(app->file(a)->gateOrder.empty()) << "then the gate edit";
    EXPECT_EQ(log.calls, (std::vector<std::string>{"files", "layout", "refreshAll"}));
    // Redo runs the other way round: the gate edit, undone last, returns first, and the rename
    // after it.
    ASSERT_TRUE(app->redoWorkspace());
    EXPECT_EQ(app->file(a)->gateOrder.size(), 1u);
    ASSERT_TRUE(app->redoWorkspace());
    EXPECT_EQ(app->groups()[1].name, "Renamed");
    // A new step after undos clears the redo of both kinds.
    ASSERT_TRUE(app->undoWorkspace());
    // The step undone just above was the rename, a file step, while this push is a gate step. Redo
    // must still be refused, or the old rename could be applied on top of newer work.
    app->pushWsUndo();
    EXPECT_FALSE(app->canRedoWorkspace());
}

TEST(SessionUndo, GateStepsSkipSamplesGoneAndSpareSamplesLoadedLater) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const std::string a = SorvaneAppTestAccess::addSample(*app, "a.fcs", "/x/a.fcs");
    const std::string b = SorvaneAppTestAccess::addSample(*app, "b.fcs", "/x/b.fcs");
    app->pushWsUndo();
    SorvaneAppTestAccess::addGate(*app, a, gate("g1"));
    SorvaneAppTestAccess::addGate(*app, b, gate("g2"));
    // The step still holds a record of b when b goes. Undo has to pass over it, because putting it
    // back would revive a sample the session no longer has.
    SorvaneAppTestAccess::removeSample(*app, b);
    // This sample has no entry in the step, so its gate g3 has to outlast the undo.
    const std::string c = SorvaneAppTestAccess::addSample(*app, "c.fcs", "/x/c.fcs");
    SorvaneAppTestAccess::addGate(*app, c, gate("g3"));
    // Clears the mark left by the edits above, so the dirty flag checked later can come from the
    // undo alone.
    SorvaneAppTestAccess::markClean(*app);
    ASSERT_TRUE(app->undoGates());
    EXPECT_TRUE(app->file(a)->gateOrder.empty());
    EXPECT_EQ(app->file(c)->gateOrder, (std::vector<std::string>{"g3"}));
    EXPECT_EQ(app->files().count(b), 0u);
    EXPECT_TRUE(app->wsDirty()) << "undo always marks the workspace changed";

    // A step with no sample loaded is empty and still undoes.
    std::shared_ptr<SorvaneApp> empty = SorvaneApp::create();
    empty->pushWsUndo();
    EXPECT_TRUE(empty->undoWorkspace());

    // Thirty steps are kept: the first of 31 edits can no longer be undone.
    for (int i = 0; i < 31; ++i) app->pushWsUndo();
    // The step pushed at the start has been undone already, so what is counted here comes from the
    // 31 pushes: the cap drops the oldest and leaves 30.
    int undone = 0;
    while (app->undoGates()) ++undone;
    EXPECT_EQ(undone, 30);
}

TEST(SessionUndo, SnapshotsShareTheSamplesInsteadOfCopyingThem) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const std::string a = SorvaneAppTestAccess::addSample(*app, "a.fcs", "/x/a.fcs");
    const std::string b = SorvaneAppTestAccess::addSample(*app, "b.fcs", "/x/b.fcs");
    // The refs keep the first records alive. Without them a freed record's address could be used
    // again, and comparing addresses would no longer tell whether a record was shared or replaced.
    const SorvaneApp::FileRef heldA = app->files().at(a);
    const SorvaneApp::FileRef heldB = app->files().at(b);
    EXPECT_EQ(app->orderedFiles()[0].get(), heldA.get());
    EXPECT_EQ(app->currentFileOpSnapshot().files.at(a).get(), heldA.get());
    EXPECT_EQ(app->currentGateSnapshot().at(b).get(), heldB.get());
    // A gate edit replaces only the sample it changes.
    SorvaneAppTestAccess::addGate(*app, a, gate("g1"));
    // The edit puts a new record in the map in place of changing the shared one. An edit made in
    // place would reach into the snapshots as well and spoil what undo gives back.
    EXPECT_NE(app->files().at(a).get(), heldA.get());
    EXPECT_EQ(app->files().at(b).get(), heldB.get());
    EXPECT_TRUE(heldA->gateOrder.empty()) << "what an undo step held is unchanged";
}

// Undo puts back a sample with an older spillover and data version; what the session then reads must
// be compensated with that spillover, whatever was registered after it, and a version number that
// comes back with another matrix must not serve the columns of the first.
TEST(SessionUndo, ARestoredSampleIsReadWithItsOwnSpillover) {
    kestrilo::testing::TempDir dir;
    // The keyword lists the number of channels, their names, then the matrix row by row. The first
    // row, 1 and 0.1, says that a tenth of the FL1-A signal appears in FL2-A.
    writeSample(dir.path() / "comp.fcs", {{"$SPILLOVER", "2,FL1-A,FL2-A,1,0.1,0,1"}});
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const std::optional<std::string> loaded = app->loadFCS(dir.path() / "comp.fcs");
    ASSERT_TRUE(loaded);
    const std::string id = *loaded;
    // Event 7: FL1-A = 14, FL2-A = 21; FL2-A loses s × 14 to compensation.
    const auto fl2Of7 = [&]() -> float {
        // The record is looked up anew on each call, because edits, undo and redo replace it and
        // its version goes into the lookup.
        const SorvaneApp::FileRef file = app->file(id);
        const EventColumn column = NativeFcsStore::shared().channelOrNative(id, file->ver(), 2);
        // A missing column, or one too short to have an event 7, gives -1, which none of the
        // checks below expects, so it shows as a failure and not as a read past the end.
        return column && column->size() > 7 ? (*column)[7] : -1;
    };
    // Builds the matrix in the form the file's own keyword gives, so withSpill(0.1) equals the
    // spillover loaded from the file.
    const auto withSpill = [](double s) { return Spillover{{"FL1-A", "FL2-A"}, {{1, s}, {0, 1}}}; };

    app->addGroup("G", {id});  // a file-operation undo step holding the 0.1 record
    app->applyCompToSingleFile(id, withSpill(0.5));
    // The edit leaves work on the main queue; the value is read only after that has run. With s =
    // 0.5 it is 21 - 7 = 14.
    ASSERT_TRUE(runMainQueueUntilIdle());
    EXPECT_FLOAT_EQ(fl2Of7(), 14.0f);

    ASSERT_TRUE(app->undoWorkspace());
    EXPECT_EQ(app->file(id)->spill, withSpill(0.1));
    // 21 - 0.1 x 14 = 19.6. No queue is run between the undo and this read, so the restored matrix
    // must be in force as soon as undo returns; the same goes for the redo below.
    EXPECT_FLOAT_EQ(fl2Of7(), 19.6f) << "read with the restored matrix, not the last one registered";
    ASSERT_TRUE(app->redoWorkspace());
    EXPECT_FLOAT_EQ(fl2Of7(), 14.0f);

    // Undo again, then a new edit: it gets the version number the undone edit had.
    ASSERT_TRUE(app->undoWorkspace());
    EXPECT_FLOAT_EQ(fl2Of7(), 19.6f);
    app->applyCompToSingleFile(id, withSpill(0.25));
    ASSERT_TRUE(runMainQueueUntilIdle());
    // 21 - 0.25 x 14 = 17.5. A column kept from the undone edit under the same version number
    // would give 14 here.
    EXPECT_FLOAT_EQ(fl2Of7(), 17.5f);
    // Without a gate the count is the whole sample, ten events, so the changes of matrix have lost
    // none.
    EXPECT_EQ(app->populationCount(id, std::nullopt), 10);
}

TEST(SessionState, PristineCaptureAndRestore) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    EXPECT_TRUE(app->isPristineEmpty());
    // Taken while the session is still empty; restoring it later has to remove the samples loaded
    // in between.
    const SorvaneApp::DebugWorkspaceState clean = app->debugCaptureWorkspaceState();

    kestrilo::testing::TempDir dir;
    writeSample(dir / "a.fcs");
    writeSample(dir / "b.fcs");
    const std::vector<std::string> ids = app->loadPickedFCS({dir / "a.fcs", dir / "b.fcs"}, {});
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_FALSE(app->isPristineEmpty());
    // Placed so that the restore meets a layout that is not empty: the plot stays there although
    // its sample goes.
    app->addPlotToLayout(ids[0], 0, 1, std::nullopt, 0, 0, 10, 10, "Dot", 96);
    CallbackLog log(*app);

    app->debugRestoreWorkspaceState(clean);
    EXPECT_TRUE(app->files().empty());
    EXPECT_TRUE(app->order().empty());
    EXPECT_FALSE(app->wsDirty());
    EXPECT_EQ(app->layoutDoc().layouts()[0]->itemsv().size(), 1u) << "plot items stay on their layouts";
    EXPECT_FALSE(app->isPristineEmpty()) << "a layout with a plot item";
    EXPECT_EQ(log.calls, (std::vector<std::string>{"files", "groups", "refreshAll", "layout"}));
    EXPECT_TRUE(app->canUndoWorkspace()) << "the ledger is not touched";

    std::shared_ptr<SorvaneApp> edited = SorvaneApp::create();
    // A step with no change behind it. After its undo the session is as empty as at the start, so
    // the dirty flag is the one thing left that can keep it from being pristine.
    edited->pushFileUndo();
    ASSERT_TRUE(edited->undoWorkspace());
    EXPECT_FALSE(edited->isPristineEmpty()) << "undo does not clear the dirty flag";
    // Saving clears the dirty flag, and a session that is empty again counts as pristine even
    // though it has been written to a file.
    ASSERT_TRUE(edited->saveWorkspace(dir / "w.sor"));
    EXPECT_TRUE(edited->isPristineEmpty());
}

TEST(RecentFiles, UpdatesPutThePathFirstOnceAndKeepFifteen) {
    std::vector<std::string> fifteen, twenty;
    // Splits the numbers in one pass: fifteen gets /w0 to /w14 and twenty at first just /w15 to
    // /w19. The next line puts the first fifteen in front, giving /w0 to /w19 in order.
    for (int i = 0; i < 20; ++i) (i < 15 ? fifteen : twenty).push_back("/w" + std::to_string(i));
    twenty.insert(twenty.begin(), fifteen.begin(), fifteen.end());
    // What is expected after adding to a full list: /new, then /w0 to /w13. The oldest entry,
    // /w14, falls off the end.
    std::vector<std::string> fourteen(fifteen.begin(), fifteen.begin() + 14);
    fourteen.insert(fourteen.begin(), "/new");
    struct Case {
        std::vector<std::string> list;
        std::string adding;
        std::vector<std::string> expected;
    };
    // Paths are compared with case, so "/A" and "/a" both stay. A path listed twice is removed at
    // both places before it goes to the front, and the other entries keep their order.
    const Case cases[] = {
        {{}, "/a", {"/a"}},
        {{"/a", "/b"}, "/a", {"/a", "/b"}},
        {{"/a", "/b", "/c", "/d"}, "/c", {"/c", "/a", "/b", "/d"}},
        {{"/a", "/c", "/a"}, "/a", {"/a", "/c"}},
        {{"/A"}, "/a", {"/a", "/A"}},
        {fifteen, "/new", fourteen},
        {twenty, "/w3", [&] {
             // A list already too long is cut as well. The result is /w3, then /w0 to /w2 and /w4
             // to /w14, fifteen in all.
             std::vector<std::string> out{"/w3"};
             for (const std::string& p : twenty)
                 if (p != "/w3" && out.size() < 15) out.push_back(p);
             return out;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adding);
        EXPECT_EQ(RecentFiles::updated(c.list, c.adding), c.expected);
    }
}

TEST(ActiveGroupOrder, MembersInTheirOwnOrderKeepingOnlyLoadedOnes) {
    using Groups = std::vector<std::pair<std::vector<std::string>, bool>>;
    // A group is given as its members and a flag for the built-in group. Index 0 has that flag, so
    // its member "x" is ignored and the full list is returned, as it is for the indexes -1 and 3,
    // which name no group. Group 1 lists c, a, b but b is not loaded, which leaves c, a. Group 2
    // has no members and gives an empty list, not the full one.
    const Groups groups = {{{"x"}, true}, {{"c", "a", "b"}, false}, {{}, false}};
    const std::vector<std::string> all = {"a", "c"};
    EXPECT_EQ(SorvaneApp::orderedGroupFiles(-1, groups, all), all);
    EXPECT_EQ(SorvaneApp::orderedGroupFiles(3, groups, all), all);
    EXPECT_EQ(SorvaneApp::orderedGroupFiles(0, groups, all), all);
    EXPECT_EQ(SorvaneApp::orderedGroupFiles(1, groups, all), (std::vector<std::string>{"c", "a"}));
    EXPECT_TRUE(SorvaneApp::orderedGroupFiles(2, groups, all).empty());
}

// Renaming a gate linked in every sample renames each copy and nothing else; the new records share
// every gate the rename left (the same storage, not a copy), the records an undo step holds stay as
// they were, and undo brings back records whose save is byte for byte the save before the rename.
TEST(SessionUndo, ARenameCopiesOnlyTheGatesItRenames) {
    kestrilo::testing::TempDir dir;
    std::vector<std::filesystem::path> paths;
    for (const char* name : {"a.fcs", "b.fcs", "c.fcs", "d.fcs"}) {
        paths.push_back(dir / name);
        writeSample(paths.back());
    }
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    app->useAutoComp = false;
    const std::vector<std::string> ids = app->loadPickedFCS(paths, {});
    ASSERT_EQ(ids.size(), 4u);
    // The gates are drawn on the first sample alone; the links made from there give the other
    // three samples their copies.
    const std::optional<std::string> top = app->addRectGate(ids[0], 0, 1, 0, 9, 0, 18, std::nullopt, "Top");
    ASSERT_TRUE(top);
    ASSERT_TRUE(app->addRectGate(ids[0], 0, 1, 1, 5, 2, 10, *top, "Child"));
    ASSERT_TRUE(app->addRectGate(ids[0], 1, 2, 0, 9, 0, 27, std::nullopt, "Other"));
    // The link id, not the gate id, picks out the copy of "Top" in each sample further down.
    const std::optional<std::string> link = app->files().at(ids[0])->gates.at(*top).linkId;
    ASSERT_TRUE(link);
    ASSERT_TRUE(app->saveWorkspace(dir / "before.sor"));
    // Holds the records from before the rename, so that they can be compared by content and by
    // storage after the session has replaced them.
    std::unordered_map<std::string, SorvaneApp::FileRef> before;
    for (const std::string& id : ids) {
        before[id] = app->files().at(id);
        ASSERT_EQ(before[id]->gates.size(), 3u) << "every gate linked in every sample";
    }

    // Has to come before the rename, since the step must store the records that still carry the
    // old name.
    app->pushWsUndo();
    app->setGateName(ids[0], *top, "Renamed");
    for (const std::string& id : ids) {
        SCOPED_TRACE(id);
        const SorvaneApp::LoadedFile& now = *app->files().at(id);
        const SorvaneApp::LoadedFile& was = *before[id];
        EXPECT_EQ(now.gateOrder, was.gateOrder);
        ASSERT_EQ(now.gates.size(), was.gates.size());
        int renamed = 0;
        for (const auto& [gid, gate] : was.gates) {
            const GateObj& after = now.gates.at(gid);
            if (gate.linkId == link) {
                ++renamed;
                EXPECT_EQ(gate.name, "Top") << "the held record is unchanged";
                EXPECT_EQ(after.name, "Renamed");
                // The expected gate is the old one with just its name changed, so a difference in
                // any other compared field fails the test.
                GateObj expected = gate;
                expected.name = "Renamed";
                EXPECT_EQ(after, expected) << "only the name changes";
                EXPECT_FALSE(now.gates.sharesEntry(gid, was.gates));
            } else {
                EXPECT_EQ(after, gate);
                EXPECT_TRUE(now.gates.sharesEntry(gid, was.gates)) << gid << " was copied";
            }
        }
        // Without this count the loop would also pass if no gate of a sample carried the link,
        // because the rename would then never be looked at.
        EXPECT_EQ(renamed, 1);
    }
    ASSERT_TRUE(app->saveWorkspace(dir / "renamed.sor"));
    const std::vector<uint8_t> saved = kestrilo::testing::readFileBytes(dir / "before.sor");
    // Shows that a rename does change the saved bytes; otherwise the equality after the undo would
    // prove nothing.
    EXPECT_NE(kestrilo::testing::readFileBytes(dir / "renamed.sor"), saved);

    ASSERT_TRUE(app->undoWorkspace());
    for (const std::string& id : ids) {
        EXPECT_EQ(*app->files().at(id), *before[id]) << id;
        // Stronger than sharing single gates: the restored record uses the very container that the
        // old record holds.
        EXPECT_TRUE(app->files().at(id)->gates.sameStorage(before[id]->gates)) << id << ": undo copies no gate";
    }
    ASSERT_TRUE(app->saveWorkspace(dir / "undone.sor"));
    // This also requires that a save writes nothing that differs from one save to the next, such
    // as a count of saves.
    EXPECT_EQ(kestrilo::testing::readFileBytes(dir / "undone.sor"), saved);
}
