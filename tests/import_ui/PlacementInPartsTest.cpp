// A file's objects are moved into place on a worker and taken into the page a part at a time: the
// turn the file comes back in takes none of them, no turn takes more than a part, and what lands is
// what the placement has always given (every object, in order, where its page had it or at the point).
#include "ImportFixtures.h"
#include "layout_editor/LayoutViewFixture.h"

#include "sample_data/Localization.h"

#include <QTimer>

#include <atomic>
#include <set>
#include <stdexcept>

using namespace layout_view_fixture;
using namespace import_fixtures;

namespace {

using sorvane::LayoutImport::Page;
using sorvane::LayoutImport::Prepared;

kestrilo::Annotation box(double x, double y, double w, double h) {
    kestrilo::Annotation a;
    a.type = "rect";
    a.x = x, a.y = y, a.w = w, a.h = h;
    return a;
}

// A page of `n` small squares in a grid of 100 a row, in page units, behind them a background of the
// page's size; the first ten squares are one of the file's layers, drawn at half opacity.
Page gridPage(size_t n, double unitScale) {
    Page page;
    page.annots.push_back(box(0, 0, 400, 300));
    page.backgrounds = 1;
    for (size_t i = 0; i < n; ++i) {
        kestrilo::Annotation a = box(double(i % 100) * 4, double(i / 100) * 3, 2, 2);
        if (i < 10) a.groupId = "layer";
        page.annots.push_back(std::move(a));
    }
    page.groupOpacity["layer"] = 0.5;
    page.unitScale = unitScale;
    page.size = std::make_pair(400 * unitScale, 300 * unitScale);
    return page;
}

class PlacementInParts : public LayoutViewTest {
protected:
    void SetUp() override {
        LayoutViewTest::SetUp();
        prompter = scriptedPrompter();
        view->counters = {};
    }
    std::vector<kestrilo::Annotation> annotsOf(size_t layout) {
        const kestrilo::Layout& page = doc().layoutValues().at(layout);
        return std::vector<kestrilo::Annotation>(page.annotsv().begin(), page.annotsv().end());
    }
    std::shared_ptr<sorvane::ScriptedPrompter> prompter;
};

// A two-page document onto an empty page: the first page's thousands of squares stay where the page
// had them (by its unit scale), in their order, as one group holding the file's layer; the second
// page becomes a layout of its own; the events get turns while it is taken in, no turn takes in more
// than a part nor writes the heavy page in a turn that took objects in, and one undo takes it all away.
TEST_F(PlacementInParts, ADocumentLandsWhereItsPagesHadItTakenInAPartATurn) {
    const size_t n = 3 * sorvane::LayoutView::kImportObjectsPerSlice + 5;
    Prepared document;
    document.kind = Prepared::Kind::pdf;
    document.pages.push_back(gridPage(n, 0.75));
    Page second;
    kestrilo::Annotation line;
    line.type = "line";
    line.x = 10, line.y = 20, line.x2 = 50, line.y2 = 60;
    second.annots.push_back(line);
    second.unitScale = 0.75;
    second.size = std::make_pair(90.0, 60.0);
    document.pages.push_back(std::move(second));

    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(0);
    view->placePrepared(std::move(document), 0, 0);
    EXPECT_TRUE(doc().activeRef().annotsv().empty()) << "the turn the file came back in took in none of its objects";
    ASSERT_TRUE(waitForImports(*view));
    ticker.stop();
    EXPECT_TRUE(prompter->alerts().empty());

    EXPECT_EQ(view->counters.importObjectsTaken, int64_t(n + 2));
    EXPECT_GT(view->counters.importObjectsMostInASlice, 0);
    EXPECT_LE(view->counters.importObjectsMostInASlice, int64_t(sorvane::LayoutView::kImportObjectsPerSlice))
        << "no turn takes in more than a part";
    EXPECT_GT(turns, 3) << "events ran while the page was taken in";
    // Writing the heavy page onto the layout goes over all its objects: never in a turn that took some in.
    EXPECT_EQ(view->counters.importObjectsWritten, int64_t(n + 2));
    EXPECT_LE(view->counters.importObjectsWrittenInATakingSlice, int64_t(sorvane::LayoutView::kImportObjectsPerSlice))
        << "the heavy page was written in the turn that took its last objects in";

    ASSERT_EQ(doc().layoutValues().size(), 2u);
    const std::vector<kestrilo::Annotation> first = annotsOf(0);
    ASSERT_EQ(first.size(), n + 1) << "on a page of its own the background comes too";
    EXPECT_EQ(doc().layoutValues()[0].paper, std::optional<std::string>("300x225"));
    EXPECT_DOUBLE_EQ(first[0].wv(), 300);
    EXPECT_DOUBLE_EQ(first[0].hv(), 225);
    std::set<std::string> ids;
    for (size_t i = 0; i < n; ++i) {
        const kestrilo::Annotation& a = first[i + 1];
        ASSERT_DOUBLE_EQ(a.xv(), double(i % 100) * 4 * 0.75) << "square " << i;
        ASSERT_DOUBLE_EQ(a.yv(), double(i / 100) * 3 * 0.75) << "square " << i;
        ASSERT_DOUBLE_EQ(a.wv(), 1.5) << "square " << i;
        ASSERT_TRUE(a.id);
        ids.insert(*a.id);
        ASSERT_EQ(a.groupId, first[0].groupId) << "one group: square " << i;
        ASSERT_EQ(a.groupStack.has_value(), i < 10) << "square " << i;
    }
    ids.insert(*first[0].id);
    EXPECT_EQ(ids.size(), n + 1) << "every object its own id";
    ASSERT_TRUE(first[1].groupStack);
    ASSERT_EQ(first[1].groupStack->size(), 1u);
    const std::string layer = first[1].groupStack->front();
    EXPECT_NE(layer, "layer") << "the file's layer gets an id of the document's";
    for (size_t i = 1; i <= 10; ++i) EXPECT_EQ(*first[i].groupStack, std::vector<std::string>{layer});
    const auto& opacity = doc().layoutValues()[0].groupOpacity;
    ASSERT_TRUE(opacity);
    EXPECT_EQ(*opacity, (std::map<std::string, double>{{layer, 0.5}}));

    const std::vector<kestrilo::Annotation> last = annotsOf(1);
    ASSERT_EQ(last.size(), 1u);
    EXPECT_DOUBLE_EQ(last[0].xv(), 7.5);
    EXPECT_DOUBLE_EQ(last[0].yv(), 15);
    EXPECT_DOUBLE_EQ(*last[0].x2, 37.5);
    EXPECT_DOUBLE_EQ(*last[0].y2, 45);

    ASSERT_TRUE(doc().undo());
    EXPECT_EQ(doc().layoutValues().size(), 1u);
    EXPECT_TRUE(doc().activeRef().annotsv().empty());
}

// Going onto a page that holds something, the first page lands at the point (its corner, or centred
// its middle) without its background, at its own size, selected; a drawing is fitted within 420 px.
TEST_F(PlacementInParts, OntoAFilledPageTheObjectsLandAtThePointSelectedWithoutTheBackground) {
    const struct Row {
        const char* what;
        bool drawing, centred;
        double left, top, width, height;  // the placed objects' box
    } rows[] = {
        {"document at the point", false, false, 200, 150, 396 * 0.75 + 1.5, 2 * 0.75 * 3 + 1.5},
        {"document centred", false, true, 200 - (396 * 0.75 + 1.5) / 2, 150 - (2 * 0.75 * 3 + 1.5) / 2,
         396 * 0.75 + 1.5, 2 * 0.75 * 3 + 1.5},
        {"drawing at the point", true, false, 200, 150, 420, 210},
        {"drawing centred", true, true, 200 - 210, 150 - 105, 420, 210},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        view->counters = {};
        kestrilo::Layout page = doc().active();
        page.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(std::vector<kestrilo::Annotation>{box(600, 600, 10, 10)}));
        doc().setActive(std::move(page));
        const size_t steps = doc().undoStack().size();
        Prepared prepared;
        size_t objects = 0;
        if (row.drawing) {
            prepared.kind = Prepared::Kind::svg;
            for (int i = 0; i < 5000; ++i) prepared.svg.push_back(box(1000 - (i % 50) * 20 - 20, 500 - (i / 50) * 5 - 5, 20, 5));
            objects = prepared.svg.size();
        } else {
            prepared.kind = Prepared::Kind::pptx;
            prepared.pages.push_back(gridPage(300, 0.75));
            objects = 300;
        }
        view->placePrepared(std::move(prepared), 200, 150, row.centred);
        ASSERT_TRUE(waitForImports(*view));
        EXPECT_TRUE(prompter->alerts().empty());
        ASSERT_EQ(doc().layoutValues().size(), 1u);
        EXPECT_EQ(doc().undoStack().size(), steps + 1);
        const std::vector<kestrilo::Annotation> all = annotsOf(0);
        ASSERT_EQ(all.size(), objects + 1) << "what the page held, then the objects, no background";
        const std::vector<kestrilo::Annotation> placed(all.begin() + 1, all.end());
        const kestrilo::ImportPlacement::Bounds b = boundsOf(placed);
        EXPECT_NEAR(b.l, row.left, 1e-9);
        EXPECT_NEAR(b.t, row.top, 1e-9);
        EXPECT_NEAR(b.r - b.l, row.width, 1e-9);
        EXPECT_NEAR(b.b - b.t, row.height, 1e-9);
        // In their order: each square right of (or a row below) the one before it.
        for (size_t i = 1; i < placed.size(); ++i)
            ASSERT_TRUE(row.drawing ? placed[i].xv() < placed[i - 1].xv() || placed[i].yv() < placed[i - 1].yv()
                                    : placed[i].xv() > placed[i - 1].xv() || placed[i].yv() > placed[i - 1].yv())
                << "object " << i;
        std::vector<std::string> selected = doc().selSet();
        if (row.drawing) {
            EXPECT_TRUE(selected.empty()) << "a drawing is placed unselected";
        } else {
            std::vector<std::string> ids;
            for (const kestrilo::Annotation& a : placed) ids.push_back(*a.id);
            std::sort(ids.begin(), ids.end());
            std::sort(selected.begin(), selected.end());
            EXPECT_EQ(selected, ids) << "the placed page is the selection";
        }
        EXPECT_LE(view->counters.importObjectsMostInASlice, int64_t(sorvane::LayoutView::kImportObjectsPerSlice));
    }
}

// While a drawing of several parts is taken in, the page shown is the page as it was: the list drawn
// is set again only once the objects are written onto it, not after each part (on a heavy page each
// such list cost the window seconds).
TEST_F(PlacementInParts, ThePageIsDrawnAgainOnlyOnceTheDrawingIsWritten) {
    std::vector<kestrilo::Annotation> standing;
    for (int i = 0; i < 200; ++i) standing.push_back(box(600 + (i % 20) * 12, 600 + (i / 20) * 8, 10, 6));
    kestrilo::Layout page = doc().active();
    page.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(standing));
    doc().setActive(std::move(page));
    view->refreshFromModel();
    ASSERT_TRUE(waitForImports(*view));
    ASSERT_TRUE(waitFor([&] { return !view->pageBuildPending(); }));
    Prepared prepared;
    prepared.kind = Prepared::Kind::svg;
    const size_t n = 3 * sorvane::LayoutView::kImportObjectsPerSlice + 5;
    for (size_t i = 0; i < n; ++i) prepared.svg.push_back(box(double(i % 100) * 4, double(i / 100) * 3, 2, 2));
    const int64_t lists = view->annotSurface.displayListsSet;
    view->placePrepared(std::move(prepared), 20, 20);
    ASSERT_TRUE(waitForImports(*view));
    ASSERT_TRUE(waitFor([&] { return !view->pageBuildPending(); }));
    ASSERT_EQ(doc().activeRef().annotsv().size(), standing.size() + n);
    EXPECT_GE(view->counters.importObjectsTaken, int64_t(n));
    // The write's list, and at most one more for the turns that followed it.
    EXPECT_LE(view->annotSurface.displayListsSet - lists, 2) << "the page was drawn again while it stood as it was";
}

// What the worker throws while it moves the objects into place fails that file with a message naming
// it; the page is as it was, with no step to undo, and the next file is placed.
TEST_F(PlacementInParts, WhatTheWorkerThrowsFailsTheFileByName) {
    writePdf(dir.path() / "first.pdf", 300, 200, {{{PdfShape::Kind::rect, 20, 20, 60, 40}}});
    writeText(dir.path() / "second.svg", svgOfSize(80, 40));
    kestrilo::Layout page = doc().active();
    page.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(std::vector<kestrilo::Annotation>{box(600, 600, 10, 10)}));
    doc().setActive(std::move(page));
    const std::vector<kestrilo::Annotation> before = annotsOf(0);
    const size_t steps = doc().undoStack().size();
    auto calls = std::make_shared<std::atomic<int>>(0);
    view->positioningFaultForTests = [calls] {
        if (calls->fetch_add(1) == 0) throw std::bad_alloc();
    };
    view->importLayoutFiles({dir.path() / "first.pdf", dir.path() / "second.svg"}, 100, 100);
    ASSERT_TRUE(waitForImports(*view));
    view->positioningFaultForTests = nullptr;
    EXPECT_EQ(calls->load(), 2);
    ASSERT_EQ(prompter->alerts().size(), 1u);
    const std::string text = prompter->alerts()[0].informative;
    EXPECT_NE(text.find("• first.pdf: " + kestrilo::Loc("メモリが足りないため取り込めませんでした。")), std::string::npos) << text;
    EXPECT_EQ(text.find("second.svg"), std::string::npos) << text;
    const std::vector<kestrilo::Annotation> after = annotsOf(0);
    ASSERT_EQ(after.size(), before.size() + 1) << "only the drawing came in";
    EXPECT_TRUE(after[0] == before[0]);
    EXPECT_EQ(doc().undoStack().size(), steps + 1) << "one step, the drawing's";
}

}  // namespace
