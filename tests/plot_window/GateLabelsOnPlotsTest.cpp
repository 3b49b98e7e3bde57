// Gate name labels as a user reads them: on a FlowJo quadrant workspace whose long names would print
// over each other, and on a plot with a rectangle, a quadrant and an ellipse at the plot window's own
// size. Screenshots are saved in the build folder to be looked at.
#include "PlotWindowFixture.h"

#include "gating/GateLabelLayout.h"
#include "gpu/PlotGLView.h"
#include "plot_window/GateHaloLabel.h"
#include "plot_window/PlotPanels.h"
#include "shell/ShellViewController.h"
#include "support/FlowJoWorkspaceOpen.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <filesystem>

using namespace sorvane;
using namespace sorvane::test;

namespace {

// The visible labels of a view, as boxes in the overlay's coordinates.
std::vector<kestrilo::GateLabelLayout::Box> visibleLabelBoxes(const PlotView& view) {
    std::vector<kestrilo::GateLabelLayout::Box> boxes;
    for (const GateHaloLabel* label : view.gateLabels)
        if (label->isVisible()) {
            const QRect r = label->geometry();
            boxes.push_back({double(r.x()), double(r.y()), double(r.width()), double(r.height())});
        }
    return boxes;
}

void expectApartAndInside(const PlotView& view) {
    const std::vector<kestrilo::GateLabelLayout::Box> boxes = visibleLabelBoxes(view);
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(kestrilo::GateLabelLayout::intersects(boxes[i], boxes[j]))
                << view.gateLabels[i]->text.toStdString() << " covers " << view.gateLabels[j]->text.toStdString();
        // Whole: inside the view, the plot's share never cut off.
        EXPECT_GE(boxes[i].x, 0);
        EXPECT_GE(boxes[i].y, 0);
        EXPECT_LE(boxes[i].x + boxes[i].w, view.overlay->width());
        EXPECT_LE(boxes[i].y + boxes[i].h, view.overlay->height());
        EXPECT_TRUE(view.gateLabels[i]->text.endsWith('%')) << view.gateLabels[i]->text.toStdString();
    }
}

std::filesystem::path saveShot(QWidget* window, PlotView& view, const char* name) {
    view.mtk->update();
    QTest::qWait(50);
    const std::filesystem::path folder = std::filesystem::path(SORVANE_TEST_OUTPUT_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / name;
    EXPECT_TRUE(window->grab().save(QString::fromStdString(file.string()), "PNG"));
    std::printf("screenshot: %s\n", file.c_str());
    return file;
}

}  // namespace

TEST_F(PlotWindowTest, QuadrantWorkspaceLabelsAreShortenedAndApart) {
    const auto wsp = kestrilo::testing::sharedDataFile("flowjo/simple_diamond_example_quad_gate.wsp");
    const auto fcsDir = kestrilo::testing::sharedDataDir("fcs");
    if (!wsp || !fcsDir) GTEST_SKIP() << "../shared/data/flowjo/simple_diamond_example_quad_gate.wsp is not present";
    ASSERT_TRUE(kestrilo::testing::openFlowJoWorkspace(*session, *wsp, *fcsDir));
    ASSERT_EQ(session->order().size(), 1u);
    const std::string sample = session->order()[0];
    const auto gates = session->file(sample)->gates;
    ASSERT_EQ(gates.size(), 4u);
    const kestrilo::GateObj& any = gates.begin()->second;
    PlotView* view = PlotView::openPlotWindow(sample, std::nullopt, any.xChan, *any.yChan, 0);
    QMainWindow* window = openPlotWindows().back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settle();
    saveShot(window, *view, "quadrant_workspace_labels.png");

    ASSERT_EQ(visibleLabelBoxes(*view).size(), 4u);
    expectApartAndInside(*view);
    const double room = plotAreaFor(view->plotSize()).w * 2 / 3;
    for (size_t i = 0; i < 4; ++i) {
        const QString text = view->gateLabels[i]->text;
        EXPECT_LE(view->gateLabels[i]->width(), room + 4) << text.toStdString();  // text and halo
        EXPECT_TRUE(text.startsWith("Q")) << text.toStdString();  // the name's start kept, its middle elided
        EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString();
    }
}

TEST_F(PlotWindowTest, RectangleQuadrantAndEllipseLabelsAreWholeAtTheWindowsSize) {
    session->setTransKind("FSC", "linear");
    session->setTransKind("SSC", "linear");
    ASSERT_TRUE(session->addRectGate(fileId, 0, 1, 30000, 120000, 20000, 90000, std::nullopt, std::string("Gran")));
    session->addQuadGate(fileId, 0, 1, 110000, 100000, std::nullopt);
    ASSERT_TRUE(session->addEllipseGate(fileId, 0, 1, 0.55, 0.6, 0.15, 0.1, 0.3, std::nullopt, std::string("Mono")));
    PlotView* view = PlotView::openPlotWindow(fileId, std::nullopt, 0, 1, 0);
    QMainWindow* window = openPlotWindows().back();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settle();
    saveShot(window, *view, "rect_quad_ellipse_labels.png");
    EXPECT_EQ(visibleLabelBoxes(*view).size(), 6u);  // the rectangle, four quadrant cells, the ellipse
    expectApartAndInside(*view);
}

// The same gates in a floating plot panel of the workspace window at its default size, where the
// rectangle's label and the quadrant's cell labels meet.
TEST_F(PlotWindowTest, RectangleQuadrantAndEllipseLabelsAreWholeInADefaultPanel) {
    enablePlotPanels();
    session->setTransKind("FSC", "linear");
    session->setTransKind("SSC", "linear");
    ASSERT_TRUE(session->addRectGate(fileId, 0, 1, 30000, 120000, 20000, 90000, std::nullopt, std::string("Gran")));
    session->addQuadGate(fileId, 0, 1, 110000, 100000, std::nullopt);
    ASSERT_TRUE(session->addEllipseGate(fileId, 0, 1, 0.55, 0.6, 0.15, 0.1, 0.3, std::nullopt, std::string("Mono")));
    CombinedWindowController::showWorkspaceWindow(session);
    ShellViewController& shell = CombinedWindowController::find(session.get())->shell();
    GraphPanel* panel = shell.openPlotPanel(fileId, std::nullopt);
    auto* view = qobject_cast<PlotView*>(panel->content().widget());
    ASSERT_NE(view, nullptr);
    QMainWindow* window = CombinedWindowController::find(session.get())->window();
    window->resize(1200, 700);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    settle();
    EXPECT_EQ(view->size(), QSize(kPlotViewWidth, kPlotViewHeight));
    saveShot(window, *view, "rect_quad_ellipse_labels_panel.png");
    EXPECT_EQ(visibleLabelBoxes(*view).size(), 6u);
    expectApartAndInside(*view);
    ShellViewController::plotPanelContentFactory() = nullptr;
}

namespace gate_labels_on_plots_test {

// Rows and darkest grey of the ink in a band of a picture; rows counted where a pixel is darker
// than the plot's white background by a clear margin.
struct Ink {
    int rows = 0;
    int darkest = 255;
};

Ink inkIn(const QImage& image, const QRect& band) {
    Ink ink;
    for (int y = band.top(); y <= band.bottom(); ++y) {
        bool any = false;
        for (int x = band.left(); x <= band.right(); ++x) {
            const int grey = qGray(image.pixel(x, y));
            ink.darkest = std::min(ink.darkest, grey);
            any = any || grey < 200;
        }
        ink.rows += any;
    }
    return ink;
}

}  // namespace gate_labels_on_plots_test

// Tick labels at 100 %: an 8-pixel font (digits about 6 pixels high, never scaled down again) in the
// frame's dark grey, not a pale blur.
TEST_F(PlotWindowTest, TickLabelsAreEightPixelTextInDarkGrey) {
    PlotView& view = shownView();
    const std::optional<kestrilo::PlotValue::Dict> payload = view.makePlotPayload();
    ASSERT_TRUE(payload);
    const kestrilo::PlotValue::Dict& frame = *payload->at("frame").asDict();
    const double* tickFont = frame.at("tickFont").asDouble();
    ASSERT_TRUE(tickFont);
    EXPECT_EQ(*tickFont, 8.0);
    const kestrilo::PlotValue::Dict& border = *frame.at("border").asDict();
    const double bottom = *border.at("y").asDouble() + *border.at("h").asDouble();
    view.mtk->update();
    QTest::qWait(50);
    settle();
    const QImage image = view.mtk->grab().toImage();
    ASSERT_FALSE(image.isNull());
    ASSERT_GE(image.height(), int(bottom) + 16);

    size_t checked = 0;
    for (const kestrilo::PlotValue& tick : *frame.at("xTicks").asList()) {
        const kestrilo::PlotValue::Dict& t = *tick.asDict();
        const std::string label = *t.at("label").asString();
        if (label.empty() || label.find_first_not_of("0123456789.KM") != std::string::npos) continue;
        const double pos = *t.at("pos").asDouble();
        SCOPED_TRACE(label);
        // Below the tick mark (3 px long, drawn with its line's thickness), the label's whole line.
        const QRect band(int(pos) - 14, int(std::ceil(bottom)) + 5, 28, 10);
        if (band.left() < 0 || band.right() >= image.width()) continue;
        const gate_labels_on_plots_test::Ink ink = gate_labels_on_plots_test::inkIn(image, band);
        SCOPED_TRACE(::testing::Message() << "rows " << ink.rows << ", darkest " << ink.darkest);
        EXPECT_GE(ink.rows, 5);
        EXPECT_LE(ink.rows, 7);
        EXPECT_LE(ink.darkest, 100) << "the frame's grey is 51";
        ++checked;
    }
    EXPECT_GE(checked, 2u);
}

// A label is painted again on every frame of its plot from what it drew last: that must be what
// drawing it afresh gives (its glyphs stroked with the halo, then filled), and a change of its text,
// colours or size must show at once.
TEST(GateHaloLabelTest, EveryPaintShowsWhatDrawingTheLabelAfreshGives) {
    GateHaloLabel label;
    const auto afresh = [&label] {
        QImage image(label.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QSizeF t = label.textSize();
        QPainterPath path;
        path.addText(QPointF((label.width() - t.width()) / 2,
                             (label.height() - t.height()) / 2 + QFontMetricsF(label.font).ascent()),
                     label.font, label.text);
        QPen halo(label.haloColor, 2 * label.haloWidthPt);
        halo.setJoinStyle(Qt::RoundJoin);
        painter.strokePath(path, halo);
        painter.fillPath(path, label.textColor);
        return image;
    };
    const auto shown = [&label] { return label.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied); };
    const auto set = [&label](const QString& text) {
        label.text = text;
        label.resize(label.intrinsicContentSize());
    };
    set("CD4+ 12.3%");
    const QImage first = shown();
    EXPECT_EQ(first, afresh());
    EXPECT_EQ(shown(), first) << "painted again unchanged";
    set("CD8+ 4.5%");
    EXPECT_EQ(shown(), afresh());
    EXPECT_NE(shown(), first);
    const QImage whiteHalo = shown();
    label.haloColor = Qt::red;
    EXPECT_EQ(shown(), afresh());
    EXPECT_NE(shown(), whiteHalo);
    label.textColor = Qt::blue;
    label.resize(label.width() + 6, label.height());
    EXPECT_EQ(shown(), afresh());
}
