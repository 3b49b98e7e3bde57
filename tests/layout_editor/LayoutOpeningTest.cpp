// The Layout view's opening from the workspace window, turn by turn of the event loop: the turn that
// shows it composes the window with the sheet alone (a software rasteriser builds code at the first
// resolve of each context and at the window's first composition of a GL view, too much for one turn),
// the resolve comes in a later turn of its own, and the page in a turn after it.
#include "LayoutViewFixture.h"

#include "support/ComposedScreen.h"

#include <QElapsedTimer>

#include <cstdlib>

using namespace layout_view_fixture;

namespace layout_opening_test {

// Whether every pixel of the canvas's part of the screen is the gutter, the sheet's shadow over it or
// the white paper: a frame of uninitialised or black pixels is none of them.
bool showsOnlyTheSheet(const QImage& shot, double& whiteShare) {
    const int gutter[3] = {223, 227, 232};
    long long white = 0;
    for (int y = 0; y < shot.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(shot.constScanLine(y));
        for (int x = 0; x < shot.width(); ++x) {
            const int c[3] = {qRed(row[x]), qGreen(row[x]), qBlue(row[x])};
            if (c[0] > 245 && c[1] > 245 && c[2] > 245) {
                ++white;
                continue;
            }
            for (int k = 0; k < 3; ++k)
                if (c[k] > gutter[k] + 3 || c[k] < gutter[k] - 24) return false;
        }
    }
    whiteShare = double(white) / (double(shot.width()) * double(shot.height()));
    return true;
}

TEST(LayoutOpening, TheOpeningTurnShowsTheSheetAndTheResolveAndThePageComeInLaterTurnsOfTheirOwn) {
    kestrilo::PlotDataStore::shared().clearAll();
    const std::shared_ptr<kestrilo::SorvaneApp> session = kestrilo::SorvaneApp::create();
    sorvane::CombinedWindowController::showWorkspaceWindow(session);
    QWidget* window = sorvane::CombinedWindowController::find(session.get())->window();
    window->resize(1200, 800);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(50);

    // The Layout button's turn: the view shown, then what that posted (the window's paint and composition).
    sorvane::CombinedWindowController& controller = sorvane::CombinedWindowController::showLayoutWindow(session);
    QCoreApplication::sendPostedEvents();
    auto* view = dynamic_cast<sorvane::LayoutView*>(controller.layoutView());
    ASSERT_TRUE(view);
    sorvane::LayoutCanvas& canvas = *view->canvas();
    EXPECT_EQ(canvas.framesDrawn(), 0) << "the page was drawn in the turn that opened the view";
    EXPECT_EQ(canvas.framesResolved(), 0) << "a frame was resolved in the turn that opened the view";
    EXPECT_GE(canvas.openingFramesDrawn(), 1) << "the opening turn showed nothing of the canvas";
    double paper = 0;
    const QImage opening = sorvane::testing::composedWidget(canvas);
    ASSERT_FALSE(opening.isNull());
    EXPECT_TRUE(showsOnlyTheSheet(opening, paper)) << "the opening frame shows more than the gutter and the paper";
    EXPECT_GT(paper, 0.1) << "the opening frame shows no paper";

    // Turn by turn until the page is drawn: the first resolve has a turn without the page.
    int turn = 0, resolvedIn = -1, pageIn = -1;
    QElapsedTimer clock;
    clock.start();
    while (pageIn < 0 && clock.elapsed() < 20000) {
        const int64_t resolvedBefore = canvas.framesResolved(), pagesBefore = canvas.framesDrawn();
        QCoreApplication::processEvents();
        ++turn;
        if (resolvedBefore == 0 && canvas.framesResolved() > 0) resolvedIn = turn;
        if (canvas.framesDrawn() > pagesBefore) {
            pageIn = turn;
            EXPECT_GT(resolvedBefore, 0) << "the page's frame was the context's first resolve";
        }
        if (canvas.framesResolved() == resolvedBefore && canvas.framesDrawn() == pagesBefore) QTest::qSleep(1);
    }
    ASSERT_GT(pageIn, 0) << "the page was never drawn";
    EXPECT_GT(resolvedIn, 0);
    EXPECT_LT(resolvedIn, pageIn) << "the first resolve and the page came in one turn";
    // Multisampled frames are resolved by a program linked and drawn ahead at launch: the driver's own
    // resolve would build its code in this context's first resolve.
    if (canvas.frameSamples() > 1)
        EXPECT_EQ(canvas.framesResolvedByProgram(), canvas.framesResolved()) << "a frame was resolved by the driver";

    // Settled, the screen shows the page as the canvas draws it.
    QImage screen, rendered;
    const double share = sorvane::testing::waitForScreenToMatch(canvas, [&] {
        canvas.update();
        return canvas.grabFramebuffer();
    }, screen, rendered);
    EXPECT_LE(share, 0.01) << "the screen differs from the canvas's frame in " << share * 100 << " % of its pixels";
    EXPECT_GT(sorvane::testing::whiteShare(rendered), 0.1);
    sorvane::CombinedWindowController::closeAllWithoutAsking();
    QTest::qWait(20);
}

}  // namespace layout_opening_test
