// The one-pixel GL view that has a window's composition of GL views built ahead: shown only in a window
// that composes through OpenGL, composed once, then gone; once a window.
#include "GpuTestSupport.h"
#include "gpu/CompositionWarmup.h"

#include <QOpenGLWidget>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace sorvane;

namespace {

QOpenGLWidget* warmingView(QWidget& window) { return window.findChild<QOpenGLWidget*>("compositionWarmup"); }

TEST(CompositionWarmup, AWindowOfAGlViewComposesTheWarmingViewOnceAndLosesIt) {
    REQUIRE_GPU();
    QWidget window;
    window.resize(300, 200);
    auto* view = new QOpenGLWidget(&window);  // what makes the window compose through OpenGL
    view->setGeometry(100, 50, 120, 90);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    ASSERT_TRUE(warmComposition(window));
    QPointer<QOpenGLWidget> warming = warmingView(window);
    ASSERT_TRUE(warming);
    EXPECT_FALSE(warming->isHidden());
    EXPECT_LT(warming->width() * warming->height(), 16) << "the warming view is more than a few pixels";
    QSignalSpy composed(warming.data(), &QOpenGLWidget::frameSwapped);
    EXPECT_FALSE(warmComposition(window)) << "a window being warmed was warmed again";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !warming; }, 5000)) << "the warming view stayed";
    EXPECT_GE(composed.count(), 1) << "the view went without the window composing it";
    EXPECT_FALSE(warmComposition(window)) << "a warmed window was warmed again";
    EXPECT_FALSE(warmingView(window));
}

TEST(CompositionWarmup, AWindowOfRasterWidgetsIsLeftAlone) {
    // A GL view added to a window that does not compose through OpenGL would have its native window made anew.
    QWidget window;
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const WId before = window.winId();
    EXPECT_FALSE(warmComposition(window));
    EXPECT_FALSE(warmingView(window));
    QTest::qWait(20);
    EXPECT_EQ(window.winId(), before);
}

}  // namespace
