// The File menu's "Place File in Layout…": the chosen files go into the layout of the window the
// command was chosen in, even though the file panel was the window in front while it was open.
#include "ImportFixtures.h"
#include "layout_editor/LayoutViewFixture.h"

#include "shell/AppDelegate.h"

#include <QAction>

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

TEST(PlaceFileCommand, PlacesIntoTheWindowItWasChosenIn) {
    kestrilo::testing::TempDir dir;
    const std::filesystem::path pdf = dir.path() / "figure.pdf";
    writePdf(pdf, 420, 297, {{{PdfShape::Kind::rect, 54, 72, 90, 60}, {PdfShape::Kind::rect, 200, 150, 80, 40}}});
    auto prompter = std::make_shared<PanelInFrontPrompter>(std::vector<std::filesystem::path>{pdf});
    sorvane::setPrompter(prompter);
    std::unique_ptr<sorvane::AppDelegate> own;
    sorvane::AppDelegate* delegate = sorvane::AppDelegate::instance();
    if (!delegate) own = std::make_unique<sorvane::AppDelegate>(), delegate = own.get();
    delegate->buildMainMenu();
    QAction* place = delegate->action("menuImportLayoutAsset");
    ASSERT_TRUE(place);

    const std::shared_ptr<kestrilo::SorvaneApp> session = kestrilo::SorvaneApp::create();
    const LayoutWindow shown = showLayoutWindow(session, QSize(1200, 900));
    ASSERT_TRUE(shown.view);
    shown.controller->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown.controller->window()));
    const size_t windows = sorvane::NativeCombinedWindowController::controllers().size();
    place->trigger();
    ASSERT_TRUE(waitForImports(*shown.view));
    EXPECT_EQ(sorvane::NativeCombinedWindowController::controllers().size(), windows) << "no other window opens";
    EXPECT_TRUE(prompter->alerts.empty());
    const kestrilo::Layout& page = shown.view->doc().activeRef();
    EXPECT_EQ(page.annotsv().size(), 2u) << "the drawing is in the window's layout";
    EXPECT_EQ(page.paper, std::optional<std::string>("560x396"));
    prompter->panel.reset();
}

}  // namespace
