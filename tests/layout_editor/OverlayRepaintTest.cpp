// An overlay-only change (marquee, readouts, an explicit repaint of the overlay) repaints the overlay
// alone: the canvas keeps its last frame, and the composed screen still shows the page under it.
#include "EditOverlayFixture.h"

#include "page/LayoutCanvas.h"
#include "support/ComposedScreen.h"

namespace edit_overlay_test {

using OverlayRepaintTest = EditOverlayTest;

TEST_F(OverlayRepaintTest, TheMarqueeRepaintsTheOverlayAloneAndThePageStillShows) {
    page({rect("a1", 100, 100, 120, 80)});
    sorvane::LayoutCanvas& canvas = *view->canvas();
    const auto redAt = [&](const QImage& image, QPointF p) {
        const double dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
        const QRgb c = image.pixel(int(p.x() * dpr), int(p.y() * dpr));
        return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
    };
    QImage screen;
    ASSERT_TRUE(waitFor([&] {
        screen = sorvane::testing::composedWidget(canvas);
        return !screen.isNull() && redAt(screen, at(160, 140));
    }, 5000));
    // Whatever the page still had to draw is drawn before counting.
    int64_t frames = canvas.framesDrawn();
    ASSERT_TRUE(waitFor([&] {
        settle(100);
        const bool still = canvas.framesDrawn() == frames;
        frames = canvas.framesDrawn();
        return still;
    }, 5000));

    press({400, 400});
    for (int i = 1; i <= 8; ++i) {
        move({400 + 20.0 * i, 400 + 15.0 * i});
        overlay().repaint();
        settle(20);  // the window composes what the overlay drew
    }
    EXPECT_EQ(canvas.framesDrawn(), frames) << "a marquee step drew the page again";
    screen = sorvane::testing::composedWidget(canvas);
    saveScreenshot(screen, "overlay_marquee_over_page.png");
    EXPECT_TRUE(redAt(screen, at(160, 140))) << "the page under the overlay is gone from the screen";
    release({560, 520});

    // A change of the page itself still draws it.
    drag({160, 140}, {260, 140});
    ASSERT_EQ(annot("a1").x.value_or(0), 200);
    ASSERT_TRUE(waitFor([&] { return canvas.framesDrawn() > frames; }, 5000));
    ASSERT_TRUE(waitFor([&] {
        screen = sorvane::testing::composedWidget(canvas);
        return !screen.isNull() && redAt(screen, at(300, 140)) && !redAt(screen, at(150, 140));
    }, 5000)) << "the moved rectangle is not where it went";
}

}  // namespace edit_overlay_test
