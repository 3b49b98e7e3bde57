/*
 * Checks how large an area an export of selected plots and annotations has to cover, and at what
 * scale it is drawn. Item boxes and annotation boxes, each annotation widened by its outset, are
 * joined into one bounds; a lone image without a visible gloss keeps its exact rectangle instead.
 * A second step measures the ink of tick labels and plot labels and widens the bounds where text
 * runs past the plot. The last test covers the padded box and the raster scale for vector
 * drawings.
 */
#include "annotations/SelectionExportBounds.h"

#include "annotations/AnnotBBoxGeneral.h"
#include "plots/PlotLabels.h"
#include "text/AnnotFontResolver.h"
#include "workspace_model/Annotation.h"
#include "workspace_model/PlotItem.h"

#include <gtest/gtest.h>

namespace kestrilo {
namespace {

using SelectionExportGeometry::Bounds;
using SelectionExportGeometry::Box;

// An unset size is not the same as no gloss: the first still gets an outset of 4 px, the second
// gets 0.
Gloss glossOf(std::optional<double> sizePt) {
    Gloss g;
    g.sizePt = sizePt;
    return g;
}

TEST(SelectionExportGeometry, BoundsWholePixelsAndOutsets) {
    // Sizes become whole pixels, 9.9 giving 10, and are at least 1 even for an empty or inverted
    // box.
    EXPECT_EQ((Bounds{0.2, 0, 10.1, 0}).W(), 10);
    EXPECT_EQ((Bounds{3, 0, 3, 0}).W(), 1);
    EXPECT_EQ((Bounds{0, 0, 0, -5}).H(), 1);
    EXPECT_EQ(SelectionExportGeometry::glossOutsetPx(glossOf(3)), 4);
    EXPECT_EQ(SelectionExportGeometry::glossOutsetPx(glossOf(-1)), 0);
    EXPECT_EQ(SelectionExportGeometry::glossOutsetPx(glossOf(std::nullopt)), 4);
    EXPECT_EQ(SelectionExportGeometry::glossOutsetPx(std::nullopt), 0);
    Annotation r;
    r.type = "rect", r.size = 1;
    EXPECT_EQ(SelectionExportGeometry::annotOutsetPx(r), 2);
    r.size = 10;
    // The outset is half the stroke, 10 / 2 = 5, but at least 2, as size 1 shows. An image gets
    // none, whatever its size field holds.
    EXPECT_EQ(SelectionExportGeometry::annotOutsetPx(r), 5);
    r.type = "image";
    EXPECT_EQ(SelectionExportGeometry::annotOutsetPx(r), 0);
}

TEST(SelectionExportGeometry, ItemsContentAndPaper) {
    PlotItem item;
    item.x = 0, item.y = 0, item.w = 300, item.h = 300;
    EXPECT_EQ(SelectionExportGeometry::itemBounds(item), (Box{31, 13, 290, 288}));
    EXPECT_FALSE(SelectionExportGeometry::contentBounds({}, {}));
    Annotation untyped;  // no geometry box
    EXPECT_FALSE(SelectionExportGeometry::contentBounds({}, {untyped}));
    Annotation r;
    r.type = "rect", r.x = 10, r.y = 20, r.w = 30, r.h = 40, r.size = 1;
    const auto both = SelectionExportGeometry::contentBounds({item}, {r});
    ASSERT_TRUE(both);
    // The expected left edge is computed from the same box function, so this test checks only the
    // joining and the outset of 2. The rect's other sides lie inside the item's bounds.
    const auto box = AnnotBBoxGeneral::compute(r);
    ASSERT_TRUE(box);
    EXPECT_EQ(*both, (Bounds{box->l - 2, 13, 290, 288}));  // the item's bounds, widened by the rect's outset

    Annotation image;
    image.type = "image", image.x = 5, image.y = 6, image.w = 50, image.h = 40;
    image.dataUrl = "data:image/x-qv-rgba;w=4;h=2,AAAA";
    image.gloss = glossOf(0);
    EXPECT_EQ(SelectionExportGeometry::exactSingleImageBounds({}, {image}), (SelectionExportGeometry::Rect{5, 6, 50, 40}));
    EXPECT_FALSE(SelectionExportGeometry::exactSingleImageBounds({item}, {image}));
    image.gloss = glossOf(2);
    EXPECT_FALSE(SelectionExportGeometry::exactSingleImageBounds({}, {image}));

    // The scale is a percentage that divides the paper: 200 gives 794 / 2 = 397 and 561.5 rounded
    // to 562. It is held between 50 and 500, so 2 acts as 50 and 5000 as 500; unset means 100.
    const std::pair<std::optional<double>, Bounds> paper[] = {
        {200, {0, 0, 397, 562}}, {2, {0, 0, 1588, 2246}}, {5000, {0, 0, 159, 225}}, {std::nullopt, {0, 0, 794, 1123}}};
    for (const auto& [scale, bounds] : paper)
        EXPECT_EQ(SelectionExportGeometry::layoutPaperBounds("794x1123", scale), bounds) << scale.value_or(-1);
}

TEST(SelectionInkBounds, TickLabelsAndLabelsWidenTheArea) {
    PlotItem item;
    item.x = 100, item.y = 100, item.w = 300, item.h = 300;
    PlotValue::Dict border{{"x", 60.0}, {"y", 13.0}, {"w", 230.0}, {"h", 230.0}};
    PlotValue::Dict tick{{"pos", 60.0}, {"label", std::string("0")}};
    PlotValue::Dict frame{{"border", border}, {"xTicks", PlotValue::List{tick}}, {"yTicks", PlotValue::List{tick}}};
    PlotValue::Dict body{{"frame", frame}};
    const auto ink = SelectionInkBounds::plotItemInk(item, &body, {});
    ASSERT_TRUE(ink);
    // Measured here rather than written as a number, since the width depends on the font that is
    // resolved.
    const double w = AnnotFontResolver::shared().measure("0", 0, false, false, 8);
    EXPECT_DOUBLE_EQ(ink->L, 100 + 60 - 5 - w);  // the y label ends 5 px left of the border
    EXPECT_DOUBLE_EQ(ink->B, 100 + 13 + 230 + 4 + 4 + 4.8);
    // With no body the default plot area is used, the same 60, 13, 230, 230 as the border above,
    // moved by the item's (100, 100).
    const auto bare = SelectionInkBounds::plotItemInk(item, nullptr, {});
    EXPECT_EQ(*bare, (Box{160, 113, 390, 343}));
    const PlotLabels::Label vertical("ylab", "Count", 10, 200, -90, 9, "#000", false, false);
    const auto withLabel = SelectionInkBounds::plotItemInk(item, nullptr, {vertical});
    EXPECT_DOUBLE_EQ(withLabel->L, 110);
    EXPECT_DOUBLE_EQ(withLabel->B, 343);

    const Bounds base{0, 0, 10, 10};
    EXPECT_EQ(SelectionInkBounds::expandSelection(base, {item}, [](const PlotItem&) { return std::optional<Box>(); }), base);
    // The ink box lies inside the base, yet the bounds grow: it is first padded by 3 above (1 - 3
    // = -2) and 11 on the right (2 + 11 = 13).
    EXPECT_EQ(SelectionInkBounds::expandSelection(base, {item}, [](const PlotItem&) { return std::optional(Box{1, 1, 2, 2}); }),
              (Bounds{0, -2, 13, 10}));
}

TEST(VectorToPngGeometry, PaddingAndScale) {
    Annotation arrow;
    arrow.type = "arrow", arrow.x = 0, arrow.y = 0, arrow.x2 = 100, arrow.y2 = 0, arrow.size = 3;
    const auto padded = VectorToPngGeometry::paddedBBox({arrow});
    ASSERT_TRUE(padded);
    EXPECT_DOUBLE_EQ(padded->x, -34);
    arrow.type = "line";
    EXPECT_DOUBLE_EQ(VectorToPngGeometry::paddedBBox({arrow})->x, -4);
    EXPECT_FALSE(VectorToPngGeometry::paddedBBox({}));
    // 300 dots per inch over 96 is 3.125. At 1 the quotient of about 0.01 is raised to 0.05, and a
    // width of 10000 is held to 8000 pixels, hence 0.8.
    EXPECT_DOUBLE_EQ(VectorToPngGeometry::rasterScale(100, 50, 300, 8000), 3.125);
    EXPECT_DOUBLE_EQ(VectorToPngGeometry::rasterScale(100, 50, 1, 8000), 0.05);
    EXPECT_DOUBLE_EQ(VectorToPngGeometry::rasterScale(10000, 100, 300, 8000), 0.8);
}

}  // namespace
}  // namespace kestrilo
