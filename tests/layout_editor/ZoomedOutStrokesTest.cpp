// Below 100 % every stroke of the page still covers a device pixel wherever it runs: a plot's frame
// and its gate outline, a hairline and a rule thinner than a pixel, and the thin glyphs of small
// text (an i, a hyphen, a full stop), read on the composed screen at 25, 50 and 75 %.
#include "LayoutViewFixture.h"
#include "support/ComposedScreen.h"

#include "page/LayoutCanvas.h"

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using namespace layout_view_fixture;

namespace zoomed_out_strokes_test {

// Visibly darker than the paper in some channel.
bool inked(QRgb p) { return qRed(p) < 230 || qGreen(p) < 230 || qBlue(p) < 230; }

struct Segment {
    std::string what;
    QPointF a, b;  // page points
};

class ZoomedOutStrokesTest : public LayoutViewTest {
protected:
    // The composed canvas once two frames agree at the settled zoom, every plot drawn at it.
    QImage screenAt(double zoom) {
        view->scroll->setMagnification(zoom);
        view->scroll->scrollClipTo({0, 0});
        view->settleZoom();
        EXPECT_TRUE(waitFor([&] {
            view->canvas()->update();
            if (!view->tileRenders().idle()) return false;
            // Under load two frames can agree while the texts are still drawn at the old zoom.
            if (view->pageBuildPending() || view->annotStore->rescalePending() != 0) return false;
            for (const auto& [id, tile] : view->plotTiles().live())
                if (tile->renderedPlotId != tile->plotId || tile->textureDirty) return false;
            return true;
        }));
        QImage screen, last;
        EXPECT_TRUE(waitFor([&] {
            view->canvas()->update();
            QTest::qWait(40);
            last = std::exchange(screen, sorvane::testing::composedWidget(*view->canvas()));
            return !screen.isNull() && screen == last;
        }, 20000));
        saveScreenshot(screen, std::string(testing::UnitTest::GetInstance()->current_test_info()->name()).substr(0, 24) +
                                   "_" + std::to_string(int(zoom * 100)) + ".png");
        return screen;
    }

    QPointF device(QPointF page, const QImage& screen) const {
        const double dpr = screen.devicePixelRatio() > 0 ? screen.devicePixelRatio() : 1.0;
        return view->scroll->documentToViewport(page + QPointF(view->kCm, view->kCm)) * dpr;
    }

    // The device columns (a segment more wide than tall) or rows it crosses that hold no ink within
    // a pixel of it, as "x,y" texts; its first and last pixel are left out (where a frame's edges
    // meet and a line's ends are rounded).
    std::vector<std::string> gaps(const QImage& screen, const Segment& s) const {
        const QPointF a = device(s.a, screen), b = device(s.b, screen);
        const bool alongX = std::abs(b.x() - a.x()) >= std::abs(b.y() - a.y());
        const double from = alongX ? std::min(a.x(), b.x()) : std::min(a.y(), b.y());
        const double to = alongX ? std::max(a.x(), b.x()) : std::max(a.y(), b.y());
        std::vector<std::string> out;
        for (int k = int(std::floor(from)) + 1; k < int(std::ceil(to)) - 1; ++k) {
            const double t = ((k + 0.5) - (alongX ? a.x() : a.y())) / ((alongX ? b.x() - a.x() : b.y() - a.y()));
            const double across = alongX ? a.y() + t * (b.y() - a.y()) : a.x() + t * (b.x() - a.x());
            bool ink = false;
            for (int d = -1; d <= 1 && !ink; ++d) {
                const int x = alongX ? k : int(std::floor(across)) + d, y = alongX ? int(std::floor(across)) + d : k;
                if (x >= 0 && y >= 0 && x < screen.width() && y < screen.height()) ink = inked(screen.pixel(x, y));
            }
            if (!ink) out.push_back(std::to_string(alongX ? k : int(std::floor(across))) + "," +
                                    std::to_string(alongX ? int(std::floor(across)) : k));
        }
        return out;
    }
};

TEST_F(ZoomedOutStrokesTest, FramesGateOutlinesHairlinesAndRulesHaveNoGapsBelowFullSize) {
    // The events sit in one corner of the plot, away from the frame's edges and the gate.
    std::vector<std::vector<float>> rows;
    for (int i = 0; i < 400; ++i) rows.push_back({float(200000 + (i % 20) * 500), float(30000 + (i / 20) * 500)});
    const std::filesystem::path path = dir.path() / "corner.fcs";
    kestrilo::testing::floatFcs({"FSC-A", "SSC-A"}, rows).write(path);
    const std::optional<std::string> fileId = session->loadFCS(path);
    ASSERT_TRUE(fileId);
    ASSERT_TRUE(session->addPolyGate(*fileId, 0, 1, {{40000, 8000}, {170000, 14000}, {100000, 26000}}, std::nullopt,
                                     "P", "poly"));
    kestrilo::PlotItem item = samplePlot("p", *fileId, 60, 60);
    addItems({item});
    // A hairline (a quarter point) across the page, a rule of 0.3 pt filled without a stroke, both
    // as a typeset page brings them.
    kestrilo::Annotation hairline;
    hairline.id = "hair";
    hairline.type = "line";
    hairline.x = 320, hairline.y = 70, hairline.x2 = 540, hairline.y2 = 190;
    hairline.color = "#000000";
    hairline.size = 0.25;
    kestrilo::Annotation rule = rect("rule", 320, 250, 220, 0.3);
    rule.fillColor = "#000000";
    rule.color.reset();
    rule.size = 0;
    addAnnots({hairline, rule});
    view->refreshFromModel();

    const std::optional<kestrilo::PlotValue::Dict> payload = view->tilePayload(item, false);
    ASSERT_TRUE(payload);
    const kestrilo::PlotValue::Dict* frame = kestrilo::plotvalue::dict(*payload, "frame");
    ASSERT_TRUE(frame);
    const kestrilo::PlotValue::Dict* border = kestrilo::plotvalue::dict(*frame, "border");
    ASSERT_TRUE(border);
    const auto number = [](const kestrilo::PlotValue::Dict& d, const char* key) {
        return kestrilo::plotvalue::number(d, key).value_or(0);
    };
    const QPointF at(*item.x, *item.y);
    const QRectF box(at + QPointF(number(*border, "x"), number(*border, "y")),
                     QSizeF(number(*border, "w"), number(*border, "h")));
    std::vector<Segment> strokes = {{"frame left", box.topLeft(), box.bottomLeft()},
                                    {"frame right", box.topRight(), box.bottomRight()},
                                    {"frame top", box.topLeft(), box.topRight()},
                                    {"frame bottom", box.bottomLeft(), box.bottomRight()},
                                    {"hairline", {320, 70}, {540, 190}},
                                    {"rule", {320, 250.15}, {540, 250.15}}};
    const kestrilo::PlotValue::List* gates = kestrilo::plotvalue::dictList(*payload, "gates");
    ASSERT_TRUE(gates && gates->size() == 1);
    const kestrilo::PlotValue::List* pts = kestrilo::plotvalue::list(*gates->front().asDict(), "pts");
    ASSERT_TRUE(pts && pts->size() == 6);
    const auto corner = [&](size_t k) { return at + QPointF(*(*pts)[2 * k].asDouble(), *(*pts)[2 * k + 1].asDouble()); };
    for (size_t k = 0; k < 3; ++k) strokes.push_back({"gate edge " + std::to_string(k), corner(k), corner((k + 1) % 3)});

    for (double zoom : {0.25, 0.5, 0.75}) {
        SCOPED_TRACE(zoom);
        const QImage screen = screenAt(zoom);
        ASSERT_FALSE(screen.isNull());
        for (const Segment& s : strokes) {
            const std::vector<std::string> missing = gaps(screen, s);
            std::string listed;
            for (const std::string& m : missing) listed += " (" + m + ")";
            EXPECT_TRUE(missing.empty()) << s.what << " has no ink at" << listed;
        }
    }
}

// Glyphs thinner than half a device pixel across were taken for spaces and never drawn ("dens ty"
// for "density", a TeX page without its minus signs): each shows, a pixel dark across.
TEST_F(ZoomedOutStrokesTest, ThinGlyphsOfSmallTextShowBelowFullSize) {
    const std::vector<std::string> glyphs = {"i", "-", ".", "l"};
    std::vector<kestrilo::Annotation> texts;
    for (size_t k = 0; k < glyphs.size(); ++k) {
        kestrilo::Annotation a;
        a.id = "t" + std::to_string(k);
        a.type = "text";
        a.x = 100 + 40 * double(k), a.y = 100;
        a.text = glyphs[k];
        a.size = 9;
        a.color = "#000000";
        a.autoWidth = true;
        texts.push_back(std::move(a));
    }
    addAnnots(texts);
    view->refreshFromModel();
    for (double zoom : {0.25, 0.5, 0.75}) {
        SCOPED_TRACE(zoom);
        const QImage screen = screenAt(zoom);
        ASSERT_FALSE(screen.isNull());
        for (size_t k = 0; k < glyphs.size(); ++k) {
            const QPointF a = device({100 + 40 * double(k) - 2, 98}, screen), b = device({100 + 40 * double(k) + 20, 120}, screen);
            int darkest = 255;
            for (int y = std::max(0, int(a.y())); y < std::min(screen.height(), int(b.y())); ++y)
                for (int x = std::max(0, int(a.x())); x < std::min(screen.width(), int(b.x())); ++x) {
                    const QRgb p = screen.pixel(x, y);
                    darkest = std::min({darkest, qRed(p), qGreen(p), qBlue(p)});
                }
            EXPECT_LT(darkest, 160) << "\"" << glyphs[k] << "\" at its darkest is " << darkest;
        }
    }
}

// A page typeset by pdfTeX, imported: its minus signs (glyphs of the maths symbols font) and its
// rules (a fraction bar, a \rule) still show at 60 %, where a rasteriser of the page keeps them.
TEST_F(ZoomedOutStrokesTest, AnImportedTexPageKeepsItsMinusSignsAndRulesAtSixtyPercent) {
    if (std::system("command -v pdflatex > /dev/null 2>&1") != 0) GTEST_SKIP() << "pdflatex is not installed";
    const std::filesystem::path tex = dir.path() / "page.tex";
    {
        std::ofstream out(tex);
        out << "\\documentclass[10pt]{article}\\pagestyle{empty}\\begin{document}\n"
               "A well-known result: $x-y=-1$.\n\n\\rule{6cm}{0.3pt}\n\n$\\frac{a-b}{c}$\n\\end{document}\n";
    }
    const std::string command = "cd '" + dir.path().string() + "' && pdflatex -interaction=batchmode page.tex > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << "pdflatex did not typeset the page";
    view->importFilesIntoWorkspace({dir.path() / "page.pdf"}, 0, 0);
    ASSERT_TRUE(waitFor([&] { return view->importsPending == 0; }));
    std::vector<kestrilo::Annotation> minus, rules;
    for (const kestrilo::Annotation& a : doc().activeRef().annotsv()) {
        if (a.type == "text" && a.text == std::string("\u2212")) minus.push_back(a);
        if (a.type == "line") rules.push_back(a);
    }
    // The importer sets each maths minus apart from its neighbours (another font), so each is read alone.
    ASSERT_FALSE(minus.empty()) << "no minus sign of the page stands on its own";
    ASSERT_EQ(rules.size(), 2u) << "the rule and the fraction bar";
    // The import shows the workspace's window; the page is read where it lies on top.
    view->raise();
    view->activateWindow();
    QTest::qWait(50);
    const QImage screen = screenAt(0.6);
    ASSERT_FALSE(screen.isNull());
    for (const kestrilo::Annotation& m : minus) {
        const double size = m.size.value_or(10);
        const QPointF a = device({*m.x, *m.y}, screen), b = device({*m.x + m.w.value_or(size), *m.y + 1.3 * size}, screen);
        int darkest = 255;
        for (int y = std::max(0, int(a.y())); y < std::min(screen.height(), int(std::ceil(b.y()))); ++y)
            for (int x = std::max(0, int(a.x())); x < std::min(screen.width(), int(std::ceil(b.x()))); ++x) {
                const QRgb p = screen.pixel(x, y);
                darkest = std::min({darkest, qRed(p), qGreen(p), qBlue(p)});
            }
        EXPECT_LT(darkest, 160) << "the minus sign at " << *m.x << "," << *m.y << " is at its darkest " << darkest;
    }
    for (const kestrilo::Annotation& r : rules) {
        const std::vector<std::string> missing = gaps(screen, {"rule", {*r.x, *r.y}, {r.x2.value_or(*r.x), r.y2.value_or(*r.y)}});
        std::string listed;
        for (const std::string& g : missing) listed += " (" + g + ")";
        EXPECT_TRUE(missing.empty()) << "the rule at " << *r.x << "," << *r.y << " has no ink at" << listed;
    }
}

}  // namespace zoomed_out_strokes_test
