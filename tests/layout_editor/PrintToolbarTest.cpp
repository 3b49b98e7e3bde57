// Printing real pages (prepared on a worker behind the progress panel, handed to a recording print
// backend and read back by outside PDF tools), the toolbar's header row, the menu's print command,
// and the tool change that drops an open draft.
#include "LayoutViewFixture.h"

#include "controls/AnnotToolbar.h"
#include "controls/ToolbarButtons.h"
#include "export_ui/PrintPreparationController.h"
#include "pdf_export/PdfOracle.h"
#include "sample_data/Localization.h"
#include "shell/AppDelegate.h"
#include "shell/ShellViewController.h"
#include "shell/Prompter.h"
#include "shell/SessionWindows.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QToolButton>

#include <cstdio>
#include <filesystem>
#include <thread>

using namespace layout_view_fixture;

namespace print_toolbar_test {

class PrintTest : public LayoutViewTest {
protected:
    void SetUp() override {
        LayoutViewTest::SetUp();
        saved = sorvane::LayoutView::printBackend();
        sorvane::LayoutView::printBackend() = recorder;
        sorvane::setPrompter(prompter);
    }
    void TearDown() override {
        ASSERT_TRUE(waitFor([] { return sorvane::PrintPreparationController::activeControllers().empty(); }, 60000));
        sorvane::LayoutView::printBackend() = saved;
        LayoutViewTest::TearDown();
    }
    kestrilo::Annotation text(const std::string& id, const std::string& words, double x, double y) {
        kestrilo::Annotation a;
        a.id = id, a.type = "text", a.x = x, a.y = y, a.size = 24, a.text = words, a.color = "#000000";
        return a;
    }
    // Dark pixels of a page rendered at 96 dpi inside a rectangle of layout pixels.
    static int64_t darkInside(const kestrilo::testing::PpmImage& page, int x0, int y0, int x1, int y1) {
        int64_t n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                if (page.at(x, y)[0] < 160) ++n;
        return n;
    }

    std::shared_ptr<RecordingPrintBackend> recorder = std::make_shared<RecordingPrintBackend>();
    std::shared_ptr<sorvane::ScriptedPrompter> prompter = std::make_shared<sorvane::ScriptedPrompter>();
    std::shared_ptr<sorvane::PrintBackend> saved;
};

// Two layouts print as two real pages: the text of each, a plot's frame and labels as vectors and
// its cloud as an image of the data area, all readable by qpdf and poppler.
TEST_F(PrintTest, EveryLayoutPrintsAsARealPage) {
    const std::string sample = loadSample(2000);
    kestrilo::PlotItem item = samplePlot("L1", sample, 400, 600);
    addItems({item});
    addAnnots({rect("r1", 100, 100, 200, 100), text("t1", "Figure one", 100, 300)});
    view->addLayout();
    addAnnots({text("t2", "Second page", 100, 100)});
    CloudRenderProbe probe;
    view->printAllLayouts();
    ASSERT_EQ(sorvane::PrintPreparationController::activeControllers().size(), 1u);
    ASSERT_TRUE(waitFor([&] { return recorder->jobs.size() == 1; }, 60000));
    EXPECT_TRUE(prompter->asked.empty());
    // The one cloud was drawn on the plot render queue, never on this (the GUI) thread.
    ASSERT_EQ(probe.threads().size(), 1u);
    EXPECT_NE(probe.threads()[0], std::this_thread::get_id());
    const sorvane::PrintJob& job = recorder->jobs[0];
    EXPECT_EQ(job.pageCount, 2);
    EXPECT_FALSE(job.landscape);
    EXPECT_NEAR(job.mediaWidthPt, 595.5, 0.5);
    EXPECT_NEAR(job.mediaHeightPt, 842.25, 0.5);
    const std::string bytes(job.bytes.begin(), job.bytes.end());
    EXPECT_NE(bytes.find("/Subtype /Image"), std::string::npos) << "the plot's cloud is an image";

    if (!kestrilo::testing::havePdfOracles()) GTEST_SKIP() << "qpdf or poppler-utils are not installed";
    kestrilo::testing::PdfScratch scratch("print-pages");
    const std::string pdf = scratch.write(job.bytes);
    EXPECT_TRUE(kestrilo::testing::PdfScratch::qpdfClean(pdf));
    const std::string words = scratch.text(pdf);
    EXPECT_NE(words.find("Figure one"), std::string::npos) << words;
    EXPECT_NE(words.find("Second page"), std::string::npos) << words;
    EXPECT_NE(words.find("100K"), std::string::npos) << "tick labels are text: " << words;
    EXPECT_NE(words.find("s2000"), std::string::npos) << "the plot's title is text: " << words;
    EXPECT_LT(words.find("Figure one"), words.find("Second page"));

    const kestrilo::testing::PpmImage page = scratch.render(pdf, 1);
    ASSERT_EQ(page.width, 794);
    ASSERT_EQ(page.height, 1123);
    EXPECT_EQ(page.at(200, 150)[1], 0) << "the red rectangle";
    EXPECT_EQ(page.at(200, 150)[0], 255);
    // A 220 x 230 item keeps a square data area of 150 at (460, 618): the events darken it, the paper
    // above the item stays white.
    EXPECT_GT(darkInside(page, 462, 620, 608, 766), 200);
    EXPECT_EQ(darkInside(page, 400, 560, 620, 595), 0);
}

// The panel shows while the job runs; a cancel while a cloud is still rendering stops the job
// without printing or a message, the cloud coming back late is dropped, and the print of the
// current layout alone is one page.
TEST_F(PrintTest, TheProgressPanelCancelsAndOneLayoutIsOnePage) {
    const std::string sample = loadSample(2000);
    addItems({samplePlot("L1", sample, 40, 40)});
    auto probe = std::make_unique<CloudRenderProbe>();
    probe->hold();
    const int64_t droppedBefore = sorvane::PDFExporter::lateCloudsDropped();
    view->printCurrentLayout();
    ASSERT_EQ(sorvane::PrintPreparationController::activeControllers().size(), 1u);
    std::shared_ptr<sorvane::PrintPreparationController> running =
        sorvane::PrintPreparationController::activeControllers()[0];
    QDialog* panel = running->panel();
    ASSERT_TRUE(panel);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle().toStdString(), kestrilo::Loc("印刷の準備"));
    EXPECT_EQ(panel->size(), QSize(430, 126));
    // The event loop runs on while the job waits for its cloud.
    ASSERT_TRUE(waitFor([&] { return probe->threads().size() == 1; }));
    QTest::mouseClick(running->cancelButton(), Qt::LeftButton);
    EXPECT_FALSE(running->cancelButton()->isEnabled());
    EXPECT_EQ(panel->findChild<QLabel*>("printPreparationLabel")->text().toStdString(), kestrilo::Loc("キャンセルしています…"));
    ASSERT_TRUE(waitFor([] { return sorvane::PrintPreparationController::activeControllers().empty(); }, 60000));
    EXPECT_FALSE(running->isRunning());
    EXPECT_EQ(probe->finished(), 0) << "the job ended before its cloud";
    probe->release();
    ASSERT_TRUE(waitFor([&] { return sorvane::PDFExporter::lateCloudsDropped() == droppedBefore + 1; }));
    probe.reset();
    QTest::qWait(20);
    EXPECT_TRUE(recorder->jobs.empty());
    EXPECT_TRUE(prompter->asked.empty());

    // Two prints one after the other: each its own panel and job.
    view->addLayout();
    view->printCurrentLayout();
    view->printAllLayouts();
    EXPECT_EQ(sorvane::PrintPreparationController::activeControllers().size(), 2u);
    ASSERT_TRUE(waitFor([&] { return recorder->jobs.size() == 2; }, 60000));
    std::vector<int> pages{recorder->jobs[0].pageCount, recorder->jobs[1].pageCount};
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(pages, (std::vector<int>{1, 2}));
}

// Nothing to print gives the failure alert and no job; a view gone before the end prints nothing.
TEST_F(PrintTest, NoDataIsSaidAndAClosedViewPrintsNothing) {
    bool called = false;
    sorvane::PrintPreparationController::run(*view, {}, [&](const std::vector<uint8_t>&) { called = true; });
    ASSERT_TRUE(waitFor([] { return sorvane::PrintPreparationController::activeControllers().empty(); }));
    EXPECT_FALSE(called);
    ASSERT_EQ(prompter->asked.size(), 1u);
    EXPECT_EQ(prompter->asked[0].alert.message, kestrilo::Loc("印刷データの生成に失敗しました"));

    view->printCurrentLayout();
    view.reset();
    ASSERT_TRUE(waitFor([] { return sorvane::PrintPreparationController::activeControllers().empty(); }));
    QTest::qWait(50);
    EXPECT_TRUE(recorder->jobs.empty());
}

// The header row: paper, print and print-all reach the view; the paper shown follows the layout.
TEST_F(PrintTest, TheToolbarHeaderRowDrivesPaperAndPrinting) {
    sorvane::AnnotToolbar* toolbar = view->toolbar;
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(toolbar->paperPopup->currentIndex(), 1);
    EXPECT_EQ(toolbar->printButton->toolTip().toStdString(), kestrilo::Loc("現在のレイアウトのみ印刷"));
    EXPECT_EQ(toolbar->printAllButton->toolTip().toStdString(), kestrilo::Loc("全レイアウトを印刷"));
    EXPECT_LE(toolbar->height(), 96) << "the header and tool rows, no empty strip";

    const size_t steps = undoDepth(doc());
    toolbar->paperPopup->setCurrentIndex(2);
    emit toolbar->paperPopup->activated(2);
    EXPECT_EQ(doc().activeRef().paper, std::optional<std::string>("1123x794"));
    EXPECT_EQ(view->paperW, 1123);
    EXPECT_EQ(undoDepth(doc()), steps + 1);
    doc().undo();
    view->fullRefresh();
    EXPECT_EQ(toolbar->paperPopup->currentIndex(), 1) << "the popup shows the layout's paper again";
    doc().redo();
    view->fullRefresh();

    QTest::mouseClick(toolbar->printButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return recorder->jobs.size() == 1; }, 60000));
    EXPECT_EQ(recorder->jobs[0].pageCount, 1);
    EXPECT_TRUE(recorder->jobs[0].landscape);
    view->addLayout();
    toolbar->paperPopup->setCurrentIndex(1);
    emit toolbar->paperPopup->activated(1);
    EXPECT_EQ(doc().activeRef().paper, std::optional<std::string>("794x1123"));
    QTest::mouseClick(toolbar->printAllButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return recorder->jobs.size() == 2; }, 60000));
    EXPECT_EQ(recorder->jobs[1].pageCount, 2);
    EXPECT_TRUE(recorder->jobs[1].landscape) << "paper and orientation come from the first page";
    // Without a window controller the file list toggle finds nothing to toggle.
    QTest::mouseClick(toolbar->fileListToggleBtn, Qt::LeftButton);
}

// In a workspace window: the menu's print command prints every layout, and the view with its
// toolbar is saved as a screenshot.
TEST_F(PrintTest, TheMenuPrintsEveryLayoutOfTheWindow) {
    std::unique_ptr<sorvane::AppDelegate> own;
    sorvane::AppDelegate* delegate = sorvane::AppDelegate::instance();
    if (!delegate) own = std::make_unique<sorvane::AppDelegate>(), delegate = own.get();
    delegate->buildMainMenu();
    QAction* print = delegate->action("menuPrint");
    ASSERT_TRUE(print);
    const std::string sample = loadSample(2000);
    const LayoutWindow shown = showLayoutWindow(session, QSize(1300, 900));
    sorvane::LayoutView* windowView = shown.view;
    ASSERT_TRUE(windowView);
    sorvane::CombinedWindowController& controller = *shown.controller;
    session->addPlotToLayout(sample, 0, 1, std::nullopt, 60, 60, 330, 340, "dot", 96);
    windowView->addLayout();
    windowView->switchLayout(0);
    print->trigger();
    ASSERT_EQ(sorvane::PrintPreparationController::activeControllers().size(), 1u);
    EXPECT_EQ(sorvane::PrintPreparationController::activeControllers()[0]->panel()->parentWidget(),
              controller.window())
        << "the panel belongs to the window";
    ASSERT_TRUE(waitFor([&] { return recorder->jobs.size() == 1; }, 60000));
    EXPECT_EQ(recorder->jobs[0].pageCount, 2);

    // The header row's file list toggle hides and shows the window's file list.
    const bool listShown = controller.shell().fileListVisible();
    QTest::mouseClick(windowView->toolbar->fileListToggleBtn, Qt::LeftButton);
    EXPECT_EQ(controller.shell().fileListVisible(), !listShown);
    QTest::mouseClick(windowView->toolbar->fileListToggleBtn, Qt::LeftButton);
    EXPECT_EQ(controller.shell().fileListVisible(), listShown);

    waitFor([&] { return !windowView->plotTiles().live().empty() && windowView->tileRenders().idle(); }, 30000);
    QTest::qWait(100);
    const std::filesystem::path folder = std::filesystem::path(SORVANE_TEST_OUTPUT_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "layout_view_toolbar.png";
    EXPECT_TRUE(controller.window()->grab().toImage().save(QString::fromStdString(file.string()), "PNG"));
    std::printf("screenshot: %s\n", file.c_str());
    sorvane::CombinedWindowController::closeAllWithoutAsking();
    QTest::qWait(20);
}

// A change of tool drops an open polygon or bezier draft and its undo step; other tools and the
// same tool leave it.
TEST_F(LayoutViewTest, AToolChangeCancelsAnOpenDraft) {
    struct Case {
        const char* tool;
        const char* next;
        bool cancels;
    };
    const Case cases[] = {
        {"poly", "rect", true}, {"bezier", "select", true}, {"poly", "text", true},
        {"poly", "poly", false}, {"rect", "select", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " -> " + c.next);
        addAnnots({rect("keep", 10, 10)});
        const size_t steps = undoDepth(doc());
        const size_t annots = doc().activeRef().annotsv().size();
        view->tools().chooseMode(c.tool);
        const std::string kind = std::string(c.tool) == "bezier" ? "bezier" : "polygon";
        doc().draftBegin(kind, 100, 100, "#000000", 2);
        doc().draftAddPoint(200, 120);
        doc().draftAddPoint(220, 220);
        ASSERT_TRUE(doc().isDrafting());
        view->setToolMode(c.next);
        if (c.cancels) {
            EXPECT_FALSE(doc().isDrafting());
            const size_t textBoxes = std::string(c.next) == "text" ? 1 : 0;
            EXPECT_EQ(doc().activeRef().annotsv().size(), annots + textBoxes);
            EXPECT_EQ(undoDepth(doc()), steps + textBoxes);
        } else {
            EXPECT_TRUE(doc().isDrafting());
            EXPECT_EQ(doc().activeRef().annotsv().size(), annots + 1);
            doc().draftCancel();
        }
        doc().clearSel();
    }
}

}  // namespace print_toolbar_test

namespace print_toolbar_test {

size_t pageItems(sorvane::LayoutView& view) { return view.doc().activeRef().items.size(); }

// With a layout shown, the Edit menu's rows act on the page's selection.
TEST_F(PrintTest, TheEditMenuActsOnTheShownPage) {
    std::unique_ptr<sorvane::AppDelegate> own;
    sorvane::AppDelegate* delegate = sorvane::AppDelegate::instance();
    if (!delegate) own = std::make_unique<sorvane::AppDelegate>(), delegate = own.get();
    delegate->buildMainMenu();
    const std::string sample = loadSample(2000);
    const LayoutWindow shown = showLayoutWindow(session, QSize(1300, 900));
    sorvane::LayoutView* windowView = shown.view;
    ASSERT_TRUE(windowView);
    session->addPlotToLayout(sample, 0, 1, std::nullopt, 60, 60, 330, 340, "dot", 96);
    ASSERT_EQ(pageItems(*windowView), 1u);
    windowView->menuSelectAll();
    delegate->validateMenuItems();
    for (const char* name : {"menuCopy", "menuCut", "menuPaste", "menuSelectAll", "menuDuplicate", "menuBold", "menuItalic"})
        EXPECT_TRUE(delegate->action(name)->isEnabled()) << name;
    delegate->action("menuDuplicate")->trigger();
    EXPECT_EQ(pageItems(*windowView), 2u);
    delegate->action("menuSelectAll")->trigger();
    delegate->action("menuCopy")->trigger();
    delegate->action("menuPaste")->trigger();
    EXPECT_EQ(pageItems(*windowView), 4u) << "both plots pasted";
    delegate->action("menuSelectAll")->trigger();
    delegate->action("menuCut")->trigger();
    EXPECT_EQ(pageItems(*windowView), 0u);
}

}  // namespace print_toolbar_test
