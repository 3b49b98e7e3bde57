// The page answers the pointer in a window of any size: what the window system delivers reaches the
// edit overlay wherever the page shows, not only where the overlay happened to lie when it was last fitted.
#include "LayoutViewFixture.h"

#include "page/LayoutCanvas.h"
#include "layout_editor/LayoutEditOverlay.h"
#include "controls/ZoomableLayoutScrollView.h"

#include <QApplication>
#include <QMenu>

#include <string>

using namespace layout_view_fixture;

namespace small_screen_input_test {

class SmallScreenInputTest : public LayoutViewTest {};

// Through the window, as the window system delivers it: Qt picks the widget under the point.
void sendThroughWindow(QWidget* window, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), QPointF(window->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(window->windowHandle(), &event);
}

TEST_F(SmallScreenInputTest, TheOverlayCoversThePageAndAToolDragDrawsAtEveryWindowSize) {
    view.reset();  // the editor as the workspace window shows it
    // 1242 x 828 is the window a 1380 x 900 screen gives; there the paper is wider than the clip.
    const LayoutWindow shown = showLayoutFromWorkspaceWindow(session, QSize(1242, 828));
    ASSERT_TRUE(shown.view);
    sorvane::LayoutView& layout = *shown.view;
    QWidget* window = shown.controller->window();

    int drawn = 0;
    for (const QSize size : {QSize(1242, 828), QSize(1000, 700), QSize(1600, 1000), QSize(1242, 828)}) {
        SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height()));
        window->resize(size);
        sorvane::LayoutCanvas* canvas = layout.canvas();
        const auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()); };
        const auto covered = [&] { return inWindow(layout.editOverlay) == inWindow(canvas) && canvas->width() > 200; };
        EXPECT_TRUE(waitFor(covered, 3000)) << "overlay " << layout.editOverlay->width() << "x" << layout.editOverlay->height()
                                            << " over a canvas of " << canvas->width() << "x" << canvas->height();
        const QPoint centre = canvas->mapTo(window, canvas->rect().center());
        EXPECT_EQ(QApplication::widgetAt(window->mapToGlobal(centre)), layout.editOverlay) << "under the page's centre";

        // A rectangle drawn with the tool, pressed, dragged and let go through the window.
        layout.setToolMode("rect");
        const size_t before = layout.doc().activeRef().annotsv().size();
        const QPoint from = centre - QPoint(60, 40), to = centre + QPoint(60, 40);
        sendThroughWindow(window, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        for (int i = 1; i <= 6; ++i)
            sendThroughWindow(window, QEvent::MouseMove, from + (to - from) * i / 6, Qt::NoButton, Qt::LeftButton);
        sendThroughWindow(window, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        const kestrilo::CowList<kestrilo::Annotation>& annots = layout.doc().activeRef().annotsv();
        ASSERT_EQ(annots.size(), before + 1) << "the drag drew nothing";
        EXPECT_EQ(annots.back().type.value_or(""), "rect");
        EXPECT_GT(annots.back().w.value_or(0), 20);
        ++drawn;

        // A right click on the page opens the page's menu.
        layout.setToolMode("select");
        sendThroughWindow(window, QEvent::MouseButtonPress, centre + QPoint(150, 150), Qt::RightButton, Qt::RightButton);
        sendThroughWindow(window, QEvent::MouseButtonRelease, centre + QPoint(150, 150), Qt::RightButton, Qt::NoButton);
        QMenu* menu = nullptr;
        EXPECT_TRUE(waitFor([&] {
            menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            return menu != nullptr;
        }, 3000)) << "no menu opened";
        if (menu) menu->close();
        QTest::qWait(20);
    }
    EXPECT_EQ(drawn, 4);
    sorvane::CombinedWindowController::closeAllWithoutAsking();
    QTest::qWait(20);
}

}  // namespace small_screen_input_test
