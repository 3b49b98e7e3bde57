// The File menu's "Place File in Layout…": the chosen files go into the layout of the window the
// command was chosen in, even though the file panel was the window in front while it was open.
#include "ImportFixtures.h"
#include "layout_editor/LayoutViewFixture.h"

#include "shell/AppDelegate.h"

#include <QAction>
#include <QTimer>

using namespace layout_view_fixture;
using namespace import_fixtures;

namespace {

// Answers the file panel with paths, after a window of its own has taken the front as a dialog does.
class PanelInFrontPrompter final : public sorvane::Prompter {
public:
    explicit PanelInFrontPrompter(std::vector<std::filesystem::path> paths) : paths_(std::move(paths)) {}
    int alert(const sorvane::AlertRequest& request) override {
        alerts.push_back(request);
        return 0;
    }
    std::optional<std::string> promptText(const sorvane::TextPromptRequest&) override { return std::nullopt; }
    std::vector<std::filesystem::path> runPanel(const sorvane::PanelRequest&) override {
        panel = std::make_unique<QWidget>();
        panel->resize(300, 200);
        panel->show();
        panel->activateWindow();
        (void)QTest::qWaitForWindowActive(panel.get());
        return paths_;
    }
    void beginPanel(const sorvane::PanelRequest& request, sorvane::PanelCompletion done) override { done(runPanel(request)); }
    std::vector<sorvane::AlertRequest> alerts;
    std::unique_ptr<QWidget> panel;

private:
    std::vector<std::filesystem::path> paths_;
};

// The menu's "Place File in Layout…" row, its panel answered with a two-shape PDF the test writes.
struct PlaceCommand {
    kestrilo::testing::TempDir dir;
    std::shared_ptr<PanelInFrontPrompter> prompter;
    std::unique_ptr<sorvane::AppDelegate> own;
    QAction* place = nullptr;
    PlaceCommand() {
        const std::filesystem::path pdf = dir.path() / "figure.pdf";
        writePdf(pdf, 420, 297, {{{PdfShape::Kind::rect, 54, 72, 90, 60}, {PdfShape::Kind::rect, 200, 150, 80, 40}}});
        prompter = std::make_shared<PanelInFrontPrompter>(std::vector<std::filesystem::path>{pdf});
        sorvane::setPrompter(prompter);
        sorvane::AppDelegate* delegate = sorvane::AppDelegate::instance();
        if (!delegate) own = std::make_unique<sorvane::AppDelegate>(), delegate = own.get();
        delegate->buildMainMenu();
        place = delegate->action("menuImportLayoutAsset");
    }
    // The layout window of the command's session, shown.
    std::shared_ptr<kestrilo::SorvaneApp> session = kestrilo::SorvaneApp::create();
    LayoutWindow show() { return showLayoutWindow(session, QSize(1200, 900)); }
};

// The panel's turn only closes it and the files go in a turn later: waits until the placement has
// begun (or already holds `objects`), then until it has ended.
bool waitForPlacement(sorvane::LayoutView& view, size_t objects) {
    return QTest::qWaitFor([&] { return view.importsPending > 0 || view.doc().activeRef().annotsv().size() >= objects; },
                           60000) &&
           waitForImports(view);
}

TEST(PlaceFileCommand, PlacesIntoTheWindowItWasChosenIn) {
    PlaceCommand command;
    QAction* place = command.place;
    auto& prompter = command.prompter;
    ASSERT_TRUE(place);
    const LayoutWindow shown = command.show();
    ASSERT_TRUE(shown.view);
    shown.controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown.controller->window()));
    const size_t windows = sorvane::CombinedWindowController::controllers().size();
    place->trigger();
    ASSERT_TRUE(waitForPlacement(*shown.view, 2));
    EXPECT_EQ(sorvane::CombinedWindowController::controllers().size(), windows) << "no other window opens";
    EXPECT_TRUE(prompter->alerts.empty());
    const kestrilo::Layout& page = shown.view->doc().activeRef();
    EXPECT_EQ(page.annotsv().size(), 2u) << "the drawing is in the window's layout";
    EXPECT_EQ(page.paper, std::optional<std::string>("560x396"));
    prompter->panel.reset();
}

// A document of many pages is placed a slice at a time: the window's events get turns between the
// slices, every page becomes a layout of its own, what comes back meanwhile is placed after it, and
// one undo takes the whole document away.
TEST(DocumentPlacement, ManyPagesArePlacedInSlicesWithTheEventsGettingTurns) {
    const auto prompter = scriptedPrompter();
    const std::shared_ptr<kestrilo::SorvaneApp> session = kestrilo::SorvaneApp::create();
    const LayoutWindow shown = showLayoutWindow(session, QSize(1000, 700));
    ASSERT_TRUE(shown.view);
    sorvane::LayoutView& view = *shown.view;
    constexpr size_t kPages = 1000;
    sorvane::LayoutImport::Prepared document;
    document.kind = sorvane::LayoutImport::Prepared::Kind::pdf;
    for (size_t i = 0; i < kPages; ++i) {
        sorvane::LayoutImport::Page page;
        kestrilo::Annotation mark;
        mark.type = "rect";
        mark.x = double(i % 100), mark.y = 10, mark.w = 20, mark.h = 10;
        page.annots.push_back(mark);
        page.size = std::make_pair(200.0, 100.0);
        page.unitScale = 1;
        document.pages.push_back(std::move(page));
    }
    sorvane::LayoutImport::Prepared drawing;
    drawing.kind = sorvane::LayoutImport::Prepared::Kind::svg;
    kestrilo::Annotation line;
    line.type = "line";
    line.x = 0, line.y = 0, line.x2 = 50, line.y2 = 50;
    drawing.svg.push_back(line);

    int turns = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++turns; });
    ticker.start(0);
    view.placePrepared(std::move(document), 0, 0);
    EXPECT_LT(view.doc().layoutValues().size(), kPages) << "the first slice leaves pages for later turns";
    view.placePrepared(std::move(drawing), 5, 5);
    ASSERT_TRUE(waitForImports(view));
    ticker.stop();
    EXPECT_GT(turns, 10) << "events ran between the slices";
    const std::vector<kestrilo::Layout>& layouts = view.doc().layoutValues();
    ASSERT_EQ(layouts.size(), kPages);
    std::set<std::string> names;
    for (const kestrilo::Layout& layout : layouts) names.insert(layout.name.value_or(""));
    EXPECT_EQ(names.size(), kPages);
    EXPECT_EQ(layouts[500].annotsv().size(), 1u);
    EXPECT_EQ(layouts.back().annotsv().size(), 2u) << "the drawing that came back meanwhile lands after the pages";
    EXPECT_TRUE(prompter->alerts().empty());

    ASSERT_TRUE(view.doc().undo());  // the drawing
    ASSERT_TRUE(view.doc().undo());  // the document
    EXPECT_EQ(view.doc().layoutValues().size(), 1u);
    EXPECT_TRUE(view.doc().activeRef().annotsv().empty());
}

// On a page that holds something, the command places the file in the middle of the part of the page
// in view, as one selected group.
TEST(PlaceFileCommand, PlacesInTheMiddleOfThePageInView) {
    PlaceCommand command;
    QAction* place = command.place;
    auto& prompter = command.prompter;
    ASSERT_TRUE(place);
    const LayoutWindow shown = command.show();
    ASSERT_TRUE(shown.view);
    kestrilo::Layout page = shown.view->doc().active();
    kestrilo::Annotation mark;
    mark.id = "mark";
    mark.type = "rect";
    mark.x = 10, mark.y = 10, mark.w = 20, mark.h = 20;
    page.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(std::vector<kestrilo::Annotation>{mark}));
    shown.view->doc().setActive(std::move(page));
    shown.controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown.controller->window()));
    const QPointF centre = shown.view->visiblePageCentre();
    place->trigger();
    ASSERT_TRUE(waitForPlacement(*shown.view, 3));
    EXPECT_TRUE(prompter->alerts.empty());
    const kestrilo::Layout& now = shown.view->doc().activeRef();
    ASSERT_EQ(now.annotsv().size(), 3u);
    const std::vector<kestrilo::Annotation> placed(now.annotsv().begin() + 1, now.annotsv().end());
    const kestrilo::ImportPlacement::Bounds box = boundsOf(placed);
    EXPECT_NEAR((box.l + box.r) / 2, centre.x(), 1.0);
    EXPECT_NEAR((box.t + box.b) / 2, centre.y(), 1.0);
    EXPECT_EQ(shown.view->doc().selSet().size(), 2u) << "the placed drawing is selected";
    prompter->panel.reset();
}

// Files named on the command line are taken for what their bytes are: a drawing (even one whose first
// character makes it look like a FlowJo workspace) opens onto a new workspace's layout, and a file
// the program does not open is refused with a message naming it.
TEST(CommandLineFiles, ADrawingOpensOntoANewLayoutAndAnotherFileIsRefusedByName) {
    kestrilo::testing::TempDir dir;
    writeText(dir.path() / "figure.svg", svgOfSize(300, 150));
    writeText(dir.path() / "notes.txt", "plain words, not a workspace");
    auto prompter = std::make_shared<sorvane::ScriptedPrompter>();
    sorvane::setPrompter(prompter);
    std::unique_ptr<sorvane::AppDelegate> own;
    sorvane::AppDelegate* delegate = sorvane::AppDelegate::instance();
    if (!delegate) own = std::make_unique<sorvane::AppDelegate>(), delegate = own.get();
    const std::vector<sorvane::CombinedWindowController*> before = sorvane::CombinedWindowController::controllers();
    delegate->openFiles({(dir.path() / "figure.svg").string(), (dir.path() / "notes.txt").string()});
    sorvane::LayoutView* opened = nullptr;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        QTest::qWait(10);
        for (sorvane::CombinedWindowController* c : sorvane::CombinedWindowController::controllers())
            if (std::find(before.begin(), before.end(), c) == before.end())
                if (auto* view = dynamic_cast<sorvane::LayoutView*>(c->layoutView()))
                    if (!view->doc().activeRef().annotsv().empty() && view->importsPending == 0) opened = view;
        if (opened && !prompter->alerts().empty()) break;
    }
    ASSERT_TRUE(opened) << "a new window shows the drawing on its layout";
    EXPECT_EQ(opened->doc().activeRef().annotsv().size(), 1u);
    EXPECT_EQ(opened->doc().activeRef().annotsv()[0].type, std::optional<std::string>("rect"));
    ASSERT_EQ(prompter->alerts().size(), 1u);
    EXPECT_NE(prompter->alerts()[0].informative.find("notes.txt"), std::string::npos) << prompter->alerts()[0].informative;
    EXPECT_EQ(prompter->alerts()[0].informative.find("figure.svg"), std::string::npos);
}

}  // namespace
