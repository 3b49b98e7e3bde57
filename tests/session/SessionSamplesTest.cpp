// Opening sample files into a session and removing them, with sample files written by the tests.
#include "plots/PlotDataStore.h"
#include "sample_data/NativeFcsStore.h"
#include "session/SessionFixture.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kestrilo;
using namespace kestrilo::session_test;
namespace fs = std::filesystem;

namespace {

// Skips the one-letter prefix of a sample id and returns its number, so "f12" gives 12. An id
// without digits after the prefix makes stoll throw, which fails the test.
int64_t idNumberOf(const std::string& id) { return std::stoll(id.substr(1)); }

}  // namespace

// Reads real files, so this covers the path from the keywords on disk to the fields of the sample
// record, and the entry that loading leaves in the shared NativeFcsStore under the sample's id.
TEST(SessionSamples, OneFileBecomesASampleFromItsHeaderAndText) {
    kestrilo::testing::TempDir dir;
    // Eight parameters' worth of voltages stop at the first one missing; blanks are trimmed.
    writeSample(dir / "with.fcs", {{"$CYT", " \tAria II "}, {"$CYTSN", "S-01\t"}, {"$P1V", " 400"}, {"$P2V", "500 "},
                                   {"$P4V", "600"}});
    writeSample(dir / "plain.fcs");
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    CallbackLog log(*app);

    const std::string id = app->loadFCSThrowing(dir / "with.fcs", {"FL2-A"}, true);
    EXPECT_EQ(id, "f" + std::to_string(app->idBase() + 1));
    const SorvaneApp::LoadedFile& file = *app->file(id);
    EXPECT_EQ(file.name, "with.fcs");
    EXPECT_EQ(file.path, (dir / "with.fcs").string());
    EXPECT_EQ(file.tot, 10);
    ASSERT_EQ(file.channels.size(), 3u);
    EXPECT_EQ(file.compCyt, "Aria II");
    EXPECT_EQ(file.compCytsn, "S-01");
    // $P3V is absent, so reading stops there and the 600 of $P4V is left out, which keeps the
    // position in the list equal to the parameter's.
    EXPECT_EQ(file.compPnvArr, (std::vector<std::string>{"400", "500"}));
    EXPECT_EQ(file.forceKeepChannels, (std::vector<std::string>{"FL2-A"}));
    EXPECT_EQ(file.dataVer, 1);
    EXPECT_TRUE(file.useComp);
    EXPECT_EQ(file.date, std::nullopt);
    // Without an acquisition date the file's modification time sorts it.
    struct stat info {};
    ASSERT_EQ(::stat((dir / "with.fcs").c_str(), &info), 0);
    // st_mtime holds whole seconds while the session's date may carry a fraction, hence the
    // tolerance of one second.
    EXPECT_NEAR(file.lastModified.timeIntervalSince1970, double(info.st_mtime), 1.0);
    EXPECT_EQ(app->order(), (std::vector<std::string>{id}));
    EXPECT_TRUE(log.calls.empty()) << "one file read announces nothing";
    EXPECT_FALSE(app->wsDirty());
    // The registry answers channels and counts without reading the file again.
    EXPECT_EQ(NativeFcsStore::shared().cachedChannels(id), file.channels);
    EXPECT_EQ(NativeFcsStore::shared().totalEvents(id), 10);

    const SorvaneApp::LoadedFile& plain = *app->file(app->loadFCSThrowing(dir / "plain.fcs", {}, true));
    EXPECT_EQ(plain.compCyt, "");
    EXPECT_EQ(plain.compCytsn, "");
    EXPECT_TRUE(plain.compPnvArr.empty());
    // An empty list of channels to keep is stored as no list at all, not as an empty one.
    EXPECT_EQ(plain.forceKeepChannels, std::nullopt);
}

// A number is used up just by a file that was read, so nextFid is the same after all these
// failures. loadFCSThrowing passes the error on, while loadFCS turns it into an empty result.
TEST(SessionSamples, FilesThatCannotBeReadAddNothingAndTakeNoId) {
    kestrilo::testing::TempDir dir;
    kestrilo::testing::writeFileText(dir / "notes.fcs", "not an FCS file at all, only some words");
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const int64_t next = app->nextFid();
    EXPECT_ANY_THROW(app->loadFCSThrowing(dir / "notes.fcs", {}, true));
    EXPECT_ANY_THROW(app->loadFCSThrowing(dir / "absent.fcs", {}, true));
    EXPECT_EQ(app->loadFCS(dir / "absent.fcs"), std::nullopt);
    // A name that is not UTF-8 could not be written into a workspace file: refused when opened.
    const fs::path latin1 = dir / std::string("caf\xE9.fcs");
    // The contents are a valid sample, so the refusal can come from the name alone: the byte E9
    // followed by a full stop is not valid UTF-8.
    writeSample(latin1);
    // Written as a try block because the text of the error is checked as well as the fact that one
    // is thrown.
    try {
        app->loadFCSThrowing(latin1, {}, true);
        ADD_FAILURE() << "a file name that is not UTF-8 was opened";
    } catch (const std::exception& error) {
        EXPECT_NE(std::string(error.what()).find("not valid UTF-8"), std::string::npos) << error.what();
    }
    EXPECT_EQ(app->nextFid(), next);
    EXPECT_TRUE(app->files().empty());
}

// One call loads several files: a broken one is reported and skipped, and the rest still join the
// group and receive its template gate. The whole call is one undo step and announces its changes
// once, not per file.
TEST(SessionSamples, PickedFilesJoinTheActiveUserGroupInOneUndoStep) {
    kestrilo::testing::TempDir dir;
    writeSample(dir / "a.fcs");
    kestrilo::testing::writeFileText(dir / "b.fcs", "broken");
    writeSample(dir / "c.fcs");
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const std::string member = SorvaneAppTestAccess::addSample(*app, "m.fcs", "/x/m.fcs");
    SorvaneAppTestAccess::addGate(*app, member, gate("g1", std::nullopt, 1, "L1"));  // a template of group 1
    app->addGroup("G", {member});
    // The flag is cleared before the state is captured, so the later wsDirty check shows what
    // loading did and not what addGroup did.
    SorvaneAppTestAccess::markClean(*app);
    const SorvaneApp::DebugWorkspaceState before = app->debugCaptureWorkspaceState();
    const size_t steps = app->undoLedger().fileUndoCount();
    CallbackLog log(*app);

    std::vector<fs::path> failed;
    const std::vector<std::string> ids = app->loadPickedFCS(
        {dir / "a.fcs", dir / "b.fcs", dir / "c.fcs"},
        [&](const fs::path& url, const std::exception&) { failed.push_back(url); });
    // Stops the test here if a file is missing, since the next lines read ids[1].
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_EQ(idNumberOf(ids[1]), idNumberOf(ids[0]) + 1) << "the failed file took no number";
    EXPECT_EQ(failed, (std::vector<fs::path>{dir / "b.fcs"}));
    EXPECT_EQ(app->groups()[1].fileIds, (std::vector<std::string>{member, ids[0], ids[1]}));
    for (const std::string& id : ids) {
        ASSERT_EQ(app->file(id)->gateOrder.size(), 1u) << "the group's template gate";
        EXPECT_EQ(app->file(id)->gates.begin()->second.linkId, std::optional<std::string>("L1"));
    }
    EXPECT_EQ(app->lastFolderPath, dir.path().string());
    EXPECT_TRUE(app->wsDirty());
    EXPECT_EQ(log.calls, (std::vector<std::string>{"groups", "files", "ensureWindow"}));
    EXPECT_EQ(app->undoLedger().fileUndoCount(), steps + 1);

    // One undo has to take back the samples, their membership and the copied gates together, so
    // the whole snapshot is compared, not single fields.
    ASSERT_TRUE(app->undoWorkspace());
    EXPECT_EQ(app->debugCaptureWorkspaceState().snap, before.snap);
}

TEST(SessionSamples, DroppedFilesGoToTheNamedGroupOrANewOne) {
    kestrilo::testing::TempDir dir;
    writeSample(dir / "a.fcs");
    writeSample(dir / "b.fcs");
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    app->addGroup("Old", {});
    // addGroup has made Old active. Going back to All Samples shows that loading into a named
    // group also activates it.
    app->setActiveGroup(0);

    // No index is given, so the name decides. A group called Old exists and is used, which leaves
    // the count at two.
    const std::vector<std::string> first = app->loadFCSFiles({dir / "a.fcs"}, std::nullopt, std::string("Old"));
    EXPECT_EQ(app->groups().size(), 2u);
    EXPECT_EQ(app->groups()[1].fileIds, first);
    EXPECT_EQ(app->activeGroup(), 1);

    app->setActiveGroup(0);
    CallbackLog log(*app);
    // No group has this name, so one is created after the others. It is the second user group and
    // takes palette entry 1. Its creation announces "groups" and "refreshAll", as addGroup does,
    // before the files are announced.
    const std::vector<std::string> second = app->loadFCSFiles({dir / "b.fcs"}, std::nullopt, std::string("New"));
    ASSERT_EQ(app->groups().size(), 3u);
    EXPECT_EQ(app->groups()[2].name, "New");
    EXPECT_EQ(app->groups()[2].fileIds, second);
    EXPECT_EQ(app->groups()[2].color, std::optional<std::string>(SorvaneApp::groupColorPalette[1]));
    EXPECT_EQ(app->activeGroup(), 2);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"groups", "refreshAll", "files", "ensureWindow"}));

    // The target index wins over the name; the All Samples group is never a target.
    app->loadFCSFiles({dir / "a.fcs"}, 0, std::nullopt);
    EXPECT_EQ(app->groups().size(), 3u);
    EXPECT_EQ(app->activeGroup(), 2);
}

TEST(SessionSamples, DuplicateNamesAreListedWithTheirPaths) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    SorvaneAppTestAccess::addSample(*app, "a.fcs", "/x/a.fcs");
    SorvaneAppTestAccess::addSample(*app, "b.fcs", "/x/b.fcs");
    SorvaneAppTestAccess::addSample(*app, "a.fcs", "/y/a.fcs");
    using Entry = std::pair<std::string, std::vector<std::string>>;
    // Just names held by more than one sample are listed, with the paths in the order the samples
    // were added; b.fcs occurs once and is left out.
    EXPECT_EQ(app->duplicateFileNameGroups(), (std::vector<Entry>{{"a.fcs", {"/x/a.fcs", "/y/a.fcs"}}}));
}

// Removing a sample drops its record, its place in the display order and the stored data of its
// plots. The group's list and the layout keep referring to it, so both still name the sample while
// it is gone.
TEST(SessionSamples, RemovingASampleEvictsItsPlotsAndUndoBringsItBack) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const std::string a = SorvaneAppTestAccess::addSample(*app, "a.fcs", "/x/a.fcs");
    const std::string b = SorvaneAppTestAccess::addSample(*app, "b.fcs", "/x/b.fcs");
    SorvaneAppTestAccess::addGate(*app, a, gate("g1"));
    app->addGroup("G", {a, b});
    const std::string plotA = app->addPlotToLayout(a, 0, 1, std::nullopt, 0, 0, 100, 100, "Dot", 96);
    const std::string plotB = app->addPlotToLayout(b, 0, 1, std::nullopt, 0, 0, 100, 100, "Dot", 96);
    // The store is shared by the whole process and keyed by plot item id, so the entries made here
    // would outlive this session. That is why the test ends by clearing it.
    PlotDataStore& store = PlotDataStore::shared();
    // Empty data is enough, because the checks ask just whether an entry exists.
    store.store(plotA, PlotGPUData{});
    store.store(plotB, PlotGPUData{});
    CallbackLog log(*app);

    app->removeFiles({a});
    EXPECT_EQ(app->files().count(a), 0u);
    EXPECT_EQ(app->order(), (std::vector<std::string>{b}));
    EXPECT_EQ(app->groups()[1].fileIds, (std::vector<std::string>{a, b})) << "the group keeps the id";
    EXPECT_EQ(app->groupFiles().size(), 1u) << "but no longer shows it";
    EXPECT_EQ(store.data(plotA), std::nullopt);
    // Eviction is limited to the plots of the removed sample; the data of b's plot must survive.
    EXPECT_TRUE(store.data(plotB).has_value());
    EXPECT_EQ(app->layoutDoc().layouts()[0]->itemsv().size(), 2u) << "the plot item stays";
    EXPECT_EQ(log.calls, (std::vector<std::string>{"files", "layout"}));

    ASSERT_TRUE(app->undoWorkspace());
    ASSERT_EQ(app->files().count(a), 1u);
    EXPECT_EQ(app->file(a)->gateOrder, (std::vector<std::string>{"g1"}));
    EXPECT_EQ(app->groupFiles().size(), 2u);
    store.clearAll();
}

TEST(SessionSamples, CompensationHiddenChannelsAreKeptSorted) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const std::string a = SorvaneAppTestAccess::addSample(*app, "a.fcs", "/x/a.fcs");
    // The order given is not kept: 3, 1, 2 is stored as 1, 2, 3. The change marks the session
    // unsaved but records no undo step.
    app->setCompHiddenChans(a, {3, 1, 2});
    EXPECT_EQ(app->file(a)->compHiddenChans, (std::vector<int64_t>{1, 2, 3}));
    EXPECT_TRUE(app->wsDirty());
    EXPECT_EQ(app->undoLedger().fileUndoCount(), 0u);
    app->setCompHiddenChans("f0", {1});  // unknown: nothing
    // file() returns null for an unknown id, and the call above must not have created a record for
    // it.
    EXPECT_EQ(app->file("f0"), nullptr);
}
