// The annotation toolbar in the window a user has: however wide the window, no control of the
// toolbar lies over another or outside the toolbar, and the screen shows the toolbar as laid out.
#include "LayoutViewFixture.h"

#include "layout_editor/AnnotToolbar.h"
#include "support/ComposedScreen.h"

#include <QLabel>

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
    sorvane::NativeCombinedWindowController::showWorkspaceWindow(session);
    QWidget* workspace = sorvane::NativeCombinedWindowController::find(session.get())->window();
    workspace->resize(1380, 920);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(workspace));
    const LayoutWindow shown = showLayoutWindow(session, QSize(1380, 920));
    ASSERT_TRUE(shown.view);
    sorvane::NativeLayoutView& layout = *shown.view;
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
        // The bar takes the height of its lines at its width, and the window shows it so.
        EXPECT_TRUE(waitFor([&] { return bar.height() == bar.layout()->totalHeightForWidth(bar.width()); }, 3000));
        QTest::qWait(150);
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
        // The tabs and the page lie below the toolbar, not over its last line.
        EXPECT_GE(layout.tabs->mapTo(window, QPoint(0, 0)).y(), bar.mapTo(window, QPoint(0, bar.height())).y());
        // What the screen shows is the toolbar as it is laid out.
        const QImage composed = sorvane::testing::composedWidget(bar);
        const QImage rendered = bar.grab().toImage();
        EXPECT_LT(sorvane::testing::differingShare(composed, rendered), 0.02);
        if (HasFailure()) {
            saveScreenshot(composed, "annot_toolbar_composed_" + std::to_string(width) + ".png");
            saveScreenshot(rendered, "annot_toolbar_rendered_" + std::to_string(width) + ".png");
        }
        if (width == 1380) saveScreenshot(composed, "annot_toolbar_window_1380.png");
        if (width == 1000) saveScreenshot(composed, "annot_toolbar_window_1000.png");
    }
    sorvane::NativeCombinedWindowController::closeAllWithoutAsking();
    QTest::qWait(20);
}

}  // namespace toolbar_row_wrap_test
