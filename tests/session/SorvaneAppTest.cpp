/*
 * Checks a session from its creation on: the ids and names it gives out, its first state, its link
 * to the layout document, and the rules for gate visibility, data versions, undo snapshots and
 * plot axes. Tests create a session, fill it directly or through SorvaneAppTestAccess, and compare
 * what it then reports. The id and name counters, the install hook, the document factory and the
 * name prefix belong to the process, not to one session. Ids are therefore expected relative to
 * idBase, and a replaced static is put back by ScopedStatic. Hooks and factories have to be in
 * place before create, which calls them.
 */
#include "session/SorvaneApp.h"

#include "session/SessionFixture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

using namespace kestrilo;
using session_test::CallbackLog;
using session_test::gate;

namespace {

// Restores a class-level hook or factory after a test replaced it.
template <class T>
struct ScopedStatic {
    // Refers to the live static itself, so it has to outlive the guard; saved is a separate copy
    // of the first value.
    T& slot;
    T saved;
    explicit ScopedStatic(T& s) : slot(s), saved(s) {}
    // Running in the destructor, this also happens when an ASSERT leaves the test early, so later
    // tests in the process do not meet the replaced value.
    ~ScopedStatic() { slot = saved; }
};

// The id and name counters are process-wide, so their first values are checked in a fresh process.
[[noreturn]] void checkFirstSessionsOfProcess() {
    // Failed checks are gathered here, not reported through EXPECT, because this runs in a child
    // process: the parent sees its exit code and its stderr.
    std::string failures;
    const auto check = [&](bool ok, const char* what) {
        if (!ok) failures += std::string(what) + "\n";
    };
    {
        // Lives in a block of its own so that it is destroyed before the second session is made,
        // which shows that a range is not given out again.
        std::shared_ptr<SorvaneApp> first = SorvaneApp::create();
        check(first->idBase() == 1000000, "first id base");
        check(first->nextFid() == 1000001, "first session's first file number");
        check(first->nextGid() == 1, "first session's gate counter");
        check(first->addPlotToLayout("f1000001", 0, 1, std::nullopt, 0, 0, 100, 100, "pseudo", 96) == "np1000001",
              "first plot id");
        check(first->addPlotToLayout("f1000001", 0, 1, std::nullopt, 0, 0, 100, 100, "pseudo", 96) == "np1000002",
              "second plot id");
        check(first->workspaceName() == "Workspace 1", "first name");
        check(first->workspaceName() == "Workspace 1", "a session keeps its number");
    }
    std::shared_ptr<SorvaneApp> second = SorvaneApp::create();  // the first is gone
    // Bases go up by 1000000 with each creation, so the second session starts at 2000000 and its
    // first number is 2000001. The gate counter is different: it starts at 1 in each session.
    check(second->nextFid() == 2000001, "second session's first file number");
    check(second->nextLayoutItemId() == 2000001, "second session's plot counter");
    check(second->nextGid() == 1, "second session's gate counter");
    // Takes the third id range but is never asked for its name. The name numbers have their own
    // counter, so the fourth session still gets 2 and the second, asked last, gets 3.
    std::shared_ptr<SorvaneApp> neverAsked = SorvaneApp::create();
    std::shared_ptr<SorvaneApp> fourth = SorvaneApp::create();
    check(fourth->workspaceName() == "Workspace 2", "a session never asked takes no number");
    check(second->workspaceName() == "Workspace 3", "numbers go by first ask, not by creation");
    std::fputs(failures.c_str(), stderr);
    std::fflush(stderr);
    // Ends the child at once, with no static destructors or exit handlers. Those would run in a
    // copy of the test program and could change the exit code. _Exit need not flush streams, hence
    // the flush before it.
    std::_Exit(failures.empty() ? 0 : 1);
}

}  // namespace

TEST(SorvaneAppIds, FirstSessionsOfAProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // re-executes the program: counters start afresh
    EXPECT_EXIT(checkFirstSessionsOfProcess(), ::testing::ExitedWithCode(0), "");
}

TEST(SorvaneAppIds, SessionsTakeDisjointMillionRanges) {
    std::shared_ptr<SorvaneApp> a = SorvaneApp::create();
    std::shared_ptr<SorvaneApp> b = SorvaneApp::create();
    // Holds only if no other session is created between the two, as the base goes up with each
    // creation.
    EXPECT_EQ(b->idBase(), a->idBase() + 1000000);
    EXPECT_EQ(a->nextFid(), a->idBase() + 1);
    EXPECT_EQ(a->nextLayoutItemId(), a->idBase() + 1);
    // A sample's id is "f" and the number that nextFid would report, so ids from two sessions
    // cannot meet until one has used up its million.
    EXPECT_EQ(SorvaneAppTestAccess::addSample(*b, "s.fcs", "/x/s.fcs"), "f" + std::to_string(b->idBase() + 1));
}

TEST(SorvaneAppInit, StartsEmptyWithTheBuiltInGroup) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    ASSERT_EQ(app->groups().size(), 1u);
    EXPECT_EQ(app->groups()[0], (SorvaneApp::Group{"All Samples", true, {}, std::nullopt, {}}));
    EXPECT_EQ(app->activeGroup(), 0);
    EXPECT_EQ(app->sortOrder, "date");
    EXPECT_FALSE(app->sortReverse);
    EXPECT_TRUE(app->useAutoComp);
    EXPECT_EQ(app->compAxisRedScale, 0.5);
    EXPECT_EQ(app->textStyleDefaults, SorvaneApp::TextStyleDefaults{});
    EXPECT_FALSE(app->wsDirty());
    // Gate steps and file steps have separate limits: the thirty-first gate step pushes out the
    // oldest, and a file step does so from the eleventh on.
    EXPECT_EQ(app->undoLedger().gateCap(), 30u);
    EXPECT_EQ(app->undoLedger().fileCap(), 10u);
    EXPECT_EQ(app->undoLedger().lastKind(), std::nullopt);
    ASSERT_EQ(app->layoutDoc().layouts().size(), 1u);
    // Compared as a whole with a default Layout that has just its name set, so any other field the
    // session filled in would show.
    Layout firstPage;
    firstPage.name = "Layout 1";  // the document names an unnamed page
    EXPECT_EQ(*app->layoutDoc().layouts()[0], firstPage);
    EXPECT_EQ(app->layoutDoc().activeLayout(), 0);
}

TEST(SorvaneAppInit, HookSeesTheCompleteSessionLast) {
    // Saves the hook before it is replaced. The class template's argument is deduced from the
    // hook's own type.
    ScopedStatic guard(SorvaneApp::installHooks());
    std::vector<const SorvaneApp*> seen;
    bool completeWhenHooked = false;
    SorvaneApp::installHooks() = [&](const std::shared_ptr<SorvaneApp>& app) {
        // Collects the address on each call, so the comparison below proves both that the hook ran
        // once and that it was given the session create returns.
        seen.push_back(app.get());
        completeWhenHooked = app->groups().size() == 1 && app->nextFid() == app->idBase() + 1;
        // The dirty callback of the document is already wired when the hook runs.
        app->layoutDoc().pushUndo();
        // Joined with the earlier result instead of overwriting it, so one failed condition is
        // enough to fail the test.
        completeWhenHooked = completeWhenHooked && app->wsDirty();
        // The closure is stored in the session itself. A shared_ptr captured in it would make the
        // session own itself and never be freed; the use count of 1 checked below would then be
        // higher.
        std::weak_ptr<SorvaneApp> weak = app;
        app->onRefreshTitles = [weak] { (void)weak.lock(); };
    };
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    ASSERT_EQ(seen, std::vector<const SorvaneApp*>{app.get()});
    EXPECT_TRUE(completeWhenHooked);
    EXPECT_TRUE(static_cast<bool>(app->onRefreshTitles));
    EXPECT_EQ(app.use_count(), 1) << "the hook's closures must not own the session";
}

TEST(SorvaneAppInit, LayoutDocumentFromTheFactoryWithTheSessionsOffset) {
    // Stands in for the layout document and writes the calls that matter into a journal. The
    // remaining overrides do nothing and are there because the class must be concrete to be
    // created.
    struct RecordingDoc final : SessionLayoutDoc {
        // Points to the test's own vector, which the onLayoutChanged handler writes to as well, so
        // calls to the document and to the session end up in one order.
        std::vector<std::string>* journal;
        LayoutList layouts_;
        EmbeddedFonts fonts_;
        std::function<void()> dirty;
        explicit RecordingDoc(std::vector<std::string>* j, std::vector<Layout> l)
            : journal(j), layouts_(shareLayouts(std::move(l))) {}
        void setOnDirty(std::function<void()> d) override { dirty = std::move(d); }
        void pushUndo() override {
            journal->push_back("pushUndo");
            // The session sets this callback after the document is built, so until then it is
            // empty, and calling an empty std::function throws.
            if (dirty) dirty();
        }
        std::string addPlotItemNoUndo(PlotItem item) override {
            journal->push_back("add " + item.id.value_or("?"));
            // Relies on the session having numbered the item beforehand; reading an empty optional
            // would be undefined behaviour. The journal line above copes with a missing id and
            // writes "?".
            return *item.id;
        }
        void appendNamedLayout(std::string name) override { journal->push_back("page " + name); }
        const LayoutList& layouts() const override { return layouts_; }
        int64_t activeLayout() const override { return 0; }
        const EmbeddedFonts& embeddedFonts() const override { return fonts_; }
        bool undo() override { return false; }
        bool redo() override { return false; }
        VectorBoolean::VectorBooleanResult vectorBooleanSelected(std::string_view) override { return {}; }
        PdfShapeRepair::PdfRepairOutcome repairSelectedPdfShapes() override { return {}; }
        void setEmbeddedFonts(EmbeddedFonts) override {}
        void setLayouts(LayoutList, int64_t) override {}
        void clearUndoHistory() override {}
        void resyncIdCounters() override {}
    };
    ScopedStatic guard(SorvaneApp::layoutDocFactory());
    std::vector<std::string> journal;
    // No session has a base of -1, so a factory that was never called cannot pass the check on the
    // offset.
    int64_t offsetGiven = -1;
    size_t layoutsGiven = 0;
    SorvaneApp::layoutDocFactory() = [&](std::vector<Layout> layouts, int64_t active, int64_t offset) {
        offsetGiven = offset;
        layoutsGiven = layouts.size();
        EXPECT_EQ(active, 0);
        return std::make_shared<RecordingDoc>(&journal, std::move(layouts));
    };
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    EXPECT_EQ(offsetGiven, app->idBase());
    EXPECT_EQ(layoutsGiven, 1u);
    CallbackLog log(*app);
    // Set after the log is attached, so that this handler is the one in place when the plot is
    // added.
    app->onLayoutChanged = [&] { journal.push_back("onLayoutChanged"); };
    const std::string id = app->addPlotToLayout("f1", 2, 3, std::string("g4"), 10, 20, 300, 200, "dot", 300);
    const std::string expectedId = "np" + std::to_string(app->idBase() + 1);
    EXPECT_EQ(id, expectedId);
    // The order matters: the checkpoint comes before the plot is added, or undo would keep the
    // plot, and the callback comes last, so that whoever it tells finds the plot already there.
    EXPECT_EQ(journal, (std::vector<std::string>{"pushUndo", "add " + expectedId, "onLayoutChanged"}));
    EXPECT_TRUE(app->wsDirty()) << "the document's checkpoint marks the session dirty";
    EXPECT_EQ(app->undoLedger().fileUndoCount(), 0u) << "placing a plot is a layout step, not a file step";
}

TEST(SorvaneAppPlots, PlacedItemCarriesItsArgumentsAndFixedFormat) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    app->addPlotToLayout("f9", 4, 5, std::nullopt, 1.5, 2.5, 320, 240, "hist", 150);
    const std::vector<PlotItem>& items = app->layoutDoc().layouts()[0]->itemsv();
    ASSERT_EQ(items.size(), 1u);
    // Starts from a default item and sets what the call passes. Resolution, z and the opaque
    // background are not arguments: the session sets those itself.
    PlotItem expected;  // every other field as a new item has it
    expected.id = "np" + std::to_string(app->idBase() + 1);
    expected.fileId = "f9";
    expected.xChan = 4;
    expected.yChan = 5;
    expected.x = 1.5;
    expected.y = 2.5;
    expected.w = 320;
    expected.h = 240;
    expected.graphType = "hist";
    expected.layoutDpi = 150;
    expected.resolution = 256;
    expected.z = 1;
    expected.opaqueBg = true;
    EXPECT_EQ(items[0], expected);
    EXPECT_EQ(items[0].popId, std::nullopt);
    // The plot took base + 1, so the counter now stands at the number the next item will get.
    EXPECT_EQ(app->nextLayoutItemId(), app->idBase() + 2);
}

TEST(SorvaneAppLayoutDoc, DirtyCallbackOutlivingTheSessionDoesNothing) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    // A second owner of the document, which keeps it and its dirty callback alive after the
    // session is gone.
    std::shared_ptr<SessionLayoutDoc> doc = app->layoutDocPtr();
    doc->pushUndo();
    EXPECT_TRUE(app->wsDirty());
    // This is the session's sole owner, so the session is destroyed here, while the document still
    // holds a callback that was made for it.
    app.reset();
    doc->pushUndo();  // must not touch the freed session (AddressSanitizer run)
    // The session gave up its share of the document when it went; a higher count would mean that
    // something still holds on to it.
    EXPECT_EQ(doc.use_count(), 1);
}

TEST(SorvaneAppNames, SettingTrimsAndIgnoresBlankNames) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    app->setWorkspaceName("  Run 7 \n");
    EXPECT_EQ(app->workspaceName(), "Run 7");
    // Nothing is left after trimming, so the call is ignored and the earlier name stays.
    app->setWorkspaceName(" \t\n ");
    EXPECT_EQ(app->workspaceName(), "Run 7");
    // The ideographic space takes three bytes in UTF-8, so a trim that tests single bytes for
    // blanks would leave it in place.
    app->setWorkspaceName("\u3000実験\u3000");  // ideographic spaces are blanks too
    EXPECT_EQ(app->workspaceName(), "実験");
}

TEST(SorvaneAppNames, DefaultNameUsesThePrefix) {
    ScopedStatic guard(SorvaneApp::defaultNamePrefix());
    // Set before the name is first asked for, since that is when the default is built from it.
    SorvaneApp::defaultNamePrefix() = "Sitzung";
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const std::string name = app->workspaceName();
    // rfind from position 0 tests the start of the name. The number after it is left open, because
    // it depends on how many sessions of this process were asked for a name before.
    EXPECT_EQ(name.rfind("Sitzung ", 0), 0u) << name;
    SorvaneApp::defaultNamePrefix() = "Other";
    EXPECT_EQ(app->workspaceName(), name) << "the first answer becomes the explicit name";
}

TEST(SorvaneAppNames, ExportAndSaveBaseNames) {
    struct Case {
        const char* what;
        std::optional<std::filesystem::path> workspace;
        std::vector<std::string> samplePaths;
        std::string exportBase;
        std::string saveBase;
    };
    // The two names differ when there is no workspace file: saving falls back to the folder of the
    // first sample, "run1" for /data/run1/a.fcs, while exporting goes straight to the fixed name.
    // A sample at the root has no folder name, so both use the fixed one. From a workspace file
    // just the last extension goes: "day 2.final.sor" gives "day 2.final".
    const Case cases[] = {
        {"nothing known", std::nullopt, {}, "flow_layout", "flow_layout"},
        {"workspace file", std::filesystem::path("/home/u/exp.sor"), {"/data/run1/a.fcs"}, "exp", "exp"},
        {"workspace with dots", std::filesystem::path("/w/day 2.final.sor"), {}, "day 2.final", "day 2.final"},
        {"first sample's folder", std::nullopt, {"/data/run1/a.fcs", "/data/run2/b.fcs"}, "flow_layout", "run1"},
        {"sample at the root", std::nullopt, {"/a.fcs"}, "flow_layout", "flow_layout"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
        if (c.workspace) SorvaneAppTestAccess::setWorkspaceURL(*app, *c.workspace);
        for (const std::string& path : c.samplePaths)
            SorvaneAppTestAccess::addSample(*app, std::filesystem::path(path).filename().string(), path);
        EXPECT_EQ(app->exportBaseName(), c.exportBase);
        EXPECT_EQ(app->defaultWorkspaceSaveBaseName(), c.saveBase);
    }
}

TEST(SorvaneAppGates, VisibilityByContext) {
    using Ctx = SorvaneApp::GateCtx;
    struct Case {
        std::optional<int64_t> groupId;
        Ctx ctx;
        bool visible;
    };
    // A gate without a group shows in all the contexts tried here. One that has a group shows in
    // its own group and under all(), but not under allSamples(). Group id 0 is a real group and
    // must not be taken for none: such a gate is hidden under allSamples().
    const Case cases[] = {
        {2, Ctx::group(2), true},         {2, Ctx::all(), true},          {2, Ctx::group(1), false},
        {2, Ctx::allSamples(), false},    {std::nullopt, Ctx::group(1), true},
        {std::nullopt, Ctx::all(), true}, {std::nullopt, Ctx::allSamples(), true},
        {0, Ctx::allSamples(), false},    {0, Ctx::group(0), true},
    };
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    for (const Case& c : cases) {
        const GateObj g = gate("g1", std::nullopt, c.groupId);
        SCOPED_TRACE(::testing::Message() << "groupId " << c.groupId.value_or(-1) << " ctx kind "
                                        << static_cast<int>(c.ctx.kind) << " index " << c.ctx.groupIndex);
        EXPECT_EQ(SorvaneApp::isGateVisible(g, c.ctx), c.visible);
        // The session's own method has to agree with the static rule. The name passed here belongs
        // to no sample or gate of this session, and the answer must not depend on it.
        EXPECT_EQ(app->gateVisibleInCtx(g, c.ctx, "unconsulted"), c.visible);
    }
}

TEST(SorvaneAppFiles, DataVersionFollowsCompensation) {
    // The version is twice dataVer, plus one when compensation is on. A new file has dataVer 1 and
    // gives 3, or 2 without compensation; dataVer 4 gives 8 and 9. Compensated and raw data thus
    // never share a number.
    SorvaneApp::LoadedFile file;
    EXPECT_EQ(file.ver(), 3);
    file.useComp = false;
    EXPECT_EQ(file.ver(), 2);
    file.dataVer = 4;
    EXPECT_EQ(file.ver(), 8);
    file.useComp = true;
    EXPECT_EQ(file.ver(), 9);
}

TEST(SorvaneAppUndo, FileCheckpointSnapshotsTheStateBeforeTheChange) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const std::string a = SorvaneAppTestAccess::addSample(*app, "a.fcs", "/x/a.fcs");
    // Changes the state without adding a file step: the count below is 1, from addGroup. The
    // setting therefore has to appear in the snapshot which that step took.
    app->setTransKind("CD4", "biex");
    app->addGroup("A", {a});
    ASSERT_EQ(app->undoLedger().fileUndoCount(), 1u);
    EXPECT_TRUE(app->wsDirty());
    // Undoing the step hands back the state from before the group existed.
    SorvaneApp::UndoLedger ledger = app->undoLedger();
    // The ledger asks for a function that returns a snapshot. An empty one will do, because the
    // test looks only at the step that comes back.
    std::optional<SorvaneApp::FileOpSnapshot> before = ledger.undoFile([] { return SorvaneApp::FileOpSnapshot{}; });
    ASSERT_TRUE(before.has_value());
    // Just the built-in group: the snapshot was taken before "A" was added.
    EXPECT_EQ(before->groups.size(), 1u);
    EXPECT_EQ(before->activeGroup, 0);
    EXPECT_EQ(before->order, std::vector<std::string>{a});
    EXPECT_EQ(before->files.count(a), 1u);
    EXPECT_EQ(before->axisTrans.at("CD4"), "biex");
}

TEST(SorvaneAppAxes, ResolvesThroughLiveAxesThenRememberedAxes) {
    std::shared_ptr<SorvaneApp> app = SorvaneApp::create();
    const std::string f = SorvaneAppTestAccess::addSample(*app, "a.fcs", "/x/a.fcs");
    GateObj parent = gate("g1");
    parent.lastAxes = GateObj::LastAxes{2, std::nullopt, "hist"};
    SorvaneAppTestAccess::addGate(*app, f, parent);
    // g2 is a child of g1 and has no remembered axes of its own, so the first lookup has to go up
    // to the parent and find channel 2 with "hist".
    SorvaneAppTestAccess::addGate(*app, f, gate("g2", std::string("g1")));
    EXPECT_EQ(app->resolveAxesForPop(f, std::string("g2")), (AxisResolution{2, std::nullopt, "hist"}));
    app->plotLiveAxes = [&](const std::string& fileId, const std::optional<std::string>& popId)
        -> std::optional<AxisResolution> {
        // Answers for this one sample and gate only. An empty answer means that no live plot shows
        // the population, and the remembered axes are then used.
        if (fileId == f && popId == std::optional<std::string>("g2")) return AxisResolution{4, 5, "dot"};
        return std::nullopt;
    };
    // The live plot now wins over what the parent remembers, though g1 still holds its axes.
    EXPECT_EQ(app->resolveAxesForPop(f, std::string("g2")), (AxisResolution{4, 5, "dot"}));
}
