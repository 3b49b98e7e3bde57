// The annotation toolbar in the window a user has: however wide the window, no control of the
// toolbar lies over another or outside the toolbar, and the screen shows the toolbar as laid out.
#include "LayoutViewFixture.h"

#include "controls/AnnotToolbar.h"
#include "support/ComposedScreen.h"

#include <QLabel>

#include <cmath>
#include <string>

using namespace layout_view_fixture;

namespace toolbar_row_wrap_test {

// The controls a user sees: visible widgets without visible widgets of their own inside, and the
// composite fields as one control each.
void collectControls(QWidget* parent, std::vector<QWidget*>& out) {
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || !w->isVisible() || w->isWindow()) continue;
        const bool composite = w->inherits("sorvane::ValueDropdownField") || qobject_cast<QLineEdit*>(w);
        const bool hasVisibleChild = std::any_of(w->children().begin(), w->children().end(), [](QObject* o) {
            auto* c = qobject_cast<QWidget*>(o);
            return c && c->isVisible() && !c->isWindow();
        });
        if (composite || !hasVisibleChild) {
            if (w->width() > 1 && w->height() > 1) out.push_back(w);  // spacers of one pixel
        } else {
            collectControls(w, out);
        }
    }
}

std::string describe(QWidget* w, QWidget* bar) {
    const QRect r(w->mapTo(bar, QPoint(0, 0)), w->size());
    std::string name = w->objectName().toStdString();
    if (name.empty()) name = w->metaObject()->className();
    if (auto* label = qobject_cast<QLabel*>(w)) name += " '" + label->text().toStdString() + "'";
    return name + " at " + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height());
}

class ToolbarRowWrapTest : public LayoutViewTest {};

TEST_F(ToolbarRowWrapTest, NoControlLiesOverAnotherAtAnyWindowWidth) {
    view.reset();  // the editor as the workspace window shows it, file list and all
    const LayoutWindow shown = showLayoutFromWorkspaceWindow(session, QSize(1380, 920));
    ASSERT_TRUE(shown.view);
    sorvane::LayoutView& layout = *shown.view;
    sorvane::AnnotToolbar& bar = *layout.toolbar;
    QWidget* window = shown.controller->window();
    // A rectangle selected shows the most groups: text, size, scale, position and angle.
    layout.doc().pushUndo();
    kestrilo::Layout page = layout.doc().active();
    page.setAnnotsv(kestrilo::CowList<kestrilo::Annotation>(std::vector<kestrilo::Annotation>{rect("r1", 100, 100, 200, 100)}));
    layout.doc().setActive(page);
    layout.refreshFromModel();
    layout.doc().setSel("r1");
    layout.selectionDidChange();

    for (int width : {1380, 1200, 1000, 1600}) {
        SCOPED_TRACE("window width " + std::to_string(width));
        window->resize(width, 920);
        // The bar takes the height of its lines at its width, and the tabs and the page move below it.
        const auto settled = [&] {
            return bar.height() == bar.layout()->totalHeightForWidth(bar.width()) &&
                   layout.tabs->mapTo(window, QPoint(0, 0)).y() >= bar.mapTo(window, QPoint(0, bar.height())).y();
        };
        EXPECT_TRUE(waitFor(settled, 3000)) << "a bar " << bar.height() << " high, "
                                            << bar.layout()->totalHeightForWidth(bar.width()) << " needed, the tabs at "
                                            << layout.tabs->mapTo(window, QPoint(0, 0)).y();
        ASSERT_TRUE(bar.objectSizeTools->isVisible());
        std::vector<QWidget*> controls;
        collectControls(&bar, controls);
        ASSERT_GT(controls.size(), 40u);
        for (size_t i = 0; i < controls.size(); ++i) {
            const QRect a(controls[i]->mapTo(&bar, QPoint(0, 0)), controls[i]->size());
            EXPECT_TRUE(bar.rect().contains(a)) << describe(controls[i], &bar) << " leaves a toolbar of " << bar.width()
                                                << "x" << bar.height();
            for (size_t j = i + 1; j < controls.size(); ++j) {
                const QRect b(controls[j]->mapTo(&bar, QPoint(0, 0)), controls[j]->size());
                EXPECT_FALSE(a.intersects(b)) << describe(controls[i], &bar) << " overlaps " << describe(controls[j], &bar);
            }
        }
        // What the screen shows is the toolbar as it is laid out (the window's next frames may still
        // be on their way).
        QImage composed, rendered;
        const bool shown = waitFor([&] {
            composed = sorvane::testing::composedWidget(bar);
            rendered = bar.grab().toImage();
            return sorvane::testing::differingShare(composed, rendered) < 0.02;
        }, 3000);
        EXPECT_TRUE(shown) << "the screen differs from the toolbar in "
                           << sorvane::testing::differingShare(composed, rendered) * 100 << " % of its pixels";
        if (HasFailure()) {
            saveScreenshot(composed, "annot_toolbar_composed_" + std::to_string(width) + ".png");
            saveScreenshot(rendered, "annot_toolbar_rendered_" + std::to_string(width) + ".png");
        }
        if (width == 1380) saveScreenshot(composed, "annot_toolbar_window_1380.png");
        if (width == 1000) saveScreenshot(composed, "annot_toolbar_window_1000.png");
    }
    sorvane::CombinedWindowController::closeAllWithoutAsking();
    QTest::qWait(20);
}

void sendThroughWindow(QWidget* window, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), QPointF(window->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(window->windowHandle(), &event);
}

// A press on the page shows groups of the bar (the tool's size fields, a pressed box's text and size
// groups). The page must not move under the pointer while the button is down, or a rectangle begins
// elsewhere than it was pressed and a dragged box leaves the pointer; the bar fits its rows after.
TEST_F(ToolbarRowWrapTest, ThePageStaysUnderThePointerWhileAPressShowsGroups) {
    view.reset();
    const LayoutWindow shown = showLayoutFromWorkspaceWindow(session, QSize(1380, 920));
    ASSERT_TRUE(shown.view);
    sorvane::LayoutView& layout = *shown.view;
    sorvane::AnnotToolbar& bar = *layout.toolbar;
    QWidget* window = shown.controller->window();
    // Where the page's viewport lies once the bar has its height and the window is laid out again.
    const auto settledPageTop = [&] {
        QPoint last(-1, -1);
        int same = 0;
        waitFor([&] {
            const QPoint now = layout.scroll->viewport()->mapTo(window, QPoint(0, 0));
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= 3;
        }, 3000);
        return last;
    };
    const auto toWindow = [&](double x, double y) {
        const QPointF v = layout.scroll->documentToViewport(QPointF(x + layout.kCm, y + layout.kCm));
        return layout.scroll->viewport()->mapTo(window, v.toPoint());
    };
    for (int width : {1380, 1600}) {
        SCOPED_TRACE("window width " + std::to_string(width));
        window->resize(width, 920);
        layout.setToolMode("select");
        layout.doc().clearSel();
        layout.selectionDidChange();
        ASSERT_TRUE(waitFor([&] { return bar.height() == bar.layout()->totalHeightForWidth(bar.width()); }, 3000));
        const QPoint top = settledPageTop();
        const int barBefore = bar.height();

        // A rectangle drawn with the tool.
        layout.setToolMode("rect");
        const size_t count = layout.doc().activeRef().annotsv().size();
        const QPoint from = toWindow(150, 150), to = toWindow(300, 250);
        sendThroughWindow(window, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
        EXPECT_EQ(settledPageTop(), top) << "the page moved at the press";
        for (int i = 1; i <= 4; ++i) {
            sendThroughWindow(window, QEvent::MouseMove, from + (to - from) * i / 4, Qt::NoButton, Qt::LeftButton);
            QTest::qWait(20);
        }
        EXPECT_EQ(settledPageTop(), top) << "the page moved during the drag";
        sendThroughWindow(window, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
        const kestrilo::CowList<kestrilo::Annotation>& annots = layout.doc().activeRef().annotsv();
        ASSERT_EQ(annots.size(), count + 1) << "the drag drew nothing";
        const kestrilo::Annotation drawn = annots.back();
        // In page pixels (the window moves once the bar fits its rows again).
        const double mag = layout.scroll->documentToViewport(QPointF(1, 0)).x() - layout.scroll->documentToViewport(QPointF(0, 0)).x();
        EXPECT_LE(std::abs(drawn.x.value_or(0) - 150) * mag + std::abs(drawn.y.value_or(0) - 150) * mag, 8)
            << "the rectangle begins at " << drawn.x.value_or(0) << "," << drawn.y.value_or(0) << ", pressed at 150,150";
        // Let go, the bar takes the rows its shown groups need.
        EXPECT_TRUE(waitFor([&] { return bar.height() == bar.layout()->totalHeightForWidth(bar.width()); }, 3000))
            << "the bar keeps " << bar.height() << " where its rows need " << bar.layout()->totalHeightForWidth(bar.width());

        // The box dragged from its middle stays under the pointer.
        layout.setToolMode("select");
        layout.doc().clearSel();
        layout.selectionDidChange();
        ASSERT_TRUE(waitFor([&] { return bar.height() == barBefore; }, 3000));
        const QPoint top2 = settledPageTop();
        ASSERT_EQ(top2, top);
        const double x0 = drawn.x.value_or(0), y0 = drawn.y.value_or(0);
        const QPoint grab = toWindow(x0, y0 + drawn.h.value_or(0) / 3), dropAt = grab + QPoint(60, 40);
        sendThroughWindow(window, QEvent::MouseButtonPress, grab, Qt::LeftButton, Qt::LeftButton);
        EXPECT_EQ(settledPageTop(), top) << "the page moved when the box was pressed";
        for (int i = 1; i <= 4; ++i) {
            sendThroughWindow(window, QEvent::MouseMove, grab + (dropAt - grab) * i / 4, Qt::NoButton, Qt::LeftButton);
            QTest::qWait(20);
        }
        sendThroughWindow(window, QEvent::MouseButtonRelease, dropAt, Qt::LeftButton, Qt::NoButton);
        const kestrilo::Annotation moved = layout.doc().activeRef().annotsv().back();
        const double dx = (moved.x.value_or(0) - x0) * mag, dy = (moved.y.value_or(0) - y0) * mag;
        EXPECT_LE(std::abs(dx - 60) + std::abs(dy - 40), 8) << "the box moved by " << dx << "," << dy << " on the screen";
        layout.doc().undo();
        layout.doc().undo();
        layout.refreshFromModel();
    }
    sorvane::CombinedWindowController::closeAllWithoutAsking();
    QTest::qWait(20);
}

}  // namespace toolbar_row_wrap_test
