// The view's start state, the paper it reads from a layout, the cache of recently left layouts and
// the display-list rebuild's choice between comparing, resident rebuilds, the journal and a full scan.
#include "LayoutViewFixture.h"

#include "foundation/Log.h"
#include "gpu/AnnotRenderer.h"
#include "panels/AnnotGradientEditor.h"
#include "foundation/Preferences.h"
#include "text_editing/AnnotTextEditor.h"
#include "controls/AnnotToolbar.h"
#include "render_records/LayoutSheetGeom.h"

#include <limits>
#include <map>

using namespace layout_view_fixture;

namespace layout_refresh_test {

// The view's zoom settled where it stands and what that and the last edit compose made, its curves
// drawn again at that zoom included, however late a loaded machine runs them.
bool waitUntilBuilt(sorvane::LayoutView& v) {
    return QTest::qWaitFor([&] {
        return std::abs(v.scroll->magnification() - v.lastSettledMagnification) < 1e-9 && !v.pageBuildPending() &&
               v.annotStore->rescalePending() == 0;
    }, 120000);
}

struct PaperRow {
    std::optional<std::string> paper;
    std::optional<double> printScale;
    double w, h, pct;
};


TEST_F(LayoutViewTest, StartsOnAnA4PageWithTheDefaultTools) {
    EXPECT_EQ(view->paperW, 794);
    EXPECT_EQ(view->paperH, 1123);
    EXPECT_EQ(view->printScalePct, 100);
    EXPECT_EQ(view->tools().mode(), "select");
    EXPECT_EQ(view->tools().strokeColor(), "#000000");
    EXPECT_EQ(view->tools().fillColor(), "#ffffff");
    EXPECT_EQ(view->tools().lineWidth(), 2);
    EXPECT_EQ(view->tools().textSize(), 12);
}

TEST_F(LayoutViewTest, PaperAndPrintScaleComeFromTheLayoutAsTheExportReadsThem) {
    // One paper reading for screen and export: the sheet shown is the sheet printed.
    const PaperRow rows[] = {
        {std::nullopt, std::nullopt, 794, 1123, 100}, {"1123x794", std::nullopt, 1123, 794, 100},
        {"auto", std::nullopt, 1100, 850, 100},       {"letter", std::nullopt, 1100, 850, 100},
        {"0x500", std::nullopt, 794, 500, 100},       {"800x600x3", std::nullopt, 800, 1123, 100},
        {"794x1123", 50, 1588, 2246, 50},             {"794x1123", 2, 1588, 2246, 50},
        {"794x1123", 900, 159, 225, 500},             {"9e9x9e9", std::nullopt, 100000, 100000, 100},
    };
    for (const PaperRow& row : rows) {
        SCOPED_TRACE(row.paper.value_or("(none)"));
        kestrilo::Layout layout = doc().active();
        layout.paper = row.paper;
        layout.printScale = row.printScale;
        doc().setActive(layout);
        view->refreshFromModel();
        const auto raw = kestrilo::LayoutSheetGeom::rawPaperPx(row.paper);
        EXPECT_EQ(view->basePaperW, raw.w);
        EXPECT_EQ(view->basePaperH, raw.h);
        EXPECT_EQ(view->paperW, row.w);
        EXPECT_EQ(view->paperH, row.h);
        EXPECT_EQ(view->printScalePct, row.pct);
    }
}

TEST_F(LayoutViewTest, KeepsTheDisplayStateOfThreeLeftLayouts) {
    // Five pages of two rectangles each.
    for (int i = 0; i < 4; ++i) doc().newLayout();
    for (int i = 0; i < 5; ++i) {
        doc().switchLayout(i);
        addAnnots({rect("r" + std::to_string(i) + "a", 10, 10), rect("r" + std::to_string(i) + "b", 80, 10)});
    }
    doc().switchLayout(0);
    view->refreshFromModel();
    const auto recorded = [&] { return view->counters.annotationsRecorded; };

    // A -> B -> A: A comes back with its store and sent models; nothing is recorded again.
    view->switchLayout(1);
    const int64_t afterB = recorded();
    view->switchLayout(0);
    EXPECT_EQ(recorded(), afterB);
    EXPECT_EQ(view->annotStore->count(), 2);

    // A -> B -> C -> D -> E -> A: A was the least recently left of four and is rebuilt from nothing.
    for (int i = 1; i <= 4; ++i) view->switchLayout(i);
    EXPECT_EQ(view->cachedAnnotLayouts.size(), 3u);
    EXPECT_FALSE(view->cachedAnnotLayouts.count(*doc().layoutValues()[0].id));
    const int64_t before = recorded();
    view->switchLayout(0);
    EXPECT_EQ(recorded(), before + 2);
    // The left layouts' resident buffers survive the pruning of the shown one.
    for (const auto& [identity, state] : view->cachedAnnotLayouts)
        for (const std::string& key : state.geometryBufferKeys) EXPECT_TRUE(view->annotSurface.resident().count(key)) << key;
}

TEST_F(LayoutViewTest, RebuildsOnlyWhatChanged) {
    addAnnots({rect("a1", 10, 10), rect("a2", 60, 10), rect("a3", 110, 10)});
    addItems({plot("L1", 300, 300)});
    view->refreshFromModel();
    // A zoom that settled as the window showed leaves its curves to a later build, which would take
    // the rebuilds below.
    ASSERT_TRUE(waitUntilBuilt(*view));
    auto c = view->counters;

    // No change: compare only; with force: resident lists again, no scan.
    view->rebuildDisplayList(false);
    EXPECT_EQ(view->counters.comparesOnly, c.comparesOnly + 1);
    view->rebuildDisplayList(true);
    EXPECT_EQ(view->counters.residentOnly, c.residentOnly + 1);
    EXPECT_EQ(view->counters.fullScans, c.fullScans);

    // A plot item moved: the item revision alone; rebuilt from the last order without a scan.
    c = view->counters;
    kestrilo::Layout layout = doc().active();
    std::vector<kestrilo::PlotItem> items(layout.itemsv().begin(), layout.itemsv().end());
    items[0].x = 320;
    layout.setItemsv(kestrilo::CowList<kestrilo::PlotItem>(items));
    doc().setActive(layout);
    view->rebuildDisplayList(false);
    EXPECT_EQ(view->counters.residentOnly, c.residentOnly + 1);
    EXPECT_EQ(view->counters.fullScans, c.fullScans);
    EXPECT_EQ(view->counters.incremental, c.incremental);

    // One annotation edited: the journal names it; only it is recorded, one resident entry is made.
    c = view->counters;
    const int64_t made = view->annotSurface.residentEntriesMade;
    doc().setSel("a2");
    doc().setSelectedFillColor("#00ff00");
    view->rebuildDisplayList(false);
    EXPECT_EQ(view->counters.incremental, c.incremental + 1);
    EXPECT_EQ(view->counters.fullScans, c.fullScans);
    EXPECT_EQ(view->counters.annotationsRecorded, c.annotationsRecorded + 1);
    EXPECT_EQ(view->counters.hitModelIncremental, c.hitModelIncremental + 1);
    EXPECT_LE(view->annotSurface.residentEntriesMade - made, 1);

    // One deleted: the journal's id no longer stands, so a full scan drops it and rebuilds the hit model.
    c = view->counters;
    doc().setSel("a1");
    doc().deleteSelected();
    view->rebuildDisplayList(false);
    EXPECT_EQ(view->counters.fullScans, c.fullScans + 1);
    EXPECT_EQ(view->counters.hitModelFull, c.hitModelFull + 1);
    EXPECT_FALSE(view->annotSentModels.count("a1"));
    EXPECT_FALSE(view->annotStore->findRecord("a1"));
    EXPECT_EQ(*view->lastOrderedIds, (std::vector<std::string>{"a2", "a3"}));
}

TEST_F(LayoutViewTest, JournalAndFullScanAgreeOnWhatTheyFind) {
    std::vector<kestrilo::Annotation> annots;
    for (int i = 0; i < 40; ++i) annots.push_back(rect("s" + std::to_string(i), 10 + i * 5, 10));
    addAnnots(annots);
    view->refreshFromModel();
    // Edit three through the document; the incremental path must leave the same sent models as a scan.
    doc().setSelMulti({"s3", "s17", "s39"}, false);
    doc().setSelectedFillColor("#0000ff");
    const int64_t incremental = view->counters.incremental;
    view->rebuildDisplayList(false);
    const auto& now = doc().activeRef().annotsv();
    const std::vector<kestrilo::Annotation> list(now.begin(), now.end());
    EXPECT_EQ(view->counters.incremental, incremental + 1);
    const sorvane::LayoutView::ScanResult scan = sorvane::LayoutView::scanAnnotations(list, view->annotSentModels);
    EXPECT_TRUE(scan.changed.empty());  // nothing left that the journal missed
    EXPECT_EQ(scan.orderedIds, *view->lastOrderedIds);
}

// What the store was last given of each object is the document's own record, shared, not a copy of
// the page kept beside it: after a full scan, after a build in slices, and after an edit (the edited
// object's model is its new record). A copy per object would cost as much as the page again.
TEST_F(LayoutViewTest, TheStoreIsToldOfEachObjectByTheDocumentsOwnRecord) {
    const auto sentModel = [&](const std::string& id) -> const kestrilo::Annotation* {
        const auto sent = view->annotSentModels.find(id);
        return sent == view->annotSentModels.end() ? nullptr : &*sent->second;
    };
    const auto expectAllShared = [&] {
        const auto& list = doc().activeRef().annotsv();
        ASSERT_EQ(view->annotSentModels.size(), list.size());
        int copies = 0;
        for (const kestrilo::Annotation& a : list) copies += sentModel(*a.id) != &a;
        EXPECT_EQ(copies, 0) << "objects whose sent model is a copy of their record";
    };
    struct Row {
        const char* what;
        int64_t slicedFrom;
        int first, count;
    };
    for (const Row& row : {Row{"a page scanned whole", 1 << 20, 0, 40}, Row{"a drop built in slices", 8, 40, 60}}) {
        SCOPED_TRACE(row.what);
        view->slicedBuildFrom = row.slicedFrom;
        std::vector<kestrilo::Annotation> annots;
        for (int i = row.first; i < row.first + row.count; ++i) annots.push_back(rect("s" + std::to_string(i), 10 + i * 5, 10));
        addAnnots(annots);
        const int64_t sliced = view->counters.slicedBuilds;
        view->refreshFromModel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->pageBuildPending(); }, 120000)) << "the build never ended";
        if (row.slicedFrom < 100) EXPECT_GT(view->counters.slicedBuilds, sliced) << "the drop was not built in slices";
        expectAllShared();
    }
    const kestrilo::Annotation* before = sentModel("s17");
    doc().setSelMulti({"s3", "s17", "s39"}, false);
    doc().setSelectedFillColor("#0000ff");
    view->rebuildDisplayList(false);
    expectAllShared();
    EXPECT_NE(sentModel("s17"), before) << "the edit left the model it replaced";
    EXPECT_EQ(sentModel("s17")->fillColor, std::optional<std::string>("#0000ff"));
}

TEST_F(LayoutViewTest, LabelsThatComeBackAsTheyWereLeaveTheListShown) {
    addAnnots({rect("a1", 10, 10), rect("a2", 60, 10)});
    view->refreshFromModel();
    const auto delivered = [&](int64_t before) {
        return waitFor([&] {
            return view->counters.labelsDelivered > before && view->plotLabelSetsGeneration == view->plotLabelGeneration;
        });
    };
    ASSERT_TRUE(delivered(0));
    // Labels asked for again (as an undo asks, every item written anew) come back as they were.
    int64_t before = view->counters.labelsDelivered;
    view->rebuildDisplayList(true);
    int64_t lists = view->annotSurface.displayListsSet;
    ASSERT_TRUE(delivered(before));
    EXPECT_EQ(view->annotSurface.displayListsSet, lists) << "the same labels built the page's list again";

    // Labels that changed are laid into the list at once.
    before = view->counters.labelsDelivered;
    view->rebuildDisplayList(true);
    ASSERT_TRUE(delivered(before));
    lists = view->annotSurface.displayListsSet;
    sorvane::LayoutView::deliverPlotLabels(view.get(), view->plotLabelGeneration, {{"L1", {sorvane::PlotLabelItem{}}}});
    EXPECT_EQ(view->annotSurface.displayListsSet, lists + 1);
}

TEST_F(LayoutViewTest, LargePagesScanInParallelAndBuildTheHitModelWhenFirstNeeded) {
    std::vector<kestrilo::Annotation> annots;
    for (int i = 0; i < 3000; ++i) annots.push_back(rect("b" + std::to_string(i), (i % 60) * 12, (i / 60) * 12, 10, 10));
    annots[1500].id.reset();  // an annotation without id takes no part
    addAnnots(annots);
    view->refreshFromModel();
    if (kestrilo::activeProcessorCount() >= 2) EXPECT_GE(view->counters.parallelScans, 1);
    EXPECT_EQ(view->lastOrderedIds->size(), 2999u);
    EXPECT_TRUE(view->hitModelDirty);
    EXPECT_EQ(view->annotHitModel.count(), 0);
    view->rebuildHitModelIfDirty();
    EXPECT_FALSE(view->hitModelDirty);
    EXPECT_EQ(view->annotHitModel.count(), 2999);
    // The parallel scan gives what the serial one gives, in order.
    const auto serial = sorvane::LayoutView::annotSyncChunk(0, int64_t(annots.size()), annots, std::nullopt, {});
    const auto parallel = sorvane::LayoutView::scanAnnotations(annots, {});
    EXPECT_EQ(parallel.orderedIds, serial.orderedIds);
    EXPECT_EQ(parallel.changed.size(), serial.changed.size());
}

TEST(LayoutViewScan, SyncChunkLeavesOutTheEditedAndTheUnchanged) {
    const std::vector<kestrilo::Annotation> annots = {rect("x1", 0, 0), rect("x2", 1, 1), rect("x3", 2, 2)};
    sorvane::LayoutView::SentModels sent;
    for (const kestrilo::Annotation& a : annots) sent.emplace(*a.id, std::make_shared<const kestrilo::Annotation>(a));
    auto same = sorvane::LayoutView::annotSyncChunk(0, 3, annots, std::nullopt, sent);
    EXPECT_EQ(same.orderedIds.size(), 3u);
    EXPECT_TRUE(same.changed.empty() && same.pairs.empty());
    sent.erase("x3");
    auto edited = sorvane::LayoutView::annotSyncChunk(0, 3, annots, std::string("x2"), sent);
    EXPECT_EQ(edited.orderedIds, (std::vector<std::string>{"x1", "x3"}));
    ASSERT_EQ(edited.pairs.size(), 1u);
    EXPECT_EQ(edited.pairs[0].first, "x3");
}

TEST_F(LayoutViewTest, DeletingAPlotEvictsItsDataButLeavingTheLayoutDoesNot) {
    addItems({plot("L1", 10, 10), plot("L2", 300, 10)});
    view->refreshFromModel();
    kestrilo::PlotDataStore::shared().store("L1", kestrilo::PlotGPUData{});
    kestrilo::PlotDataStore::shared().store("L2", kestrilo::PlotGPUData{});
    doc().newLayout();  // switches to the new page
    view->refreshFromModel();
    EXPECT_TRUE(kestrilo::PlotDataStore::shared().contains("L1"));
    doc().switchLayout(0);
    view->refreshFromModel();
    kestrilo::Layout layout = doc().active();
    std::vector<kestrilo::PlotItem> items(layout.itemsv().begin(), layout.itemsv().end());
    items.erase(items.begin());
    layout.setItemsv(kestrilo::CowList<kestrilo::PlotItem>(items));
    doc().setActive(layout);
    const int64_t generation = view->tileRenders().contentGeneration();
    view->refreshFromModel();
    EXPECT_FALSE(kestrilo::PlotDataStore::shared().contains("L1"));
    EXPECT_FALSE(view->tileRenders().askedAtAll("L1"));
    EXPECT_EQ(view->tileRenders().contentGeneration(), generation + 1);
    EXPECT_TRUE(view->tileRenders().idle());
}

TEST_F(LayoutViewTest, AddTextStepsDownAndStartsAgainAfterSix) {
    // Each new text opens its editor; one typed into is kept when the next one opens.
    for (int i = 0; i < 7; ++i) {
        view->addText();
        ASSERT_TRUE(view->annotTextEditor);
        QTest::keyClicks(view->annotTextEditor, "t");
    }
    view->annotTextEditor->finish();
    const auto& annots = doc().activeRef().annotsv();
    ASSERT_EQ(annots.size(), 7u);
    EXPECT_EQ(annots[5].x, 160);
    EXPECT_EQ(annots[6].x, 40);
    EXPECT_EQ(annots[6].y, 40);
    EXPECT_EQ(annots[0].type, "text");
    EXPECT_EQ(annots[0].autoWidth, true);
}

TEST_F(LayoutViewTest, DragLightComposesOnlyTheMovingObjectsOverTheStaticList) {
    addAnnots({rect("m1", 10, 10), rect("m2", 60, 10), rect("m3", 110, 10)});
    view->refreshFromModel();
    ASSERT_TRUE(waitUntilBuilt(*view));  // a build under way would take the rebuilds below
    // What the drag gestures prepare: the moving ids and the static list of everything else.
    sorvane::AnnotDisplayList still;
    still.residentKeys = {"static-a", "static-b"};
    view->staticDrawItems = still;
    view->dragActiveAnnotIds = std::unordered_set<std::string>{"m2"};
    view->dragActiveAnnotOrder = {"m2"};
    const auto c = view->counters;
    std::string log;
    const kestrilo::Log::Sink previous = kestrilo::Log::setSink([&log](std::string_view line) { log += std::string(line) + "\n"; });
    setenv("QV_LOG_DRAGLIGHT", "1", 1);
    view->rebuildDisplayList(true);
    unsetenv("QV_LOG_DRAGLIGHT");
    EXPECT_EQ(view->counters.dragLightFrames, c.dragLightFrames + 1);
    EXPECT_EQ(view->counters.fullScans, c.fullScans);
    EXPECT_EQ(view->annotSurface.displayList().residentKeys, still.residentKeys);
    EXPECT_EQ(view->annotSurface.displayList().composed.size(), 1u);  // m2 alone, composed live
    EXPECT_TRUE(view->hitModelDirty);
    EXPECT_NE(log.find("SELFCHECK draglight staticItems=2 items=3 gather="), std::string::npos) << log;
    // Without the variable no line is written; leaving drag light rebuilds the resident list again.
    log.clear();
    view->rebuildDisplayList(false);
    EXPECT_EQ(log.find("draglight"), std::string::npos);
    kestrilo::Log::setSink(previous);
    view->dragActiveAnnotIds.reset();
    view->staticDrawItems.reset();
    view->rebuildDisplayList(true);
    ASSERT_TRUE(waitUntilBuilt(*view));  // a slow build (a sanitizer's) may end in a later turn
    EXPECT_EQ(view->annotSurface.displayList().composed.size(), 0u);
    EXPECT_EQ(view->annotSurface.displayList().residentKeys.size(), 1u);  // the three rectangles' one geometry chunk
}

// A dragged plot's labels go along as they were laid out; a new size is composed and laid out again
// on the plot render queue while the frames keep the old layout, and of two sizes asked for before
// the queue answers only the newest is taken.
TEST_F(LayoutViewTest, DragLightLaysADraggedPlotsLabelsOutOnTheQueue) {
    const std::string sample = loadSample(2000);
    addItems({samplePlot("L1", sample, 40, 40)});
    view->refreshFromModel();
    // A build still under way (the first zoom's, late on a loaded machine) would take the frames below,
    // and lay the labels out again.
    ASSERT_TRUE(waitUntilBuilt(*view));
    ASSERT_TRUE(waitFor([&] {
        return view->plotLabelSetsGeneration == view->plotLabelGeneration && view->plotLabelSets.count("L1");
    }));
    const std::vector<sorvane::PlotLabelItem> laid = view->plotLabelSets.at("L1");
    ASSERT_GE(laid.size(), 3u);
    view->staticDrawItems = sorvane::AnnotDisplayList{};
    view->dragActiveAnnotIds = std::unordered_set<std::string>{};
    view->dragActivePlotLabels = {{"L1", view->captureDragPlotLabels(*doc().itemForId("L1"))}};
    const auto setFrame = [&](double x, double w) {
        kestrilo::Layout layout = doc().active();
        std::vector<kestrilo::PlotItem> items(layout.itemsv().begin(), layout.itemsv().end());
        items[0].x = x, items[0].w = w;
        layout.setItemsv(kestrilo::CowList<kestrilo::PlotItem>(items));
        doc().setActive(std::move(layout));
        view->rebuildDisplayList(false);
    };
    // Page positions of the labels of the frame drawn, by role.
    const auto shown = [&] {
        std::map<std::string, std::pair<double, double>> out;
        for (const sorvane::PlotLabelItem& label : view->annotSurface.displayList().labels)
            if (label.itemId == "L1") out[label.role] = {label.x, label.y};
        return out;
    };
    // The labels laid out before, placed at the moved item (140, 40).
    std::map<std::string, std::pair<double, double>> before;
    for (const sorvane::PlotLabelItem& label : laid) before[label.role] = {label.x + 140, label.y + 40};
    const auto c = view->counters;

    setFrame(140, 220);  // moved only
    EXPECT_EQ(view->counters.dragLabelRequests, c.dragLabelRequests);
    EXPECT_EQ(shown(), before);

    setFrame(140, 300);
    setFrame(140, 400);
    EXPECT_EQ(view->counters.dragLabelRequests, c.dragLabelRequests + 2);
    EXPECT_EQ(shown(), before) << "the GUI lays nothing out meanwhile";
    // The queue may answer the newer size first: wait for both answers, then count them.
    ASSERT_TRUE(waitFor([&] {
        return view->counters.dragLabelsDelivered + view->counters.dragLabelResultsDropped >=
               c.dragLabelsDelivered + c.dragLabelResultsDropped + 2;
    }));
    EXPECT_EQ(view->counters.dragLabelsDelivered, c.dragLabelsDelivered + 1);
    EXPECT_EQ(view->counters.dragLabelResultsDropped, c.dragLabelResultsDropped + 1);
    EXPECT_EQ(view->dragActivePlotLabels[0].cached.w, 400);

    // What the normal path composes for a 400 wide plot, placed at the item.
    kestrilo::PlotItem wide = *doc().itemForId("L1");
    const kestrilo::SorvaneApp::FileRef file = session->file(sample);
    std::map<std::string, std::pair<double, double>> expected;
    for (const kestrilo::PlotLabels::Label& label : sorvane::LayoutView::composePlotLabels(
             wide, session->renderWs(), session->fileWs(sample), file->name, file->ver(), file->tot, false))
        if (!label.text.empty()) expected[label.role] = {label.x + 140, label.y + 40};
    EXPECT_EQ(shown(), expected);
    EXPECT_NE(expected.at("xlab"), before.at("xlab"));
    EXPECT_EQ(view->counters.dragLabelRequests, c.dragLabelRequests + 2) << "nothing more asked once laid out";

    // A drag that ended drops what its queue still sends.
    setFrame(140, 250);
    view->dragActivePlotLabels.clear();
    ASSERT_TRUE(waitFor([&] { return view->counters.dragLabelResultsDropped == c.dragLabelResultsDropped + 2; }));
    view->dragActiveAnnotIds.reset();
    view->staticDrawItems.reset();
}

}  // namespace layout_refresh_test

namespace layout_refresh_test {

// The last gradient applied is remembered across runs; none, or data that do not decode, give none.
TEST_F(LayoutViewTest, TheLastGradientAppliedIsRemembered) {
    kestrilo::Preferences& preferences = kestrilo::Preferences::standard();
    preferences.remove(sorvane::kLastGradientKey);
    addAnnots({rect("a", 10, 10)});
    doc().selectAll();
    kestrilo::Gradient gradient;
    gradient.type = "radial";
    gradient.radius = 0.5;
    gradient.stops = std::vector<kestrilo::GradientStop>{{0.0, "#ff0000", 1.0, std::nullopt}, {1.0, "#0000ff", 0.5, 0.25}};
    view->applyGradient(gradient, "fill");
    ASSERT_TRUE(doc().activeRef().annotsv()[0].fillGradient);
    EXPECT_EQ(*doc().activeRef().annotsv()[0].fillGradient, gradient);
    EXPECT_EQ(sorvane::loadLastGradient(), std::optional<kestrilo::Gradient>(gradient));
    view->applyGradient(std::nullopt, "fill");  // taking the gradient away keeps the last one applied
    EXPECT_EQ(sorvane::loadLastGradient(), std::optional<kestrilo::Gradient>(gradient));
    sorvane::saveLastGradient(std::nullopt);
    EXPECT_FALSE(preferences.data(sorvane::kLastGradientKey));
    preferences.set(std::string(sorvane::kLastGradientKey), kestrilo::PreferenceValue(kestrilo::PreferenceValue::Data{'{', 'x'}));
    EXPECT_EQ(sorvane::loadLastGradient(), std::nullopt);
    preferences.remove(sorvane::kLastGradientKey);
}


// What the view keeps after each kind of edit (the records, their order, what a click finds and
// the drawn page) is what a view opened afresh on the same pages builds from nothing: no edit, undo
// or redo leaves an object drawn or found where it was before.
struct Built {
    std::vector<std::string> order;
    std::vector<kestrilo::AnnotStoreRecord> records;
    std::vector<std::string> hits;  // what a click finds, on a grid over the objects
    std::vector<uint8_t> picture;   // the installed list drawn over the objects' part of the page
};

// asLeft: what the view holds as it stands, without asking it to rebuild first.
Built builtBy(sorvane::LayoutView& v, bool asLeft = false) {
    if (!asLeft) {
        const bool building = v.pageBuildPending();
        v.settleZoom();  // ellipses and glyphs made for the zoom shown, in both views alike
        if (!building)
            while (v.pageBuildPending()) v.continuePageBuild();  // what the zoom composes again, to its end
        v.rebuildDisplayList(false);
    }
    v.rebuildHitModelIfDirty();
    Built b;
    b.order = v.lastOrderedIds.value_or(std::vector<std::string>{});
    for (const std::string& id : b.order)
        if (const kestrilo::AnnotStoreRecord* r = v.annotStore->findRecord(id)) b.records.push_back(*r);
    for (double y = 2; y < 200; y += 5)
        for (double x = 2; x < 420; x += 5) {
            const auto hit = v.annotHitModel.hitTest(x, y, 1);
            b.hits.push_back(hit ? hit->id : std::string());
        }
    sorvane::AnnotSurface& surface = v.annotSurface;
    surface.tileOrigin[0] = 0, surface.tileOrigin[1] = 0;
    surface.tileSize[0] = 480, surface.tileSize[1] = 200;
    b.picture = surface.renderOffscreenPixels(960, 400, false, true).value_or(std::vector<uint8_t>{});
    return b;
}

void expectSameBuild(const Built& kept, const Built& fresh) {
    EXPECT_EQ(kept.order, fresh.order);
    ASSERT_EQ(kept.records.size(), fresh.records.size());
    for (size_t i = 0; i < kept.records.size(); ++i) {
        SCOPED_TRACE(kept.records[i].id);
        EXPECT_EQ(kept.records[i].id, fresh.records[i].id);
        EXPECT_TRUE(kept.records[i].body == fresh.records[i].body);
        EXPECT_TRUE(kept.records[i].gloss == fresh.records[i].gloss);
    }
    EXPECT_EQ(kept.hits, fresh.hits);
    ASSERT_EQ(kept.picture.size(), 960u * 400u * 4u);
    EXPECT_TRUE(kept.picture == fresh.picture) << "the page is drawn otherwise";
}

// A view opened afresh on the pages of another's document, on the page that one shows.
struct FreshView {
    std::shared_ptr<kestrilo::SorvaneApp> session = kestrilo::SorvaneApp::create();
    std::unique_ptr<sorvane::LayoutView> view = std::make_unique<sorvane::LayoutView>(session);
    explicit FreshView(sorvane::LayoutView& of) {
        view->resize(of.size());
        view->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->doc().setLayouts(of.doc().layoutValues());
        view->doc().switchLayout(of.doc().activeLayout());
        view->refreshFromModel();
        EXPECT_TRUE(waitUntilBuilt(*view)) << "the fresh view's first zoom never settled";
    }
};

TEST_F(LayoutViewTest, EveryEditLeavesWhatAFreshViewBuilds) {
    std::vector<kestrilo::Annotation> annots;
    for (int i = 0; i < 24; ++i) {
        kestrilo::Annotation a = rect("r" + std::to_string(i), 10 + (i % 8) * 50, 10 + (i / 8) * 40, 40, 30);
        if (i % 5 == 0) a.type = "ellipse";
        annots.push_back(std::move(a));
    }
    kestrilo::Annotation label = rect("t1", 20, 140, 80, 20);
    label.type = "text", label.text = "CD4", label.size = 12, label.fillColor.reset();
    annots.push_back(label);
    addAnnots(annots);
    view->refreshFromModel();
    settle();
    const auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(view->editOverlay, Qt::Key(k), mods); };
    const auto select = [&](std::vector<std::string> ids) {
        doc().setSelMulti(ids, false);
        view->syncOverlaySelection();
        view->selectionDidChange();
    };
    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='60'>"
                            "<rect x='5' y='5' width='40' height='30' fill='#00aa00'/>"
                            "<text x='50' y='30' font-size='10' font-family='Helvetica'>drop</text></svg>";
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"nudge all", [&] { key(Qt::Key_A, Qt::ControlModifier), key(Qt::Key_Right); }},
        {"undo the nudge", [&] { key(Qt::Key_Z, Qt::ControlModifier); }},
        {"redo the nudge", [&] { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"fill two", [&] { select({"r3", "r9"}), doc().pushUndo(), doc().setSelectedFillColor("#00ff00"); }},
        {"line width", [&] { select({"r1", "r2", "t1"}), view->toolbar->lineWidthChosen(4); }},
        {"undo the width", [&] { key(Qt::Key_Z, Qt::ControlModifier); }},
        {"nudge a text", [&] { select({"t1"}), key(Qt::Key_Down); }},
        {"group", [&] { select({"r4", "r12"}), doc().pushUndo(), doc().groupSelected(); }},
        {"undo the group", [&] { key(Qt::Key_Z, Qt::ControlModifier); }},
        {"to front", [&] { select({"r0"}), doc().pushUndo(), doc().bringToFront(); }},
        {"undo to front", [&] { key(Qt::Key_Z, Qt::ControlModifier); }},
        {"delete", [&] { select({"r5", "r6", "t1"}), key(Qt::Key_Delete); }},
        {"undo the delete", [&] { key(Qt::Key_Z, Qt::ControlModifier); }},
        {"drop", [&] {
             view->importSVG(std::vector<uint8_t>(svg.begin(), svg.end()), 300, 150);
             ASSERT_TRUE(QTest::qWaitFor([&] { return view->importsPending == 0; }, 120000)) << "the drop never came";
         }},
        {"nudge the drop", [&] { key(Qt::Key_A, Qt::ControlModifier), key(Qt::Key_Left); }},
        {"undo the nudge of the drop", [&] { key(Qt::Key_Z, Qt::ControlModifier); }},
        {"undo the drop", [&] { key(Qt::Key_Z, Qt::ControlModifier); }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        const kestrilo::CowList<kestrilo::Annotation> before = doc().activeRef().annots;
        edit();
        settle();
        ASSERT_TRUE(waitUntilBuilt(*view)) << "the edit's build never ended";
        EXPECT_FALSE(doc().activeRef().annots.sameStorage(before)) << "the edit changed nothing";
        const Built kept = builtBy(*view);
        FreshView fresh(*view);
        settle();
        expectSameBuild(kept, builtBy(*fresh.view));
    }
}

// A drop of many objects is recorded, and its buffers made, a slice at a time. Between two slices
// the page is drawn as it was (never with part of the drop); an edit, an undo or another page shown
// between them, while records are made or while buffers are, ends the build, and what the view then
// keeps is what a view opened afresh builds.
TEST_F(LayoutViewTest, APageBuiltInSlicesIsDrawnWholeOrAsItWas) {
    std::vector<kestrilo::Annotation> page;
    for (int i = 0; i < 24; ++i) page.push_back(rect("r" + std::to_string(i), 10 + (i % 8) * 50, 10 + (i / 8) * 40, 40, 30));
    addAnnots(page);
    view->refreshFromModel();
    settle();
    view->slicedBuildFrom = 64;
    view->buildSliceNanos = 0;  // one piece a slice, however fast the build
    std::vector<kestrilo::Annotation> drop;
    for (int i = 0; i < 1200; ++i) {
        kestrilo::Annotation a = rect("", 5 + (i % 40) * 10, 5 + (i / 40) * 6, 8, 5);
        a.id.reset();
        a.fillColor = i % 3 ? "#0044aa" : "#00aa44";
        if (i % 7 == 0) a.type = "ellipse";
        // Texts stand alone in the page's list: their buffers take slices of their own.
        if (i % 5 == 0) a.type = "text", a.text = std::to_string(i), a.size = 6, a.fillColor.reset();
        drop.push_back(std::move(a));
    }
    const auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(view->editOverlay, Qt::Key(k), mods); };
    const std::vector<std::pair<const char*, std::function<void()>>> between = {
        {"left to finish", {}},
        {"undone", [&] { key(Qt::Key_Z, Qt::ControlModifier); }},
        {"nudged", [&] { key(Qt::Key_Right); }},
        {"part deleted", [&] {
             doc().setSelMulti({"r1", "r2", *doc().activeRef().annotsv()[30].id}, false);
             key(Qt::Key_Delete);
         }},
        {"another page shown", [&] {
             doc().newLayout();
             view->refreshFromModel();
             view->switchLayout(0);
         }},
    };
    const std::vector<kestrilo::Layout> start = doc().layoutValues();
    // 1200 objects in pieces of 256: slices 1 to 5 make records, 6 and 7 find what went and lay out
    // the list, the later ones make buffers.
    for (const int64_t after : {int64_t(1), int64_t(12)})
    for (const auto& [name, edit] : between) {
        SCOPED_TRACE(std::string(name) + " after slice " + std::to_string(after));
        doc().setLayouts(start);
        view->refreshFromModel();
        settle();
        ASSERT_TRUE(waitUntilBuilt(*view)) << "the pages set never finished building";
        const Built shown = builtBy(*view);
        const int64_t slices = view->counters.buildSlices;
        doc().ingestAnnots(drop, true, true, true);
        view->fullRefresh();
        ASSERT_TRUE(view->pageBuildPending()) << "the drop was built at once";
        // Part of the drop is recorded by now; none of it is drawn, and the page is drawn whole.
        // The slices run here, in order, with no events between them.
        while (view->pageBuildPending() && view->counters.buildSlices < slices + after) view->continuePageBuild();
        ASSERT_TRUE(view->pageBuildPending()) << "the drop was built in " << after << " slices";
        const Built midway = builtBy(*view);
        EXPECT_EQ(midway.order, shown.order);
        EXPECT_TRUE(midway.picture == shown.picture) << "a page half built was drawn";
        if (edit) edit();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->pageBuildPending(); }, 120000)) << "the build never ended";
        settle();
        if (!edit) EXPECT_GT(view->counters.buildSlices, slices + 2) << "the drop was built in one or two slices";
        // Its texts each an entry of their own: a slice out of time made buffers for one, not for a run of them.
        EXPECT_EQ(view->counters.buildEntriesMostInASlice, 1) << "a slice went on past its time";
        const Built kept = builtBy(*view, true);
        FreshView fresh(*view);
        settle();
        expectSameBuild(kept, builtBy(*fresh.view));
        EXPECT_EQ(view->annotStore->count(), fresh.view->annotStore->count()) << "records of objects gone are kept";
        EXPECT_EQ(view->annotSentModels.size(), fresh.view->annotSentModels.size());
    }
}

// A slice's work is bounded by its count of records and entries, not only by its time: on a loaded
// machine a slice given time for the whole drop would hold the window for as long as the drop takes.
TEST_F(LayoutViewTest, ASliceOfAPageBuildDoesABoundedShareOfTheWorkHoweverMuchTimeItHas) {
    view->refreshFromModel();
    settle();
    view->slicedBuildFrom = 64;
    view->buildSliceNanos = std::numeric_limits<int64_t>::max();  // time never ends a slice
    std::vector<kestrilo::Annotation> drop;
    for (int i = 0; i < 5000; ++i) {
        kestrilo::Annotation a = rect("", 5 + (i % 50) * 8, 5 + (i / 50) * 4, 6, 3);
        a.id.reset();
        // Texts stand alone in the page's list: each an entry of its own.
        if (i % 100 == 0) a.type = "text", a.text = std::to_string(i), a.size = 6, a.fillColor.reset();
        drop.push_back(std::move(a));
    }
    doc().ingestAnnots(drop, true, true, true);
    view->fullRefresh();
    ASSERT_TRUE(view->pageBuildPending()) << "the drop was built at once";
    const int64_t slices = view->counters.buildSlices;
    while (view->pageBuildPending()) view->continuePageBuild();
    EXPECT_GT(view->counters.buildRecordsMostInASlice, 0);
    EXPECT_LE(view->counters.buildRecordsMostInASlice, int64_t(sorvane::LayoutView::kSliceRecords));
    EXPECT_GT(view->counters.buildEntriesMostInASlice, 0);
    EXPECT_LE(view->counters.buildEntriesMostInASlice, int64_t(sorvane::LayoutView::kSliceEntries));
    // 5000 records and over 50 entries: three slices of records at least, seven of buffers.
    EXPECT_GE(view->counters.buildSlices - slices, 10);
    ASSERT_TRUE(waitUntilBuilt(*view));
    const Built kept = builtBy(*view);
    FreshView fresh(*view);
    settle();
    expectSameBuild(kept, builtBy(*fresh.view));
}

// A zoom that flattens a page's curves again (past a power of two, or below a pixel's width) composes
// them a piece a slice, the list drawn standing until the last; a nudge or another zoom between the
// slices starts again from the newest state, and what is kept once settled is what a view opened
// afresh at that zoom composes.
TEST_F(LayoutViewTest, AZoomComposesCurvesAgainAPieceATurnAndSettlesAsOneBuild) {
    std::vector<kestrilo::Annotation> page;
    for (int i = 0; i < 1600; ++i) {
        kestrilo::Annotation a = rect("m" + std::to_string(i), 5 + (i % 40) * 10, 5 + (i / 40) * 4, 2, 2);
        a.type = "ellipse";
        page.push_back(std::move(a));
    }
    page.push_back(rect("frame", 2, 2, 410, 170));
    addAnnots(page);
    view->refreshFromModel();
    settle();
    view->buildSliceNanos = 0;  // one piece a slice, however fast the machine
    const auto key = [&](int k) { QTest::keyClick(view->editOverlay, Qt::Key(k)); };
    const std::vector<std::pair<const char*, std::function<void()>>> between = {
        {"left to finish", {}},
        {"nudged", [&] {
             doc().setSelMulti({"m3", "m700"}, false);
             key(Qt::Key_Right);
         }},
        {"zoomed again", [&] {
             view->scroll->setMagnification(view->scroll->magnification() * 2);
             view->settleZoom();
         }},
    };
    for (const double zoom : {4.0, 0.5, 1.0})
    for (const auto& [name, edit] : between) {
        SCOPED_TRACE(std::string(name) + " at " + std::to_string(zoom));
        view->scroll->setMagnification(zoom == 1.0 ? 4.0 : 1.0);
        view->settleZoom();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->pageBuildPending(); }, 120000));
        settle();
        const int64_t slices = view->counters.buildSlices;
        int64_t composed = view->annotStore->rescaledRecords(), most = 0;
        view->scroll->setMagnification(zoom);
        view->settleZoom();
        most = view->annotStore->rescaledRecords() - composed;
        ASSERT_TRUE(view->pageBuildPending()) << "the zoom was composed in the turn it settled";
        for (int turn = 0; view->pageBuildPending(); ++turn) {
            if (turn == 3 && edit) edit();
            composed = view->annotStore->rescaledRecords();
            if (view->pageBuildPending()) view->continuePageBuild();
            most = std::max(most, view->annotStore->rescaledRecords() - composed);
            ASSERT_LT(turn, 10000) << "the build never ended";
        }
        EXPECT_LE(most, 512) << "one turn composed " << most << " of 1600 curves";
        EXPECT_GT(view->counters.buildSlices, slices + 3);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->pageBuildPending() && !view->annotStore->rescalePending(); }, 120000));
        settle();
        const Built kept = builtBy(*view, true);
        FreshView fresh(*view);
        fresh.view->scroll->setMagnification(view->scroll->magnification());
        settle();
        fresh.view->settleZoom();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !fresh.view->pageBuildPending(); }, 120000));
        settle();
        expectSameBuild(kept, builtBy(*fresh.view, true));
        size_t differ = 0;
        for (const std::string& id : kept.order) {
            const auto* a = view->annotStore->findCached(id);
            const auto* b = fresh.view->annotStore->findCached(id);
            ASSERT_TRUE(a && b) << id;
            const auto* sa = std::get_if<kestrilo::AnnotStore::CachedShape>(a);
            const auto* sb = std::get_if<kestrilo::AnnotStore::CachedShape>(b);
            ASSERT_TRUE(sa && sb) << id;
            if (sa->body != sb->body) ++differ;
        }
        EXPECT_EQ(differ, 0u) << "shapes composed unlike one build at " << view->scroll->magnification();
    }
}

// A page of many objects with translucent groups is built a slice at a time as any other: its runs,
// split where a group's layer opens or closes, get their buffers in the slices before the last, which
// only installs the list; what it draws is what a view opened afresh draws.
TEST_F(LayoutViewTest, APageWithTranslucentGroupsGetsItsBuffersInSlices) {
    view->slicedBuildFrom = 64;
    view->buildSliceNanos = 0;  // one piece a slice, however fast the build
    std::vector<kestrilo::Annotation> page;
    for (int i = 0; i < 3000; ++i) {
        kestrilo::Annotation a = rect("o" + std::to_string(i), 5 + (i % 40) * 10, 5 + (i / 40) * 2.4, 12, 5);
        a.fillColor = i % 3 ? "#0044aa" : "#aa4400";
        if (i >= 200 && i < 1500) a.groupId = "half";
        if (i >= 2100 && i < 2300) a.groupId = "faint";
        page.push_back(std::move(a));
    }
    kestrilo::Layout layout = doc().active();
    layout.groupOpacity = std::map<std::string, double>{{"half", 0.5}, {"faint", 0.3}};
    doc().setActive(std::move(layout));
    addAnnots(page);
    view->fullRefresh();
    ASSERT_TRUE(view->pageBuildPending()) << "the page was built at once";
    int64_t slices = 0, madeByLast = 0, made = 0;
    while (view->pageBuildPending() && slices < 10000) {
        const int64_t before = view->annotSurface.residentEntriesMade;
        view->continuePageBuild();
        madeByLast = view->annotSurface.residentEntriesMade - before;
        made += madeByLast;
        ++slices;
    }
    ASSERT_FALSE(view->pageBuildPending());
    EXPECT_GT(made, 3) << "the runs split at the groups' edges were made";
    EXPECT_EQ(madeByLast, 0) << "the slice that installs the list made buffers too";
    settle();
    const Built kept = builtBy(*view, true);
    FreshView fresh(*view);
    settle();
    expectSameBuild(kept, builtBy(*fresh.view));
}

// Small rectangles, ellipses and texts: a page whose edits are built in slices once the view slices
// from 64.
std::vector<kestrilo::Annotation> manyObjects(int count = 1200) {
    std::vector<kestrilo::Annotation> page;
    for (int i = 0; i < count; ++i) {
        kestrilo::Annotation a = rect("o" + std::to_string(i), 5 + (i % 40) * 10, 5 + (i / 40) * 6, 8, 5);
        if (i % 7 == 0) a.type = "ellipse";
        if (i % 5 == 0) a.type = "text", a.text = std::to_string(i), a.size = 6, a.fillColor.reset();
        page.push_back(std::move(a));
    }
    return page;
}

// An edit of as many objects as a drop (a nudge, its undo and redo, a line width) writes each
// object's record once, a slice at a time, and draws the page as it was until the last slice; a
// second edit between slices begins the writing again; an edit of fewer is drawn at once.
TEST_F(LayoutViewTest, AnEditOfManyObjectsIsWrittenInSlices) {
    addAnnots(manyObjects());
    view->refreshFromModel();
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->pageBuildPending(); }, 120000));
    view->slicedBuildFrom = 64;
    view->buildSliceNanos = 0;  // one piece a slice, however fast the build
    const auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(view->editOverlay, Qt::Key(k), mods); };
    const auto select = [&](size_t count) {
        std::vector<std::string> ids;
        for (size_t i = 0; i < count; ++i) ids.push_back("o" + std::to_string(i));
        doc().setSelMulti(ids, false);
        view->syncOverlaySelection();
        view->selectionDidChange();
    };
    struct Row {
        const char* what;
        std::function<void()> edit, between;
        bool moves = true;  // the objects only move: none is composed again
    };
    const std::vector<Row> rows = {
        {"nudge all", [&] { select(1200), key(Qt::Key_Right); }, {}},
        {"undo the nudge", [&] { key(Qt::Key_Z, Qt::ControlModifier); }, {}},
        {"redo the nudge", [&] { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }, {}},
        {"line width of all", [&] { select(1200), view->toolbar->lineWidthChosen(3); }, {}, false},
        {"nudge all, then again between slices", [&] { select(1200), key(Qt::Key_Down); }, [&] { key(Qt::Key_Down); }},
        {"nudge a hundred", [&] { select(100), key(Qt::Key_Left); }, {}},
        {"nudge ten", [&] { select(10), key(Qt::Key_Up); }, {}},
    };
    const auto changedSince = [&](const kestrilo::CowList<kestrilo::Annotation>& before) {
        int64_t changed = 0;
        const auto& now = doc().activeRef().annotsv();
        EXPECT_EQ(now.size(), before.size());
        for (size_t i = 0; i < now.size() && i < before.size(); ++i) changed += !(now[i] == before[i]);
        return changed;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_TRUE(waitUntilBuilt(*view)) << "the last build never ended";
        const Built shown = builtBy(*view);
        const kestrilo::CowList<kestrilo::Annotation> before = doc().activeRef().annots;
        const auto c = view->counters;
        const int64_t composed = view->annotStore->recordsComposed();
        row.edit();
        view->rebuildDisplayList(false);  // now, for an edit whose refresh comes a turn later (undo)
        const int64_t changed = changedSince(before);
        ASSERT_GT(changed, 0) << "the edit changed nothing";
        const bool sliced = changed >= view->slicedBuildFrom;
        ASSERT_EQ(view->pageBuildPending(), sliced);
        int64_t writtenBefore = 0;  // by the first edit, when a second comes between its slices
        if (sliced) {
            EXPECT_EQ(view->counters.slicedBuilds, c.slicedBuilds + 1);
            view->continuePageBuild();
            ASSERT_TRUE(view->pageBuildPending()) << "the edit was written in two slices";
            EXPECT_TRUE(builtBy(*view, true).picture == shown.picture) << "a page half written was drawn";
            if (row.between) {
                writtenBefore = view->counters.annotationsRecorded - c.annotationsRecorded;
                EXPECT_GT(writtenBefore, 0);
                row.between();
            }
            ASSERT_TRUE(QTest::qWaitFor([&] { return !view->pageBuildPending(); }, 120000)) << "the build never ended";
            EXPECT_GT(view->counters.buildSlices, c.buildSlices + 4);
        }
        settle();
        // The objects an edit names (in the page's order) are found at their places, not by their ids.
        EXPECT_LE(view->counters.changesLookedUp - c.changesLookedUp, 2) << "each object the edit named was looked up";
        // Each object changed once, none else: a second edit between slices writes again all it moved.
        EXPECT_EQ(view->counters.annotationsRecorded - c.annotationsRecorded, changedSince(before) + writtenBefore);
        // A moved object's composed form moves with it; a line width composes each shape it changed.
        const int64_t composedAgain = view->annotStore->recordsComposed() - composed;
        if (row.moves) EXPECT_EQ(composedAgain, 0) << "a nudge composed its objects again";
        else EXPECT_GT(composedAgain, 0);
        const Built kept = builtBy(*view, true);
        EXPECT_FALSE(kept.picture == shown.picture) << "the edit was never drawn";
        FreshView fresh(*view);
        settle();
        expectSameBuild(kept, builtBy(*fresh.view));
    }
}

// An edit of many objects, a drop or the removal of many, built in slices: the buffer slices place
// each entry of the page, and the last slice installs the list from what they placed, looking at none
// of them again. The buffers of entries gone are dropped by the turn after (an edit in place leaves
// none to look for), and the list draws what a fresh view draws.
TEST_F(LayoutViewTest, TheLastSliceInstallsWhatTheSlicesPlaced) {
    addAnnots(manyObjects());
    view->refreshFromModel();
    settle();
    ASSERT_TRUE(waitUntilBuilt(*view));
    view->slicedBuildFrom = 64;
    view->buildSliceNanos = 0;  // one piece a slice, however fast the build
    std::vector<kestrilo::Annotation> drop = manyObjects(300);
    for (kestrilo::Annotation& a : drop) a.id.reset(), a.x = a.x.value_or(0) + 3;  // new objects, over the page's
    const auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(view->editOverlay, Qt::Key(k), mods); };
    const auto selectAll = [&] {
        std::vector<std::string> ids;
        for (const kestrilo::Annotation& a : doc().activeRef().annotsv()) ids.push_back(*a.id);
        doc().setSelMulti(ids, false);
        view->syncOverlaySelection();
        view->selectionDidChange();
    };
    const std::vector<std::pair<const char*, std::function<void()>>> edits = {
        {"nudge all", [&] { selectAll(), key(Qt::Key_Right); }},
        {"undo the nudge", [&] { key(Qt::Key_Z, Qt::ControlModifier); }},
        {"redo the nudge", [&] { key(Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier); }},
        {"line width of all", [&] { selectAll(), view->toolbar->lineWidthChosen(3); }},
        {"drop", [&] { doc().ingestAnnots(drop, true, true, true), view->fullRefresh(); }},
        {"undo the drop", [&] { key(Qt::Key_Z, Qt::ControlModifier); }},
        {"delete half", [&] {
             std::vector<std::string> half;
             for (int i = 0; i < 600; ++i) half.push_back("o" + std::to_string(i));
             doc().setSelMulti(half, false), key(Qt::Key_Delete);
         }},
        {"undo the deletion", [&] { key(Qt::Key_Z, Qt::ControlModifier); }},
    };
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(waitUntilBuilt(*view)) << "the last build never ended";
        const uint64_t laidOut = view->annotStore->residentLayoutGeneration();
        const int64_t prunes = view->counters.residentPrunes;
        const int64_t walked = view->annotSurface.residentEntriesPruneWalked;
        edit();
        view->rebuildDisplayList(false);  // now, for an edit whose refresh comes a turn later (undo)
        ASSERT_TRUE(view->pageBuildPending()) << "the page was built at once";
        int64_t placed = 0, placedByLast = 0, groupedByLast = 0;
        const int64_t installed = view->annotSurface.stagedListsInstalled;
        const int64_t indexBuilds = doc().idIndexBuilds();
        for (int slices = 0; view->pageBuildPending(); ++slices) {
            ASSERT_LT(slices, 100000) << "the build never ended";
            const int64_t before = view->annotSurface.residentEntriesPlaced;
            const int64_t grouped = view->annotSurface.renderer().itemsGrouped();
            view->continuePageBuild();
            placedByLast = view->annotSurface.residentEntriesPlaced - before;
            groupedByLast = view->annotSurface.renderer().itemsGrouped() - grouped;
            placed += placedByLast;
        }
        // Objects gone are found among the ids the slices looked at, not by asking the document's index
        // for each, which it would make anew for every id it lacks.
        EXPECT_LE(doc().idIndexBuilds() - indexBuilds, 2) << "the page's index was made again for each object gone";
        // The renderer grouped each slice's draws as they came: the install only put the groups in order.
        EXPECT_EQ(groupedByLast, 0) << "the last slice grouped the page's draws again";
        EXPECT_EQ(view->annotSurface.stagedListsInstalled, installed + 1);
        const int64_t entries = int64_t(view->annotStore->residentEntryCount());
        EXPECT_GT(entries, 200) << "the page stands in a few runs: nothing here to place again";
        EXPECT_EQ(placed, entries) << "each entry placed once";
        EXPECT_EQ(placedByLast, 0) << "the last slice looked at the page's entries again";
        const size_t residentBeforePrune = view->annotSurface.resident().size();
        settle();
        // The prune after the install looks at each buffer entry once (the list before's and the new
        // one's), not once for each kind of entry.
        if (view->counters.residentPrunes > prunes)
            EXPECT_LE(view->annotSurface.residentEntriesPruneWalked - walked, int64_t(residentBeforePrune))
                << "the prune walked the page's buffers more than once";
        const Built kept = builtBy(*view, true);
        const std::vector<std::string>& keys = view->annotSurface.displayList().residentKeys;
        EXPECT_EQ(view->annotSurface.resident().size(), std::unordered_set<std::string>(keys.begin(), keys.end()).size())
            << "buffers the list no longer names are kept";
        // Objects moved or restyled in place keep their entries' keys: there is nothing to drop.
        if (view->annotStore->residentLayoutGeneration() == laidOut)
            EXPECT_EQ(view->counters.residentPrunes, prunes) << "an edit in place walked the page's buffers for some to drop";
        FreshView fresh(*view);
        settle();
        expectSameBuild(kept, builtBy(*fresh.view));
    }
}

// A drop onto a heavy page groups its own draws against those grouped already: a page twice as large,
// its second half far from the drop, costs the drop no more comparisons. The page is drawn as a view
// opened on it afresh draws it.
TEST_F(LayoutViewTest, ADropOntoAHeavyPageGroupsAndPlacesOnlyItsOwnDraws) {
    std::vector<kestrilo::Annotation> drop = manyObjects(300);
    for (kestrilo::Annotation& a : drop) a.id.reset(), a.x = a.x.value_or(0) + 3;  // over the page's first objects
    struct Cost {
        int64_t compared = 0, moved = 0;  // pairs of boxes compared, entries the install put in place
    };
    const auto dropOnto = [&](sorvane::LayoutView& v) {
        v.slicedBuildFrom = 64;  // built in slices, as a drop of thousands is
        EXPECT_TRUE(waitUntilBuilt(v));
        sorvane::AnnotRenderer& renderer = v.annotSurface.renderer();
        const Cost before{renderer.drawsCompared(), renderer.entriesMoved()};
        const size_t listed = renderer.displayList().size();
        v.doc().ingestAnnots(drop, true, true, true);
        v.fullRefresh();
        EXPECT_TRUE(waitUntilBuilt(v));
        settle();
        EXPECT_GT(renderer.displayList().size(), listed) << "the drop drew nothing";
        return Cost{renderer.drawsCompared() - before.compared, renderer.entriesMoved() - before.moved};
    };
    addAnnots(manyObjects(2400));
    view->refreshFromModel();
    const Cost small = dropOnto(*view);
    FreshView fresh(*view);
    settle();
    expectSameBuild(builtBy(*view), builtBy(*fresh.view));

    FreshView large(*view);  // the same page and drop, with as many objects again far below
    {
        std::vector<kestrilo::Annotation> far = manyObjects(2400);
        for (kestrilo::Annotation& a : far) a.id = "far" + *a.id, a.y = a.y.value_or(0) + 2000;
        kestrilo::Layout layout = large.view->doc().active();
        std::vector<kestrilo::Annotation> list(layout.annotsv().begin(), layout.annotsv().end());
        list.erase(list.end() - ptrdiff_t(drop.size()), list.end());
        list.insert(list.end(), far.begin(), far.end());
        layout.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(list));
        large.view->doc().setActive(std::move(layout));
        large.view->refreshFromModel();
    }
    const Cost big = dropOnto(*large.view);
    EXPECT_GT(small.compared, 0) << "the drop's draws were compared with nothing";
    EXPECT_LE(big.compared, small.compared + small.compared / 4) << "the drop grouped the page again";
    // The install moves the entries from the first the drop's draws go before, on: here (labels that
    // lie on the page's runs) most of them, but never the page's first level.
    EXPECT_LT(small.moved, int64_t(view->annotSurface.renderer().displayList().size())) << "every entry was moved";
    expectSameBuild(builtBy(*large.view), builtBy(*FreshView(*large.view).view));
}

// A deletion on a heavy page lets the buffers of the objects gone go with their maps whole when no
// more stay than go: the prune takes out one by one no more entries than stay, none when every object
// went. The renderer holds nothing of the texts gone, and what is drawn after each
// deletion and its undo is what a fresh view draws.
TEST_F(LayoutViewTest, ADeletionOfMostOfAHeavyPageLetsItsBuffersGoWhole) {
    addAnnots(manyObjects());
    view->refreshFromModel();
    settle();
    ASSERT_TRUE(waitUntilBuilt(*view));
    view->slicedBuildFrom = 64;
    const auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(view->editOverlay, Qt::Key(k), mods); };
    const auto deleteFirst = [&](int count) {
        std::vector<std::string> ids;
        for (int i = 0; i < count; ++i) ids.push_back("o" + std::to_string(i));
        doc().setSelMulti(ids, false), key(Qt::Key_Delete);
    };
    const std::vector<std::pair<const char*, std::function<void()>>> rows = {
        {"delete all", [&] { deleteFirst(1200); }},
        {"undo the deletion", [&] { key(Qt::Key_Z, Qt::ControlModifier); }},
        {"delete all but ten", [&] { deleteFirst(1190); }},
        {"undo that deletion", [&] { key(Qt::Key_Z, Qt::ControlModifier); }},
        {"delete a tenth", [&] { deleteFirst(120); }},
    };
    for (const auto& [what, edit] : rows) {
        SCOPED_TRACE(what);
        const int64_t takenOut = view->annotSurface.residentEntriesTakenOut;
        edit();
        view->rebuildDisplayList(false);  // now, for an edit whose refresh comes a turn later (undo)
        ASSERT_TRUE(waitUntilBuilt(*view)) << "the build never ended";
        settle();
        const std::vector<std::string>& keys = view->annotSurface.displayList().residentKeys;
        const std::unordered_set<std::string> named(keys.begin(), keys.end());
        EXPECT_EQ(view->annotSurface.resident().size(), named.size()) << "buffers the list no longer names are kept";
        int64_t lone = 0;
        for (const auto& [k, resident] : view->annotSurface.resident()) lone += resident.kind == 't';
        EXPECT_EQ(view->annotSurface.renderer().residentGlyphBufferCount(), lone) << "the renderer holds texts gone";
        EXPECT_LE(view->annotSurface.residentEntriesTakenOut - takenOut, int64_t(view->annotSurface.resident().size()))
            << "the entries gone were taken out one by one";
        const Built kept = builtBy(*view, true);
        FreshView fresh(*view);
        settle();
        expectSameBuild(kept, builtBy(*fresh.view));
    }
}

// The toolbar and inspector follow each change of the selection or the page once, however many of
// the calls a key makes ask them to: a selection of every object on a heavy page costs its sync once.
TEST_F(LayoutViewTest, TheToolbarFollowsEachChangeOnce) {
    addAnnots(manyObjects());
    view->refreshFromModel();
    settle();
    ASSERT_TRUE(waitUntilBuilt(*view));
    view->slicedBuildFrom = 64;
    const auto key = [&](int k, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(view->editOverlay, Qt::Key(k), mods); };
    std::vector<std::string> texts;
    for (const kestrilo::Annotation& a : doc().activeRef().annotsv())
        if (a.type == "text") texts.push_back(*a.id);
    struct Row {
        const char* what;
        std::function<void()> change;
        bool allTexts;
    };
    const std::vector<Row> rows = {
        {"select all", [&] { key(Qt::Key_A, Qt::ControlModifier); }, false},
        {"nudge all, in slices", [&] { key(Qt::Key_Right); }, false},
        {"the texts chosen, the page refreshed", [&] { doc().setSelMulti(texts, false), view->rebuildDisplayList(false); }, true},
        {"select all again", [&] { key(Qt::Key_A, Qt::ControlModifier); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const int64_t before = view->counters.selectionSyncs;
        row.change();
        ASSERT_TRUE(waitUntilBuilt(*view)) << "the build never ended";
        settle();
        EXPECT_EQ(view->counters.selectionSyncs - before, 1);
        EXPECT_EQ(view->lastAllTexts, row.allTexts) << "the toolbar was told of another selection";
    }
}

// A heavy page's hit model is made in slices while the window is idle once the page is in, so the
// first pointer move over it has none of it to make; a click between the slices makes only the rest,
// an edit between them begins it again, a zoom leaves it going on, and what is kept finds what a model
// made whole finds.
TEST_F(LayoutViewTest, AHeavyPagesHitModelIsMadeWhileTheWindowIsIdle) {
    std::vector<kestrilo::Annotation> page;
    for (int i = 0; i < 3000; ++i) page.push_back(rect("h" + std::to_string(i), 5 + (i % 60) * 6, 5 + (i / 60) * 6, 4, 4));
    addAnnots(page);
    view->hitModelSliceNanos = 0;  // one piece a slice, however fast the machine
    const int64_t slicesBefore = view->counters.hitModelSlices;
    view->refreshFromModel();
    ASSERT_TRUE(waitUntilBuilt(*view));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->hitModelDirty; }, 120000)) << "the hit model waited for a click";
    EXPECT_GE(view->counters.hitModelSlices - slicesBefore, 3);
    EXPECT_LE(view->counters.hitModelShapesMostInASlice, 1024);

    const auto hitsOf = [](const kestrilo::AnnotHitModel& model) {
        std::vector<std::string> found;
        for (double y = 2; y < 310; y += 3)
            for (double x = 2; x < 370; x += 3) {
                const auto hit = model.hitTest(x, y, 1);
                found.push_back(hit ? hit->id : std::string());
            }
        return found;
    };
    const auto whole = [&] {
        std::vector<std::string> ids;
        for (const kestrilo::Annotation& a : doc().activeRef().annotsv())
            if (a.id) ids.push_back(*a.id);
        kestrilo::AnnotHitModel model;
        model.setShapes(kestrilo::AnnotHitModel::buildHitShapes(ids, *view->annotStore));
        return hitsOf(model);
    };
    EXPECT_EQ(hitsOf(view->annotHitModel), whole());

    const auto beginAgain = [&] {
        view->annotHitModel.clear();
        view->hitModelDirty = true;
        view->beginHitModelBuild();
        view->continueHitModelBuild();
        ASSERT_TRUE(view->hitModelDirty) << "the model was made in one slice";
        ASSERT_EQ(view->annotHitModel.count(), 1024);
    };
    {
        SCOPED_TRACE("a click between the slices");
        beginAgain();
        view->rebuildHitModelIfDirty();
        EXPECT_FALSE(view->hitModelDirty);
        EXPECT_EQ(hitsOf(view->annotHitModel), whole());
    }
    {
        SCOPED_TRACE("an edit between the slices");
        beginAgain();
        const std::optional<kestrilo::AnnotHitModel::Rect> was = view->annotHitModel.bbox("h5");
        ASSERT_TRUE(was);
        doc().setSelMulti({"h5", "h2999"}, false);
        view->syncOverlaySelection();
        view->selectionDidChange();
        QTest::keyClick(view->editOverlay, Qt::Key_Right);
        ASSERT_TRUE(waitUntilBuilt(*view));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->hitModelDirty; }, 120000)) << "the build never ended";
        EXPECT_EQ(hitsOf(view->annotHitModel), whole());
        const std::optional<kestrilo::AnnotHitModel::Rect> now = view->annotHitModel.bbox("h5");
        ASSERT_TRUE(now);
        EXPECT_GT(now->minX, was->minX) << "the nudged object is found where it was";
    }
    {
        SCOPED_TRACE("a zoom between the slices");
        beginAgain();
        const int64_t lazy = view->counters.hitModelLazy, full = view->counters.hitModelFull;
        view->scroll->setMagnification(0.5);  // the frames' strokes thinner than a pixel: composed again
        view->settleZoom();
        ASSERT_TRUE(view->pageBuildPending()) << "the zoom composed nothing again";
        ASSERT_TRUE(waitUntilBuilt(*view));
        EXPECT_GE(view->annotHitModel.count(), 1024) << "the zoom dropped the model being made";
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->hitModelDirty; }, 120000)) << "the model waited for a click";
        EXPECT_EQ(view->counters.hitModelLazy, lazy) << "the zoom, which moves no object, began the model again";
        EXPECT_EQ(view->counters.hitModelFull, full);
        EXPECT_EQ(hitsOf(view->annotHitModel), whole());
    }
}

// A heavy page's texts are measured in slices while the window is idle, after its hit model: Select
// All and the whole group's frame then lay none out in the key's turn, also after the page changed
// or objects were added in the middle of the measuring.
TEST_F(LayoutViewTest, AHeavyPagesTextsAreMeasuredWhileTheWindowIsIdle) {
    const auto objects = [](const std::string& prefix, int count, double y0) {
        std::vector<kestrilo::Annotation> page;
        for (int i = 0; i < count; ++i) {
            kestrilo::Annotation a = rect(prefix + std::to_string(i), 5 + (i % 60) * 6, y0 + (i / 60) * 6, 4, 4);
            if (i % 2) a.type = "text", a.text = std::to_string(i), a.size = 5, a.fillColor.reset();
            a.groupId = "G1";
            page.push_back(std::move(a));
        }
        return page;
    };
    const auto idle = [&] {
        return QTest::qWaitFor([&] { return !view->pageBuildPending() && !view->hitModelDirty && !view->textMeasuring_; }, 120000);
    };
    const auto selectAllLaysOutNoText = [&] {
        doc().clearSel();
        view->syncOverlaySelection();
        view->selectionDidChange();
        settle();
        const int64_t byId = doc().measuredTextsFoundById();
        QTest::keyClick(view->editOverlay, Qt::Key_A, Qt::ControlModifier);
        view->editOverlay->repaint();
        EXPECT_EQ(doc().activeRef().selSetv().size(), doc().activeRef().annotsv().size());
        EXPECT_TRUE(doc().classifySelectionForHandles().fullySelectedGroupIds == std::vector<std::string>{"G1"})
            << "the group's frame is not what is drawn";
        EXPECT_EQ(doc().measuredTextsFoundById(), byId) << "Select All laid out texts the idle window had time to measure";
    };
    addAnnots(objects("h", 3000, 5));
    const int64_t slices = view->counters.textMeasuringSlices;
    view->refreshFromModel();
    ASSERT_TRUE(idle()) << "the texts were never measured";
    EXPECT_GT(view->counters.textMeasuringSlices, slices);
    {
        SCOPED_TRACE("measured once the page was in");
        selectAllLaysOutNoText();
    }
    {
        SCOPED_TRACE("the page changed in the middle of the measuring");
        view->hitModelSliceNanos = 0;  // a text a slice, however fast the machine
        doc().modifyLayouts([](std::vector<kestrilo::Layout>& pages) {
            const kestrilo::CowList<kestrilo::Annotation> was = pages[0].annotsv();
            pages[0].setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(std::vector<kestrilo::Annotation>(was.begin(), was.end())));
        });  // every object a new element: measured again, each found by its id
        view->beginTextMeasuring();
        view->continueTextMeasuring();
        ASSERT_TRUE(view->textMeasuring_) << "every text was measured in one slice";
        doc().modifyLayouts([](std::vector<kestrilo::Layout>& pages) { pages[0].annots.mut(0).color = "#FF0000"; });
        ASSERT_TRUE(idle()) << "the texts were never measured";
        selectAllLaysOutNoText();
    }
    {
        SCOPED_TRACE("objects added in the middle of the measuring");
        view->beginTextMeasuring();
        view->continueTextMeasuring();
        ASSERT_TRUE(view->textMeasuring_) << "every text was measured in one slice";
        addAnnots(objects("m", 600, 200));
        view->refreshFromModel();
        ASSERT_TRUE(idle()) << "the texts were never measured";
        selectAllLaysOutNoText();
    }
}

}  // namespace layout_refresh_test
