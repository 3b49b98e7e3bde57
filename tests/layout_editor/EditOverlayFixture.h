#pragma once
// The edit overlay driven as a user drives it: mouse and key events injected into the overlay at page
// points, and the rows of the menus it builds.
#include "LayoutViewFixture.h"

#include "foundation/Preferences.h"
#include "sample_data/Localization.h"
#include "shell/AppDelegate.h"

#include <QApplication>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <functional>

namespace edit_overlay_test {

using namespace layout_view_fixture;

class EditOverlayTest : public LayoutViewTest {
protected:
    void SetUp() override {
        LayoutViewTest::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(waitFor([&] { return view->lastSettledMagnification > 0; }));
        zoom(1);
    }
    void TearDown() override {
        kestrilo::Preferences::standard().remove(gridKey());
        LayoutViewTest::TearDown();
    }
    static std::string gridKey() { return std::string(sorvane::kBundleIdentifier) + ".gridSnapMM"; }
    // The zoom settles a moment after it is set and draws the page again then: waited for, so that
    // what a test counts afterwards does not depend on how fast the build runs.
    void zoom(double m) {
        view->scroll->setMagnification(m);
        view->scroll->scrollClipTo({0, 0});
        EXPECT_TRUE(waitFor([&] { return view->lastSettledMagnification == view->scroll->magnification(); }, 5000));
        settle(20);
    }
    sorvane::LayoutEditOverlay& overlay() { return *view->editOverlay; }
    QPointF at(double x, double y) { return overlay().widgetPoint({x, y}); }

    void send(QEvent::Type type, QPointF page, Qt::MouseButtons buttons, Qt::KeyboardModifiers mods,
              Qt::MouseButton button = Qt::LeftButton) {
        const QPointF w = at(page.x(), page.y());
        QMouseEvent event(type, w, overlay().mapToGlobal(w), type == QEvent::MouseMove ? Qt::NoButton : button, buttons, mods);
        QApplication::sendEvent(&overlay(), &event);
    }
    void press(QPointF page, Qt::KeyboardModifiers mods = {}) { send(QEvent::MouseButtonPress, page, Qt::LeftButton, mods); }
    void move(QPointF page, Qt::KeyboardModifiers mods = {}) { send(QEvent::MouseMove, page, Qt::LeftButton, mods); }
    void release(QPointF page, Qt::KeyboardModifiers mods = {}) { send(QEvent::MouseButtonRelease, page, Qt::NoButton, mods); }
    // A press, moves in a few steps and a release; `moveMods` for the moves and the release.
    void drag(QPointF from, QPointF to, Qt::KeyboardModifiers pressMods = {}, Qt::KeyboardModifiers moveMods = {}) {
        press(from, pressMods);
        for (int i = 1; i <= 4; ++i) move(from + (to - from) * (i / 4.0), moveMods);
        release(to, moveMods);
    }
    void key(Qt::Key k, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(&overlay(), k, mods); }
    kestrilo::Annotation annot(const std::string& id) { return doc().annotationForId(id).value(); }
    kestrilo::PlotItem item(const std::string& id) { return doc().itemForId(id).value(); }
    std::vector<std::string> selection() {
        std::vector<std::string> s = doc().selSet();
        std::sort(s.begin(), s.end());
        return s;
    }
    void page(const std::vector<kestrilo::Annotation>& annots, const std::vector<kestrilo::PlotItem>& items = {}) {
        addAnnots(annots);
        addItems(items);
        view->refreshFromModel();
        settle();
    }
};

// The rows of a menu as (title, enabled); separators as "-".
inline std::vector<std::pair<std::string, bool>> rows(QMenu& menu) {
    std::vector<std::pair<std::string, bool>> out;
    for (QAction* a : menu.actions()) out.emplace_back(a->isSeparator() ? "-" : a->text().toStdString(), a->isEnabled());
    return out;
}
inline std::string L(const char* key) { return kestrilo::Loc(key); }

// A text annotation in black, 18 pixels high.
inline kestrilo::Annotation textAnnot(const std::string& id, double x, double y, double w, const std::string& text,
                                      double rotation = 0) {
    kestrilo::Annotation a;
    a.id = id;
    a.type = "text";
    a.x = x, a.y = y, a.w = w;
    a.text = text;
    a.color = "#000000";
    a.size = 18;
    a.rotation = rotation;
    return a;
}

// Whether a screen image holds a pixel of the kind within 6 points of a widget point.
inline bool pixelNear(const QImage& image, QPointF p, const std::function<bool(QRgb)>& kind) {
    const double dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    for (int y = int((p.y() - 6) * dpr); y <= int((p.y() + 6) * dpr); ++y)
        for (int x = int((p.x() - 6) * dpr); x <= int((p.x() + 6) * dpr); ++x)
            if (x >= 0 && y >= 0 && x < image.width() && y < image.height() && kind(image.pixel(x, y))) return true;
    return false;
}

}  // namespace edit_overlay_test
